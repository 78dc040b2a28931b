#!/usr/bin/env bash
# build.sh <dir> [cmake options...] [-- targets...]: configures (once) and
# builds one tree, or only the named targets of it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
options=()
while (($#)) && [[ "$1" != "--" ]]; do options+=("$1"); shift; done
(($#)) && shift
cmake -S "$root" -B "$dir" -G Ninja "${options[@]}" >/dev/null
cmake --build "$dir" -j "${QOR_JOBS:-$(nproc)}" ${1:+--target "$@"}
