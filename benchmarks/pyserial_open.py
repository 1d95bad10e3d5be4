#!/usr/bin/python3
"""Times pyserial's RFC 2217 open: prints the median of RUNS opens, in ms.

usage: pyserial_open.py PORT RUNS
"""
import statistics
import sys
import time

import serial

times = []
for _ in range(int(sys.argv[2])):
    start = time.monotonic()
    port = serial.serial_for_url(f"rfc2217://127.0.0.1:{sys.argv[1]}", baudrate=9600, timeout=1)
    times.append((time.monotonic() - start) * 1000)
    port.close()
    time.sleep(0.3)  # the server takes its time to let the last client go
print(f"pyserial_open_ms={statistics.median(times):.1f}")
