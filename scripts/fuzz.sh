#!/usr/bin/env bash
# fuzz.sh <build dir> [seconds]: runs every fuzz target for a while on its corpus.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; secs="${2:-60}"
shopt -s nullglob
found=0
for bin in "$dir"/fuzz/fuzz_*; do
  [[ -x "$bin" ]] || continue
  name="$(basename "$bin")"
  corpus="$root/fuzz/corpus/${name#fuzz_}"
  mkdir -p "$dir/fuzz-work/$name"
  seeds=()
  [[ -d "$corpus" ]] && seeds+=("$corpus")
  # The image sets the build draws seed the image-set reader.
  [[ "$name" == fuzz_image_set && -d "$dir/Gfx/Imagesets" ]] && seeds+=("$dir/Gfx/Imagesets")
  # Seeds the build generates (its own resources), never committed.
  [[ -d "$dir/fuzz-seeds/${name#fuzz_}" ]] && seeds+=("$dir/fuzz-seeds/${name#fuzz_}")
  dict="$root/fuzz/${name#fuzz_}.dict"
  options=()
  [[ -f "$dict" ]] && options+=("-dict=$dict")
  echo "-- $name (${secs}s)"
  if ! "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="$dir/fuzz-work/$name/" "${options[@]}" "$dir/fuzz-work/$name" "${seeds[@]}" > "$dir/fuzz-work/$name.log" 2>&1; then
    # Every target still runs; the artifact is kept and the run fails at the end.
    echo "FUZZ FINDING in $name:"
    found=1
    grep -E "SUMMARY|Test unit written" "$dir/fuzz-work/$name.log" || tail -n 5 "$dir/fuzz-work/$name.log"
  fi
  tail -n 1 "$dir/fuzz-work/$name.log"
done
exit "$found"
