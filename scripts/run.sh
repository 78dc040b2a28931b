#!/usr/bin/env bash
# Installs, builds and runs the main job: the project's VST 3 test host loads
# the product bundle as a host does, runs the conformance sequence and then
# the file job.
# run.sh [IN] [OUT] [--preset "Bus:Glue"] [--param Thresh=-24 ...]: IN (WAV,
# RF64, Wave64, AIFF) goes through the plug-in into OUT (default: beside IN,
# "-processed.wav"); without IN a generated pink-noise test file is used.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The job runs from the caller's folder, so file paths stay as given.
here="$PWD"
files=()
options=()
while (($#)); do
  case "$1" in
    # A value is passed as one argument, whatever it holds; a missing one
    # is left missing for the host to refuse.
    --preset|--param) options+=("${@:1:2}"); shift $(($# > 1 ? 2 : 1)) ;;
    --*) options+=("$1"); shift ;;
    *) files+=("$1"); shift ;;
  esac
done
cd "$root"
bash scripts/setup.sh
# Only the bundle and the test host (with the build tools they need): no
# tests, no benchmarks.
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -- CorvelDidoravovo qorvst3host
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
if ((${#files[@]} == 0)); then
  # The job writes its test signal only where no file is: the one of an
  # earlier run is the script's own, made again.
  files=("$root/build/release/pink-steps.wav")
  rm -f "${files[0]}"
  options+=(--generate)
fi
echo "File job:"
cd "$here"
jobstatus=0
bash "$root/scripts/run-job.sh" "$root/$host" "$root/$bundle" "$log" "$root/build/release/job.log" \
  "${files[@]}" "${options[@]}" || jobstatus=$?
((jobstatus == 0)) || status=$jobstatus
exit "$status"
