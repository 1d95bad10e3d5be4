#!/usr/bin/env python3
"""Fails where moving 16 MiB through a path costs more than 18 times moving
1 MiB. The cost is the instructions the program runs to move them, counted
by callgrind: the same at any speed, on a busy machine and under emulation.

usage: growth_check.py PROBE PEER local|rfc2217 output|input data|ff
"""
import os
import re
import subprocess
import sys
import tempfile

MiB = 1 << 20
MOST = 18
ROUNDS = 2
probe, peer, kind, direction, content = sys.argv[1:6]


def instructions(size):
    with tempfile.TemporaryDirectory() as folder:
        counts = os.path.join(folder, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + counts,
                        "--collect-atstart=no", "--toggle-collect=*move(*",
                        probe, peer, kind, direction, str(size), content, str(ROUNDS)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(counts) as found:
            return int(re.search(r"^summary: (\d+)", found.read(), re.M).group(1))


small, large = instructions(MiB), instructions(16 * MiB)
ratio = large / small
print(f"{kind} {direction}, {content}: {small:,} instructions for 1 MiB, {large:,} for 16 MiB: "
      f"{ratio:.1f} times (at most {MOST})")
sys.exit(0 if ratio <= MOST else 1)
