#!/usr/bin/env bash
# Attendance repair benchmark: runs attnfix headless on a fresh copy of a
# converted database (both warnings answered Y, then the closing box) RUNS
# times, and pgdbf dumping the database's MEMBERS and ATTEND tables as SQL to
# /dev/null as often; prints the medians: attnfix's wall, user and system
# time and peak resident memory, pgdbf's wall time and the ratio.
#
#   bench/attnfix_bench.sh [--runs N] [--raw] [BUILD_DIR] DATABASE_DIR
#
# DATABASE_DIR is a new-version directory left by a conversion, such as
# BUILD_DIR/bench-data/100000/DWXO20 after bench/convert_bench.sh. The
# database itself is not changed. --raw prints one line of bare figures
# (members, ATTEND rows, wall, user, system, peak KiB, pgdbf wall) for
# convert_bench.sh.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench/bench_lib.sh
. "$here/bench/bench_lib.sh"

runs=3
raw=0
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --raw) raw=1; shift ;;
    *) break ;;
  esac
done
if [ $# -ge 2 ]; then build="$(cd "$1" && pwd)"; shift; else build="$here/build"; fi
db="${1:?usage: attnfix_bench.sh [--runs N] [--raw] [BUILD_DIR] DATABASE_DIR}"
bench_need /usr/bin/time time
bench_need pgdbf pgdbf
attnfix="$build/attnfix/attnfix"
[ -x "$attnfix" ] || { echo "missing $attnfix (build the attnfix target)" >&2; exit 1; }
[ -f "$db/MEMBERS.DBF" ] || { echo "no converted database in $db" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/dwx-attnfix-XXXXXX")"
trap 'rm -rf "$work"' EXIT
members=$(bench_records "$db/MEMBERS.DBF")
attend=$(bench_records "$db/ATTEND.DBF")

for ((i = 0; i < runs; i++)); do
  bench_pgdbf "$work/pgdbf.txt" 1 "$db/MEMBERS.DBF" "$db/ATTEND.DBF"
  rm -rf "$work/DWXO20"
  cp -a "$db" "$work/DWXO20"
  (cd "$work/DWXO20" &&
    DWX_KEYS="YY<Enter>" DWX_SCREEN_DUMP=/dev/null DWX_CLOCK="2026-12-20 09:00:00" DWX_FILES=255 \
      bench_time "$work/attnfix.txt" "$work/run.out" "$work/run.err" "$attnfix") || {
    echo "attnfix failed:" >&2
    tail -5 "$work/run.err" >&2
    exit 1
  }
done

wall=$(bench_median "$work/attnfix.txt" 1)
user=$(bench_median "$work/attnfix.txt" 2)
sys=$(bench_median "$work/attnfix.txt" 3)
peak=$(bench_median "$work/attnfix.txt" 4)
pgdbf=$(bench_median "$work/pgdbf.txt" 1)
if [ "$raw" = 1 ]; then
  echo "$members $attend $wall $user $sys $peak $pgdbf"
  exit 0
fi
echo "attnfix, median of $runs runs; pgdbf dumping MEMBERS and ATTEND"
printf '%9s %11s %8s %8s %8s %9s %8s %7s\n' members "ATTEND rows" "wall s" "user s" "sys s" \
  "peak MiB" "pgdbf s" ratio
printf '%9s %11s %8.3f %8.2f %8.2f %9.1f %8.3f %7s\n' "$members" "$attend" "$wall" "$user" "$sys" \
  "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$pgdbf" "$(bench_ratio "$wall" "$pgdbf")"
