#!/usr/bin/env bash
# Installs, builds and runs the main job: the project's VST 3 test host loads
# the product bundle as a host does, runs the conformance sequence and then
# plays stereo pink noise through it in level steps.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release
bundle=build/release/CorvelDidoravovo.vst3
host=build/release/tools/VST3Host/qorvst3host
echo "Built:"
find "$bundle" -type f | sort | sed 's/^/  /'
echo "  $host"

# The module logs nowhere by itself; the log file shows its start and stop.
log="$root/build/release/module.log"
rm -f "$log"
status=0
echo "Conformance check:"
# The editor step opens a real X11 window: a virtual display when there is one.
xvfb=()
if command -v xvfb-run >/dev/null; then xvfb=(xvfb-run -a); fi
QOR_LOG_FILE="$log" "${xvfb[@]}" "$host" --check "$bundle" || status=$?
echo "Pink-noise run:"
QOR_LOG_FILE="$log" "$host" "$bundle" || status=$?
echo "Module log:"
if [[ -f "$log" ]]; then sed 's/^/  /' "$log"; fi
exit "$status"
