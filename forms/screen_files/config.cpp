// Reading the engine's configuration file into RHPS::cfgtab.
#include "forms/screen_files/config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/data_files.h"
#include "shared_folders/shared_files.h"

namespace {

// The section names as they follow the dash in a header, closing bracket included; index plus one
// is the section number (FUNC 1 to USER 5) that section_of returns.
constexpr std::string_view kSectionNames[] = {"FUNC]", "ATTR]", "KEYS]", "KEYN]", "USER]"};
// The longest line text one fgets takes; buf adds room for the newline and the terminating NUL.
constexpr int kMaxLine = 255;
constexpr int kMaxData = 255;   // the entry's length is one byte
// Number of the USER entry whose data names the terminal whose sections are read next.
constexpr int kAliasEntry = 255;
constexpr char kDefaultName[] = "panelp.cnf";
// Where a missing configuration file comes from.
constexpr char kSourceCopy[] = "forms/panelp.cnf";

// Set by each pa_read_config through pa_config_path, and again when the found file cannot be
// opened; it keeps its text until the next read.
std::string g_missing;  // pa_config_missing()

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// '^' followed by a character 64..95 is that control character.
std::size_t add_quoted(std::string_view text, std::string& out) {
  std::size_t used = 0;
  // Example: "^[" gives 91 - 64 = 27, one byte from two characters; a '^' followed by anything
  // outside 64..95 is taken as a plain '^'.
  if (text.size() >= 2 && text[0] == '^' && text[1] >= 64 && text[1] <= 95) {
    out.push_back(static_cast<char>(text[1] - 64));
    used = 2;
  } else if (!text.empty()) {
    out.push_back(text[0]);
    used = 1;
  }
  // The count of characters consumed; it is 0 only for empty text, which is what lets the
  // double-quote loop stop.
  return used;
}

// A number token: decimal, or hexadecimal when it ends in h or H; modulo 256.
bool number_token(std::string_view tok, int& value) {
  // A lone "h" is not taken as hexadecimal, so it fails as a decimal number.
  bool hex = tok.size() > 1 && (tok.back() == 'h' || tok.back() == 'H');
  if (hex) tok.remove_suffix(1);
  unsigned v = 0;
  for (char c : tok) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (hex && std::isxdigit(static_cast<unsigned char>(c))) {
      d = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    } else {
      return false;
    }
    // Reducing at every digit keeps v small: "300" gives 44, and "1FFh" goes 1, 31, 511 % 256 =
    // 255.
    v = (v * (hex ? 16 : 10) + d) % 256;
  }
  value = static_cast<int>(v);
  return true;
}

// The letter tokens: E escape, [ 91, the others a 255 lead byte and a code.
int letter_token(char c, std::string& out) {
  // Only the token's first character counts; a letter in neither list adds no bytes, and the
  // caller ignores the 0.
  switch (c) {
    case 'E': out.push_back(27); return 1;
    case '[': out.push_back(91); return 1;
    default: break;
  }
  // Each code has two letters, so a token starting with "X" gives the bytes 255 and 1 just as one
  // starting with "P" does.
  static constexpr struct { char a, b; int code; } kPairs[] = {
      {'D', 'D', 0}, {'P', 'X', 1}, {'N', 'I', 2}, {'S', 'Y', 3}, {'M', 'J', 4},
      {'K', 'K', 5}, {'L', 'L', 6}, {'U', 'U', 7}, {'V', 'V', 8},
  };
  for (const auto& p : kPairs) {
    if (c == p.a || c == p.b) {
      out.push_back(static_cast<char>(255));
      out.push_back(static_cast<char>(p.code));
      return 1;
    }
  }
  return 0;
}

// Five characters are compared, the closing bracket included, so anything after the bracket is
// ignored; 0 when no name matches.
int section_of(const char* s) {
  for (int i = 0; i < 5; ++i) {
    if (std::strncmp(s, kSectionNames[i].data(), 5) == 0) return i + 1;
  }
  return 0;
}

// The header's terminal name against the working name; returns the position
// of the '-' after the name, or -1.
int header_matches(const char* header, const char* name) {
  // A working name of ten blanks matches any terminal, and the name ends at the header's first
  // '-'.
  bool any = true;
  for (int i = 0; i < 10; ++i) any = any && name[i] == ' ';
  if (any) {
    const char* dash = std::strchr(header, '-');
    return dash ? static_cast<int>(dash - header) : -1;
  }
  // Example: working "vt100" padded with blanks against "vt100-KEYS]": the first blank meets the
  // '-' at position 5, which is returned; "vt1000-KEYS]" fails at position 5.
  int i = 0;
  for (; i < 10; ++i) {
    if (name[i] == ' ' && header[i] == '-') return i;
    if (header[i] != name[i]) return -1;
  }
  // A name using all ten characters needs the '-' right after it.
  return header[i] == '-' ? i : -1;
}

// One calloc block holds the fixed fields, the data and a zeroed byte after it; it is released
// with std::free, and null is returned when memory runs out.
pa_cfgentry* make_entry(int section, int number, std::string_view data) {
  auto* e = static_cast<pa_cfgentry*>(
      std::calloc(1, offsetof(pa_cfgentry, data) + data.size() + 1));
  if (!e) return nullptr;
  e->section = static_cast<std::uint8_t>(section);
  e->number = static_cast<std::uint8_t>(number);
  e->length = static_cast<std::uint8_t>(data.size());
  std::memcpy(e->data, data.data(), data.size());
  return e;
}

// Every slot up to max is freed and nulled, so the table can be filled again.
void free_entries(pa_cfgentry** table, int max) {
  if (!table) return;
  for (int i = 0; i < max; ++i) {
    std::free(table[i]);
    table[i] = nullptr;
  }
}

}  // namespace

int pa_cfg_token(const char* line, std::size_t& pos, std::string& token) {
  token.clear();
  std::size_t n = std::strlen(line);
  while (pos < n && is_blank(line[pos])) ++pos;
  // A '/' starts a comment only where a token would begin; inside a token it is text.
  if (pos >= n || line[pos] == '/') {
    pos = n;
    return 0;
  }
  char open = line[pos];
  if (open == '\'' || open == '"') {
    // The token keeps its opening quote and always ends with the same quote, so the caller strips
    // one character from each end; an unpaired quote runs to the end of the line.
    const char* close = std::strchr(line + pos + 1, open);
    std::size_t end = close ? static_cast<std::size_t>(close - line) : n;
    token.assign(line + pos, end - pos);
    token.push_back(open);   // a missing closing quote is supplied
    pos = close ? end + 1 : n;
    return 1;
  }
  std::size_t start = pos;
  while (pos < n && !is_blank(line[pos])) ++pos;
  token.assign(line + start, pos - start);
  return 1;
}

int pa_cfg_parse_line(const char* line, int lineno, pa_cfgline& out) {
  out = pa_cfgline{};
  std::size_t pos = 0;
  std::string tok;
  // Only a line with no token is no entry; a first token without leading digits gives entry number
  // 0.
  if (!pa_cfg_token(line, pos, tok) || tok.empty()) return 0;
  unsigned number = 0;
  // The leading digits of the first token, modulo 256; anything after them is ignored, so "12abc"
  // is entry 12.
  for (char c : tok) {
    if (c < '0' || c > '9') break;
    number = (number * 10 + (c - '0')) % 256;
  }
  out.number = static_cast<int>(number);

  // Only the first problem of a line is kept.
  auto report = [&](const std::string& what) {
    if (out.problem.empty()) {
      out.problem = "line " + std::to_string(lineno) + ": " + what;
    }
  };
  while (pa_cfg_token(line, pos, tok)) {
    std::string bytes;
    std::string_view t(tok);
    // A single-quoted token gives one byte, or one '^' control pair; the rest of its text is
    // ignored, and empty quotes give nothing.
    if (t[0] == '\'') {
      add_quoted(t.substr(1, t.size() - 2), bytes);
    } else if (t[0] == '"') {
      std::string_view body = t.substr(1, t.size() - 2);
      while (!body.empty()) body.remove_prefix(add_quoted(body, bytes));
    } else if (t[0] >= '0' && t[0] <= '9') {
      int v;
      if (!number_token(t, v)) {
        report("malformed number \"" + tok + "\" skipped");
        continue;
      }
      bytes.push_back(static_cast<char>(v));
    } else {
      letter_token(t[0], bytes);
    }
    // The token that would pass 255 bytes is dropped along with every token after it; earlier
    // bytes stay.
    if (out.data.size() + bytes.size() > kMaxData) {
      report("entry longer than 255 bytes, the rest is dropped");
      break;
    }
    out.data += bytes;
  }
  return 1;
}

void pa_free_config(RHPS* rhp) {
  if (rhp->cfgtab) {
    free_entries(rhp->cfgtab, rhp->cfgmax);
    std::free(rhp->cfgtab);
    rhp->cfgtab = nullptr;
  }
  if (rhp->cfgkept) {
    free_entries(rhp->cfgkept, rhp->cfgmax);
    std::free(rhp->cfgkept);
    rhp->cfgkept = nullptr;
  }
}

std::string pa_config_path(const char* name, const std::vector<std::string>& places, std::string& missing) {
  missing.clear();
  const char* named_by = nullptr;
  if (!name || !*name) {
    name = std::getenv("PPCONFIG");
    named_by = "PPCONFIG";
  }
  if (name && *name) {
    // A file named is the one wanted: another found elsewhere would hide
    // the mistake.
    if (std::FILE* f = fopen_regular_for_reading(name)) {
      std::fclose(f);
      return name;
    }
    // errno from the failed open is turned into text before any later call can change it.
    const std::string why = cannot_be_read(errno);
    missing = std::string(kDefaultName) + " not found: ";
    if (named_by) {
      missing += std::string(named_by) + " names " + name + ", which" + why + "; copy " + kSourceCopy +
                 " there, or unset " + named_by;
    } else {
      missing += name + why;
    }
    return "";
  }
  // The places are searched only when no file is named; the first that holds the file wins.
  std::string path = find_data_file(kDefaultName, places);
  if (path.empty()) {
    missing = std::string(kDefaultName) + " not found in " + data_places_text(places) + " (set PPCONFIG or copy " +
              kSourceCopy + (places.size() > 1 ? " into one of them)" : " there)");
  }
  return path;
}

const std::string& pa_config_missing() { return g_missing; }

int pa_read_config(RHPS* rhp, const char* name) {
  // The table is allocated once, with cfgmax slots, and reused by later reads; a cfgmax of 0 means
  // no table and nothing is read.
  if (!rhp->cfgtab && rhp->cfgmax != 0) {
    rhp->cfgtab = static_cast<pa_cfgentry**>(std::calloc(rhp->cfgmax, sizeof(pa_cfgentry*)));
    if (!rhp->cfgtab) return -8;
  }
  if (!rhp->cfgtab) return 0;
  const std::string path = pa_config_path(name, data_file_places(), g_missing);
  // A missing file leaves an existing table as it was and returns 0, with g_missing saying why.
  if (path.empty()) return 0;
  name = path.c_str();
  std::FILE* f = fopen_regular_for_reading(name);
  if (!f) {
    // Found but not read: unreadable, or no regular file (a FIFO put under
    // its name is not waited on).
    g_missing = std::string(kDefaultName) + " not found: " + name + cannot_be_read(errno);
    return 0;
  }
  // Old entries go only once the new file is open; slot 0 is among them and stays null until the
  // summary is stored, so lookups during the read find nothing.
  free_entries(rhp->cfgtab, rhp->cfgmax);

  // The blank-padded terminal name that headers are matched against; an alias replaces it.
  char working[10];
  std::memcpy(working, rhp->termname, 10);
  int current = 0;
  bool selected = false;
  int highest[5] = {0, 0, 0, 0, 0};
  // Slot 0 is kept for the summary entry; entries fill slots from 1 in file order.
  int next = 1;
  int result = 0;
  int lineno = 0;
  char buf[kMaxLine + 2];
  pa_cfgline entry;
  while (std::fgets(buf, sizeof buf, f)) {
    ++lineno;
    std::size_t len = std::strlen(buf);
    // A newline and then a carriage return are stripped, so CRLF files read like LF ones.
    if (len && buf[len - 1] == '\n') buf[--len] = '\0';
    if (len && buf[len - 1] == '\r') buf[--len] = '\0';
    const char* line = buf;
    while (*line == ' ') ++line;
    if (*line == '[') {
      int dash = header_matches(line + 1, working);
      int section = dash >= 0 ? section_of(line + 1 + dash + 1) : 0;
      if (section) {
        current = section;
        selected = true;
        continue;
      }
      current = 0;
      // Once matching sections were read, the first header for another terminal or an unknown
      // section ends the read; before that, such a header only stops taking entries.
      if (selected) break;
      continue;
    }
    if (!current) continue;
    if (!pa_cfg_parse_line(line, lineno, entry)) continue;
    if (!entry.problem.empty()) {
      std::fprintf(stderr, "%s %s\n", name, entry.problem.c_str());
    }
    // The alias is not stored: its first ten data bytes, blank-padded, become the working name,
    // and selection restarts so later headers of that terminal are read and an unmatched header
    // does not end the read.
    if (current == CFG_USER && entry.number == kAliasEntry) {
      std::memset(working, ' ', 10);
      std::memcpy(working, entry.data.data(), std::min<std::size_t>(entry.data.size(), 10));
      current = 0;
      selected = false;
      continue;
    }
    // With the table full, reading continues, so aliases and headers still take effect.
    if (next >= rhp->cfgmax) continue;   // later entries are dropped
    pa_cfgentry* e = make_entry(current, entry.number, entry.data);
    if (!e) {
      result = -8;
      break;
    }
    rhp->cfgtab[next++] = e;
    highest[current - 1] = std::max(highest[current - 1], entry.number);
  }
  std::fclose(f);
  std::string summary;
  // Five bytes, one per section in section order; KEYS entries 3 and 12, for example, make 12 the
  // third byte.
  for (int h : highest) summary.push_back(static_cast<char>(h));
  // The summary is written even after a -8 break, so entries read so far can be found; if this
  // allocation fails, slot 0 stays null and cfg_lookup finds nothing.
  pa_cfgentry* s = make_entry(CFG_SUMMARY, 0, summary);
  if (!s) return -8;
  rhp->cfgtab[0] = s;
  return result;
}

namespace {
const pa_cfgentry* cfg_lookup(RHPS* rhp, int section, int number) {
  if (!rhp->cfgtab) return nullptr;
  // The scan starts at slot 0 and stops at the first empty slot; a negative section skips the
  // first match and returns the second.
  int wanted = section < 0 ? 2 : 1;
  if (section < 0) section = -section;
  for (int i = 0; i < rhp->cfgmax && rhp->cfgtab[i]; ++i) {
    const pa_cfgentry* e = rhp->cfgtab[i];
    if (e->section == section && e->number == number && --wanted == 0) return e;
  }
  return nullptr;
}
}  // namespace

int pa_cfg_copy(RHPS* rhp, int section, int number, int n, void* buffer) {
  const pa_cfgentry* e = cfg_lookup(rhp, section, number);
  if (!e || n <= 0) return 0;
  // No terminating NUL is copied; the count is capped by both n and the entry's length.
  int count = std::min<int>(n, e->length);
  std::memcpy(buffer, e->data, count);
  return count;
}

const std::uint8_t* pa_cfg_find(RHPS* rhp, int section, int number) {
  static const std::uint8_t kEmpty[1] = {0};
  // Marked only when a table exists, whether or not the entry is found.
  if (rhp->cfgtab) rhp->sflags |= SF_CFG_REFERENCED;
  const pa_cfgentry* e = cfg_lookup(rhp, section, number);
  // The length byte with the data after it; kEmpty reads as length 0.
  return e ? &e->length : kEmpty;
}
