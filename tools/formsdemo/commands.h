// formsdemo's subcommands: each is one file, run with the arguments after
// its name, and returns the program's exit status.
#pragma once

#include <string>

#include "base/help_option.h"

struct formsdemo_command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* usage;   // the arguments, for the usage text
};

// Shows the key codes read in a framed box and appends each to FILE.
int formsdemo_keys(int argc, char** argv);
// Runs the demo screen file's order form as a panel (panel.cpp).
int formsdemo_panel(int argc, char** argv);
// Edits the demo screen file's edit panel (edit.cpp).
int formsdemo_edit(int argc, char** argv);
// Shows one field of every type (show.cpp).
int formsdemo_show(int argc, char** argv);
// Fills in the demo's edit panel and writes its values to FILE (edit.cpp).
int formsdemo_edit(int argc, char** argv);

// A subcommand's options: "--out FILE" into out and "--screen NAME" into
// screen, each only where the subcommand takes it (a null pointer: not
// taken). False, after "formsdemo <command>: unknown argument "<argument>""
// and the usage on the standard error stream, for any other argument or an
// option without its value: the caller ends with the usage status.
bool formsdemo_options(const char* command, int argc, char** argv, const char** out, std::string* screen);
