#!/usr/bin/env bash
# The long fuzz runs: each target in turn, from its seeds and the corpus of
# earlier long runs, until 10^7 executions or the time limit, whichever comes
# first, at low priority. Prints one summary line per target and keeps each
# log, corpus and crash file under OUT.
#
#   fuzz/run_long.sh BUILD_DIR OUT [SECONDS_PER_TARGET] [TARGET...]
#
# BUILD_DIR is a build with -DDWX_FUZZ=ON (see fuzz/README.md); the default
# limit is 1800 s a target; no TARGET means every *_fuzz of BUILD_DIR.
# FUZZ_ARGS adds libFuzzer flags, e.g. FUZZ_ARGS="-fork=1 -ignore_crashes=1"
# to go on past a known finding (each crash file is kept).
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
limit=${3:-1800}
shift $(($# < 3 ? $# : 3))

# Inputs no larger than needed: a few records of a table are enough to reach
# every path of its reader, and each input costs time in proportion to its size.
max_len() {
  case $1 in
    membrshp_fuzz) echo 4096 ;;
    steward_fuzz | table_fuzz) echo 2048 ;;
    *) echo 0 ;;
  esac
}

targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in "$build"/fuzz/*_fuzz; do [ -x "$f" ] && targets+=("$(basename "$f")"); done
fi
for name in "${targets[@]}"; do
  f="$build/fuzz/$name"
  mkdir -p "$out/$name/corpus" "$out/$name/artifacts"
  rm -rf "$out/$name/seeds"
  DWX_FUZZ_SEEDS="$out/$name/seeds" "$f"
  args=(-runs=10000000 -max_total_time="$limit" -timeout=10 -print_final_stats=1
        -artifact_prefix="$out/$name/artifacts/")
  [ "$(max_len "$name")" = 0 ] || args+=(-max_len="$(max_len "$name")")
  # shellcheck disable=SC2206
  args+=(${FUZZ_ARGS:-})
  status=0
  (cd "$out/$name" && nice -n 10 "$f" "${args[@]}" corpus seeds >log.txt 2>&1) || status=$?
  # The last status line: "#N ... cov: ... ft: ..." (N executions so far).
  last=$(grep -E '^#[0-9]+:?[[:space:]]' "$out/$name/log.txt" | tail -1 || true)
  echo "$name: exit $status, $(ls "$out/$name/corpus" | wc -l) corpus files, ${last:-no status line};" \
       "artifacts: $(ls "$out/$name/artifacts" | tr '\n' ' ')"
done
