#!/usr/bin/env bash
# Installs, builds and runs the main job: the plug-in module loaded, started,
# asked for a plug-in root and unloaded by the loader program in tools/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release
echo "Built:"
find build/release -maxdepth 3 -type f \( -name '*.a' -o -name '*.so' -o -perm -u+x \) \
  ! -path '*/CMakeFiles/*' ! -name '*.cmake' | sort | sed 's/^/  /'

# The module logs nowhere by itself; the log file shows its start and stop.
log="$root/build/release/module.log"
echo "Running the module:"
rm -f "$log"
status=0
QOR_LOG_FILE="$log" build/release/plugin/ModuleHost/qormodulehost build/release/plugin/CorvelDidoravovo.so || status=$?
echo "Module log:"
if [[ -f "$log" ]]; then sed 's/^/  /' "$log"; fi
exit "$status"
