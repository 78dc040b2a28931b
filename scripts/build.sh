#!/usr/bin/env bash
# build.sh <dir> [cmake options...]: configures (once) and builds one tree.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j "${QOR_JOBS:-$(nproc)}"
