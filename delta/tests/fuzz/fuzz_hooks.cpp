/*
 * Stubs the program's hooks for fuzzing: prompts get fixed answers, and both fatal calls reach
 * program_exit, which throws fuzz_exit with the status instead of exiting.
 */
#include "delta/tests/fuzz/fuzz_hooks.h"

#include <cstdio>

#include "base/hooks.h"

void program_exit(int status) { throw fuzz_exit{status}; }
void fatal_message(int code, const char*, ...) { program_exit(code); }
void fatal_message_errno(int code, const char*, ...) { program_exit(code); }
void print_os_errno(FILE*) {}
void screen_end() {}
int message_box(const char*, const char*, int) { return '\r'; }
int pa_parse_xa(PANXASS&) { return 0; }
int escape_pending() { return 0; }
int ask_abort_print(int) { return 0; }
