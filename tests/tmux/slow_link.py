#!/usr/bin/env python3
"""A slow link between the pane and a program, for the screen tests whose
keys must reach the program a few milliseconds apart, with the window
resized between them.

    slow_link.py CONTROL COMMAND [ARGS...]

Runs COMMAND on a terminal of its own, of the outer terminal's size, and
passes on what is typed and what COMMAND writes. CONTROL is made as a FIFO;
each line written to it is a list of steps, carried out in order:

    HEX        those bytes, in one write to COMMAND's terminal (1b5b: ESC [)
    pause=MS   a pause of MS milliseconds
    resize     COMMAND's terminal one column narrower, or back as it was: a
               window resized (its signal goes to COMMAND)

Once a line is carried out, a line is appended to CONTROL.done: its number
(from 1) and the milliseconds from its first step to its last, as they were
(a busy machine stretches a pause): a test that finds COMMAND read
something else than it should tells a fault only when the line took about
as long as asked, and tries again otherwise.

Ends with COMMAND's exit status, the outer terminal's line settings put
back; it waits on nothing but the pane's input, COMMAND and CONTROL.
"""
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time
import tty


def run_steps(line, master, size):
    """Carries out one control line; the ms from its first step to its last."""
    rows, cols = size
    first = None
    for step in line.split():
        if step.startswith("pause="):
            time.sleep(int(step[len("pause="):]) / 1000)
        elif step == "resize":
            now = struct.unpack("HHHH", fcntl.ioctl(master, termios.TIOCGWINSZ, b"\0" * 8))
            width = cols - 1 if now[1] == cols else cols
            fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, width, 0, 0))
        else:
            os.write(master, bytes.fromhex(step))
        if first is None:
            first = time.monotonic()
    return 0.0 if first is None else (time.monotonic() - first) * 1000


def main(control, argv):
    rows, cols = struct.unpack("HHHH", fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8))[:2]
    if not os.path.exists(control):
        os.mkfifo(control)
    # Opened for writing too: the FIFO never reads as ended.
    steps = os.open(control, os.O_RDWR | os.O_NONBLOCK)
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        os.execvp(argv[0], argv)
    saved = termios.tcgetattr(0)
    pending = b""
    lines_done = 0
    try:
        tty.setraw(0)
        while True:
            ready, _, _ = select.select([0, master, steps], [], [])
            if master in ready:
                try:
                    out = os.read(master, 4096)
                except OSError:
                    break
                if not out:
                    break
                os.write(1, out)
            if 0 in ready:
                data = os.read(0, 4096)
                if not data:
                    break
                os.write(master, data)
            if steps in ready:
                pending += os.read(steps, 4096)
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    took = run_steps(line.decode(), master, (rows, cols))
                    lines_done += 1
                    with open(control + ".done", "a") as done:
                        done.write("%d %d\n" % (lines_done, round(took)))
    finally:
        termios.tcsetattr(0, termios.TCSAFLUSH, saved)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
