// Laying a list of texts into a fixed number of fixed-width lines.
//
// lines: count lines of linesize bytes (at most linesize - 1 characters and
// a NUL each). texts: n texts, each in its own slot of textsize bytes. What
// does not fit is written to overflow (at most overflow_size - 1 characters
// and a NUL; null to discard) as "*<name>(cont):" and the remaining texts.
#pragma once

// Each non-blank text on its own line when they all fit, else word-wrapped;
// '|' becomes a blank. Returns the length of the continuation text, 0 when
// everything fit.
int fit_lines(char* lines, int linesize, int count, const char* texts, int textsize, int n,
              char* overflow, int overflow_size, const char* name);

// Word by word; a word breaks after any of " .,;:-(!". Returns the length of
// the continuation text, 0 when everything fit.
int wrap_lines(char* lines, int linesize, int count, const char* texts, int textsize, int n,
               char* overflow, int overflow_size, const char* name);
