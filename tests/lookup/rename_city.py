#!/usr/bin/env python3
"""Renames a city of a generated release, before dirmill builds the book:
every field of the release's files that holds the old name (the city
master, the zip files) gets the new one, padded to the old one's width so
that the fixed-width records keep their layout. The files are Latin-1.

    rename_city.py RELEASE_ROOT OLD NEW"""
import pathlib
import sys


def main():
    root, old, new = sys.argv[1:]
    if len(new) > len(old):
        sys.exit("%s is longer than %s" % (new, old))
    old_bytes, new_bytes = old.encode("latin-1"), new.ljust(len(old)).encode("latin-1")
    renamed = 0
    for path in pathlib.Path(root).rglob("*.txt"):
        data = path.read_bytes()
        if old_bytes in data:
            path.write_bytes(data.replace(old_bytes, new_bytes))
            renamed += 1
    if renamed == 0:
        sys.exit("no file of %s names %s" % (root, old))


main()
