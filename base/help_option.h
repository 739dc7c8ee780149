// The answer every program of ours gives to --help and -h: its usage on
// standard output and status 0, before it reads or touches anything else.
// An option a program does not know gets its usage on the standard error
// stream and the usage status instead, never a reading as a name.
#pragma once

#include <string_view>
#include <vector>

// True when an argument before a "--" that ends the options is "--help" or
// "-h".
bool help_requested(int argc, char* const* argv);

// Status of a program of the tools that was called the wrong way.
inline constexpr int usage_status = 2;

// True for an argument written as an option: "-" and at least one more
// character (a lone "-" names standard input or output, an operand).
bool looks_like_option(std::string_view argument);

// For a program whose only option is --help: the arguments after the
// program's name, less a "--" that ends the options, into operands. False,
// after "<program>: unknown option <argument>" and usage on the standard
// error stream, when an argument before that "--" looks like an option.
bool take_operands(int argc, char* const* argv, const char* program, const char* usage,
                   std::vector<const char*>& operands);
