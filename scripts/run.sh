#!/usr/bin/env bash
# Installs, builds and runs the main job.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release
echo "Built:"
find build/release -maxdepth 3 -type f \( -name '*.a' -o -name '*.so' -o -perm -u+x \) \
  ! -path '*/CMakeFiles/*' ! -name '*.cmake' | sort | sed 's/^/  /'
