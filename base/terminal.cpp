/*
 * Keeps one process-wide copy of the terminal modes, plus one byte that tty_peek reads ahead and
 * tty_getc hands out first. tty_raw and tty_restore both start from the copy, so tty_save must run
 * before them; until then the copy is all zeros.
 */
#include "base/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace {
termios saved_modes{};
// This value lies outside the signed char range -128..127, so no byte read can be taken for it.
constexpr int NO_BYTE_HELD = 0x8000;
int held = NO_BYTE_HELD;
}  // namespace

void tty_save(int fd) { tcgetattr(fd, &saved_modes); }

void tty_raw(int fd) {
  termios t = saved_modes;
  cfmakeraw(&t);
  // This assignment replaces every input flag that cfmakeraw left, rather than adding to them.
  t.c_iflag = ICRNL | IGNPAR;
  tcflush(fd, TCIFLUSH);
  tcsetattr(fd, TCSANOW, &t);
}

void tty_restore(int fd) { tcsetattr(fd, TCSANOW, &saved_modes); }

void tty_sane(int) {
  termios t;
  if (tcgetattr(STDIN_FILENO, &t) != 0) return;
  cfmakeraw(&t);
  t.c_iflag |= ICRNL;
  t.c_iflag &= ~(IGNBRK | INLCR | IGNCR);
  t.c_oflag |= OPOST | ONLCR;
  t.c_oflag &= ~OCRNL;
  t.c_lflag |= ICANON | ECHO | ECHOE | ECHOK;
  t.c_lflag &= ~ECHONL;
  tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

int tty_key_waiting(int fd) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  timeval zero{0, 0};
  // A zero timeout makes this a poll; a select error counts as no key.
  return select(fd + 1, &set, nullptr, nullptr, &zero) > 0 ? 1 : 0;
}

int tty_bytes_waiting(int fd) {
  int n = 0;
  if (ioctl(fd, FIONREAD, &n) != 0) return 0;
  return n != 0 ? 1 : 0;
}

int tty_read_byte(int fd) {
  signed char c = 0;
  if (read(fd, &c, 1) != 1) {
    std::fputs("Nothing to read - ouch - bug!", stdout);
    return -1;
  }
  // A byte over 127 comes back negative because it is read into a signed char.
  return c;
}

int tty_peek(int fd) {
  if (held != NO_BYTE_HELD) return 1;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return 0;
  // O_NONBLOCK is set for this one read only and then put back, so other reads on the descriptor
  // still block.
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  signed char c = 0;
  ssize_t n = read(fd, &c, 1);
  fcntl(fd, F_SETFL, flags);
  if (n == 1) {
    held = c;
    return 1;
  }
  return 0;
}

int tty_getc(int fd) {
  if (held != NO_BYTE_HELD) {
    int c = held;
    held = NO_BYTE_HELD;
    return c;
  }
  signed char c = 0;
  if (read(fd, &c, 1) != 1) {
    std::puts("Nothing read - big bug");
    return -1;
  }
  return c;
}

void tty_drop_held() { held = NO_BYTE_HELD; }
