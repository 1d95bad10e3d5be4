#!/usr/bin/env python3
"""Fails where moving 16 MiB through a path costs more than 18 times moving
1 MiB, in either of two counts that are the same at any speed, on a busy
machine and under emulation:
  - the instructions the program runs to move them once, counted by
    callgrind over rounds that move 32 MiB in all;
  - the memory a round takes fresh from the system once the first rounds
    are over, in pages, counted by the kernel. Copying a large amount whole
    into new memory shows here, and costs the kernel a fault a page; below
    1 MiB's worth, it counts as 1 MiB's worth.

usage: growth_check.py PROBE PEER local|rfc2217 output|input data|ff
"""
import os
import re
import subprocess
import sys
import tempfile

MiB = 1 << 20
MOST = 18
PAGES_IN_A_MiB = MiB // os.sysconf("SC_PAGE_SIZE")
probe, peer, kind, direction, content = sys.argv[1:6]


def run(size, rounds, before=()):
    return subprocess.run([*before, probe, peer, kind, direction, str(size), content, str(rounds)],
                          check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout


def instructions(size):
    # The far end's pace sets how large the pieces come and how often the
    # event loop turns, and each piece and turn has a cost of its own: a few
    # rounds of the smaller amount may all meet a pace that brings larger
    # pieces. Each count moves the same 32 MiB, in rounds of the amount, and
    # gives the cost of one round.
    rounds = 32 * MiB // size
    with tempfile.TemporaryDirectory() as folder:
        counts = os.path.join(folder, "callgrind.out")
        run(size, rounds, ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + counts,
                           "--collect-atstart=no", "--toggle-collect=*move(*"])
        with open(counts) as found:
            return int(re.search(r"^summary: (\d+)", found.read(), re.M).group(1)) // rounds


def fresh_pages(size):
    return max(int(pages) for pages in run(size, 4).split()[2:])


failed = False
for what, count, floor in (("instructions", instructions, 1), ("fresh pages", fresh_pages, PAGES_IN_A_MiB)):
    small, large = count(MiB), count(16 * MiB)
    ratio = large / max(small, floor)
    print(f"{kind} {direction}, {content}: {small:,} {what} for 1 MiB, {large:,} for 16 MiB: "
          f"{ratio:.1f} times (at most {MOST})")
    failed |= ratio > MOST
sys.exit(1 if failed else 0)
