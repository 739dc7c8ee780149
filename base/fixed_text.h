// Fixed text fields and fixed-width stream output.
//
// Records are written to disk as raw bytes, so every text inside them is a
// fixed-size character array with a fixed fill rule:
//
//   cfx<bufsize,maxcharlen>   bytes [0, maxcharlen)        text, blank-padded
//                             bytes [maxcharlen, bufsize)  NUL
//   cstr<N>                   cfx<N,N-1>: N-1 blank-padded characters, NUL
//
// cbuf_handle is a non-owning pointer-and-length view of such text.
#pragma once

#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/check.h"
#include "base/panel_records.h"

// A view of characters; never owns them.
class cbuf_handle {
 public:
  cbuf_handle(const char* text) : p_(text), len_(static_cast<int>(std::strlen(text))) {}
  cbuf_handle(const char* p, int len) : p_(p), len_(len) {}
  const char* data() const { return p_; }
  int length() const { return len_; }
  int rlen() const;
  const char& operator[](int n) const {
    TNZ_ASSERT_MSG((n >= 0) && (n < len_), "(n>=0) && (n < maxcharlen)");
    return p_[n];
  }
  std::string_view view() const { return {p_, static_cast<std::size_t>(len_)}; }

 private:
  const char* p_;
  int len_;
};

// --- copy and fill routines (none allocates; every copy is bounded) -------

void fixed_from(char* dst, int bufsize, int maxcharlen, const char* src, int srclen);
void fixed_from(char* dst, int bufsize, int maxcharlen, const char* src);
void fixed_from(char* dst, int bufsize, int maxcharlen, const panfcb* f);
void fixed_from(char* dst, int bufsize, int maxcharlen, const ifcb* f);
void fixed_blank(char* dst, int bufsize, int maxcharlen);
// Returns the address of the terminating NUL at dst[n-1].
char* cstr_from(char* dst, int n, const char* src, int srclen);
char* cstr_from(char* dst, int n, const char* src);
char* cstr_from(char* dst, int n, const panfcb* f);
char* cstr_from(char* dst, int n, const ifcb* f);
void cstr_blank(char* dst, int n);
// Text into the field's first line: cut or blank-filled to width - 1, NUL.
void fixed_to_fcb(panfcb* f, const char* src, int srclen);
void fixed_to_fcb(ifcb* f, const char* src, int srclen);

// Length of the first n characters without trailing blanks.
int rlen(const char* p, int n);
// True when all n characters are blanks (true for n = 0).
bool allblank(const char* p, int n);

// At most n characters of a string stream's text, NUL-terminated.
char* stream_text(char* buf, const std::ostringstream& stream, int n);
// Same into a fixed area without a terminator.
cbuf_handle stream_text_fixed(char* area, const std::ostringstream& stream, int n);

// Copy len + 1 bytes (the text and its terminator); returns len.
int copy_with_nul(char* dst, const char* src, int len);
// Copy len bytes and store a NUL after them; returns len.
int copy_and_terminate(char* dst, const char* src, int len);
// A NUL-terminated text into exactly len bytes, cut or blank-filled.
void fill_blank(char* dst, int len, const char* text);

// --- fixed-width stream output ------------------------------------------

// Writes maxlen characters honouring the exact width and trimmed marker set
// by the manipulators below, then resets both and the stream's width.
std::ostream& write_fixed(std::ostream& os, const char* text, int maxlen);

void set_fixed_width(std::ostream& os, int n);
void set_fixed_left(std::ostream& os, int n);
void set_fixed_right(std::ostream& os, int n);
void set_left_width(std::ostream& os, int n);
void set_right_width(std::ostream& os, int n);

struct fixleft {
  int n;
  explicit fixleft(int width) : n(width) {}
};
struct setwleft {
  int n;
  explicit setwleft(int width) : n(width) {}
};
struct setwright {
  int n;
  explicit setwright(int width) : n(width) {}
};
std::ostream& operator<<(std::ostream& os, fixleft m);
std::ostream& operator<<(std::ostream& os, setwleft m);
std::ostream& operator<<(std::ostream& os, setwright m);
// The next fixed text goes out without its trailing blanks.
std::ostream& trimmed(std::ostream& os);

std::ostream& operator<<(std::ostream& os, const cbuf_handle& h);

// --- the field arrays -----------------------------------------------------

template <int bufsize, int maxcharlen>
class cfx {
  static_assert(bufsize > maxcharlen && maxcharlen > 0);

 public:
  static constexpr int strbuflen = bufsize;
  cfx() = default;  // storage untouched: the owner fills it

  void blank() { fixed_blank(buf_, bufsize, maxcharlen); }
  void from(const char* text) { fixed_from(buf_, bufsize, maxcharlen, text); }
  void from(const panfcb* f) { fixed_from(buf_, bufsize, maxcharlen, f); }
  void from(const ifcb* f) { fixed_from(buf_, bufsize, maxcharlen, f); }
  void from(cbuf_handle h) { fixed_from(buf_, bufsize, maxcharlen, h.data(), h.length()); }
  void to(panfcb* f) const { fixed_to_fcb(f, buf_, maxcharlen); }
  void to(ifcb* f) const { fixed_to_fcb(f, buf_, maxcharlen); }
  const char* c_str() {
    buf_[maxcharlen] = '\0';
    return buf_;
  }
  int rlen() const { return ::rlen(buf_, maxcharlen); }
  bool allblank() const { return ::allblank(buf_, maxcharlen); }
  // The text without its trailing blanks.
  std::string trimmed_text() const { return std::string(buf_, static_cast<std::size_t>(rlen())); }
  static constexpr int maxlen() { return maxcharlen; }
  char& operator[](int sub) {
    TNZ_ASSERT((sub >= 0) && (sub < maxcharlen));
    return buf_[sub];
  }
  const char& operator[](int sub) const {
    TNZ_ASSERT((sub >= 0) && (sub < maxcharlen));
    return buf_[sub];
  }
  int compare(const cfx& o) const { return std::memcmp(buf_, o.buf_, maxcharlen); }
  bool operator==(const cfx& o) const { return compare(o) == 0; }
  bool operator!=(const cfx& o) const { return compare(o) != 0; }
  operator cbuf_handle() const { return cbuf_handle(buf_, maxcharlen); }
  std::string_view view() const { return {buf_, static_cast<std::size_t>(maxcharlen)}; }
  // Raw storage, all bufsize bytes.
  char* data() { return buf_; }
  const char* data() const { return buf_; }

 protected:
  char buf_[bufsize];
};

template <int bufsize, int maxcharlen>
std::ostream& operator<<(std::ostream& os, const cfx<bufsize, maxcharlen>& v) {
  return write_fixed(os, v.data(), maxcharlen);
}

template <int N>
class cstr : public cfx<N, N - 1> {
 public:
  cstr() = default;
  void from(const char* text) { cstr_from(this->buf_, N, text); }
  void from(const panfcb* f) { cstr_from(this->buf_, N, f); }
  void from(const ifcb* f) { cstr_from(this->buf_, N, f); }
  void from(cbuf_handle h) { cstr_from(this->buf_, N, h.data(), h.length()); }
  void blank() { cstr_blank(this->buf_, N); }
};
