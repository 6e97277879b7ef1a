#!/usr/bin/env bash
# The fuzz stage: every target of a fuzz build for SECONDS, JOBS at once, over its seed
# corpus (fuzz/corpus/<target>/, in git) and the corpus it grew in earlier runs
# ($FUZZ_CORPUS/<target>/, default .fuzz-corpus/, out of git). A crash, undefined
# behaviour, a leak or a hang fails the stage.
#
# First the canary: a target with a planted fault per input, run exactly as the
# targets are. A planted fault that passes unseen fails the stage, since the stage
# would then pass real faults of that kind too.
#
# usage: fuzz.sh FUZZ_BUILD_DIR/fuzz [SECONDS] [JOBS]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
dir=$(cd "$1" && pwd)
seconds=${2:-20}
jobs=${3:-4}
grown=${FUZZ_CORPUS:-$src/.fuzz-corpus}
logs=$dir/logs
mkdir -p "$grown" "$logs"
# The targets' phone roots, in memory where the host has it; gone after the run even
# when a target ended on a finding.
ZEL_FUZZ_TMP=$(mktemp -d /dev/shm/zfuzz-run.XXXXXX 2>/dev/null || mktemp -d /tmp/zfuzz-run.XXXXXX)
export ZEL_FUZZ_TMP
trap 'rm -rf "$ZEL_FUZZ_TMP"' EXIT

# Every sanitizer report ends the run with a failing status.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=report_objects=1

# run NAME BINARY SECONDS CORPUS...: one libFuzzer run with the target's own flags and
# those of $extra; its output goes to logs/NAME.log, its failing input to logs/NAME-*.
extra=()
run() {
  local name=$1 bin=$2 secs=$3
  shift 3
  local flags=(-max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
               -artifact_prefix="$logs/$name-" "${extra[@]}")
  local options=$src/fuzz/$name.options
  if [ -f "$options" ]; then
    while read -r flag; do
      case "$flag" in ''|'#'*) ;; *) flags+=("$flag") ;; esac
    done <"$options"
  fi
  rm -f "$logs/$name"-crash-* "$logs/$name"-leak-* "$logs/$name"-timeout-* "$logs/$name"-oom-* \
    "$logs/$name"-slow-unit-*
  # From fuzz/, where the options' -dict= names lie.
  (cd "$src/fuzz" && exec "$bin" "${flags[@]}" "$@") >"$logs/$name.log" 2>&1
}

# What a run reached: "N runs, coverage C, corpus K".
reached() {
  local line
  line=$(grep -a -E '^#[0-9]+[[:space:]]+DONE' "$logs/$1.log" | tail -1 || true)
  [ -n "$line" ] || return 0
  echo "$line" | sed -E 's/^#([0-9]+).*cov: ([0-9]+).*corp: ([0-9]+).*/\1 runs, coverage \2, corpus \3/'
}

# The canary: fault input -> the report its run must show.
canary=$dir/canary/fuzz_canary
declare -A expect=(
  [ub]='runtime error:'
  [leak]='detected memory leaks'
  [crash]='heap-buffer-overflow'
)
status=0
# The planted input runs as a seed does, and alone: mutated, it could reach another
# planted fault and fail for the wrong reason.
extra=(-runs=0)
if [ ! -x "$canary" ]; then
  echo "fuzz: the canary was not built ($canary)"
  exit 1
fi
for fault in "${!expect[@]}"; do
  seeds=$(mktemp -d)
  cp "$src/fuzz/canary/inputs/$fault" "$seeds/"
  if run "canary-$fault" "$canary" "$seconds" "$seeds"; then
    echo "fuzz: the planted $fault passed unseen: the stage cannot catch that fault"
    status=1
  elif ! grep -a -q -- "${expect[$fault]}" "$logs/canary-$fault.log"; then
    echo "fuzz: the planted $fault failed the run, but not with \"${expect[$fault]}\""
    tail -20 "$logs/canary-$fault.log"
    status=1
  fi
  rm -rf "$seeds"
done
extra=()
[ $status -eq 0 ] && echo "fuzz: canary ok (undefined behaviour, leak and crash each fail a run)"
[ $status -eq 0 ] || exit $status

names=()
for f in "$dir"/fuzz_*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  name=$(basename "$f")
  names+=("$name")
  mkdir -p "$grown/$name"
  corpora=("$grown/$name")
  [ -d "$src/fuzz/corpus/$name" ] && corpora+=("$src/fuzz/corpus/$name")
  rm -f "$logs/$name.status"
  ( if run "$name" "$f" "$seconds" "${corpora[@]}"; then echo 0; else echo 1; fi >"$logs/$name.status" ) &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
done
wait

for name in "${names[@]}"; do
  if [ "$(cat "$logs/$name.status" 2>/dev/null)" = 0 ]; then
    echo "fuzz: $name ok ($(reached "$name"))"
  else
    echo "fuzz: $name FAILED"
    tail -40 "$logs/$name.log"
    for a in "$logs/$name"-crash-* "$logs/$name"-leak-* "$logs/$name"-timeout-* "$logs/$name"-oom-*; do
      [ -f "$a" ] && echo "fuzz: reproduce with $dir/$name $a"
    done
    status=1
  fi
done
exit $status
