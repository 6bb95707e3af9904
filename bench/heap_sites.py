#!/usr/bin/env python3
"""Sums a heaptrack stack file (heaptrack_print -F FILE --flamegraph-cost-type
allocations or peak) by the innermost function of this project's sources on
each stack, and by the three innermost, so that a count names the code that
asked for the memory rather than the library routine that got it.

    bench/heap_sites.py STACKS SOURCE_DIR [ROWS] [--bytes]
"""
import collections
import os
import re
import sys

FRAME = re.compile(r"^(.*) \(([^()]*)\)$")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    as_bytes = "--bytes" in sys.argv
    stacks, source = args[0], args[1]
    rows = int(args[2]) if len(args) > 2 else 25
    files = set()
    for _, _, names in os.walk(source):
        files.update(n for n in names if n.endswith((".cpp", ".h")))
    inner = collections.Counter()
    chain = collections.Counter()
    total = 0
    with open(stacks) as f:
        for line in f:
            stack, _, count = line.rstrip("\n").rpartition(" ")
            n = int(count)
            total += n
            own = []
            for frame in stack.rstrip(";").split(";"):
                m = FRAME.match(frame)
                if m and m.group(2) in files:
                    name = re.sub(r"\[abi:cxx11\]", "", re.sub(r"\(.*\)$", "", m.group(1)))
                    own.append(f"{m.group(2)}:{name}")
            own = own or ["(outside the project)"]
            inner[own[-1]] += n
            chain[" < ".join(reversed(own[-3:]))] += n

    def show(n):
        return f"{n / 1048576:9.1f} MiB" if as_bytes else f"{n:>12,}"

    print(f"total {show(total)}")
    print("\nby the innermost function of the project:")
    for k, v in inner.most_common(rows):
        print(f"  {show(v)}  {k}")
    print("\nby the three innermost (innermost first):")
    for k, v in chain.most_common(rows):
        print(f"  {show(v)}  {k}")


if __name__ == "__main__":
    main()
