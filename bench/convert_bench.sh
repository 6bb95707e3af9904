#!/usr/bin/env bash
# Conversion benchmark: generates old data of several sizes with make_old_data
# and runs the whole conversion headless on each, printing wall time, records
# per second and peak memory.
#
#   bench/convert_bench.sh [BUILD_DIR] [SIZES...]
#
# BUILD_DIR defaults to ./build; SIZES to 1000 10000 100000 members. Each
# size gets three stewardship files. Records counted are the old records
# read: members, pledges and transactions.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000)

convert="$build/convert/convert"
make_old_data="$build/tools/make_old_data"
for tool in "$convert" "$make_old_data"; do
  [ -x "$tool" ] || { echo "missing $tool (build the convert and make_old_data targets)" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/dwx-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Records of a dBASE table: the 32-bit count at offset 4 of its header.
records() { od -An -tu4 -j4 -N4 "$1" | tr -d ' '; }

printf '%-9s %-9s %-9s %-10s %-9s %-12s %-10s\n' members pledges gifts records "wall s" "records/s" "peak MiB"
for n in "${sizes[@]}"; do
  root="$work/$n"
  mkdir -p "$root/DWXO20"
  cp "$here/data/REPORTS.DWX" "$root/DWXO20/"
  # Clean data: bad values would stop the run at message boxes that wait
  # for a key (a lower-case class takes a pool row every time it is met).
  "$make_old_data" --dir "$root/OLD" --members "$n" --years 1990,1991,1992 --clean > /dev/null
  members=$(records "$root/OLD/MEMBRSHP.DBF")
  pledges=$(records "$root/OLD/PLEDGE.DBF")
  gifts=0
  for f in "$root"/OLD/*.DBG; do gifts=$((gifts + $(records "$f"))); done
  total=$((members + pledges + gifts))

  # Path entry, then the list box, the viewer (Esc) and the print question.
  keys='c:\old<Enter> <Esc>N'
  start=$(date +%s.%N)
  (cd "$root/DWXO20" &&
    DWX_KEYS="$keys" DWX_SCREEN_DUMP="${DWX_BENCH_DUMP:-/dev/null}" DWX_CLOCK="2026-03-10 09:00:00" DWX_DRIVE_C="$root" DWX_FILES=255 \
      /usr/bin/time -f '%M' -o "$root/peak" "$convert" > "$root/run.out" 2> "$root/run.err") || {
    echo "convert failed for $n members:" >&2
    tail -5 "$root/run.err" >&2
    exit 1
  }
  end=$(date +%s.%N)
  wall=$(echo "$end - $start" | bc -l)
  peak_kib=$(tail -1 "$root/peak")
  printf '%-9s %-9s %-9s %-10s %-9.2f %-12.0f %-10.1f\n' "$members" "$pledges" "$gifts" "$total" \
    "$wall" "$(echo "$total / $wall" | bc -l)" "$(echo "$peak_kib / 1024" | bc -l)"
done
