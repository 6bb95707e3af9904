#!/usr/bin/env bash
# The wide sweep of the kill test: convert and attnfix killed with SIGKILL at
# many points of runs over a large old data set, each followed by a rerun
# that must leave the database byte for byte as an uninterrupted run does.
# Runs one program at a time at low priority and prints the kill points by
# program, start, phase and result.
#
#   tests/e2e/kill_sweep.sh BUILD_DIR [MEMBERS] [CONVERT_POINTS] [ATTNFIX_POINTS] [SEED]
#
# CONVERT_POINTS and ATTNFIX_POINTS are the delays and the writes per kind of
# start (convert: empty directory, over a finished database; attnfix: default
# and small memory budget), with a quarter as many of each other host call.
# Defaults: 20000 members, 50 and 200 points.
set -euo pipefail
build=${1:?usage: kill_sweep.sh BUILD_DIR [MEMBERS] [CONVERT_POINTS] [ATTNFIX_POINTS] [SEED]}
members=${2:-20000}
convert_points=${3:-50}
attnfix_points=${4:-200}
seed=${5:-1}
test_bin="$build/tests/e2e/e2e_kill_test"
[ -x "$test_bin" ] || { echo "no $test_bin: build the target e2e_kill_test first" >&2; exit 2; }

# One line per kill point; kept where DWX_KILL_REPORT names a file.
if [ -n "${DWX_KILL_REPORT:-}" ]; then
  report=$DWX_KILL_REPORT
  : > "$report"
else
  report=$(mktemp "${TMPDIR:-/tmp}/dwx-kill-report-XXXXXX")
  trap 'rm -f "$report"' EXIT
fi
status=0
run() {  # gtest filter, points
  DWX_KILL_MEMBERS=$members DWX_KILL_POINTS=$2 DWX_KILL_SEED=$seed DWX_KILL_REPORT=$report \
    nice -n 10 "$test_bin" --gtest_filter="$1" >/dev/null || status=1
}
start=$(date +%s)
run 'KillTest.Convert*' "$convert_points"
run 'KillTest.AttnFix*' "$attnfix_points"
echo "members $members, seed $seed, $(( $(date +%s) - start )) s"
# Report lines: program, start, kind ("delay" or a host call), its number,
# outcome, phase, "rerun", the rerun's exit code, result.
awk '{
  phase = $6; sub(/\(.*/, "", phase)
  printf "%-8s %-14s %-8s %-7s %-28s %s\n", $1, $2, $3, ($5 == "killed" ? "killed" : "ended"), phase, $9
}' "$report" | sort | uniq -c
awk '{ total[$1]++; if ($9 != "identical") lost[$1]++ }
  END { for (p in total) printf "%s: %d kill points, %d not recovered\n", p, total[p], lost[p] + 0 }' \
  "$report" | sort
exit $status
