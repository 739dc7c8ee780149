// A recording set of program hooks for unit tests.
//
// fatal_message and fatal_message_errno write the message to the standard
// error stream and end the process through program_exit, so tests check them
// with EXPECT_EXIT / death tests. message_box records what it was shown.
// pa_parse_xa is the shared value-list parser (base/value_list.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fake_hooks {

struct shown_box {
  std::string keys;
  std::string text;
  int bell;
};

// Every message_box call since the last reset().
std::vector<shown_box>& boxes();
// Called by message_box as it records a box (none after reset()), to look
// at what holds while the user would read it.
std::function<void()>& on_box();
// Number of screen_end calls since the last reset().
int& screen_end_calls();
// Scripted answers: escape_pending and ask_abort_print return these.
int& escape_answer();
int& abort_answer();
void reset();

}  // namespace fake_hooks
