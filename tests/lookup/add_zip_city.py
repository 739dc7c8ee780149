#!/usr/bin/env python3
"""Gives a zip code of a generated release a second city, before dirmill
builds the book: the code's line of the US zip file again, with another
city name (number, state, city and code: 6, 6, 30 and 10 characters).

    add_zip_city.py RELEASE_ROOT CODE CITY FIRST_CITY_OUT

Writes the code's own city (its first line's) to FIRST_CITY_OUT."""
import pathlib
import sys


def main():
    root, code, city, first = sys.argv[1:]
    path = next(pathlib.Path(root).rglob("*-us-zipinfo.txt"))
    # newline="": the release's own line ends (LF or CR LF) are kept.
    with open(path, encoding="latin-1", newline="") as f:
        lines = f.read().splitlines(keepends=True)
    line = next((l for l in lines if l[42:52].strip() == code), None)
    if line is None:
        sys.exit("no zip line of %s to copy" % code)
    body = line.rstrip("\r\n")
    eol = line[len(body):]
    pathlib.Path(first).write_text(body[12:42].strip() + "\n")
    lines.append("%06d" % (len(lines) + 900) + body[6:12] + city.ljust(30) + body[42:] + eol)
    with open(path, "w", encoding="latin-1", newline="") as f:
        f.write("".join(lines))


main()
