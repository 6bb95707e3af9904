#!/usr/bin/env bash
# Profiles one headless conversion of make_old_data data (the data of
# convert_bench.sh) under each tool named, every run on a fresh new
# directory, and writes the tools' reports to OUT:
#
#   time       /usr/bin/time -v                 time.txt
#   perf       perf record -e cpu-clock (the    perf.data, perf-self.txt (functions by
#              timer event: it needs no           self time, user and kernel),
#              hardware counters) with DWARF      perf-children.txt (with callees)
#              call graphs                        perf-stages.txt (by stage and operation)
#   callgrind  valgrind --tool=callgrind         callgrind.out, callgrind.txt (inclusive),
#                                                 callgrind-callers.txt (callers, call counts)
#   heaptrack  heaptrack                          heaptrack.zst, heaptrack.txt, heap-calls.txt
#                                                 (allocations by the project's function),
#                                                 heap-peak.txt (the heap at its peak, the same way)
#   syscalls   perf stat of the system-call      syscalls.txt (counts by kind),
#              tracepoints, perf record of        io-sizes.txt (reads and writes by
#              every read and write               size), io-bytes.txt (bytes by call)
#   strace     strace -c (counts and times by     strace.txt (slow: a ptrace stop per
#              call)                              call; use a small N)
#
#   bench/profile.sh [--members N] [--out DIR] BUILD_DIR TOOL...
#
# N defaults to 100000; OUT to BUILD_DIR/profile-N. The old data stays in
# OUT/OLD for later runs of the same size. Missing tools are installed from
# Debian (linux-perf, valgrind, heaptrack, strace, time).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench/bench_lib.sh
. "$here/bench/bench_lib.sh"

members=100000
out=
while [ $# -gt 0 ]; do
  case "$1" in
    --members) members=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) break ;;
  esac
done
build="$(cd "${1:?usage: profile.sh [--members N] [--out DIR] BUILD_DIR TOOL...}" && pwd)"
shift
[ $# -gt 0 ] || set -- time
out="${out:-$build/profile-$members}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
convert="$build/convert/convert"
make_old_data="$build/tools/make_old_data"
for tool in "$convert" "$make_old_data"; do
  [ -x "$tool" ] || { echo "missing $tool (build the convert and make_old_data targets)" >&2; exit 1; }
done

if [ "$(bench_records "$out/OLD/MEMBRSHP.DBF" 2>/dev/null)" != "$members" ]; then
  rm -rf "$out/OLD"
  "$make_old_data" --dir "$out/OLD" --members "$members" --years 1990,1991,1992 \
    --pledge-every 3 --gifts-per-member 10 --clean >/dev/null
fi

# Runs the conversion on a fresh new directory under the command given.
run() {
  rm -rf "$out/DWXO20"
  mkdir -p "$out/DWXO20"
  cp "$here/data/REPORTS.DWX" "$out/DWXO20/"
  (cd "$out/DWXO20" &&
    DWX_KEYS='c:\old<Enter> <Esc>N' DWX_SCREEN_DUMP=/dev/null DWX_CLOCK="2026-12-20 09:00:00" \
      DWX_DRIVE_C="$out" DWX_FILES=255 "$@" "$convert" >"$out/run.out" 2>"$out/run.err") || {
    echo "convert failed under $1:" >&2
    tail -5 "$out/run.err" >&2
    exit 1
  }
}

echo "$members members; load average $(bench_load)"
for tool in "$@"; do
  case "$tool" in
    time)
      bench_need /usr/bin/time time
      run /usr/bin/time -v -o "$out/time.txt"
      grep -E 'Elapsed|User time|System time|Maximum resident|context switches|File system' \
        "$out/time.txt"
      ;;
    perf)
      bench_need perf linux-perf
      run perf record -q -e cpu-clock -F 250 --call-graph dwarf,16384 -o "$out/perf.data" --
      perf report -i "$out/perf.data" --stdio --no-children --sort symbol -g none \
        --percent-limit 0.3 >"$out/perf-self.txt" 2>/dev/null
      perf report -i "$out/perf.data" --stdio --children --sort symbol -g none \
        --percent-limit 2 >"$out/perf-children.txt" 2>/dev/null
      # perf pads every line to a wide source-line column: cut it off.
      sed -i -E 's/ +- +- *$//; s/ +$//' "$out/perf-self.txt" "$out/perf-children.txt"
      perf script -i "$out/perf.data" -F ip,sym 2>/dev/null | python3 "$here/bench/perf_stages.py" \
        >"$out/perf-stages.txt"
      grep -v '^#' "$out/perf-self.txt" | grep -v '^$' | head -30
      head -40 "$out/perf-stages.txt"
      ;;
    callgrind)
      bench_need valgrind valgrind
      run valgrind -q --tool=callgrind --callgrind-out-file="$out/callgrind.out"
      callgrind_annotate --inclusive=yes "$out/callgrind.out" >"$out/callgrind.txt" 2>/dev/null
      callgrind_annotate --tree=caller "$out/callgrind.out" >"$out/callgrind-callers.txt" 2>/dev/null
      callgrind_annotate "$out/callgrind.out" 2>/dev/null | sed -n '1,45p'
      ;;
    heaptrack)
      bench_need heaptrack heaptrack
      rm -f "$out"/heaptrack*
      run heaptrack -o "$out/heaptrack"
      data="$(ls "$out"/heaptrack*.zst "$out"/heaptrack*.gz 2>/dev/null | head -1 || true)"
      heaptrack_print -f "$data" >"$out/heaptrack.txt" 2>/dev/null || true
      # Allocation counts and the heap at its peak, by the project's code.
      heaptrack_print -f "$data" -F "$out/heap-calls.stacks" --flamegraph-cost-type allocations \
        >/dev/null 2>&1 || true
      heaptrack_print -f "$data" -F "$out/heap-peak.stacks" --flamegraph-cost-type peak \
        >/dev/null 2>&1 || true
      python3 "$here/bench/heap_sites.py" "$out/heap-calls.stacks" "$here" 30 >"$out/heap-calls.txt"
      python3 "$here/bench/heap_sites.py" "$out/heap-peak.stacks" "$here" 30 --bytes \
        >"$out/heap-peak.txt"
      grep -E '^(total runtime|calls to allocation|temporary memory|peak heap|peak RSS|total memory leaked)' \
        "$out/heaptrack.txt"
      sed -n '1,20p' "$out/heap-calls.txt"
      sed -n '1,12p' "$out/heap-peak.txt"
      ;;
    syscalls)
      # Exact counts from the kernel's tracepoints (no tracer in the way, so
      # the run keeps its pace), then the size of every read and write.
      bench_need perf linux-perf
      run perf stat -x, -e 'syscalls:sys_enter_*' -o "$out/syscalls-raw.txt" --
      awk -F, '!/^#/ && $1 > 0 { sub("syscalls:sys_enter_", "", $3); print $1, $3 }' \
        "$out/syscalls-raw.txt" | sort -gr >"$out/syscalls.txt"
      run perf record -q -m 4096 -o "$out/io.data" -e syscalls:sys_enter_pread64 \
        -e syscalls:sys_enter_pwrite64 -e syscalls:sys_enter_read -e syscalls:sys_enter_write \
        -e syscalls:sys_exit_pread64 -e syscalls:sys_exit_read --
      perf script -i "$out/io.data" -F event,trace 2>/dev/null |
        awk 'function hex(h,  i, v) { v = 0; h = tolower(h)
               for (i = 1; i <= length(h); i++) v = v * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1
               return v }
             /sys_exit_/ { call = $1; sub("syscalls:sys_exit_", "", call); sub(":$", "", call)
               if (match($0, /0x[0-9a-f]+$/)) got[call] += hex(substr($0, RSTART + 2))
               next }
             { call = $1; sub("syscalls:sys_enter_", "", call); sub(":$", "", call)
               if (match($0, /count: 0x[0-9a-f]+/)) {
                 n = hex(substr($0, RSTART + 9, RLENGTH - 9))
                 calls[call " " n]++; bytes[call] += n } }
             END { for (k in calls) { split(k, p, " "); printf "%d %s %s %.0f\n", calls[k], p[1], p[2], calls[k] * p[2] }
                   for (c in bytes) printf "total bytes asked of %s: %.0f\n", c, bytes[c] > "/dev/stderr"
                   for (c in got) printf "total bytes read by %s: %.0f\n", c, got[c] > "/dev/stderr" }' \
          2>"$out/io-bytes.txt" | sort -gr >"$out/io-sizes.txt"
      rm -f "$out/io.data"
      echo "system calls by kind:"
      head -15 "$out/syscalls.txt"
      echo "reads and writes by size (calls, kind, bytes, total bytes):"
      head -15 "$out/io-sizes.txt"
      cat "$out/io-bytes.txt"
      ;;
    strace)
      bench_need strace strace
      run strace -c -f -o "$out/strace.txt"
      head -25 "$out/strace.txt"
      ;;
    *) echo "unknown tool $tool" >&2; exit 2 ;;
  esac
done
