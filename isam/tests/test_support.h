// Helpers for the ISAM core tests: a scratch directory, a started handler,
// byte-level access to the files and the checker.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/testing/scratch_dir.h"
#include "isam/internal.h"
#include "tools/isamcheck/check.h"

namespace isam_test {

struct scratch_dir : tnz_test::scratch_dir {
  scratch_dir() : tnz_test::scratch_dir("isamtest") {}
};

inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string& path, std::uint32_t at, const std::vector<std::uint8_t>& bytes) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(at);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every problem the checker finds, one per line; empty when the file is sound.
inline std::string check_problems(const std::string& path, const std::string& data_path = {}) {
  const isamcheck::result r = isamcheck::check_file(path, nullptr, data_path);
  std::string all;
  for (const auto& p : r.problems) all += p + "\n";
  return all;
}

// A forked child running body() (its return value is the exit status); it
// talks to the parent through two pipes. The child and every wait are
// bounded.
class child_process {
 public:
  static constexpr int child_seconds = 30;
  static constexpr int wait_milliseconds = 30000;

  explicit child_process(const std::function<int(child_process&)>& body) {
    int down[2];
    int up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      alarm(child_seconds);
      ::close(down[1]);
      ::close(up[0]);
      in_ = down[0];
      out_ = up[1];
      // The child starts a handler of its own; the parent's descriptors are
      // closed with the inherited tables (its locks are not inherited).
      if (isam::started()) isam::stop_tables();
      const int code = body(*this);
      _exit(code);
    }
    ::close(down[0]);
    ::close(up[1]);
    out_ = down[1];
    in_ = up[0];
  }
  ~child_process() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
  }

  // Both sides: send one byte, or wait (bounded) for one; 0 on timeout/EOF.
  void send(char c) { (void)!::write(out_, &c, 1); }
  char receive() {
    pollfd p{in_, POLLIN, 0};
    if (poll(&p, 1, wait_milliseconds) != 1) return 0;
    char c = 0;
    return ::read(in_, &c, 1) == 1 ? c : 0;
  }
  // Parent: the child's exit status (-1 when it died of a signal).
  int finish() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void kill_now() {
    kill(pid_, SIGKILL);
    finish();
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool reaped_ = false;
};

// A started handler over a scratch directory; everything is closed and the
// tables freed at the end.
class handler_test : public ::testing::Test {
 protected:
  void SetUp() override { start(12, 4); }
  void TearDown() override { stop(); }

  void start(std::int16_t buffers, std::int16_t sectors, std::int16_t files = 40) {
    ASSERT_EQ(isam::start_tables(buffers, files, sectors), 0);
  }
  void stop() {
    if (!isam::started()) return;
    for (std::int16_t n = 0; n < isam::file_count(); ++n) {
      const char s = isam::block(n).status;
      const bool member = isam::block(n).header.file_type == isam::type_index &&
                          isam::block(n).header.member_number != 0;
      if ((s == 'y' || s == 'v') && !member) isam::close_file(n);
    }
    isam::stop_tables();
  }

  scratch_dir dir;
};

}  // namespace isam_test
