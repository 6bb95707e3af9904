# Shell helpers of the benchmark scripts (sourced, not run).

# Installs a Debian package when its command is missing.
bench_need() {  # command package
  command -v "$1" >/dev/null 2>&1 && [ -x "$(command -v "$1")" ] && return 0
  echo "installing $2 (for $1)" >&2
  local sudo=
  [ "$(id -u)" = 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "$2" >/dev/null 2>&1 || {
    $sudo apt-get update -q >/dev/null &&
      DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "$2" >/dev/null
  } || { echo "cannot install $2" >&2; exit 1; }
}

# Records of a dBASE table: the 32-bit count at offset 4 of its header.
bench_records() { od -An -tu4 -j4 -N4 "$1" | tr -d ' '; }

# Runs a command under /usr/bin/time and appends one line to the file
# RESULTS: wall seconds (to the millisecond), user seconds, system seconds,
# peak resident KiB. The command's output goes to OUT and ERR.
bench_time() {  # results out err command...
  local results=$1 out=$2 err=$3
  shift 3
  local tfile start end
  tfile="$(mktemp "${TMPDIR:-/tmp}/dwx-bench-time-XXXXXX")"
  start=$EPOCHREALTIME
  /usr/bin/time -f '%U %S %M' -o "$tfile" "$@" >"$out" 2>"$err" || {
    rm -f "$tfile"
    return 1
  }
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" '{ printf "%.3f %.2f %.2f %d\n", e - s, $1, $2, $3 }' \
    "$tfile" >>"$results"
  rm -f "$tfile"
}

# Median of column COL (1-based) of a results file, for an odd or even count.
bench_median() {  # results col
  awk -v c="$2" '{ print $c }' "$1" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) { print 0; exit }
           if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Times pgdbf printing every given table as SQL to /dev/null (each with its
# memo file .DBT beside it, if any), one result line per run.
bench_pgdbf() {  # results runs tables...
  local results=$1 runs=$2
  shift 2
  local script='for f in "$@"; do m="${f%.*}.DBT"
    if [ -f "$m" ]; then pgdbf -m "$m" "$f"; else pgdbf "$f"; fi || exit 1; done'
  local i
  for ((i = 0; i < runs; i++)); do
    bench_time "$results" /dev/null /dev/null bash -c "$script" pgdbf-all "$@" || {
      echo "pgdbf failed on $*" >&2
      return 1
    }
  done
}

# "a / b" to two places, "-" when b is zero.
bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# The load averages of uptime.
bench_load() { cut -d' ' -f1-3 /proc/loadavg; }
