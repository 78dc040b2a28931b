#!/usr/bin/env bash
# fuzz.sh <build dir> [seconds]: runs every fuzz target for a while on its
# corpus, as many at once as there are processors (QOR_JOBS): each target
# keeps its own time, one processor each.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; secs="${2:-60}"
jobs="${QOR_JOBS:-$(nproc)}"
shopt -s nullglob

run_target() {
  local bin="$1" name corpus dict
  name="$(basename "$bin")"
  corpus="$root/fuzz/corpus/${name#fuzz_}"
  mkdir -p "$dir/fuzz-work/$name"
  rm -f "$dir/fuzz-work/$name.failed"
  local seeds=()
  [[ -d "$corpus" ]] && seeds+=("$corpus")
  # The image sets the build draws seed the image-set reader.
  [[ "$name" == fuzz_image_set && -d "$dir/Gfx/Imagesets" ]] && seeds+=("$dir/Gfx/Imagesets")
  # Seeds the build generates (its own resources), never committed.
  [[ -d "$dir/fuzz-seeds/${name#fuzz_}" ]] && seeds+=("$dir/fuzz-seeds/${name#fuzz_}")
  dict="$root/fuzz/${name#fuzz_}.dict"
  local options=()
  [[ -f "$dict" ]] && options+=("-dict=$dict")
  if ! "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="$dir/fuzz-work/$name/" "${options[@]}" "$dir/fuzz-work/$name" "${seeds[@]}" > "$dir/fuzz-work/$name.log" 2>&1; then
    touch "$dir/fuzz-work/$name.failed"
  fi
}

targets=()
for bin in "$dir"/fuzz/fuzz_*; do
  [[ -x "$bin" ]] && targets+=("$bin")
done
echo "-- ${#targets[@]} fuzz targets, ${secs}s each, $jobs at a time"
for bin in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_target "$bin" &
done
wait

# Every target still runs; artifacts are kept and the run fails at the end.
found=0
for bin in "${targets[@]}"; do
  name="$(basename "$bin")"
  echo "-- $name"
  if [[ -e "$dir/fuzz-work/$name.failed" ]]; then
    echo "FUZZ FINDING in $name:"
    found=1
    grep -E "SUMMARY|Test unit written" "$dir/fuzz-work/$name.log" || tail -n 5 "$dir/fuzz-work/$name.log"
  fi
  tail -n 1 "$dir/fuzz-work/$name.log"
done
exit "$found"
