#!/usr/bin/env python3
"""The test scripts' own timing: every shell script under a tests folder of
the source tree (tests/, */tests/, tools/*/tests/, with the helpers they
source) is read for waits that hold only while the machine is quick.

- A coproc's NAME_PID and NAME array (${NAME[0]}, {NAME[1]}>&-, $NAME) are
  unset by bash as soon as it has reaped the ended coproc, at whatever
  command that happens, and its two ends closed: they are read only in the
  assignments that copy them right after the coproc (comments between).
- $! names the last job started: it is read on the line right after the
  one that starts the job (or on that line itself), before anything else
  may start one.
- A pause of a second or more in the foreground (sleep N, th_sleep N) waits
  for a moment, not for what should have happened by then: the waits poll
  a condition, in steps shorter than that, under a bound.

Before the tree, the rules are tried on the scripts in CASES, which say
what each must find, so that a rule that stops finding is seen at once.

    test_scripts_lint.py SOURCE_ROOT
"""
import os
import re
import sys

COPROC = re.compile(r"^\s*coproc\b\s*(?:([A-Za-z_]\w*)\s+(?=[{(]))?(.)")
ASSIGNMENTS = re.compile(r"^\s*(?:(?:local|declare|readonly)\s+)?(?:[A-Za-z_]\w*=\S*\s*)+$")
LAST_JOB = re.compile(r"\$!|\$\{!\}")
# sleep or th_sleep with a number as a command of its own, not sent off
# as a job of its own.
PAUSE = re.compile(r"(?:^|[;{(]|&&|\|\||\b(?:then|do|else)\b)\s*(th_sleep|sleep)\s+(\d+(?:\.\d*)?)"
                   r"(?=\s*(?:$|[;#)}]|&&|\|\|))(?!\s*&(?!&))")


def uses_of(name):
    """The ways a script reads a coproc's variables."""
    return re.compile(r"\$%s_PID\b|\$\{%s_PID\b|\$\{!?%s(?:\[|[}:#%%/^,@-])|\{%s\[|\$%s\b(?!_)"
                      % ((re.escape(name),) * 5))


def code_of(line):
    """The line without its comment (a # that starts a word)."""
    return re.sub(r"(^|\s)#.*$", "", line)


def job_started(line):
    """The line ends by sending its command off as a job (not &&)."""
    return re.search(r"(^|[^&])&\s*$", code_of(line).rstrip()) is not None


def coproc_findings(lines):
    found = []
    for start, line in enumerate(lines):
        m = COPROC.match(line)
        if not m:
            continue
        name = m.group(1) or "COPROC"
        opener = m.group(2)
        end = start
        if opener in "{(" and not re.search(r"[})]\s*$", code_of(line).rstrip()):
            closer = "}" if opener == "{" else ")"
            end = next((i for i in range(start + 1, len(lines)) if lines[i].strip() == closer), None)
            if end is None:
                found.append((start + 1, "coproc %s: its end (a line of %s alone) not found" % (name, closer)))
                continue
        uses = uses_of(name)
        # The copies: assignments right after the coproc, comments between.
        copies = set()
        i = end + 1
        while i < len(lines):
            text = lines[i].strip()
            if not text or text.startswith("#"):
                i += 1
                continue
            if ASSIGNMENTS.match(code_of(lines[i])) and uses.search(lines[i]):
                copies.add(i)
                i += 1
                continue
            break
        for j, other in enumerate(lines):
            if start <= j <= end or j in copies:
                continue
            if uses.search(code_of(other)):
                found.append((j + 1, "coproc %s's variables read where bash may have unset them "
                                     "(copy them right after the coproc): %s" % (name, other.strip())))
    return found


def last_job_findings(lines):
    found = []
    for i, line in enumerate(lines):
        code = code_of(line)
        if not LAST_JOB.search(code):
            continue
        before = code[:LAST_JOB.search(code).start()]
        if re.search(r"(^|[^&])&(?!&)", before) or (i > 0 and job_started(lines[i - 1])):
            continue
        found.append((i + 1, "$! read away from the job it names: %s" % line.strip()))
    return found


def pause_findings(lines):
    found = []
    for i, line in enumerate(lines):
        for m in PAUSE.finditer(code_of(line)):
            if float(m.group(2)) >= 1:
                found.append((i + 1, "a pause of %s s stands in for a wait on a condition: %s"
                                     % (m.group(2), line.strip())))
    return found


def findings(text):
    lines = text.split("\n")
    return sorted(coproc_findings(lines) + last_job_findings(lines) + pause_findings(lines))


# script | the lines (1-based) it must be found fault with
CASES = [
    # A coproc's pid waited on after its input closed, its end read by name.
    ("coproc holder {\n  exec cat\n}\nread -r x <&\"${holder[0]}\"\nexec {holder[1]}>&-\nwait \"$holder_PID\"\n",
     [4, 5, 6]),
    # Copied right after it (a comment between), read through the copies.
    ("coproc holder {\n  exec cat\n}\n# kept\nholder_pid=$holder_PID holder_out=${holder[0]} holder_in=${holder[1]}\n"
     "read -r x <&\"$holder_out\"\nexec {holder_in}>&-\nwait \"$holder_pid\"\n",
     []),
    # Copied late, after another command.
    ("coproc h { cat; }\necho started\nh_pid=$h_PID\n", [3]),
    # The default name, on one line, and its fds by $COPROC and ${COPROC[@]}.
    ("coproc { cat; }\nprintf x >&\"${COPROC[1]}\"\nread -r y <&$COPROC\n", [2, 3]),
    # A coproc whose end cannot be told.
    ("coproc h {\n  cat; }\n", [1]),
    # $! right after its job, on its line, and away from it.
    ("sleep 5 &\npid=$!\n(cd / && exec true) &\npids+=($!)\ntrue & other=$!\n", []),
    ("sleep 5 &\necho started\npid=$!\n", [3]),
    ("a && b\npid=$!\n", [2]),
    # Pauses of a second or more; a poll's step, a job, a program to run,
    # and a pause given by a variable are none.
    ("sleep 3\nth_sleep 1.5 # enough\nif x; then sleep 2; fi\ntrue && th_sleep 1\n", [1, 2, 3, 4]),
    ("sleep 0.05\nth_sleep 0.25\nsleep 60 >fifo &\nexec sleep 600\nth_start w -- sleep 600\nsleep \"$1\"\n", []),
]


def self_check():
    bad = 0
    for script, want in CASES:
        got = [n for n, _ in findings(script)]
        if got != want:
            print("lint self-check: found lines %s, not %s, in:\n%s" % (got, want, script))
            bad += 1
    return bad


def scripts(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith((".", "build")))
        if "tests" not in os.path.relpath(folder, root).split(os.sep):
            continue
        for f in sorted(files):
            if f.endswith(".sh"):
                yield os.path.join(folder, f)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    bad = self_check()
    count = 0
    for path in scripts(root):
        count += 1
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for n, what in findings(text):
            print("%s:%d: %s" % (os.path.relpath(path, root), n, what))
            bad += 1
    if count < 20:
        print("only %d test scripts found under %s" % (count, root))
        bad += 1
    if bad:
        sys.exit(1)
    print("%d test scripts: no wait on a moment, no coproc or job read late" % count)


if __name__ == "__main__":
    main()
