#!/usr/bin/env bash
# Attendance repair benchmark: runs attnfix headless on a copy of a converted
# database (both warnings answered Y, then the closing box), printing the
# table sizes, wall time and peak resident memory.
#
#   bench/attnfix_bench.sh [BUILD_DIR] DATABASE_DIR
#
# DATABASE_DIR is a new-version directory left by a conversion, such as
# BUILD_DIR/bench-data/100000/DWXO20 after bench/convert_bench.sh. The
# database itself is not changed.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
db="${2:?usage: attnfix_bench.sh BUILD_DIR DATABASE_DIR}"
attnfix="$build/attnfix/attnfix"
for tool in "$attnfix" /usr/bin/time; do
  [ -x "$tool" ] || { echo "missing $tool (build the attnfix target)" >&2; exit 1; }
done
[ -f "$db/MEMBERS.DBF" ] || { echo "no converted database in $db" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/dwx-attnfix-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp -a "$db" "$work/DWXO20"

records() { od -An -tu4 -j4 -N4 "$1" | tr -d ' '; }
timed() { sed -n "s/^[[:space:]]*$2: //p" "$1"; }
seconds() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }' <<<"$1"; }

members=$(records "$work/DWXO20/MEMBERS.DBF")
attend=$(records "$work/DWXO20/ATTEND.DBF")
(cd "$work/DWXO20" &&
  DWX_KEYS="YY<Enter>" DWX_SCREEN_DUMP=/dev/null DWX_CLOCK="2026-12-20 09:00:00" DWX_FILES=255 \
    /usr/bin/time -v -o "$work/time.txt" "$attnfix" > "$work/run.out" 2> "$work/run.err") || {
  echo "attnfix failed:" >&2
  tail -5 "$work/run.err" >&2
  exit 1
}
wall=$(seconds "$(timed "$work/time.txt" 'Elapsed (wall clock) time (h:mm:ss or m:ss)')")
peak_kib=$(timed "$work/time.txt" 'Maximum resident set size (kbytes)')
printf '%-10s %-10s %-9s %-12s %-10s\n' "attnfix" "ATTEND" "wall s" "members/s" "peak MiB"
printf '%-10s %-10s %-9.2f %-12.0f %-10.1f\n' "$members" "$attend" "$wall" \
  "$(echo "$members / $wall" | bc -l)" "$(echo "$peak_kib / 1024" | bc -l)"
