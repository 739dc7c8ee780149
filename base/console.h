// dirmill's console versions of the program hooks (library base_console)
// and the console helpers they use. A program with a screen links its own
// hook set instead.
#pragma once

// "Press <ENTER> to continue -->", then one line of standard input.
int console_pause();
// 1 when a byte is waiting on standard input.
int console_key_pending();
// One byte of standard input as a signed character value.
int console_read_byte();
