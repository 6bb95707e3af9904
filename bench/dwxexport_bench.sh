#!/usr/bin/env bash
# Export benchmark: runs dwxexport on a converted database RUNS times for each
# output (--sqlite and --csv, each into a fresh temporary place), and pgdbf
# dumping the same tables (every .DBF and .DBN of the database) as SQL to
# /dev/null as often; prints the medians: wall, user and system time and
# peak resident memory of each export, pgdbf's wall time and the ratio.
#
#   bench/dwxexport_bench.sh [--runs N] [BUILD_DIR] DATABASE_DIR
#
# DATABASE_DIR is a new-version directory left by a conversion, such as
# BUILD_DIR/bench-data/100000/DWXO20 after bench/convert_bench.sh. The
# database itself is only read.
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
db="${1:?usage: dwxexport_bench.sh [--runs N] [BUILD_DIR] DATABASE_DIR}"
bench_need /usr/bin/time time
bench_need pgdbf pgdbf
dwxexport="$build/dwxexport/dwxexport"
[ -x "$dwxexport" ] || { echo "missing $dwxexport (build the dwxexport target)" >&2; exit 1; }
[ -f "$db/MEMBERS.DBF" ] || { echo "no converted database in $db" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/dwx-export-XXXXXX")"
trap 'rm -rf "$work"' EXIT
tables=("$db"/*.[Dd][Bb][FfNn])
members=$(bench_records "$db/MEMBERS.DBF")
rows=0
for f in "${tables[@]}"; do rows=$((rows + $(bench_records "$f"))); done

for ((i = 0; i < runs; i++)); do
  bench_pgdbf "$work/pgdbf.txt" 1 "${tables[@]}"
  rm -rf "$work/out.sqlite" "$work/csv"
  bench_time "$work/sqlite.txt" /dev/null "$work/run.err" \
    "$dwxexport" --sqlite "$work/out.sqlite" "$db" || { cat "$work/run.err" >&2; exit 1; }
  bench_time "$work/csv.txt" /dev/null "$work/run.err" \
    "$dwxexport" --csv "$work/csv" "$db" || { cat "$work/run.err" >&2; exit 1; }
done

pgdbf=$(bench_median "$work/pgdbf.txt" 1)
echo "dwxexport, median of $runs runs; pgdbf dumping the same $((${#tables[@]})) tables" \
  "($members members, $rows rows)"
printf '%-8s %8s %8s %8s %9s %8s %7s\n' output "wall s" "user s" "sys s" "peak MiB" "pgdbf s" ratio
for out in sqlite csv; do
  wall=$(bench_median "$work/$out.txt" 1)
  printf '%-8s %8.3f %8.2f %8.2f %9.1f %8.3f %7s\n' "$out" "$wall" \
    "$(bench_median "$work/$out.txt" 2)" "$(bench_median "$work/$out.txt" 3)" \
    "$(awk -v k="$(bench_median "$work/$out.txt" 4)" 'BEGIN { print k / 1024 }')" "$pgdbf" \
    "$(bench_ratio "$wall" "$pgdbf")"
done
