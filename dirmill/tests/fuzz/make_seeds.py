#!/usr/bin/env python3
"""make_seeds.py <genrelease.py> <fixtures dir> <seed dir>

Seeds for the release fuzzer: the fixture files whole, and runs of a few
lines from each file of a small generated book. The first byte of a seed
picks the release file it stands for, in the fuzzer's order.
"""
import os
import subprocess
import sys
import tempfile

# (fixture path, generated path) per release file, in the fuzzer's order.
FILES = [
    ("products/release/xml/2012_Ndj_CPFProducts.xml", "xml/2026_Ndj_CPFProducts.xml"),
    ("products/release/xml/2012_Ndj_CPFRecipes.xml", "xml/2026_Ndj_CPFRecipes.xml"),
    ("products/release/dav/product-containers.txt", "dav/product-containers.txt"),
    ("products/release/dav/product-arrangements.txt", "dav/product-arrangements.txt"),
    ("book1/dav/citymaster.txt", "dav/citymaster.txt"),
    ("book1/dav/expandedtext.txt", "dav/expandedtext.txt"),
    ("book1/dav/shopmaster.txt", "dav/shopmaster.txt"),
    ("book1/dav/facilitymaster.txt", "dav/facilitymaster.txt"),
    ("book1/dav/directoryweight.txt", "dav/directoryweight.txt"),
    ("book1/dirfull/tst-us-zipinfo.txt", "dirfull/ndj-us-zipinfo.txt"),
    ("book1/dirfull/tst-cd-zipinfo.txt", "dirfull/ndj-cd-zipinfo.txt"),
    ("products/release/dav/product-customers.txt", "dav/product-customers.txt"),
    ("book1/dav/directorymaster.txt", "dav/directorymaster.txt"),
]
LINES_PER_SEED = 3
SEEDS_PER_FILE = 6


def main(genrelease, fixtures, out):
    os.makedirs(out, exist_ok=True)

    def seed(kind, name, body):
        with open(os.path.join(out, "%02d-%s" % (kind, name)), "wb") as f:
            f.write(bytes([kind]) + body)

    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, genrelease, "--root", tmp, "--scale", "small",
                        "--florists", "12"], check=True, stdout=subprocess.DEVNULL)
        book = os.path.join(tmp, "2026ndj")
        for kind, (fixture, generated) in enumerate(FILES):
            with open(os.path.join(fixtures, fixture), "rb") as f:
                seed(kind, "fixture", f.read())
            with open(os.path.join(book, generated), "rb") as f:
                body = f.read()
            if generated.startswith("xml/"):
                seed(kind, "generated", body)
                continue
            lines = body.splitlines(keepends=True)
            step = max(1, len(lines) // SEEDS_PER_FILE)
            for n, at in enumerate(range(0, len(lines), step)):
                if n == SEEDS_PER_FILE:
                    break
                seed(kind, "lines%d" % n, b"".join(lines[at:at + LINES_PER_SEED]))


if __name__ == "__main__":
    main(*sys.argv[1:4])
