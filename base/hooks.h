// Program hooks.
//
// The base library, the ISAM handler and the screen forms engine report
// failures, end the program and talk to the user through these functions.
// They are declared here and defined by each program: dirmill links the
// console versions (library base_console), shopseek its screen versions, and
// the unit tests a recording fake (library base_fake_hooks).
#pragma once

#include <cstdio>

struct PANXASS;

[[noreturn]] void fatal_message(int code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
[[noreturn]] void fatal_message_errno(int code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
[[noreturn]] void program_exit(int status);
void print_os_errno(FILE* stream);
void screen_end();
int message_box(const char* keys, const char* text, int bell);
int pa_parse_xa(PANXASS& xas);
int escape_pending();
int ask_abort_print(int row);

// Same in every program: when ESC is waiting, ask whether to abort printing.
int check_abort_print();

// Closing an idle ISAM file frees a descriptor for the audit stream and the
// descriptor-retry wrappers. The ISAM library installs its release function
// at start-up; until then nothing is freed.
using descriptor_release_fn = int (*)();
void set_descriptor_release(descriptor_release_fn fn);
// 1 when an idle file was closed, else 0.
int ct_free_descriptor();
