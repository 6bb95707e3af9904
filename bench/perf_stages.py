#!/usr/bin/env python3
"""Splits the samples of `perf script -F ip,sym` of a conversion by stage (the
function ConvertMain calls) and by the toolkit or index operation the stage
called, each with its share spent in the kernel.

    perf script -i perf.data -F ip,sym | bench/perf_stages.py
"""
import collections
import re
import sys

# Operations of the table layer and the index engine a stage calls; the
# outermost of them on a stack names the sample.
OPERATIONS = {
    "dwx::ind::Search", "dwx::FIND", "dwx::SeekVisible", "dwx::Append", "dwx::REPLACE",
    "dwx::Index_On", "dwx::Index_On_Open", "dwx::Set_Index_To", "dwx::REINDEX", "dwx::SKIP",
    "dwx::GoTop", "dwx::GoBottom", "dwx::GO", "dwx::ReadRecord", "dwx::USE", "dwx::Select",
    "dwx::SelectAlias", "dwx::ClearRecord", "dwx::CloseAreaIndexes", "dwx::CloseDatabases",
    "dwx::ShowAt", "dwx::PrintLine", "dwx::ConsoleWrite", "dwx::LogProblem", "dwx::ConvertDate",
    "dwx::Upper", "dwx::Trim", "dwx::CreateDbf", "dwx::CopyStruTo",
}
TOP = {"dwx::ConvertMain", "RunStages", "main", "__libc_start_call_main", "__libc_start_main_impl",
       "_start"}


def name_of(frame):
    name = frame.split(" ", 1)[1] if " " in frame else "?"
    name = re.sub(r" \(inlined\)$", "", name)
    return re.sub(r"\[abi:cxx11\]", "", name)


def main():
    text = sys.stdin.read()
    total = 0
    stages = collections.Counter()
    ops = collections.Counter()
    kernel = collections.Counter()
    for sample in text.split("\n\n"):
        frames = [l.strip() for l in sample.strip().split("\n") if l.strip()]
        if not frames:
            continue
        total += 1
        in_kernel = frames[0].startswith("ffffffff")
        outer = [name_of(f) for f in reversed(frames)]
        stage, op = "(outside the stages)", "(own code)"
        for i, n in enumerate(outer):
            if n not in TOP:
                if i > 0 and outer[i - 1] in ("dwx::ConvertMain", "RunStages"):
                    stage = n
                    op = next((m for m in outer[i + 1:] if m in OPERATIONS), "(own code)")
                break
        stages[stage] += 1
        ops[(stage, op)] += 1
        kernel[(stage, op)] += in_kernel
    if total == 0:
        print("no samples")
        return
    print(f"{total} samples")
    print("\nby stage:")
    for stage, n in stages.most_common():
        print(f"  {100 * n / total:5.1f}%  {stage}")
    print("\nby stage and the operation it called (share of all samples, of it in the kernel):")
    for (stage, op), n in ops.most_common():
        if 100 * n / total < 0.1:
            break
        print(f"  {100 * n / total:5.1f}%  kernel {100 * kernel[(stage, op)] / total:5.1f}%  "
              f"{stage} > {op}")


if __name__ == "__main__":
    main()
