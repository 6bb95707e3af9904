#!/usr/bin/env bash
# Conversion benchmark. For each size it generates clean old data with
# make_old_data (about 2.5 members a family up to 150,000 members, a pledge
# for every third member, three stewardship files of 10 transactions a
# member), then, RUNS times each, times pgdbf printing every old table as SQL
# to /dev/null (the floor of any conversion: it reads the same bytes once)
# and the whole conversion headless on a fresh new directory. It prints the medians of convert's wall,
# user and system time and peak resident memory, microseconds per old record
# (members + pledges + transactions), pgdbf's wall time, the ratio of the two,
# and the growth of both from the size before. Then the same for attnfix on
# each converted database beside pgdbf dumping its MEMBERS and ATTEND.
#
#   bench/convert_bench.sh [--runs N] [--large-runs N] [--no-attnfix]
#                          [BUILD_DIR] [SIZES...]
#
# BUILD_DIR defaults to ./build; SIZES to 10000 100000 1000000 members (a
# quick run: `bench/convert_bench.sh build-x 1000 10000`). --runs (default 3)
# is the count of runs of each measurement below 1,000,000 members,
# --large-runs (default 1) from 1,000,000 members on. The old data and the
# converted database of the largest size are kept in BUILD_DIR/bench-data/
# <size> (OLD and DWXO20) for later runs; smaller sizes are removed.
# The old member key holds a five-digit family code, so above 150,000 members
# the families grow: up to 2 * N / 60,000 members (17 on average at 1,000,000).
# pgdbf and GNU time are installed from Debian where they are missing.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench/bench_lib.sh
. "$here/bench/bench_lib.sh"

runs=3
large_runs=1
attnfix=1
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --large-runs) large_runs=$2; shift 2 ;;
    --no-attnfix) attnfix=0; shift ;;
    -h | --help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) break ;;
  esac
done
build="$(cd "${1:-$here/build}" && pwd)"
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)

bench_need /usr/bin/time time
bench_need pgdbf pgdbf
convert="$build/convert/convert"
make_old_data="$build/tools/make_old_data"
for tool in "$convert" "$make_old_data"; do
  [ -x "$tool" ] || { echo "missing $tool (build the convert, attnfix and make_old_data targets)" >&2; exit 1; }
done

largest=0
for n in "${sizes[@]}"; do [ "$n" -gt "$largest" ] && largest=$n; done
keep="$build/bench-data"
mkdir -p "$keep"
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo "$(nproc) cores; load average at the start $(bench_load)"
echo
echo "convert: medians of $runs runs (of $large_runs from 1,000,000 members);" \
  "pgdbf over the same old tables; growth is T / T(size before)"
conv_head='%9s %11s %4s %8s %8s %8s %8s %9s %9s %8s %7s %7s %7s\n'
conv_row='%9s %11s %4s %8.2f %8.2f %8.2f %8.2f %9.1f %9.2f %8.3f %7s %7s %7s\n'
printf "$conv_head" members "old records" runs "wall s" "user s" "sys s" sys/wall "peak MiB" \
  "us/record" "pgdbf s" ratio growth "pgdbf g"
prev_wall=0
prev_pg=0
attnfix_rows=()
for n in "${sizes[@]}"; do
  root="$keep/$n"
  rm -rf "$root"
  mkdir -p "$root"
  # Clean data: bad values would stop the run at message boxes that wait
  # for a key (a lower-case class takes a pool row every time it is met).
  family=4
  [ "$n" -le 150000 ] || family=$(((2 * n + 59999) / 60000 - 1))
  "$make_old_data" --dir "$root/OLD" --members "$n" --years 1990,1991,1992 \
    --pledge-every 3 --gifts-per-member 10 --family-size "$family" --clean >/dev/null
  members=$(bench_records "$root/OLD/MEMBRSHP.DBF")
  [ "$members" -eq "$n" ] || { echo "make_old_data wrote $members members, not $n" >&2; exit 1; }
  [ "$family" -eq 4 ] || echo "  ($n members: families of 1 to $family members)"
  pledges=$(bench_records "$root/OLD/PLEDGE.DBF")
  gifts=0
  for f in "$root"/OLD/*.DBG; do gifts=$((gifts + $(bench_records "$f"))); done
  total=$((members + pledges + gifts))
  tables=("$root"/OLD/*.[Dd][Bb][FfGg])

  r=$runs
  [ "$n" -lt 1000000 ] || r=$large_runs
  for ((i = 0; i < r; i++)); do
    bench_pgdbf "$root/pgdbf.txt" 1 "${tables[@]}"
    rm -rf "$root/DWXO20"
    mkdir -p "$root/DWXO20"
    cp "$here/data/REPORTS.DWX" "$root/DWXO20/"
    # Path entry, then the list box, the viewer (Esc) and the print question.
    (cd "$root/DWXO20" &&
      DWX_KEYS='c:\old<Enter> <Esc>N' DWX_SCREEN_DUMP="${DWX_BENCH_DUMP:-/dev/null}" \
        DWX_CLOCK="2026-12-20 09:00:00" DWX_DRIVE_C="$root" DWX_FILES=255 \
        bench_time "$root/convert.txt" "$root/run.out" "$root/run.err" "$convert") || {
      echo "convert failed for $n members:" >&2
      tail -5 "$root/run.err" >&2
      exit 1
    }
  done
  wall=$(bench_median "$root/convert.txt" 1)
  user=$(bench_median "$root/convert.txt" 2)
  sys=$(bench_median "$root/convert.txt" 3)
  peak=$(bench_median "$root/convert.txt" 4)
  pg=$(bench_median "$root/pgdbf.txt" 1)
  growth=$(bench_ratio "$wall" "$prev_wall")
  pg_growth=$(bench_ratio "$pg" "$prev_pg")
  printf "$conv_row" "$members" "$total" "$r" "$wall" "$user" "$sys" \
    "$(bench_ratio "$sys" "$wall")" "$(mib "$peak")" \
    "$(awk -v w="$wall" -v t="$total" 'BEGIN { print w * 1e6 / t }')" "$pg" \
    "$(bench_ratio "$wall" "$pg")" "$growth" "$pg_growth"
  prev_wall=$wall
  prev_pg=$pg
  if [ "$attnfix" = 1 ]; then
    attnfix_rows+=("$("$here/bench/attnfix_bench.sh" --runs "$r" --raw "$build" "$root/DWXO20") $r")
  fi
  rm -f "$root/pgdbf.txt" "$root/convert.txt"
  [ "$n" -eq "$largest" ] || rm -rf "$root"
done

if [ "$attnfix" = 1 ]; then
  echo
  echo "attnfix on each converted database; pgdbf dumping its MEMBERS and ATTEND"
  att_head='%9s %11s %4s %8s %8s %8s %9s %8s %7s %7s\n'
  att_row='%9s %11s %4s %8.3f %8.2f %8.2f %9.1f %8.3f %7s %7s\n'
  printf "$att_head" members "ATTEND rows" runs "wall s" "user s" "sys s" "peak MiB" "pgdbf s" ratio growth
  prev_wall=0
  for row in "${attnfix_rows[@]}"; do
    read -r members attend wall user sys peak pg r <<<"$row"
    printf "$att_row" "$members" "$attend" "$r" "$wall" "$user" "$sys" "$(mib "$peak")" "$pg" \
      "$(bench_ratio "$wall" "$pg")" "$(bench_ratio "$wall" "$prev_wall")"
    prev_wall=$wall
  done
fi
echo
echo "load average at the end $(bench_load); kept: $keep/$largest"
