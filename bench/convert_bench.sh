#!/usr/bin/env bash
# Conversion benchmark: generates clean old data of several sizes with
# make_old_data (about 2.5 members a family, a pledge for every third member,
# three stewardship files of 10 transactions a member) and runs the whole
# conversion headless on each, printing wall time, old records read per
# second (members + pledges + transactions) and peak resident memory. The
# attendance repair is then timed on the database of the largest size.
#
#   bench/convert_bench.sh [BUILD_DIR] [SIZES...]
#
# BUILD_DIR defaults to ./build; SIZES to 1000 10000 100000 members. The old
# data and the converted database of the largest size are kept in
# BUILD_DIR/bench-data/<size> (DWXO20 and OLD) for later runs; smaller sizes
# are removed.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000)

convert="$build/convert/convert"
make_old_data="$build/tools/make_old_data"
for tool in "$convert" "$make_old_data" /usr/bin/time; do
  [ -x "$tool" ] || { echo "missing $tool (build the convert and make_old_data targets)" >&2; exit 1; }
done

largest=0
for n in "${sizes[@]}"; do [ "$n" -gt "$largest" ] && largest=$n; done
keep="$build/bench-data"
mkdir -p "$keep"

# Records of a dBASE table: the 32-bit count at offset 4 of its header.
records() { od -An -tu4 -j4 -N4 "$1" | tr -d ' '; }
# A figure of /usr/bin/time -v's report.
timed() { sed -n "s/^[[:space:]]*$2: //p" "$1"; }
# Wall time of the report, "h:mm:ss" or "m:ss.ss", in seconds.
seconds() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }' <<<"$1"; }

printf '%-9s %-9s %-9s %-10s %-9s %-12s %-10s\n' members pledges gifts records "wall s" "records/s" "peak MiB"
for n in "${sizes[@]}"; do
  root="$keep/$n"
  rm -rf "$root"
  mkdir -p "$root/DWXO20"
  cp "$here/data/REPORTS.DWX" "$root/DWXO20/"
  # Clean data: bad values would stop the run at message boxes that wait
  # for a key (a lower-case class takes a pool row every time it is met).
  "$make_old_data" --dir "$root/OLD" --members "$n" --years 1990,1991,1992 \
    --pledge-every 3 --gifts-per-member 10 --clean > /dev/null
  members=$(records "$root/OLD/MEMBRSHP.DBF")
  pledges=$(records "$root/OLD/PLEDGE.DBF")
  gifts=0
  for f in "$root"/OLD/*.DBG; do gifts=$((gifts + $(records "$f"))); done
  total=$((members + pledges + gifts))

  # Path entry, then the list box, the viewer (Esc) and the print question.
  keys='c:\old<Enter> <Esc>N'
  (cd "$root/DWXO20" &&
    DWX_KEYS="$keys" DWX_SCREEN_DUMP="${DWX_BENCH_DUMP:-/dev/null}" DWX_CLOCK="2026-12-20 09:00:00" \
      DWX_DRIVE_C="$root" DWX_FILES=255 \
      /usr/bin/time -v -o "$root/time.txt" "$convert" > "$root/run.out" 2> "$root/run.err") || {
    echo "convert failed for $n members:" >&2
    tail -5 "$root/run.err" >&2
    exit 1
  }
  wall=$(seconds "$(timed "$root/time.txt" 'Elapsed (wall clock) time (h:mm:ss or m:ss)')")
  peak_kib=$(timed "$root/time.txt" 'Maximum resident set size (kbytes)')
  printf '%-9s %-9s %-9s %-10s %-9.2f %-12.0f %-10.1f\n' "$members" "$pledges" "$gifts" "$total" \
    "$wall" "$(echo "$total / $wall" | bc -l)" "$(echo "$peak_kib / 1024" | bc -l)"
  [ "$n" -eq "$largest" ] || rm -rf "$root"
done
echo "kept: $keep/$largest"
echo
"$here/bench/attnfix_bench.sh" "$build" "$keep/$largest/DWXO20"
