#!/usr/bin/python3
"""Holds N pseudo-terminals open for a benchmark's device servers: prints the
device of each, a line each, then throws away whatever reaches them until
it is ended.

usage: ptys.py N
"""
import os
import pty
import select
import sys

masters = []
for _ in range(int(sys.argv[1])):
    master, device = pty.openpty()
    masters.append(master)
    print(os.ttyname(device), flush=True)
while True:
    for master in select.select(masters, [], [])[0]:
        os.read(master, 65536)
