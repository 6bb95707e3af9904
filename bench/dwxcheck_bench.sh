#!/usr/bin/env bash
# Check benchmark: runs dwxcheck on a converted database RUNS times, and
# reads every file of the database once as often, two ways: through the page
# cache (cat, the files as dwxcheck finds them after a first run) and past it
# (dd with O_DIRECT, the files as a first check after a copy finds them);
# prints the medians: wall, user and system time and peak resident memory of
# the check (the peak is that of its largest process, the main one: the
# processes it starts to check index trees side by side hold their own few
# MiB beside it; their times are in the user and system times), the two
# reading times and the ratios.
#
#   bench/dwxcheck_bench.sh [--runs N] [BUILD_DIR] DATABASE_DIR
#
# DATABASE_DIR is a new-version directory left by a conversion, such as
# BUILD_DIR/bench-data/100000/DWXO20 after bench/convert_bench.sh. The
# database itself is only read (dwxcheck runs without --repair).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench/bench_lib.sh
. "$here/bench/bench_lib.sh"

runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    -h | --help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) break ;;
  esac
done
if [ $# -ge 2 ]; then build="$(cd "$1" && pwd)"; shift; else build="$here/build"; fi
db="${1:?usage: dwxcheck_bench.sh [--runs N] [BUILD_DIR] DATABASE_DIR}"
bench_need /usr/bin/time time
dwxcheck="$build/dwxcheck/dwxcheck"
[ -x "$dwxcheck" ] || { echo "missing $dwxcheck (build the dwxcheck target)" >&2; exit 1; }
[ -f "$db/MEMBERS.DBF" ] || { echo "no converted database in $db" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/dwx-check-XXXXXX")"
trap 'rm -rf "$work"' EXIT
files=("$db"/*)
bytes=$(cat "${files[@]}" | wc -c)
members=$(bench_records "$db/MEMBERS.DBF")
# shellcheck disable=SC2016
direct='for f in "$@"; do dd if="$f" of=/dev/null bs=1M iflag=direct status=none || exit 1; done'

for ((i = 0; i < runs; i++)); do
  bench_time "$work/check.txt" "$work/out.txt" "$work/err.txt" "$dwxcheck" "$db" || {
    cat "$work/out.txt" "$work/err.txt" >&2
    exit 1
  }
  bench_time "$work/cat.txt" /dev/null /dev/null cat "${files[@]}"
  bench_time "$work/direct.txt" /dev/null /dev/null bash -c "$direct" dd-all "${files[@]}"
done

wall=$(bench_median "$work/check.txt" 1)
cached=$(bench_median "$work/cat.txt" 1)
uncached=$(bench_median "$work/direct.txt" 1)
echo "dwxcheck, median of $runs runs, on $db ($members members, ${#files[@]} files," \
  "$((bytes / 1048576)) MiB); load $(bench_load)"
tail -1 "$work/out.txt"
printf '%8s %8s %8s %9s %10s %10s %8s %8s\n' "wall s" "user s" "sys s" "peak MiB" \
  "cat s" "direct s" "/ cat" "/ direct"
printf '%8.3f %8.2f %8.2f %9.1f %10.3f %10.3f %8s %8s\n' "$wall" \
  "$(bench_median "$work/check.txt" 2)" "$(bench_median "$work/check.txt" 3)" \
  "$(awk -v k="$(bench_median "$work/check.txt" 4)" 'BEGIN { print k / 1024 }')" \
  "$cached" "$uncached" "$(bench_ratio "$wall" "$cached")" "$(bench_ratio "$wall" "$uncached")"
