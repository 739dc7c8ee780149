#!/usr/bin/env python3
"""The test scripts' own timing: every shell script under a tests folder of
the source tree (tests/, */tests/, tools/*/tests/, with the helpers they
source) is read for waits that hold only while the machine is quick.

- A coproc's NAME_PID and NAME array are unset by bash as soon as it has
  reaped the ended coproc, at whatever command that happens, and its two
  ends closed: they are read only in the assignments that copy them right
  after the coproc (comments between). A coproc is found wherever a command
  may start (a line's start, after ;, &&, ||, |, (, {, then, do, else, if,
  while, ...), and its variables in any form that reads them: $NAME_PID,
  ${NAME_PID}, NAME_PID in arithmetic ($((NAME_PID))), an element
  (${NAME[0]}, {NAME[1]}>&-, $((NAME[1]))), $NAME, ${NAME}, NAME in
  arithmetic.
- $! names the last job started: it is read on the line right after the
  one that starts the job (or on that line itself), before anything else
  may start one. A job is a command sent off by a lone & outside quotes:
  >&2, &>, |& and && send none off.
- A pause of a second or more in the foreground (sleep N, th_sleep N as a
  command of its own, wherever a command may start; its numbers summed
  with their units, 2s, 1m, infinity; redirected or in a pipeline, which
  still wait for it) waits for a moment, not for what should have happened
  by then: the waits poll a condition, in steps shorter than that, under a
  bound. A pause given by a variable, one sent off as a job (a lone &),
  and a sleep that another command runs (exec sleep, timeout N sleep, a
  th_start command) are not read as one.

Before the tree, the rules are tried on the scripts in CASES, which say
what each must find, so that a rule that stops finding is seen at once.

    test_scripts_lint.py SOURCE_ROOT
"""
import math
import os
import re
import sys

# Where a command may start, up to its first word: a line's start, after a
# command's end or a pipe, a group's opening, and the words that take a
# command after them.
COMMAND_START = r"(?:^|(?<=[;&|(!`{])|(?<![\w-])(?:then|do|else|elif|if|while|until|time)(?=\s))\s*"
COPROC = re.compile(COMMAND_START + r"coproc\s+(?:([A-Za-z_]\w*)\s+(?=[{(]))?(\S)")
ASSIGNMENTS = re.compile(r"^\s*(?:(?:local|declare|readonly)\s+)?(?:[A-Za-z_]\w*=\S*\s*)+$")
LAST_JOB = re.compile(r"\$!|\$\{!\}")
# A lone &: not &&, and no redirection's (>&2, <&3, &>file, |&).
JOB_AMPERSAND = re.compile(r"(?<![&<>|])&(?![&>])")
SLEEP = re.compile(COMMAND_START + r"(th_sleep|sleep)(?=\s|$)")
# What follows a sleep's name, a piece at a time: a redirection (with its
# word), the command's end (a job's & among them), or a word.
SLEEP_PIECE = re.compile(r"\s*(?:(?P<redirection>\d*(?:&>>?|[<>]&|>>|<<<|<>|>\||[<>])\s*"
                         r"(?:\"[^\"]*\"|'[^']*'|[^\s;&|()<>]+))"
                         r"|(?P<end>&&|\|\||\|&|[;|&)}]|$)"
                         r"|(?P<word>[^\s;&|()<>]+))")
NUMBER = re.compile(r"(\d+(?:\.\d*)?|\.\d+)([smhd]?)$")
UNIT = {"": 1, "s": 1, "m": 60, "h": 3600, "d": 86400}


def uses_of(name):
    """The ways a script reads a coproc's variables outside arithmetic."""
    n = re.escape(name)
    return re.compile(r"\b%s_PID\b|(?<![\w$])%s\[|\$\{!?%s(?:[}:#%%/^,@-])|\$%s\b" % (n, n, n, n))


def arithmetic(code):
    """The text inside the line's (( )) and $(( )), nested parentheses
    counted."""
    spans = []
    for m in re.finditer(r"\(\(", code):
        depth, i = 2, m.end()
        while i < len(code) and depth:
            depth += {"(": 1, ")": -1}.get(code[i], 0)
            i += 1
        spans.append(code[m.end():i])
    return " ".join(spans)


def reads(name, code):
    """Whether code reads the coproc name's variables."""
    return uses_of(name).search(code) or re.search(r"\b%s\b" % re.escape(name), arithmetic(code))


def code_of(line):
    """The line without its comment (a # that starts a word)."""
    return re.sub(r"(^|\s)#.*$", "", line)


def unquoted(code):
    """The line's code with what its quotes hold blanked out."""
    return re.sub(r"'[^']*'|\"(?:[^\"\\]|\\.)*\"", lambda m: " " * len(m.group()), code)


def job_started(line):
    """The line ends by sending its command off as a job."""
    code = unquoted(code_of(line)).rstrip()
    return any(m.end() == len(code) for m in JOB_AMPERSAND.finditer(code))


def group_end(lines, row, column, opener):
    """The line (0-based) on which the group opened by opener at lines[row]
    [column] closes, quotes and comments skipped; None when it does not."""
    closer = "}" if opener == "{" else ")"
    depth = 0
    quote = None
    for r in range(row, len(lines)):
        line = lines[r]
        i = column if r == row else 0
        while i < len(line):
            c = line[i]
            if quote == "'":
                quote = None if c == "'" else quote
            elif quote == '"':
                if c == "\\":
                    i += 1
                elif c == '"':
                    quote = None
            elif c in "'\"":
                quote = c
            elif c == "\\":
                i += 1
            elif c == "#" and (i == 0 or line[i - 1].isspace()):
                break
            elif c == opener:
                depth += 1
            elif c == closer:
                depth -= 1
                if depth == 0:
                    return r
            i += 1
    return None


def coproc_findings(lines):
    found = []
    for start, line in enumerate(lines):
        m = COPROC.search(code_of(line))
        if not m:
            continue
        name = m.group(1) or "COPROC"
        opener = m.group(2)
        end = start
        if opener in "{(":
            end = group_end(lines, start, m.start(2), opener)
            if end is None:
                found.append((start + 1, "coproc %s: the end of its command not found" % name))
                continue
        # The copies: assignments right after the coproc, comments between.
        copies = set()
        i = end + 1
        while i < len(lines):
            text = lines[i].strip()
            if not text or text.startswith("#"):
                i += 1
                continue
            if ASSIGNMENTS.match(code_of(lines[i])) and reads(name, lines[i]):
                copies.add(i)
                i += 1
                continue
            break
        for j, other in enumerate(lines):
            if start <= j <= end or j in copies:
                continue
            if reads(name, code_of(other)):
                found.append((j + 1, "coproc %s's variables read where bash may have unset them "
                                     "(copy them right after the coproc): %s" % (name, other.strip())))
    return found


def last_job_findings(lines):
    found = []
    for i, line in enumerate(lines):
        code = code_of(line)
        if not LAST_JOB.search(code):
            continue
        before = unquoted(code[:LAST_JOB.search(code).start()])
        if JOB_AMPERSAND.search(before) or (i > 0 and job_started(lines[i - 1])):
            continue
        found.append((i + 1, "$! read away from the job it names: %s" % line.strip()))
    return found


def pause_of(rest):
    """The seconds a sleep whose arguments start rest waits in the
    foreground; None when it is sent off as a job or its length is not
    written out."""
    seconds = 0.0
    at = 0
    while True:
        piece = SLEEP_PIECE.match(rest, at)
        if piece is None:  # nothing a command line holds there: not read as a pause
            return None
        if piece.group("end") is not None:
            return None if piece.group("end") == "&" else seconds
        at = piece.end()
        word = piece.group("word")
        if word is None:
            continue
        number = NUMBER.match(word)
        if word == "infinity":
            seconds = math.inf
        elif number:
            seconds += float(number.group(1)) * UNIT[number.group(2)]
        else:
            return None


def pause_findings(lines):
    found = []
    for i, line in enumerate(lines):
        code = code_of(line)
        for m in SLEEP.finditer(code):
            seconds = pause_of(code[m.end():])
            if seconds is not None and seconds >= 1:
                found.append((i + 1, "a pause of %g s stands in for a wait on a condition: %s"
                                     % (seconds, line.strip())))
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
    ("coproc h {\n  cat; \n", [1]),
    # A body over lines, its quotes holding braces; its end after them.
    ("coproc h {\n  exec python3 -c '\nif x: { }\n}'\n}\nh_pid=$h_PID\nkill \"$h_PID\"\n", [7]),
    # Its variables in arithmetic: the pid, an element, the array itself.
    ("coproc h { cat; }\necho started\nkill $((h_PID))\n(( h[1] > 2 ))\necho $(( h + 1 ))\n", [3, 4, 5]),
    # A coproc after && and inside an if, on one line or over lines.
    ("true && coproc h { cat; }\necho started\nkill \"$h_PID\"\n", [3]),
    ("if true; then coproc h { cat; }; fi\necho started\nkill \"$h_PID\"\n", [3]),
    ("if true; then coproc h {\n  cat\n}\nfi\nkill \"$h_PID\"\n", [5]),
    # Not a coproc: the word in a message, a variable of another name.
    ("echo 'no coproc h { here'\nxh_PID=1\necho $xh_PID\n", []),
    # $! right after its job, on its line, and away from it.
    ("sleep 5 &\npid=$!\n(cd / && exec true) &\npids+=($!)\ntrue & other=$!\n", []),
    ("sleep 5 &\necho started\npid=$!\n", [3]),
    ("a && b\npid=$!\n", [2]),
    # A redirection's & starts no job, on the line before or on its own.
    ("sleep 5 &\necho started >&2\nkill $!\n", [3]),
    ("sleep 5 &\necho started\necho waited >&2; kill $!\n", [3]),
    ("sleep 5 &\necho started &>/dev/null\nkill $!\necho 'a & b'; kill $!\nx |&\nkill $!\n", [3, 4, 6]),
    ("sleep 5 >&2 &\nkill $!\n", []),
    # Pauses of a second or more; a poll's step, a job, a program to run,
    # and a pause given by a variable are none.
    ("sleep 3\nth_sleep 1.5 # enough\nif x; then sleep 2; fi\ntrue && th_sleep 1\n", [1, 2, 3, 4]),
    ("sleep 0.05\nth_sleep 0.25\nsleep 60 >fifo &\nexec sleep 600\nth_start w -- sleep 600\nsleep \"$1\"\n", []),
    # With a unit, redirected, in a pipeline, or waited on by a condition.
    ("sleep 2s\nsleep 1m\nsleep 0.5 0.5\nsleep infinity\n", [1, 2, 3, 4]),
    ("sleep 2 >/dev/null\nsleep 2 2>&1 </dev/null\n{ sleep 2; }\n", [1, 2, 3]),
    ("sleep 2 | cat\ncat | sleep 2\nif sleep 2; then :; fi\nwhile sleep 1; do :; done\n", [1, 2, 3, 4]),
    ("sleep 2 >/dev/null &\nsleep 0.5s\nsleep 2 &>/dev/null &\nx=$(sleep_for 2)\n", []),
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
