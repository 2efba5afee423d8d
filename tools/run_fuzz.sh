#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build from its seed corpus.
# Usage: tools/run_fuzz.sh <fuzz build folder> <seconds per target> [parallel jobs] [target...]
#
# Each target reads the seeds the build wrote (<build>/fuzz-seeds/<target>)
# and keeps what it finds in <build>/fuzz-corpus/<target>; a blow-up in
# memory (2 GB) or time (10 s for one input) fails like a crash. The run is
# seeded (-seed=1) so the same build explores the same way. Prints one line
# per target (executions, coverage, features, corpus size) and ends non-zero
# when any target failed, after showing the end of its log and the input
# saved in <build>/fuzz-artifacts/<target>/.
set -uo pipefail
BUILD="${1:?fuzz build folder}"
SECONDS_EACH="${2:?seconds per target}"
JOBS="${3:-1}"
shift 3 2>/dev/null || shift $#
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  for f in "$BUILD"/fuzz_*; do
    [ -x "$f" ] && [ -f "$f" ] && TARGETS+=("$(basename "$f")")
  done
fi

run_one() {
  local t="$1" build="$2" secs="$3"
  local corpus="$build/fuzz-corpus/$t" seeds="$build/fuzz-seeds/$t" art="$build/fuzz-artifacts/$t/"
  mkdir -p "$corpus" "$seeds" "$art"
  "$build/$t" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 -seed=1 -print_final_stats=1 \
      -artifact_prefix="$art" "$corpus" "$seeds" >"$build/$t.log" 2>&1
  local rc=$?
  local done_line execs
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$build/$t.log" | tail -1)
  execs=$(grep -E '^stat::number_of_executed_units' "$build/$t.log" | awk '{print $2}')
  local cov ft corp
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$done_line")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$done_line")
  corp=$(sed -nE 's/.* corp: ([0-9]+\/[0-9A-Za-z]+).*/\1/p' <<<"$done_line")
  if [ $rc -eq 0 ]; then
    printf 'fuzz %-22s ok    execs %-9s cov %-6s ft %-6s corpus %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}"
  else
    printf 'fuzz %-22s FAILED (exit %d); log %s\n' "$t" "$rc" "$build/$t.log"
    tail -60 "$build/$t.log"
    ls -la "$art"
  fi
  return $rc
}
export -f run_one

failed=0
if [ "$JOBS" -gt 1 ]; then
  printf '%s\n' "${TARGETS[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one "$@"' _ {} "$BUILD" "$SECONDS_EACH" || failed=1
else
  for t in "${TARGETS[@]}"; do run_one "$t" "$BUILD" "$SECONDS_EACH" || failed=1; done
fi
exit $failed
