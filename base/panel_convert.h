// Panel field conversions: putting numbers, characters and texts into the
// fixed-width, NUL-terminated lines of a screen field and reading them back.
//
// A field line holds width - 1 characters and its terminator; line k starts
// k * width bytes after the field's data. Every routine comes in a panel
// field (panfcb) and an input field (ifcb) form.
#pragma once

#include <string>
#include <string_view>

#include "base/panel_records.h"

// What the conversions use of either field record.
struct field_ref {
  PP8* data;
  int width;   // characters of one line plus its terminator
  int height;  // number of lines
  bool rightjust;
  int type;
  panxa* xa;
};
field_ref field_of(const panfcb* f);
field_ref field_of(const ifcb* f);
// The field's first line up to its terminator (at most width - 1 characters).
std::string field_text(const field_ref& f);

void fld_put(char* dst, int n, const char* text, int leftjust);
void fld_put(panfcb* f, const char* text);
void fld_put(ifcb* f, const char* text);
void fld_putnum(panfcb* f, long value);
void fld_putnum(ifcb* f, long value);
void fld_putnum(panfcb* f, int value);
void fld_putnum(ifcb* f, int value);
void fld_putchar(panfcb* f, char ch);
void fld_putchar(ifcb* f, char ch);
void fld_puttrunc(const field_ref& f, std::string_view text);
void fld_puttrunc(panfcb* f, const char* text);
void fld_puttrunc(ifcb* f, const char* text);
void fld_puttrunc(panfcb* f, const std::string& text);
void fld_puttrunc(ifcb* f, const std::string& text);
int fld_atoi(const panfcb* f);
int fld_atoi(const ifcb* f);
bool fld_isyes(const char* text);
bool fld_isyes(const panfcb* f);
bool fld_isyes(const ifcb* f);
int fld_rlen(const panfcb* f);
int fld_rlen(const ifcb* f);
bool fld_isblank(const panfcb* f);
bool fld_isblank(const ifcb* f);
inline bool fld_allblank(const panfcb* f) { return fld_isblank(f); }
inline bool fld_allblank(const ifcb* f) { return fld_isblank(f); }
void fld_getstring(std::string& out, const panfcb* f);
void fld_getstring(std::string& out, const ifcb* f);
int fld_gettext(char* buf, int size, const panfcb* f);
int fld_gettext(std::string& out, const panfcb* f);
void fld_settext(panfcb* f, const char* text, int len);

// Fill count lines of linesize bytes from the first textlen characters of
// text (or up to its NUL); a carriage return ends a line.
void split_lines(char* buf, int linesize, int count, const char* text, int textlen);
// Join count lines of linesize bytes into out (at most size - 1 characters),
// carriage returns between lines, trailing blank lines dropped. Returns the
// length.
int join_lines(char* out, int size, const char* lines, int count, int linesize);
// The length of what join_lines gives when out has room for all of it.
int joined_length(const char* lines, int count, int linesize);
