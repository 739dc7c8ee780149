#!/usr/bin/env python3
"""dirmill over a built directory with one release file at fault, run without
-v: a required file whose every record is rejected, and every release file
with a blank line, a line cut short or a line of stray bytes in its middle.
Each ends the build with status 1 and its reason on the standard error
stream, naming the file (and the line), and every file of the published
directory keeps its bytes. A required file whose records the release's own
rules all skip is no fault, nor is a line of blanks in any file: the build
goes on.

    release_faults_e2e.py DIRMILL GENRELEASE
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

dirmill, genrelease = (os.path.realpath(p) for p in sys.argv[1:3])
tmp = tempfile.mkdtemp()
book = "2026ndj"
failures = []


def fail(name, text):
    failures.append(name)
    print("FAIL: %s: %s" % (name, text), file=sys.stderr)


def build(root, out):
    """Runs dirmill in out on the book under root: (status, stderr)."""
    run = subprocess.run([dirmill, "-d", root, "-q", "ndj", "-y", "2026"], cwd=out,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return run.returncode, run.stderr.decode("latin-1")


def published(out):
    sums = {}
    for name in sorted(os.listdir(out)):
        path = os.path.join(out, name)
        if os.path.isfile(path) and name != "dirmill.build.lock":
            with open(path, "rb") as f:
                sums[name] = hashlib.sha256(f.read()).hexdigest()
    return sums


def lines_of(path):
    with open(path, "rb") as f:
        return f.read().split(b"\n")


def write_lines(path, lines):
    with open(path, "wb") as f:
        f.write(b"\n".join(lines))


def set_columns(first, text):
    """Every record gets text from column first (counted from 0)."""
    def change(lines):
        return [l[:first] + text + l[first + len(text):] if l else l for l in lines]
    return change


try:
    rel = os.path.join(tmp, "rel")
    # Deltas too: a release whose shops are all rejected must not pass for a
    # book that the deltas fill again.
    subprocess.run([sys.executable, genrelease, "--root", rel, "--deltas", "2"], check=True,
                   stdout=subprocess.DEVNULL)
    out = os.path.join(tmp, "out")
    os.mkdir(out)
    status, err = build(rel, out)
    if status != 0:
        sys.exit("the first build failed: " + err)
    before = published(out)
    broken = os.path.join(tmp, "broken")

    def run_row(name, file, change, expect):
        """change(lines) -> lines of file; expect(path, status, err) -> a fault or None."""
        shutil.rmtree(broken, ignore_errors=True)
        shutil.copytree(rel, broken)
        path = os.path.join(broken, book, file)
        write_lines(path, change(lines_of(path)))
        status, err = build(broken, out)
        fault = expect(path, status, err)
        if fault:
            fail(name, fault + "\n" + err)
        if published(out) != before:
            fail(name, "the published directory changed")
            build(rel, out)  # the next row starts from the first build again

    # --- a required file whose every record is rejected ---------------------------
    # file | change of every record | the first record's reason
    rejected = [
        ("dav/citymaster.txt", set_columns(0, b"12AB56"), "has a city number that is not made of digits"),
        ("dav/shopmaster.txt", set_columns(133, b"999999"),
         "has city number of 999999 which is not in city database"),
        ("dav/facilitymaster.txt", set_columns(127, b"999999"),
         "has city number of 999999 which is not in city database"),
        ("dav/directoryweight.txt", set_columns(0, b"QQ"),
         "has weight code [QQ], neither a level from 0 to 99 nor CR, CA, ZR or ZA"),
        ("dav/directorymaster.txt", set_columns(10, b"ZZZZZZZZZ"),
         "names florist [ZZZZZZZZZ], not found in florist_map"),
        ("dirfull/ndj-us-zipinfo.txt", set_columns(42, b"1234      "), "has zip/postalcode code: 1234 with bad length"),
        ("dirfull/ndj-cd-zipinfo.txt", set_columns(42, b"A1A1      "), "has zip/postalcode code: A1A1 with bad length"),
    ]
    for file, change, reason in rejected:
        records = sum(1 for l in lines_of(os.path.join(rel, book, file)) if l)

        def expect(path, status, err, records=records, reason=reason):
            # The sample book has records its rules skip (a city marked
            # IGNORE, a zip of no area code): those are counted apart.
            line = re.compile(re.escape("The release file %s has no record the build can use: " % path) +
                              r"(all %d of its records were rejected; the first|of its %d records (\d+) were "
                              r"rejected and the others skipped by the release's rules; the first rejected)"
                              % (records, records) + re.escape(", on line 1, %s" % reason) + "$")
            if status != 1:
                return "status %d, expected 1" % status
            found = [m for m in map(line.match, err.splitlines()) if m]
            if not found or (found[0].group(2) and int(found[0].group(2)) >= records):
                return "no line: " + line.pattern
            return None
        run_row(file + " (every record rejected)", file, change, expect)

    def failed_with_line(status, err, line):
        """A fault unless the build ended with status 1 and line among its messages."""
        if status != 1:
            return "status %d, expected 1" % status
        if line not in err.splitlines():
            return "no line: " + line
        return None

    # A blank line (of spaces, long enough to reach the reader) is no record:
    # one rejected record and such a line are "its only record".
    def one_record_and_a_blank_line(change):
        def lines_changed(lines):
            first = change([lines[0]])[0]
            return [first, b" " * len(first), b""]
        return lines_changed

    for file, change, reason in rejected:
        def expect(path, status, err, reason=reason):
            return failed_with_line(status, err, "The release file %s has no record the build can use: its only "
                                    "record was rejected; that record, on line 1, %s" % (path, reason))
        run_row(file + " (one record rejected and a blank line)", file, one_record_and_a_blank_line(change), expect)

    # One record rejected, the others skipped by the release's rules: "1 was
    # rejected".
    def one_rejected_the_others_skipped(lines):
        first = set_columns(42, b"1234      ")([lines[0]])[0]
        return [first] + set_columns(78, b"   ")(lines[1:])

    def one_rejected_expect(path, status, err):
        records = sum(1 for l in lines_of(path) if l)
        return failed_with_line(status, err, "The release file %s has no record the build can use: of its %d "
                                "records 1 was rejected and the others skipped by the release's rules; the one "
                                "rejected, on line 1, has zip/postalcode code: 1234 with bad length" % (path, records))
    run_row("dirfull/ndj-us-zipinfo.txt (one record rejected, the others skipped)", "dirfull/ndj-us-zipinfo.txt",
            one_rejected_the_others_skipped, one_rejected_expect)

    # --- a required file whose records the release's own rules all skip -------------
    # Such a file is read as one without those records, as the build always
    # read it: no message, status 0 (then the first build is published again).
    skipped = [
        ("dirfull/ndj-cd-zipinfo.txt", set_columns(78, b"   ")),
        ("dirfull/ndj-us-zipinfo.txt", set_columns(78, b"   ")),
    ]
    for file, change in skipped:
        shutil.rmtree(broken, ignore_errors=True)
        shutil.copytree(rel, broken)
        path = os.path.join(broken, book, file)
        write_lines(path, change(lines_of(path)))
        status, err = build(broken, out)
        if status != 0 or "has no record the build can use" in err:
            fail(file + " (every record skipped by rule)", "status %d, expected 0\n%s" % (status, err))
        status, err = build(rel, out)
        if status != 0 or published(out) != before:
            fail(file + " (every record skipped by rule)", "the first build not published again: " + err)

    # --- a line at fault in the middle of a file ------------------------------------
    def insert_at(at, line):
        def change(lines):
            return lines[:at - 1] + [line] + lines[at - 1:]
        return change

    # Each shorter than any file's records: 8 characters and the line end.
    def cut_at(at):
        def change(lines):
            return lines[:at - 1] + [lines[at - 1][:8]] + lines[at:]
        return change

    stray = b"\xff\xfe\x01\x80\x9b\x00\x7f\xc3"
    flat_files = ["dav/citymaster.txt", "dav/expandedtext.txt", "dav/shopmaster.txt", "dav/facilitymaster.txt",
                  "dav/directoryweight.txt", "dav/directorymaster.txt", "dav/product-arrangements.txt",
                  "dav/product-containers.txt", "dav/product-customers.txt", "dirfull/ndj-us-zipinfo.txt",
                  "dirfull/ndj-cd-zipinfo.txt"]
    for file in flat_files:
        at = 2  # with records before and after it
        for fault, change in (("a blank line", insert_at(at, b"")), ("a line cut short", cut_at(at)),
                              ("a line of stray bytes", insert_at(at, stray))):
            def expect(path, status, err, at=at):
                if status != 1:
                    return "status %d, expected 1" % status
                if "File: %s Line: %d\n" % (path, at) not in err or "is too short: " not in err:
                    return "no message naming the file and line %d" % at
                return None
            run_row("%s (%s)" % (file, fault), file, change, expect)

    # A line of blanks as long as the file's first line is no record: passed
    # over in every file, the build goes on and publishes the same directory.
    def blanks_at(at):
        def change(lines):
            return lines[:at - 1] + [b" " * len(lines[0])] + lines[at - 1:]
        return change

    for file in flat_files:
        def expect(path, status, err):
            return "status %d, expected 0" % status if status != 0 else None
        run_row("%s (a line of blanks)" % file, file, blanks_at(2), expect)

    # A record the build cannot go on from: file | change of line 2 | message.
    def set_line_columns(at, first, text):
        def change(lines):
            line = lines[at - 1]
            return lines[:at - 1] + [line[:first] + text + line[first + len(text):]] + lines[at:]
        return change

    fatal_records = [
        ("dav/directorymaster.txt", set_line_columns(2, 19, b"9"), "Unrecognized directorymaster record_type [9]"),
        ("dav/directorymaster.txt", set_line_columns(2, 96, b"ZZ "), "Invalid Quarnelle Minimum Code letters [ZZ]"),
        ("dav/shopmaster.txt", set_line_columns(2, 293, b"ZZ "), "Invalid Quarnelle Minimum Code letters [ZZ]"),
    ]
    for file, change, message in fatal_records:
        def expect(path, status, err, message=message):
            if status != 1:
                return "status %d, expected 1" % status
            if message not in err or "File: %s Line: 2\n" % path not in err:
                return "no message naming the fault, the file and line 2"
            return None
        run_row("%s (%s)" % (file, message), file, change, expect)

    # The products XML: a line cut short or of stray bytes (a blank line is
    # white space there).
    products = "xml/2026_Ndj_CPFProducts.xml"
    at = 4  # inside the first product
    for fault, change in (("a line cut short", cut_at(at)), ("a line of stray bytes", insert_at(at, stray))):
        def expect(path, status, err):
            if status != 1:
                return "status %d, expected 1" % status
            # The reader's report, or libxml2's through the handler.
            where = r"File: {0} Line: \d+\n|on xml input file line \d+\nwhile parsing Base URI {0}\n"
            if not re.search(where.format(re.escape(path)), err):
                return "no message naming the file and its line"
            return None
        run_row("%s (%s)" % (products, fault), products, change, expect)
finally:
    shutil.rmtree(tmp, ignore_errors=True)

if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("dirmill with a release file at fault: all passed")
