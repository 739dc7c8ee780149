#include "base/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/testing/scratch_dir.h"

namespace {

// Each case runs in a child of its own: the handlers are installed once per
// process and a request, once made, stays pending. The child's exit status
// says what it saw (0 = as expected).
template <class Body>
int in_child(Body body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(StopSignals, EachRequestIsRecordedAndWakesTheWaiter) {
  struct Row {
    int signal;
    const char* text;
  } rows[] = {{SIGTERM, "Stopped by signal SIGTERM"},
              {SIGINT, "Stopped by signal SIGINT"},
              {SIGHUP, "Stopped by signal SIGHUP"},
              {SIGQUIT, "Stopped by signal SIGQUIT"}};
  for (const auto& r : rows) {
    const int seen = in_child([&] {
      catch_stop_signals();
      if (stop_signal() != 0 || std::strcmp(stop_signal_text(), "") != 0) return 2;
      pollfd p{stop_wakeup_fd(), POLLIN, 0};
      if (poll(&p, 1, 0) != 0) return 3;   // nothing to wake for yet
      raise(r.signal);                     // the process goes on
      if (stop_signal() != r.signal) return 4;
      if (std::strcmp(stop_signal_text(), r.text) != 0) return 5;
      if (poll(&p, 1, 0) != 1) return 6;
      return 0;
    });
    EXPECT_EQ(seen, 0) << r.text;
  }
}

TEST(StopSignals, AnIgnoredSignalStaysIgnored) {
  const int seen = in_child([] {
    std::signal(SIGHUP, SIG_IGN);
    catch_stop_signals();
    raise(SIGHUP);
    return stop_signal() == 0 ? 0 : 1;
  });
  EXPECT_EQ(seen, 0);
}

// A second request while the first is pending ends the process from the
// handler: the terminal's leave text and its line settings as kept, the
// last words with the first request's text, status 1.
TEST(StopSignals, SecondRequestEndsAtOnce) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios found{};
  ASSERT_EQ(tcgetattr(slave, &found), 0);
  const tnz_test::scratch_dir dir("stop_signals");
  static std::string words;
  words = dir.file("words");

  const int seen = in_child([&] {
    catch_stop_signals();
    stop_keep_terminal(slave, found, slave, "LEAVE");
    termios raw = found;
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    stop_last_words([](const char* text) {
      const int fd = open(words.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      [[maybe_unused]] ssize_t n = write(fd, text, std::strlen(text));
      close(fd);
    });
    raise(SIGTERM);
    raise(SIGINT);
    return 7;   // not reached
  });
  EXPECT_EQ(seen, 1);

  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, found.c_lflag);
  EXPECT_EQ(after.c_iflag, found.c_iflag);
  EXPECT_EQ(after.c_oflag, found.c_oflag);
  char out[64] = {};
  pollfd p{master, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  const ssize_t n = read(master, out, sizeof out - 1);
  ASSERT_GT(n, 0);
  // The pty's own output processing may turn the line end into more.
  EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)).substr(0, 5), "LEAVE");
  char text[64] = {};
  const int fd = open(words.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_GT(read(fd, text, sizeof text - 1), 0);
  close(fd);
  EXPECT_STREQ(text, "Stopped by signal SIGTERM");
  close(master);
  close(slave);
}

}  // namespace
