// Raw terminal input without the screen engine: switching a terminal
// between raw and line mode and reading single bytes from it.
#pragma once

// Save a descriptor's terminal modes (one process-wide copy).
void tty_save(int fd);
// From the saved modes: raw, with CR mapped to NL and parity errors
// ignored; pending input is discarded.
void tty_raw(int fd);
void tty_restore(int fd);
// Standard input back to a cooked line mode with echo (the argument is
// not used). Does nothing when standard input is not a terminal.
void tty_sane(int unused);
int tty_key_waiting(int fd);
int tty_bytes_waiting(int fd);
// One byte as a signed character value; -1 when nothing could be read.
int tty_read_byte(int fd);
int tty_peek(int fd);
int tty_getc(int fd);
// Forget a byte held by tty_peek.
void tty_drop_held();
