#!/usr/bin/env bash
# Runs every fuzzer in DIR for SECONDS each, several at once; a crash fails the run.
set -euo pipefail
dir=$1
seconds=${2:-20}
status=0
pids=()
names=()
for f in "$dir"/fuzz_*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  case "$f" in *.*) continue ;; esac
  log="$dir/$(basename "$f").log"
  corpus="$dir/$(basename "$f").corpus"
  mkdir -p "$corpus"
  "$f" -max_total_time="$seconds" -rss_limit_mb=1024 -print_final_stats=0 "$corpus" >"$log" 2>&1 &
  pids+=($!)
  names+=("$(basename "$f")")
done
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz: ${names[$i]} ok"
  else
    echo "fuzz: ${names[$i]} FAILED"; tail -40 "$dir/${names[$i]}.log"; status=1
  fi
done
exit $status
