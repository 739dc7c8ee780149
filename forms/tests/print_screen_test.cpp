// The screen dump with $PRINTSCREEN pointed at a file.
#include "forms/terminal/print_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "base/testing/scratch_dir.h"
#include "forms/terminal/keyboard.h"
#include "forms/terminal/vscreen.h"
#include "forms/testing/fake_engine.h"

namespace {

// Each test makes a scratch directory and points PRINTSCREEN at a shell command that copies its
// input into dump.txt there. The destructor unsets it so later tests run with no command. text()
// reads the file in binary, so the CR LF row ends and the closing form feed come back byte for
// byte.
struct dump_file {
  tnz_test::scratch_dir dir{"print_screen"};
  std::string name = dir.file("dump.txt");
  dump_file() { setenv("PRINTSCREEN", ("cat > " + name).c_str(), 1); }
  ~dump_file() { unsetenv("PRINTSCREEN"); }
  std::string text() const {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// Each row ends in CR LF and the dump ends in one form feed. A full 80 by 25 screen is therefore
// 25 * 82 + 1 = 2051 bytes, the size checked in the Ctrl+P test.
std::string expected_dump(const std::vector<std::string>& rows) {
  std::string s;
  for (const auto& r : rows) s += r + "\r\n";
  return s + "\f";
}

TEST(PrintScreen, EightyByTwentyFive) {
  dump_file out;
  fake_engine eng;
  // Text at the first and last cells shows that the dump starts at the top-left corner and reaches
  // the bottom-right one.
  pa_cursor_move(eng.rhp, 0, 0);
  pa_put_text(eng.rhp, "Keys", 4);
  pa_cursor_move(eng.rhp, 76, 24);
  pa_put_text(eng.rhp, "end!", 4);
  pa_print_screen(eng.rhp);
  std::vector<std::string> rows(25, std::string(80, ' '));
  rows[0].replace(0, 4, "Keys");
  rows[24].replace(76, 4, "end!");
  EXPECT_EQ(out.text(), expected_dump(rows));
}

TEST(PrintScreen, WideScreenPrintsEightyColumns) {
  dump_file out;
  // The screen here is 132 columns wide. Only the first 80 are printed, so "abcd" written at
  // column 78 shows as "ab". The expected dump for this screen holds four rows.
  fake_engine eng("[ansi-KEYS]\n1 13\n[ansi-FUNC]\n12 131 3\n", PA_START_RETURN, 132, 25);
  ASSERT_EQ(eng.init_result, 0);
  pa_cursor_move(eng.rhp, 78, 1);
  pa_put_text(eng.rhp, "abcd", 4);
  pa_print_screen(eng.rhp);
  std::vector<std::string> rows(4, std::string(80, ' '));
  rows[1].replace(78, 2, "ab");
  EXPECT_EQ(out.text(), expected_dump(rows));
}

TEST(PrintScreen, CommandThatCannotRun) {
  // The command fails before it reads the dump. Reading a key afterwards shows the engine still
  // runs and takes input.
  setenv("PRINTSCREEN", "/nonexistent/printer/command 2>/dev/null", 1);
  fake_engine eng;
  pa_print_screen(eng.rhp);   // no output, no SIGPIPE
  unsetenv("PRINTSCREEN");
  eng.fake.push_text("a");
  EXPECT_EQ(pa_read_key(eng.rhp), pa_char_key('a'));
}

// The command's output and error streams are the terminal the form is on:
// nothing the command or its shell says may reach them.
TEST(PrintScreen, CommandSaysNothingOnTheTerminal) {
  // One command the shell cannot find, one that writes to stdout and one that writes to stderr.
  // The last two drain the dump with cat so the write into them succeeds.
  const char* commands[] = {
      "/nonexistent/printer/command",          // the shell's "not found"
      "echo request id is lp-42; cat >/dev/null",
      "echo printer on fire >&2; cat >/dev/null",
  };
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    setenv("PRINTSCREEN", command, 1);
    fake_engine eng;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    pa_print_screen(eng.rhp);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv("PRINTSCREEN");
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
  }
}

// Whatever reached the terminal while the command ran is painted over: the
// terminal shows the whole screen again, the cursor where it was.
TEST(PrintScreen, TerminalRepaintedAfterTheCommand) {
  dump_file out;
  fake_engine eng;
  pa_cursor_move(eng.rhp, 3, 2);
  pa_put_text(eng.rhp, "Order form", 10);
  pa_cursor_move(eng.rhp, 7, 5);
  // The sync puts the virtual screen on the fake terminal, so the assert can see it there before
  // the terminal is wiped.
  pa_sync(eng.rhp);
  ASSERT_EQ(eng.fake.row_text(2).substr(3, 10), "Order form");
  eng.fake.clear();   // the command wrote all over the terminal
  pa_print_screen(eng.rhp);
  // The text and the cursor at (7, 5) come back from the engine's own screen copy, not from the
  // wiped terminal.
  EXPECT_EQ(eng.fake.row_text(2).substr(3, 10), "Order form");
  EXPECT_EQ(eng.fake.cursor_col, 7);
  EXPECT_EQ(eng.fake.cursor_row, 5);
}

// Ctrl+P (16) triggers a dump inside key reading and is never returned as a key. The next key read
// is the 'a' behind it.
TEST(PrintScreen, CtrlPPrintsOnceAndIsDropped) {
  struct Row {
    const char* name;
    bool ahead;
    std::vector<int> keys;
  } rows[] = {
      {"while waiting", false, {16, 'a'}},
      {"taken ahead", true, {16, 'a'}},
      {"inside an escape burst", false, {27, 16, 'x', pa_fake_backend::gap, 'a'}},
  };
  for (const auto& r : rows) {
    dump_file out;
    fake_engine eng;
    for (int k : r.keys) eng.fake.push_key(k);
    if (r.ahead) {
      // The look-ahead handles the Ctrl+P itself and reports the 'a' as waiting.
      EXPECT_EQ(pa_key_waiting(eng.rhp), 1) << r.name;
    }
    PP16 first = pa_read_key(eng.rhp);
    if (r.keys[0] == 27) {
      EXPECT_EQ(first, 224) << r.name;   // Alt+x with the Ctrl+P dropped
      first = pa_read_key(eng.rhp);
    }
    EXPECT_EQ(first, pa_char_key('a')) << r.name;
    std::string text = out.text();
    // One dump of the 80 by 25 screen, so Ctrl+P printed exactly once.
    EXPECT_EQ(text.size(), 25u * 82 + 1) << r.name;
  }
}

}  // namespace
