#!/usr/bin/env bash
# update-goldens.sh [build dir]: builds the golden-image tests and writes
# their frames into tests/UI/goldens/ (the product editor's as
# editor-*.png). Look at every changed image (git diff --stat, an image
# viewer) before committing it, and say in the commit why it changed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build/release}"
bash "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Release
QOR_UPDATE_GOLDENS=1 "$dir/tests/ui_headless_tests" --gtest_filter='*Golden*'
# The product's editor, rendered headless from its instance in the program.
QOR_UPDATE_GOLDENS=1 "$dir/plugin/plugin_tests" --gtest_filter='*EditorGolden*'
git -C "$root" status --short tests/UI/goldens
