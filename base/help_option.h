// The answer every program of ours gives to --help and -h: its usage on
// standard output and status 0, before it reads or touches anything else.
#pragma once

// True when an argument before a "--" that ends the options is "--help" or
// "-h".
bool help_requested(int argc, char* const* argv);
