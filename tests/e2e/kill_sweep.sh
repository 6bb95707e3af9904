#!/usr/bin/env bash
# The wide sweep of the kill test: convert and attnfix killed with SIGKILL at
# many points of runs over a large old data set, each followed by a rerun
# that must leave the database byte for byte as an uninterrupted run does.
# Runs one program at a time at low priority and prints the kill points by
# program, start, phase and result.
#
#   tests/e2e/kill_sweep.sh BUILD_DIR [MEMBERS] [CONVERT_POINTS] [ATTNFIX_POINTS] [SEED]
#
# CONVERT_POINTS and ATTNFIX_POINTS are per kind of start (convert: empty
# directory, over a finished database; attnfix: default and small memory
# budget) and per way of killing. Defaults: 20000 members, 50 and 200 points.
set -euo pipefail
build=${1:?usage: kill_sweep.sh BUILD_DIR [MEMBERS] [CONVERT_POINTS] [ATTNFIX_POINTS] [SEED]}
members=${2:-20000}
convert_points=${3:-50}
attnfix_points=${4:-200}
seed=${5:-1}
test_bin="$build/tests/e2e/e2e_kill_test"
[ -x "$test_bin" ] || { echo "no $test_bin: build the target e2e_kill_test first" >&2; exit 2; }

report=$(mktemp "${TMPDIR:-/tmp}/dwx-kill-report-XXXXXX")
trap 'rm -f "$report"' EXIT
status=0
run() {  # gtest filter, points
  DWX_KILL_MEMBERS=$members DWX_KILL_POINTS=$2 DWX_KILL_SEED=$seed DWX_KILL_REPORT=$report \
    nice -n 10 "$test_bin" --gtest_filter="$1" >/dev/null || status=1
}
start=$(date +%s)
run 'KillTest.Convert*' "$convert_points"
run 'KillTest.AttnFix*' "$attnfix_points"
echo "members $members, seed $seed, $(( $(date +%s) - start )) s"
# Report lines: program, start, "delay" N us | "write" N, outcome, phase, "rerun", code, result.
awk '{
  phase = $6; sub(/\(.*/, "", phase)
  key = sprintf("%-8s %-12s %-6s %-8s %-28s %s", $1, $2, $3, ($5 == "killed" ? "killed" : "ended"), phase, $9)
  n[key]++; total[$1]++; if ($9 != "identical") lost[$1]++
} END {
  for (k in n) printf "%6d  %s\n", n[k], k
  for (p in total) printf "%s: %d kill points, %d not recovered\n", p, total[p], lost[p] + 0
}' "$report" | sort -k2,2 -k3,3 -k5,5
exit $status
