/*
 * Stands in for the program's hooks in tests and records what they are given. Each recorder is a
 * function-local static, so tests reach it without any setup order, and reset() clears them all
 * between tests.
 */
#include "base/testing/fake_hooks.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/hooks.h"
#include "base/text_utils.h"
#include "base/value_list.h"

namespace fake_hooks {

std::vector<shown_box>& boxes() {
  static std::vector<shown_box> b;
  return b;
}
std::function<void()>& on_box() {
  static std::function<void()> f;
  return f;
}
int& screen_end_calls() {
  static int n = 0;
  return n;
}
int& escape_answer() {
  static int n = 0;
  return n;
}
int& abort_answer() {
  static int n = 0;
  return n;
}
void reset() {
  boxes().clear();
  on_box() = nullptr;
  screen_end_calls() = 0;
  escape_answer() = 0;
  abort_answer() = 0;
}

}  // namespace fake_hooks

void program_exit(int status) {
  std::fflush(nullptr);
  std::exit(status);
}

void screen_end() { ++fake_hooks::screen_end_calls(); }

int message_box(const char* keys, const char* text, int bell) {
  // A null keys or text pointer is recorded as an empty string.
  fake_hooks::boxes().push_back({keys ? keys : "", text ? text : "", bell});
  if (fake_hooks::on_box()) fake_hooks::on_box()();
  // The answer is always a carriage return, whatever keys were offered.
  return '\r';
}

int escape_pending() { return fake_hooks::escape_answer(); }
int ask_abort_print(int) { return fake_hooks::abort_answer(); }

int pa_parse_xa(PANXASS& xas) { return parse_value_list(xas); }
