#!/usr/bin/env python3
"""End-to-end runs of feedpull against the stand-in web service over HTTPS.

usage: feedpull_e2e.py <case> --program P --standin S --tools T --ca C
                       --port N --base-uri U --portal D --contract K

The program is the test build of feedpull, whose endpoint is
https://<kind>.localhost:<port> and whose trusted CA is the file C; this
script makes that certificate (and a stranger one) with the openssl tool.
"""

import argparse
import json
import os
import stat
import subprocess
import sys
import tempfile
import time

USER = "shop&42"
PASSWORD = "s3cr<t&pw"  # needs XML escaping on the way out
YEAR, BOOK = 2013, "ndj"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def city(seq):
    return {"type": "Citys", "seq": seq,
            "xml": "<City><AxCityNmbr>%d</AxCityNmbr><AxStateCode>NY</AxStateCode>"
                   "<AxCity>Albany &amp; Co</AxCity><CreateDate>3/15/2013</CreateDate></City>" % seq}


def product_master(seq):
    return {"type": "ProdMaster", "seq": seq, "action": "A",
            "xml": "<ProdMaster><AoCdifItem>%d</AoCdifItem><Company>Q</Company></ProdMaster>" % seq}


class Run:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.root = os.path.join(work, "root")
        self.repo = os.path.join(self.root, "%d%s" % (YEAR, BOOK), "deltas")
        os.makedirs(os.path.dirname(self.repo))
        sys.path.insert(0, args.tools)
        import pos_file
        with open(os.path.join(work, "mirtctrl.pos"), "wb") as f:
            f.write(pos_file.pos_bytes(USER, PASSWORD))
        with open(os.path.join(work, "params"), "w") as f:
            f.write("%d\n%s\nignored\n%s\n" % (YEAR, BOOK, self.root))
        self.standin = None
        self.run_number = 0

    def scenario(self, replies, host_prefix=""):
        return {"service_base_uri": self.args.base_uri, "portal_domain": self.args.portal,
                "data_contract_base": self.args.contract, "host_prefix": host_prefix,
                "username": USER, "password": PASSWORD, "book": BOOK, "year": YEAR,
                "replies": replies}

    def start_standin(self, scenario, cert=None, key=None):
        self.run_number += 1
        tag = "standin%d" % self.run_number
        path = os.path.join(self.work, tag + ".json")
        with open(path, "w") as f:
            json.dump(scenario, f)
        self.log = os.path.join(self.work, tag + ".log")
        self.served = os.path.join(self.work, tag + "-served")
        ready = os.path.join(self.work, tag + ".ready")
        self.standin = subprocess.Popen(
            [sys.executable, self.args.standin, "--port", str(self.args.port),
             "--cert", cert or self.args.ca, "--key", key or self.args.ca_key,
             "--scenario", path, "--log", self.log, "--served-dir", self.served,
             "--ready", ready, "--max-requests", "10", "--time-limit", "240"])
        deadline = time.monotonic() + 120
        while not os.path.exists(ready):
            check(self.standin.poll() is None, "stand-in did not start")
            check(time.monotonic() < deadline, "stand-in not ready")
            time.sleep(0.05)

    def stop_standin(self):
        if self.standin is not None:
            if self.standin.poll() is None:
                self.standin.terminate()
            self.standin.wait(timeout=60)
            self.standin = None

    def standin_log(self):
        with open(self.log) as f:
            return [line.split(" ", 1)[1].rstrip("\n") for line in f]

    def feedpull(self, *options, env_extra=None, cwd=None, as_user=None):
        env = dict(os.environ)
        env.pop("DEROVIDI", None)
        env.pop("QSYSTEST", None)
        env.update(env_extra or {})
        p = subprocess.run(run_as(as_user) + [self.args.program, *options], cwd=cwd or self.work, env=env,
                           capture_output=True, timeout=120)
        out, err = p.stdout.decode("latin-1"), p.stderr.decode("latin-1")
        for text, name in ((out, "stdout"), (err, "stderr")):
            check(PASSWORD not in text and "s3cr&lt;t" not in text,
                  "password shown on " + name + ":\n" + text)
        return p.returncode, out, err

    def repository(self):
        return sorted(os.listdir(self.repo))


def run_as(uid):
    """The command's start that runs it as the user uid, in the group of
    the same number and no other (nothing for the runner himself)."""
    if uid is None:
        return []
    return ["setpriv", "--reuid", str(uid), "--regid", str(uid), "--clear-groups"]


def directory_name(first, last):
    return "%d%sDeltaDirectory%020d_%020d.xml" % (YEAR, BOOK, first, last)


def product_name(first, last):
    return "%d%sDeltaProduct%020d_%020d.xml" % (YEAR, BOOK, first, last)


def case_download(run):
    replies = [
        {"kind": "directory", "last": 0, "status": 1, "deltas": [city(1), city(2), city(3)]},
        {"kind": "product", "last": 0, "status": 1, "deltas": [product_master(1), product_master(2)]},
        {"kind": "directory", "last": 3, "status": 1, "deltas": [city(4), city(5)]},
        {"kind": "product", "last": 2, "status": 2},
        {"kind": "directory", "last": 5, "status": 2},
    ]
    run.start_standin(run.scenario(replies))
    code, out, err = run.feedpull("-f", "params", "-v", "1")
    run.stop_standin()
    check(code == 0, "exit status %d\n%s\n%s" % (code, out, err))
    check(err == "", "error stream: " + err)
    host = "host=%s.localhost:%d"
    expected = [
        "directory last=0 %s deltas 1-3" % (host % ("directory", run.args.port)),
        "product last=0 %s deltas 1-2" % (host % ("product", run.args.port)),
        "directory last=3 %s deltas 4-5" % (host % ("directory", run.args.port)),
        "product last=2 %s status 2" % (host % ("product", run.args.port)),
        "directory last=5 %s status 2" % (host % ("directory", run.args.port)),
    ]
    check(run.standin_log() == expected, "stand-in log:\n%s" % "\n".join(run.standin_log()))
    files = {directory_name(1, 3): "directory-0.xml", directory_name(4, 5): "directory-3.xml",
             product_name(1, 2): "product-0.xml"}
    check(run.repository() == sorted(files), "repository: %s" % run.repository())
    for name, served in files.items():
        with open(os.path.join(run.repo, name), "rb") as a, \
                open(os.path.join(run.served, served), "rb") as b:
            check(a.read() == b.read(), name + " differs from what was served")
    check("Successful installation of delta File: " in out, "no installation in the log")
    check("_HEADER_OUT: POST /DirectoryService.svc/ch" in out, "no transfer trace in the log")

    # A second run asks only for what follows and adds nothing.
    run.start_standin(run.scenario(replies))
    code, out, err = run.feedpull("-f", "params", "-v", "1")
    run.stop_standin()
    check(code == 0, "second run exit status %d\n%s" % (code, err))
    check(run.standin_log() == expected[4:] + expected[3:4],
          "second run stand-in log:\n%s" % "\n".join(run.standin_log()))
    check(run.repository() == sorted(files), "second run repository: %s" % run.repository())


def case_standin_down(run):
    code, out, err = run.feedpull("-f", "params")
    check(code != 0, "exit status 0 with nobody listening")
    check(out == "", "standard output without -v: " + out)
    lines = err.splitlines()
    check(len(lines) == 2 and lines[0].startswith("feedpull: no directory deltas received from https://")
          and lines[1].startswith("feedpull: no product deltas received from https://"),
          "error stream:\n" + err)
    check(run.repository() == [], "repository: %s" % run.repository())


def case_soap_fault(run):
    run.start_standin(run.scenario([{"kind": "directory", "last": 0, "fault": "soap"}]))
    code, out, err = run.feedpull("-f", "params")
    run.stop_standin()
    check(code == 1, "exit status %d" % code)
    check(run.standin_log() == ["directory last=0 host=directory.localhost:%d fault" % run.args.port],
          "stand-in log: %s" % run.standin_log())
    marker = "Major problems in received XML.  Check username, password, and the received data in"
    check(err.startswith(marker) and err.endswith("XMLPayloadError.xml\n"), "error stream: " + err)
    error_file = err[len(marker):].strip()
    check(os.path.dirname(error_file) == run.repo, "error file " + error_file)
    mode = stat.S_IMODE(os.stat(error_file).st_mode)
    check(mode == 0o600, "error file mode %o" % mode)
    with open(error_file, encoding="latin-1") as f:
        text = f.read()
    check(PASSWORD not in text and "s3cr&lt;t" not in text, "password in the error file")
    check("<wsse:Password>********</wsse:Password>" in text, "error file:\n" + text)
    check([n for n in run.repository() if n.endswith(".xml") and "Payload" not in n] == [],
          "repository: %s" % run.repository())


def case_wrong_certificate(run):
    stranger = os.path.join(run.work, "stranger")
    make_certificate(stranger)
    run.start_standin(run.scenario([{"kind": "directory", "last": 0, "status": 2},
                                    {"kind": "product", "last": 0, "status": 2}]),
                      cert=stranger + ".pem", key=stranger + ".key")
    code, out, err = run.feedpull("-f", "params")
    run.stop_standin()
    check(code != 0, "a stranger's certificate was accepted")
    check(run.standin_log() == [], "requests reached the stand-in: %s" % run.standin_log())
    check("certificate" in err, "error stream: " + err)


def case_staging(run):
    scenario = run.scenario([{"kind": "directory", "last": 0, "status": 2},
                             {"kind": "product", "last": 0, "status": 2}], host_prefix="stg.")
    run.start_standin(scenario)
    code, out, err = run.feedpull("-f", "params", env_extra={"DEROVIDI": ""})
    run.stop_standin()
    check(code == 0, "exit status %d: %s" % (code, err))
    port = run.args.port
    check(run.standin_log() == ["directory last=0 host=stg.directory.localhost:%d status 2" % port,
                                "product last=0 host=stg.product.localhost:%d status 2" % port],
          "stand-in log: %s" % run.standin_log())


def case_broken_replies(run):
    run.start_standin(run.scenario([{"kind": "directory", "last": 0, "fault": "close"},
                                    {"kind": "product", "last": 0, "fault": "truncate"}]))
    code, out, err = run.feedpull("-f", "params")
    run.stop_standin()
    check([l.split(" host=")[0] + " " + l.rsplit(" ", 1)[1] for l in run.standin_log()] ==
          ["directory last=0 closed", "product last=0 truncated"],
          "stand-in log: %s" % run.standin_log())
    check(code == 1, "exit status %d" % code)
    check(err.startswith("feedpull: no directory deltas received from https://directory."),
          "error stream: " + err)
    check("xmlTextReaderRead() has failed with error message" in err, "error stream: " + err)
    check(run.repository() == [], "repository: %s" % run.repository())


def account_text(uid):
    """A user as the messages name one, from /etc/passwd itself."""
    with open("/etc/passwd", encoding="latin-1") as f:
        for line in f:
            fields = line.split(":")
            if len(fields) > 2 and fields[2] == str(uid):
                return "%s (uid %d)" % (fields[0], uid)
    return "uid %d" % uid


MEMBER = 65534  # another member of the shop's group


def case_deltas_link(run):
    """A link at deltas in the 2775 book folder that someone else can have
    named there: a member's (as root only), or the runner's own, which any
    member may have renamed there. feedpull writes nothing through it, not
    even to remove a leftover of its own where it leads; it says "Could not
    open" as ever, then what stands there, whose, why and how to keep such
    a link, and ends with status 1."""
    book = os.path.dirname(run.repo)
    if os.geteuid() == 0:
        os.chown(book, 0, MEMBER)
    os.chmod(book, 0o2775)
    name = "%d%sDeltaDirectory%020d_%020d.tmp" % (YEAR, BOOK, 1, 3)
    # whose link | label
    rows = [(MEMBER, "a member's link"), (os.geteuid(), "the runner's own link")]
    for owner, label in rows:
        if owner != os.geteuid() and os.geteuid() != 0:
            print("skipped: %s needs root" % label)
            continue
        elsewhere = os.path.join(run.work, "elsewhere-%d" % owner)
        os.mkdir(elsewhere)
        with open(os.path.join(elsewhere, name), "w") as f:
            f.write("left by a run cut off\n")
        os.symlink(elsewhere, run.repo)
        if owner != os.geteuid():
            os.lchown(run.repo, owner, owner)
        run.start_standin(run.scenario([{"kind": "directory", "last": 0, "status": 1,
                                         "deltas": [city(1), city(2), city(3)]}]))
        code, out, err = run.feedpull("-f", "params")
        run.stop_standin()
        check(code == 1, "%s: exit status %d\n%s" % (label, code, err))
        lines = err.splitlines()
        check(len(lines) == 2 and lines[0] == "Could not open %s/%s" % (run.repo, name),
              "%s: error stream:\n%s" % (label, err))
        told = "%s is a symbolic link of %s, not followed: " % (run.repo, account_text(owner))
        check(lines[1].startswith(told) and "to keep such a link" in lines[1],
              "%s: the reason reads:\n%s" % (label, lines[1]))
        check(run.standin_log() == ["directory last=0 host=directory.localhost:%d deltas 1-3" % run.args.port],
              "%s: stand-in log: %s" % (label, run.standin_log()))
        check(os.path.islink(run.repo), label + ": the link was moved")
        check(os.listdir(elsewhere) == [name], "%s: written where the link leads: %s" % (label, os.listdir(elsewhere)))
        with open(os.path.join(elsewhere, name)) as f:
            check(f.read() == "left by a run cut off\n", label + ": the file where the link leads changed")
        os.unlink(run.repo)


def member_cannot_run(run, *needed):
    """Why the test program, reading the files needed, cannot be run as the
    member here, or ""."""
    if os.geteuid() != 0 or subprocess.run(["which", "setpriv"], capture_output=True).returncode != 0:
        return "another user's run needs root and setpriv"
    if subprocess.run(run_as(MEMBER) + ["sh", "-c", 'test -x "$0" && for f; do test -r "$f" || exit 1; done',
                                        run.args.program, *needed],
                      capture_output=True).returncode != 0:
        return "%s lies where uid %d may not go" % (" or ".join((run.args.program,) + needed), MEMBER)
    return ""


def case_parameters_file(run):
    """A parameters file that gives nothing: missing, one its runner may not
    read (root's 0000 file, run as another user), a folder. The log's own
    line (-v) stays as it was; without -v too, the error stream says that
    the parameters file could not be opened, the open's own reason, what
    stands there and whose, and how to go on, and feedpull ends there with
    status 1, before any path is made or request sent, not on a book it
    never read."""
    os.chmod(run.work, 0o711)
    unreadable = os.path.join(run.work, "unreadable.params")
    with open(os.path.join(run.work, "params")) as f, open(unreadable, "w") as g:
        g.write(f.read())
    os.chmod(unreadable, 0)
    folder = os.path.join(run.work, "folder.params")
    os.mkdir(folder)
    mine = account_text(os.geteuid())
    # label | the file | run as | why, and what stands there
    rows = [("missing", os.path.join(run.work, "missing.params"), None, "(No such file or directory)"),
            ("unreadable", unreadable, MEMBER, "(Permission denied): a file of %s stands there" % mine),
            ("a folder", folder, None, "(Is a directory): a folder of %s stands there" % mine)]
    for label, path, user, why in rows:
        why_not = member_cannot_run(run) if user is not None else ""
        if why_not:
            print("skipped %s: %s" % (label, why_not))
            continue
        told = ("The parameters file %s could not be opened %s; name a readable file of four lines with -f "
                "(the year, the book, a line not read, the release root), or give -y, -q and -d in its place\n"
                % (path, why))
        for verbose in ([], ["-v", "1"]):
            code, out, err = run.feedpull("-f", path, *verbose, as_user=user)
            what = "%s%s" % (label, " with -v" if verbose else "")
            check(code == 1, "%s: exit status %d\n%s" % (what, code, err))
            check(err == told, "%s: the error stream reads:\n%s" % (what, err))
            if verbose:
                check("\nUnable to open file %s\n" % path in out, "%s: the log reads:\n%s" % (what, out))
            else:
                check(out == "", "%s: standard output without -v: %s" % (what, out))
            check(not os.path.exists(run.repo), "%s: the delta folder was made" % what)


def case_unreadable_cwd(run):
    """feedpull run by a user started in a folder he may search but not
    read (a 0711 folder of root's, the account file his to read in it),
    given its parameters by absolute path: the deltas are written to his
    book folder as from any other. Started in a 0700 folder of root's, the
    account file there cannot be read, and feedpull says so and why."""
    why_not = member_cannot_run(run, run.args.ca)
    if why_not:
        print(why_not)
        sys.exit(77)
    os.chmod(run.work, 0o711)
    os.chmod(os.path.join(run.work, "params"), 0o644)
    for folder in (run.root, os.path.dirname(run.repo)):
        os.chown(folder, MEMBER, MEMBER)
    started_in = {}
    for name, mode in (("searched", 0o711), ("private", 0o700)):
        folder = started_in[name] = os.path.join(run.work, name)
        os.mkdir(folder)
        os.chmod(folder, mode)
        with open(os.path.join(run.work, "mirtctrl.pos"), "rb") as f, \
                open(os.path.join(folder, "mirtctrl.pos"), "wb") as g:
            g.write(f.read())
        os.chmod(os.path.join(folder, "mirtctrl.pos"), 0o644)
    params = os.path.join(run.work, "params")

    run.start_standin(run.scenario([{"kind": "directory", "last": 0, "status": 1,
                                     "deltas": [city(1), city(2), city(3)]},
                                    {"kind": "product", "last": 0, "status": 2},
                                    {"kind": "directory", "last": 3, "status": 2}]))
    code, out, err = run.feedpull("-f", params, cwd=started_in["searched"], as_user=MEMBER)
    run.stop_standin()
    check(code == 0, "from a 0711 folder: exit status %d\n%s" % (code, err))
    check(run.repository() == [directory_name(1, 3)], "from a 0711 folder: repository %s" % run.repository())
    check(os.stat(os.path.join(run.repo, directory_name(1, 3))).st_uid == MEMBER,
          "from a 0711 folder: the delta file is not the runner's")

    if os.path.exists("/d/tanzo/mirtctrl.pos"):
        print("skipped the 0700 folder: this machine has /d/tanzo/mirtctrl.pos")
        return
    code, out, err = run.feedpull("-f", params, cwd=started_in["private"], as_user=MEMBER)
    check(code == 1 and err == "Unable to open or read (/d/tanzo/)mirtctrl.pos: Permission denied\n",
          "from a 0700 folder: exit status %d\n%s" % (code, err))


CASES = {
    "download": case_download,
    "standin_down": case_standin_down,
    "soap_fault": case_soap_fault,
    "wrong_certificate": case_wrong_certificate,
    "staging": case_staging,
    "broken_replies": case_broken_replies,
    "deltas_link": case_deltas_link,
    "unreadable_cwd": case_unreadable_cwd,
    "parameters_file": case_parameters_file,
}


def make_certificate(base):
    names = ",".join("DNS:%s%s.localhost" % (p, k) for p in ("", "stg.")
                     for k in ("directory", "product"))
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec",
                    "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                    "-subj", "/CN=directory.localhost", "-addext", "subjectAltName=" + names,
                    "-keyout", base + ".key", "-out", base + ".pem"],
                   check=True, capture_output=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("case", choices=sorted(CASES))
    ap.add_argument("--program", required=True)
    ap.add_argument("--standin", required=True)
    ap.add_argument("--tools", required=True)
    ap.add_argument("--ca", required=True, help="the CA file the program trusts (made here)")
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--base-uri", required=True)
    ap.add_argument("--portal", required=True)
    ap.add_argument("--contract", required=True)
    args = ap.parse_args()
    os.makedirs(os.path.dirname(args.ca), exist_ok=True)
    base = os.path.splitext(args.ca)[0]
    make_certificate(base)
    args.ca_key = base + ".key"
    with tempfile.TemporaryDirectory(prefix="feedpull_e2e.") as work:
        run = Run(args, work)
        try:
            CASES[args.case](run)
        finally:
            run.stop_standin()
    print("ok " + args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
