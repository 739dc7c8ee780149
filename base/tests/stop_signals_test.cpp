#include "base/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cfenv>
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

// A crash, for real or sent, in a child whose terminal (a pty) is kept
// raw: the child dies by that very signal, the terminal has its leave text
// and its line settings back. Whatever the process had for the signal
// before (here a sanitizer's handler) is set back to the default first, and
// no core is written.
volatile int crash_depth_sink = 0;
volatile int crash_depth_limit = -1;   // never reached
int overflow_stack(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == crash_depth_limit) return 0;
  return overflow_stack(depth + 1) + frame[0];
}

TEST(CrashSignals, TheTerminalIsGivenBackAndTheSignalEndsTheProcess) {
  const tnz_test::scratch_dir dir("crash_signals");
  static std::string bus_file;
  bus_file = dir.file("bus");
  struct Row {
    const char* name;
    int signal;
    bool (*crash)();   // false: the crash cannot be made here
  } rows[] = {
      {"a write to a page with no access", SIGSEGV,
       [] {
         void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         *static_cast<volatile int*>(page) = 1;
         return true;
       }},
      {"a stack overflow", SIGSEGV, [] { return overflow_stack(0) == 0; }},
      {"a read past the end of a mapped file", SIGBUS,
       [] {
         const int fd = open(bus_file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
         void* map = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
         crash_depth_sink = *static_cast<volatile char*>(map);
         return true;
       }},
      {"a division by zero trapped", SIGFPE,
       [] {
         if (feenableexcept(FE_DIVBYZERO) == -1) return false;
         volatile double zero = 0.0;
         crash_depth_sink = static_cast<int>(1.0 / zero);
         return true;
       }},
      {"an illegal instruction", SIGILL, []() -> bool { __builtin_trap(); }},
      {"abort", SIGABRT, []() -> bool { std::abort(); }},
      {"SIGSEGV sent", SIGSEGV, [] { return kill(getpid(), SIGSEGV) == 0; }},
      {"SIGBUS sent", SIGBUS, [] { return kill(getpid(), SIGBUS) == 0; }},
  };
  for (const auto& r : rows) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios found{};
    ASSERT_EQ(tcgetattr(slave, &found), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, SIG_DFL);
      catch_crash_signals();
      stop_keep_terminal(slave, found, slave, "LEAVE");
      termios raw = found;
      cfmakeraw(&raw);
      tcsetattr(slave, TCSANOW, &raw);
      if (!r.crash()) _exit(77);
      _exit(7);   // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
      std::printf("(%s cannot be made here)\n", r.name);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == r.signal)
          << r.name << ": status " << status;
      termios after{};
      ASSERT_EQ(tcgetattr(slave, &after), 0);
      EXPECT_EQ(after.c_lflag, found.c_lflag) << r.name;
      EXPECT_EQ(after.c_iflag, found.c_iflag) << r.name;
      char out[64] = {};
      pollfd p{master, POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, 5000), 1) << r.name;
      const ssize_t n = read(master, out, sizeof out - 1);
      ASSERT_GT(n, 0) << r.name;
      EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)).substr(0, 5), "LEAVE") << r.name;
    }
    close(master);
    close(slave);
  }
}

// A handler the process had before (a sanitizer's report) still runs, once
// the terminal is given back; without a terminal kept nothing is written.
TEST(CrashSignals, AHandlerFromBeforeRunsAfterTheTerminalIsBack) {
  for (bool kept : {true, false}) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios found{};
    ASSERT_EQ(tcgetattr(slave, &found), 0);
    static int tty;
    tty = slave;
    const pid_t pid = fork();
    if (pid == 0) {
      std::signal(SIGSEGV, [](int) {
        // The line settings are back already.
        termios now{};
        tcgetattr(tty, &now);
        _exit((now.c_lflag & ICANON) != 0 ? 42 : 43);
      });
      catch_crash_signals();
      if (kept) stop_keep_terminal(slave, found, slave, "LEAVE");
      termios raw = found;
      cfmakeraw(&raw);
      tcsetattr(slave, TCSANOW, &raw);
      kill(getpid(), SIGSEGV);
      _exit(7);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "kept " << kept << ": status " << status;
    EXPECT_EQ(WEXITSTATUS(status), kept ? 42 : 43) << "kept " << kept;
    pollfd p{master, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), kept ? 1 : 0) << "kept " << kept;
    close(master);
    close(slave);
  }
}

}  // namespace
