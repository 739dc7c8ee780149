#!/usr/bin/env python3
"""Writes a point-of-sale control file mirtctrl.pos for tests.

Only two fields matter to the delta feed; every other byte is filler:

    offset  size  field
      30       9  web-service user name, blank padded
    2335      18  web-service password, blank padded

usage: pos_file.py <path> <username> <password> [--size N]
"""

import argparse
import sys

USERNAME_OFFSET, USERNAME_WIDTH = 30, 9
PASSWORD_OFFSET, PASSWORD_WIDTH = 2335, 18
FULL_SIZE = 4096  # the real file is longer than the part the feed reads


def pos_bytes(username, password, size=FULL_SIZE):
    data = bytearray(b"x" * max(size, PASSWORD_OFFSET + PASSWORD_WIDTH))
    for offset, width, value in ((USERNAME_OFFSET, USERNAME_WIDTH, username),
                                 (PASSWORD_OFFSET, PASSWORD_WIDTH, password)):
        raw = value.encode("ascii")
        if len(raw) > width:
            raise ValueError("%r is wider than %d bytes" % (value, width))
        data[offset:offset + width] = raw.ljust(width, b" ")
    return bytes(data[:size])


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("path")
    ap.add_argument("username")
    ap.add_argument("password")
    ap.add_argument("--size", type=int, default=FULL_SIZE)
    args = ap.parse_args()
    with open(args.path, "wb") as f:
        f.write(pos_bytes(args.username, args.password, args.size))
    return 0


if __name__ == "__main__":
    sys.exit(main())
