#!/usr/bin/env python3
"""The next program in a terminal after the one a test ran (th_start with
TH_READ_AFTER): reads the terminal with the settings it finds, as any
program that does not set its own would, until a line ending in END (a
carriage return or a line feed after it), and writes what it read to OUT.
OUT.ready is made once it reads. Bounded: it gives up after two minutes.

    read_input.py OUT END
"""
import os
import select
import sys
import time

out, end = sys.argv[1], sys.argv[2].encode()
open(out + ".ready", "w").close()
data = b""
deadline = time.monotonic() + 120
while not (end + b"\r" in data or end + b"\n" in data):
    left = deadline - time.monotonic()
    if left <= 0 or not select.select([0], [], [], left)[0]:
        break
    chunk = os.read(0, 4096)
    if not chunk:
        break
    data += chunk
with open(out + ".part", "wb") as f:
    f.write(data)
os.rename(out + ".part", out)
