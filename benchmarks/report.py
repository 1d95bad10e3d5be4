#!/usr/bin/env python3
"""Prints ./bench's table: each figure beside its floor, the ratio and the target.

usage: report.py RESULTS_DIR, holding startup.txt, datapath.json, network.json, open.txt,
tls_open.txt, tls.txt, tls_memory.txt, responsiveness.txt, idle.txt, receive.txt and first_open.txt.
"""
import json
import re
import statistics
import sys
from pathlib import Path

results = Path(sys.argv[1])
rows = []


def row(measure, ours, floor, ratio, target, met):
    rows.append((measure, ours, floor, ratio, target, "yes" if met else ("NO" if met is not None else "")))


# Start-up: "<program> startup_ms=<ms> rss_kib=<KiB>" a line, runs alternating.
runs = {"dovirar": {"ms": [], "kib": []}, "floor": {"ms": [], "kib": []}}
for line in (results / "startup.txt").read_text().splitlines():
    program, *fields = line.split()
    values = dict(field.split("=") for field in fields)
    runs[program]["ms"].append(float(values["startup_ms"]))
    runs[program]["kib"].append(float(values["rss_kib"]))
for key, name, unit in (("ms", "Start-up to window mapped", "ms"), ("kib", "Resident memory 500 ms later", "KiB")):
    ours = statistics.median(runs["dovirar"][key])
    floor = statistics.median(runs["floor"][key])
    row(f"{name} ({len(runs['dovirar'][key])} runs)", f"{ours:.1f} {unit}", f"{floor:.1f} {unit}",
        f"{ours / floor:.3f}", "<= 1.10", ours / floor <= 1.10)

# Data path, from Google Benchmark's medians.
data = json.loads((results / "datapath.json").read_text())
medians = {}
for bench in data["benchmarks"]:
    if bench.get("aggregate_name") == "median":
        name = re.sub(r"/(real_time|iterations:\d+)", "", bench["run_name"])
        medians[name] = bench["real_time"]  # microseconds


def size_name(size):
    return f"{size // 1048576} MiB" if size >= 1048576 else f"{size // 1024} KiB"


sizes = [1024, 65536, 1048576, 16777216]
for op in ("Output", "Input"):
    for size in sizes:
        ours, floor = medians[f"BM_{op}/{size}"], medians[f"BM_{op}Floor/{size}"]
        ratio = floor / ours  # throughput ratio
        mbps = lambda us: f"{size / us:.1f} MB/s"
        target = size >= 65536
        row(f"{op} {size_name(size)}: throughput", mbps(ours), mbps(floor), f"{ratio:.3f}",
            ">= 0.90" if target else "", ratio >= 0.9 if target else None)
        # Input's floor waits in the toolkit's event loop; beside it, the
        # same reads waiting in poll(2), which no program on the toolkit waits in.
        plain = medians.get(f"BM_{op}PollFloor/{size}")
        if plain is not None:
            row("  beside read(2) waiting in poll(2)", "", mbps(plain), f"{plain / ours:.3f}", "", None)
    growth = medians[f"BM_{op}/16777216"] / medians[f"BM_{op}/1048576"]
    row(f"{op}: cost of 16 MiB / cost of 1 MiB", f"{growth:.1f}x", "", "", "<= 18", growth <= 18)

for size in (1024, 65536, 262144):
    ours, floor = medians[f"BM_Receive/{size}"], medians[f"BM_ReceiveFloor/{size}"]
    row(f"Receive {size_name(size)}: click to text shown", f"{ours:.0f} us", f"{floor:.0f} us",
        f"{ours / floor:.3f}", "<= 1.10", ours / floor <= 1.10)

# Network ports: RFC 2217 beside plain socket writes and reads of the same wire
# bytes. The target is twice the fastest real serial device (a USB high-speed
# board, about 40 MB/s), with room for a slower machine, at every size: the
# floors run at gigabytes a second, which no real line feeds.
network = json.loads((results / "network.json").read_text())
net = {}
for bench in network["benchmarks"]:
    if bench.get("aggregate_name") == "median":
        net[bench["run_name"].replace("/real_time", "")] = bench["real_time"]
for op in ("Output", "Input"):
    for all_ff in (0, 1):
        for size in sizes[1:]:
            key = f"bytes:{size}/all_ff:{all_ff}"
            ours, floor = net[f"BM_Net{op}/{key}"], net[f"BM_Net{op}Floor/{key}"]
            ratio = floor / ours
            kind = "all 0xFF" if all_ff else "data"
            row(f"RFC 2217 {op} {size_name(size)} ({kind}): throughput", f"{size / ours:.1f} MB/s",
                f"{size / floor:.1f} MB/s", f"{ratio:.3f}", ">= 80 MB/s", size / ours >= 80)

opened = dict(field.split("=") for field in (results / "open.txt").read_text().split())
connect, opening, pyserial = (float(opened[k]) for k in ("connect_ms", "open_ms", "pyserial_open_ms"))
round_trip = 100.0
row("RFC 2217 open, 100 ms round trip (connection + round trips)", f"{opening:.0f} ms",
    f"{connect:.1f} ms + 2 x {round_trip:.0f} ms", f"{(opening - connect) / round_trip:.2f} RTT",
    "<= 2 RTT", opening <= connect + 2 * round_trip * 1.05)
row("  pyserial's open through the same proxy", f"{pyserial:.0f} ms", "", f"{(pyserial - connect) / round_trip:.2f} RTT",
    "", None)

# Over TLS: ser2net's open in the clear and over TLS through the same proxy.
# Its floor is the open in the clear plus what the server itself adds over
# TLS, timed by a client that only waits for its first bytes: TLS 1.3's
# handshake is one round trip, and ser2net starts its Telnet layer once the
# client's last handshake message reaches it, half a round trip more.
tls_opens = {}
for line in (results / "tls_open.txt").read_text().splitlines():
    kind, *fields = line.split()
    tls_opens[kind] = dict(field.split("=") for field in fields)
clear_open, tls_open = (float(tls_opens[k]["open_ms"]) for k in ("clear", "tls"))
server_adds = float(tls_opens["tls"]["tls_first_ms"]) - float(tls_opens["clear"]["clear_first_ms"])
row("RFC 2217 open over TLS, 100 ms round trip (ser2net's ssl)", f"{tls_open:.0f} ms",
    f"{clear_open:.0f} ms in the clear + {server_adds:.0f} ms the server adds", f"{tls_open / (clear_open + server_adds):.3f}",
    "<= 1.05", tls_open <= (clear_open + server_adds) * 1.05)
row("  beside the open in the clear", "", "", f"+{(tls_open - clear_open) / round_trip:.2f} RTT", "", None)
moved = dict(field.split("=") for field in (results / "tls.txt").read_text().split())
for op in ("output", "input"):
    ours, floor = float(moved[f"tls_{op}_mbps"]), float(moved[f"clear_{op}_mbps"])
    row(f"socket+tls {op.capitalize()} 1 MiB: throughput", f"{ours:.1f} MB/s", f"{floor:.1f} MB/s in the clear",
        f"{ours / floor:.3f}", ">= 80 MB/s", ours >= 80)
row("  memory the first TLS open adds (the TLS library)", f"{int(moved['open_kib'])} KiB", "", "", "", None)
row("  what the heap keeps after 15 MiB more each way", f"{int(moved['grown_kib'])} KiB", "", "", "", None)
grown = int(dict(field.split("=") for field in (results / "tls_memory.txt").read_text().split())["grown_kib"])
row("  memory growth over 60 MiB more each way (mmap threshold fixed)", f"{grown} KiB", "", "", "<= 1024 KiB",
    grown <= 1024)

responsive = dict(field.split("=") for field in (results / "responsiveness.txt").read_text().split())
gap = float(responsive["longest_gap_ms"])
row("Longest event-loop gap while 1 MiB drains slowly", f"{gap:.1f} ms", "", "", "<= 50 ms", gap <= 50)
bound = float(responsive["close_bound_ms"])
for kind in ("local", "network"):
    took = float(responsive[f"{kind}_close_ms"])
    row(f"Closing a {kind} port with 1 MiB the far end never reads (-1: not reported)", f"{took:.0f} ms",
        f"{bound:.0f} ms (the drain's bound)", f"{took / bound:.2f}", "<= 1.10 x", 0 < took <= bound * 1.1)

# The first line counts wake-ups; each after it is "<line>|<state>|<processor ms>",
# the first of them with no port open, the floor.
first, *states = (results / "idle.txt").read_text().splitlines()
idle = dict(field.split("=") for field in first.split())
open_wakes, closed_wakes = int(idle["open_wakes"]), int(idle["closed_wakes"])
row(f"Event-loop wake-ups in {idle['seconds']} s with a silent port open", f"{open_wakes}",
    f"{closed_wakes} (no port open)", "", "<= floor + 1", open_wakes <= closed_wakes + 1)
floor_ms = float(states[0].split("|")[2])
for state in states[1:]:
    kind, name, ms = state.split("|")
    took = float(ms)
    row(f"Processor time in {idle['seconds']} s, {kind}: {name}", f"{took:.0f} ms",
        f"{floor_ms:.0f} ms (no port)", "", "<= floor + 50 ms", 0 <= took <= floor_ms + 50)

# Receive: the text box's own cost by size, and one read's most from click to painted.
painted = {}
for line in (results / "receive.txt").read_text().splitlines():
    kind, *fields = line.split()
    values = dict(field.split("=") for field in fields)
    painted.setdefault(kind, []).append((int(values["bytes"]), float(values["ms"])))
within = [size for size, ms in painted["text_box"] if ms <= 250]
row("Text box alone: most text of every byte value painted within 250 ms",
    size_name(max(within)) if within else "none", "", "", "", None)
most, receive_ms = painted["receive"][0]
row(f"Receive of one read's most ({size_name(most)}): click to painted", f"{receive_ms:.0f} ms", "", "",
    "<= 250 ms", receive_ms <= 250)

# The network module: nothing of it at start-up, and what the first network open costs.
first = dict(field.split("=") for field in (results / "first_open.txt").read_text().split())
row("Qt Network loaded at start-up", "yes" if first["network_at_start"] == "1" else "no", "", "", "no",
    first["network_at_start"] == "0")
row("First RFC 2217 open (loads the module and Qt Network)", f"{float(first['first_open_ms']):.1f} ms",
    f"{float(first['later_open_ms']):.1f} ms", "", "", None)
row("  memory it adds", f"{int(first['grown_kib'])} KiB", "", "", "", None)

context = data["context"]
cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")), "?")
print(f"CPU: {cpu} ({context.get('num_cpus')} cores); Qt {context.get('qt_version', '?')}; "
      f"{context.get('date', '')}")
print()
headers = ("Measure", "dovirar", "Floor", "Ratio", "Target", "Met")
widths = [max(len(str(r[i])) for r in rows + [headers]) for i in range(len(headers))]
line = lambda cells: "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
print(line(headers))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print(line(r))
print()
print("Ratios: time and memory are dovirar / floor (lower is better); throughput is dovirar / floor (higher is better).")
missed = sum(1 for r in rows if r[5] == "NO")
print(f"{missed} of {sum(1 for r in rows if r[5])} rows with a target miss it.")
