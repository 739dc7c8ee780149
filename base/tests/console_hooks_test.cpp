// The console hooks, run in child processes so that their exits and their
// reads of standard input do not touch the test runner.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "base/console.h"
#include "base/hooks.h"

namespace {

struct child_result {
  int status;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

std::string drain(int fd) {
  std::string s;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, n);
  return s;
}

// A child that has ended must not take the runner with it through a write
// to a pipe it no longer reads: such a write fails (EPIPE) and the test says
// so.
const bool sigpipe_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

// Run body in a child whose standard input is the given text (then end of
// file); body's return value is the exit status. The text is in the pipe,
// its end written, before the child starts: the child reads it whenever it
// reads, however late the runner is scheduled.
child_result run_child(const std::string& input, const std::function<int()>& body) {
  EXPECT_TRUE(sigpipe_ignored);
  // A pipe holds at least PIPE_BUF bytes without a reader: more would block
  // the write below until the test's time runs out.
  if (input.size() > std::size_t{PIPE_BUF}) {
    ADD_FAILURE() << "a child's input of " << input.size() << " bytes does not fit its pipe";
    return {-1, "", ""};
  }
  int in[2], out[2], err[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  if (!input.empty()) {
    EXPECT_EQ(write(in[1], input.data(), input.size()), (ssize_t)input.size());
  }
  close(in[1]);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (int fd : {in[0], out[0], out[1], err[0], err[1]}) close(fd);
    int status = body();
    std::fflush(nullptr);
    _exit(status);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  child_result r;
  r.out = drain(out[0]);
  r.err = drain(err[0]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

const std::string exit_prompt = "\nRECORD ERRORS AND PRESS <ENTER> TO EXIT -->";

TEST(ConsoleHooks, ProgramExitAtEndOfInput) {
  child_result r = run_child("", [] {
    program_exit(1);
    return 99;
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, exit_prompt);
  EXPECT_EQ(exit_prompt.size(), 44u);
}

TEST(ConsoleHooks, ProgramExitWaitsForEnterOnATerminal) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(slave, STDIN_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(master);
    close(err[0]);
    program_exit(3);
  }
  close(slave);
  close(err[1]);
  // The prompt comes first; only then does ENTER let the process go.
  std::string seen;
  char buf[64];
  while (seen.size() < exit_prompt.size()) {
    ssize_t n = read(err[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, n);
  }
  EXPECT_EQ(seen, exit_prompt);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);  // still waiting for ENTER
  ASSERT_EQ(write(master, "\r", 1), 1);
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  close(err[0]);
  close(master);
}

TEST(ConsoleHooks, FatalMessages) {
  child_result r = run_child("", [] {
    fatal_message(2, "bad %s", "thing");
    return 99;
  });
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "\nbad thing\n\n" + exit_prompt);

  r = run_child("", [] {
    errno = ENOENT;
    fatal_message_errno(1, "Unable to open audit file %s", "x.log");
    return 99;
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\nUnable to open audit file x.log\n\n\n(Operating System errno=2 " +
                       std::string(std::strerror(ENOENT)) + ")\n\n" + exit_prompt);
}

TEST(ConsoleHooks, PrintOsErrno) {
  child_result r = run_child("", [] {
    errno = 0;
    print_os_errno(stdout);
    return 0;
  });
  EXPECT_EQ(r.out, "\n(Operating System errno=0 " + std::string(std::strerror(0)) + ")\n\n");
}

TEST(ConsoleHooks, MessageBox) {
  const std::string rule = "\n" + std::string(50, '-') + "\n\n";
  const std::string pause = "\n\nPress <ENTER> to continue -->";
  struct row {
    int bell;
    std::string expected;
  } rows[] = {
      {0, rule + "Disk full\n" + pause},
      {1, "\a" + rule + "Disk full\n" + pause},
      {5, "\a" + rule + "Disk full\n" + pause},
  };
  for (const auto& r : rows) {
    int bell = r.bell;
    child_result c = run_child("\n", [bell] { return message_box("", "Disk full", bell); });
    EXPECT_EQ(c.status, 1) << r.bell;
    EXPECT_EQ(c.out, r.expected) << r.bell;
  }
}

TEST(ConsoleHooks, AskAbortPrint) {
  struct row {
    const char* input;
    int answer;
  } rows[] = {{"y\n", 1}, {"Yes\n", 1}, {"n\n", 0}, {"\n", 0}, {"", 0}};
  for (const auto& r : rows) {
    child_result c = run_child(r.input, [] { return ask_abort_print(15); });
    EXPECT_EQ(c.status, r.answer) << r.input;
    EXPECT_EQ(c.out, "Are you sure you want to Abort Y/N?\n") << r.input;
  }
}

TEST(ConsoleHooks, EscapePending) {
  struct row {
    const char* input;
    int pending;
  } rows[] = {{"ab\x1b" "c", 1}, {"abc", 0}, {"", 0}};
  for (const auto& r : rows) {
    child_result c = run_child(r.input, [] {
      return escape_pending() + check_abort_print() * 10;
    });
    EXPECT_EQ(c.status, r.pending) << r.input;
  }
}

TEST(ConsoleHooks, ScreenEndDoesNothing) {
  child_result r = run_child("", [] {
    screen_end();
    return 0;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

}  // namespace
