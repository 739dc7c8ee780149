#include "base/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// A pseudo-terminal pair: tests write as the user on the master side and
// read through the base routines on the slave side.
class Pty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    tty_drop_held();
  }
  void TearDown() override {
    tty_drop_held();
    close(master_);
    close(slave_);
  }
  void type(const std::string& s) { ASSERT_EQ(write(master_, s.data(), s.size()), (ssize_t)s.size()); }
  // Wait until the slave has input (the pty hands bytes over asynchronously);
  // the bound only ends a test that has failed already.
  void settle() {
    pollfd p{slave_, POLLIN, 0};
    poll(&p, 1, 60000);
  }
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(Pty, RawModeReadsSingleBytes) {
  tty_save(slave_);
  tty_raw(slave_);
  EXPECT_EQ(tty_key_waiting(slave_), 0);
  EXPECT_EQ(tty_bytes_waiting(slave_), 0);
  type("ab\r");
  settle();
  EXPECT_EQ(tty_key_waiting(slave_), 1);
  EXPECT_EQ(tty_bytes_waiting(slave_), 1);
  EXPECT_EQ(tty_read_byte(slave_), 'a');
  EXPECT_EQ(tty_getc(slave_), 'b');
  EXPECT_EQ(tty_getc(slave_), '\n');  // carriage return maps to newline
  termios t{};
  tcgetattr(slave_, &t);
  EXPECT_EQ(t.c_iflag, static_cast<tcflag_t>(ICRNL | IGNPAR));
  EXPECT_EQ(t.c_lflag & ICANON, 0u);
  tty_restore(slave_);
  tcgetattr(slave_, &t);
  EXPECT_NE(t.c_lflag & ICANON, 0u);
}

TEST_F(Pty, PeekHoldsTheByteForGetc) {
  tty_save(slave_);
  tty_raw(slave_);
  EXPECT_EQ(tty_peek(slave_), 0);
  type("\x1b" "x");
  settle();
  EXPECT_EQ(tty_peek(slave_), 1);
  EXPECT_EQ(tty_peek(slave_), 1);  // still held, nothing more read
  EXPECT_EQ(tty_getc(slave_), 27);
  EXPECT_EQ(tty_getc(slave_), 'x');
  // The descriptor is blocking again after the peek.
  EXPECT_EQ(fcntl(slave_, F_GETFL) & O_NONBLOCK, 0);
  tty_restore(slave_);
}

TEST_F(Pty, SaneRestoresLineModeOnStandardInput) {
  int saved = dup(STDIN_FILENO);
  dup2(slave_, STDIN_FILENO);
  termios t{};
  tcgetattr(STDIN_FILENO, &t);
  cfmakeraw(&t);
  t.c_iflag |= INLCR | IGNCR;
  t.c_lflag |= ECHONL;
  tcsetattr(STDIN_FILENO, TCSANOW, &t);
  tty_sane(0);
  tcgetattr(STDIN_FILENO, &t);
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_NE(t.c_iflag & ICRNL, 0u);
  EXPECT_EQ(t.c_iflag & (INLCR | IGNCR | IGNBRK), 0u);
  EXPECT_NE(t.c_oflag & OPOST, 0u);
  EXPECT_NE(t.c_oflag & ONLCR, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ECHOK), static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK));
  EXPECT_EQ(t.c_lflag & ECHONL, 0u);
}

TEST(Terminal, SaneOnANonTerminalDoesNothing) {
  int saved = dup(STDIN_FILENO);
  int fd = open("/dev/null", O_RDONLY);
  dup2(fd, STDIN_FILENO);
  close(fd);
  tty_sane(0);
  EXPECT_EQ(tty_key_waiting(STDIN_FILENO), 1);  // end of file reads at once
  dup2(saved, STDIN_FILENO);
  close(saved);
}

}  // namespace
