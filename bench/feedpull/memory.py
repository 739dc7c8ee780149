#!/usr/bin/env python3
"""Peak memory of one feedpull download against the size of the response.

usage: memory.py <runs> <deltas> <label>=<build-dir> [<label>=<build-dir> ...]

Each build's test program (feedpull/tests/feedpull_test, whose endpoint is
the stand-in on the port its build tree chose) downloads one directory
response of <deltas> deltas over HTTPS from tools/standin/soap_standin.py; a
second run, whose response carries no deltas, is the program's own baseline.
The builds take turns run by run. Printed per build: the median peak
resident memory beyond the baseline, as bytes per response byte, with its
range. TASKSET_CPU pins the program measured to that core.
"""

import hashlib
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
TOOLS = os.path.join(SOURCE, "tools", "standin")
sys.path.insert(0, TOOLS)
import pos_file  # noqa: E402

USER, PASSWORD, YEAR, BOOK = "shop42", "secret-pw", 2013, "ndj"
BASE_URI = "http://standin.quarnelle.test/"
CONTRACT = "http://schemas.datacontract.org/2004/07/"


def port_of(build):
    # As feedpull/tests/CMakeLists.txt derives it from the build tree's path.
    return int(hashlib.md5(os.path.realpath(build).encode()).hexdigest()[:4], 16) % 10000 + 40000


def deltas(count):
    # Listings, shops, cities and zips in the proportions of a real feed,
    # close to their real sizes.
    out = []
    for n in range(1, count + 1):
        base = ("<CreateDate>3/15/2013 10:22:01 AM</CreateDate><AxDirYear>2013</AxDirYear>"
                "<AxDirBook>ndj</AxDirBook><AxStatus>A</AxStatus>")
        kind = n % 4
        if kind <= 1:
            xml = ("<DeltaList>" + base + "<Customer>1234%d</Customer><AxCityNmbr>%d</AxCityNmbr>"
                   "<PostalCode>75001</PostalCode><AxDirLevel>5</AxDirLevel><AxOpenSunday>Y</AxOpenSunday>"
                   "<AxMinimumCd01>MO</AxMinimumCd01><AxMinimumAmt01>35.00</AxMinimumAmt01>"
                   "<AxMirtRotNbr>%d</AxMirtRotNbr></DeltaList>" % (n, n, n))
            out.append({"type": "Lists", "seq": n, "xml": xml})
        elif kind == 2:
            mins = "".join("<AxMinimumCd%02d>DC</AxMinimumCd%02d><AxMinimumAmt%02d>40.00</AxMinimumAmt%02d>"
                           % (m, m, m, m) for m in range(1, 20, 3))
            xml = ("<DeltaShop>" + base + mins + "<AxLongitude>-96.797</AxLongitude><AxLatitude>32.776"
                   "</AxLatitude><AxShopName1>Rose &amp; Thorn Florist</AxShopName1><Addr1>1200 Main Street"
                   "</Addr1><AxPhone1>2145551234</AxPhone1><Customer>1234%d</Customer></DeltaShop>" % n)
            out.append({"type": "Shops", "seq": n, "xml": xml})
        else:
            xml = ("<DeltaCity>" + base + "<AxCityNmbr>%d</AxCityNmbr><AxCntryCode>USA</AxCntryCode>"
                   "<AxStateCode>TX</AxStateCode><AxCity>Dallas</AxCity></DeltaCity>" % n)
            out.append({"type": "Citys", "seq": n, "xml": xml})
    return out


class Build:
    def __init__(self, label, build, work):
        self.label = label
        build = os.path.realpath(build)
        self.program = os.path.join(build, "feedpull", "tests", "feedpull_test")
        self.port = port_of(build)
        ca_dir = os.path.join(build, "feedpull", "tests", "standin")
        os.makedirs(ca_dir, exist_ok=True)
        self.ca = os.path.join(ca_dir, "ca")
        if not os.path.exists(self.ca + ".pem"):
            names = ",".join("DNS:%s.localhost" % k for k in ("directory", "product"))
            subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                            "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                            "-subj", "/CN=directory.localhost", "-addext", "subjectAltName=" + names,
                            "-keyout", self.ca + ".key", "-out", self.ca + ".pem"],
                           check=True, capture_output=True)
        self.work = work
        self.peaks = []


def run_once(build, work, replies, tag):
    scenario = {"service_base_uri": BASE_URI, "portal_domain": "localhost:%d" % build.port,
                "data_contract_base": CONTRACT, "host_prefix": "", "username": USER,
                "password": PASSWORD, "book": BOOK, "year": YEAR, "replies": replies}
    path = os.path.join(work, tag + ".json")
    with open(path, "w") as f:
        json.dump(scenario, f)
    ready = os.path.join(work, tag + ".ready")
    served = os.path.join(work, tag + "-served")
    standin = subprocess.Popen([sys.executable, os.path.join(TOOLS, "soap_standin.py"), "--port", str(build.port),
                                "--cert", build.ca + ".pem", "--key", build.ca + ".key", "--scenario", path,
                                "--log", os.path.join(work, tag + ".log"), "--served-dir", served,
                                "--ready", ready, "--max-requests", "10", "--time-limit", "120"])
    try:
        deadline = time.monotonic() + 15
        while not os.path.exists(ready):
            if standin.poll() is not None or time.monotonic() > deadline:
                sys.exit("stand-in did not start")
            time.sleep(0.05)
        root = os.path.join(work, tag + "-root")
        os.makedirs(os.path.join(root, "%d%s" % (YEAR, BOOK)))
        with open(os.path.join(work, "params"), "w") as f:
            f.write("%d\n%s\nignored\n%s\n" % (YEAR, BOOK, root))
        pin = ["taskset", "-c", os.environ["TASKSET_CPU"]] if os.environ.get("TASKSET_CPU") else []
        # Measured by time(1): a child forked from this script would count the
        # script's own pages in its peak until it execs.
        peak_file = os.path.join(work, tag + ".peak")
        status = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file] + pin +
                                [build.program, "-f", "params"], cwd=work,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        if status != 0:
            sys.exit("%s exited with %d" % (build.program, status))
        with open(peak_file) as f:
            peak_kb = int(f.read().split()[-1])
        size = sum(os.path.getsize(os.path.join(served, name)) for name in os.listdir(served)) \
            if os.path.isdir(served) else 0
        return peak_kb * 1024, size
    finally:
        standin.terminate()
        standin.wait()


def main():
    runs, count = int(sys.argv[1]), int(sys.argv[2])
    full = [{"kind": "directory", "last": 0, "status": 1, "deltas": deltas(count)},
            {"kind": "directory", "last": count, "status": 2},
            {"kind": "product", "last": 0, "status": 2}]
    empty = [{"kind": "directory", "last": 0, "status": 2}, {"kind": "product", "last": 0, "status": 2}]
    with tempfile.TemporaryDirectory(prefix="feedpull_memory.") as work:
        with open(os.path.join(work, "mirtctrl.pos"), "wb") as f:
            f.write(pos_file.pos_bytes(USER, PASSWORD))
        builds = [Build(*arg.split("=", 1), work) for arg in sys.argv[3:]]
        size = 0
        for i in range(runs):
            for build in builds[i % len(builds):] + builds[:i % len(builds)]:
                base, _ = run_once(build, work, empty, "%s-%d-empty" % (build.label, i))
                peak, size = run_once(build, work, full, "%s-%d" % (build.label, i))
                build.peaks.append((peak - base) / size)
        print("response: %.1f MB (%d deltas), runs: %d" % (size / 1e6, count, runs))
        for build in builds:
            p = build.peaks
            print("%-8s peak beyond the program's own: %.2f B per response byte [%.2f, %.2f]"
                  % (build.label, statistics.median(p), min(p), max(p)))


if __name__ == "__main__":
    main()
