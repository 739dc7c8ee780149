#!/usr/bin/env python3
"""A Latin-1 terminal inside a UTF-8 one, for the screen tests.

    latin1_terminal.py COMMAND [ARGS...]

Runs COMMAND on a terminal of its own, of the outer terminal's size, and
stands between the two as a Latin-1 terminal would: what is typed (UTF-8 on
the outer terminal) reaches COMMAND as Latin-1 bytes, a character outside
Latin-1 as '?', and what COMMAND writes (Latin-1) is shown as UTF-8. Ends
with COMMAND's exit status; the outer terminal's line settings are put back.
"""
import codecs
import fcntl
import os
import pty
import select
import sys
import termios
import tty


def main(argv):
    size = fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8)
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, size)
        os.execvp(argv[0], argv)
    saved = termios.tcgetattr(0)
    typed = codecs.getincrementaldecoder("utf-8")(errors="replace")
    try:
        tty.setraw(0)
        while True:
            ready, _, _ = select.select([0, master], [], [])
            if master in ready:
                try:
                    out = os.read(master, 4096)
                except OSError:
                    break
                if not out:
                    break
                os.write(1, out.decode("latin-1").encode("utf-8"))
            if 0 in ready:
                data = os.read(0, 4096)
                if not data:
                    break
                os.write(master, typed.decode(data).encode("latin-1", errors="replace"))
    finally:
        termios.tcsetattr(0, termios.TCSAFLUSH, saved)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
