#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Exploratory fuzzing, which CI does not do: runs one fuzz target for MINUTES
# minutes with a random seed, from its committed inputs (scripts/fuzz-common.sh).
# The inputs it finds go to FOUND (a new temporary folder when not given), and
# so does the reproducer of a fault (crash-*, leak-*, timeout-*, oom-*). Flags
# after FOUND go to libFuzzer. Build the targets first:
#   cmake --preset fuzz && cmake --build --preset fuzz
# A reproducer worth keeping goes to fuzz/regressions/, which CI runs too.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-common.sh

if [ $# -lt 2 ] || ! [[ "$2" =~ ^[1-9][0-9]*$ ]] || ! fuzz_seed_folders "$1" >/dev/null; then
  echo "usage: $0 TARGET MINUTES [FOUND [LIBFUZZER_FLAG...]]" >&2
  echo "TARGET: ${fuzz_targets[*]}" >&2
  exit 2
fi
target="$1"
minutes="$2"
found="${3:-$(mktemp -d)}"
shift $(($# < 3 ? $# : 3))
binary="build/fuzz/fuzz/$target"
if [ ! -x "$binary" ]; then
  echo "$binary is not built: cmake --preset fuzz && cmake --build --preset fuzz" >&2
  exit 2
fi
mkdir -p "$found"
read -ra seeds <<<"$(fuzz_seed_folders "$target")"
echo "$target for $minutes min; what it finds goes to $found" >&2
exec "$binary" -max_total_time=$((minutes * 60)) -print_final_stats=1 "${fuzz_options[@]}" \
  -artifact_prefix="$found/" "$@" "$found" "${seeds[@]}"
