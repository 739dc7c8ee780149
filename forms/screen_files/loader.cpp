#include "forms/screen_files/loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/check.h"
#include "base/data_files.h"
#include "base/hooks.h"
#include "base/retry_open.h"
#include "shared_folders/shared_files.h"

namespace {

// The whole file, or false when it cannot be opened. A read error ends the
// image early, which the size checks then report.
bool read_file(const std::string& path, std::string& out) {
  int fd = ct_open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

plg_base::plg_base(const char* name, int revision) : name_(name), revision_(revision) {
  const bool bare = name_.find('/') == std::string::npos;
  const std::vector<std::string> places = bare ? data_file_places() : std::vector<std::string>{""};
  const std::string path = find_data_file(name_ + ".scr", places);
  std::string file;
  if (path.empty() || !read_file(path, file)) fail_not_found(places, path);
  load(file);
}

plg_base::plg_base(const char* name, int revision, std::string_view file)
    : name_(name), revision_(revision) {
  load(file);
}

void plg_base::fail(const char* format) const { fatal_message(1, format, name_.c_str()); }

void plg_base::fail_not_found(const std::vector<std::string>& places, const std::string& found) const {
  const int err = errno;
  const std::string wanted = name_ + ".scr";
  std::string detail;
  if (!found.empty() || name_.find('/') != std::string::npos) {
    // Found but not read: unreadable, or no regular file (a FIFO put under
    // its name is not waited on).
    detail = (found.empty() ? wanted : found) + cannot_be_read(err);
  } else {
    detail = "no " + wanted + " in " + data_places_text(places);
    // A program run from the build folder has its screen file beside it:
    // the build compiles it into the program's own folder.
    const std::string built = program_folder() + "/" + wanted;
    if (!program_folder().empty() && ::access(built.c_str(), R_OK) == 0) {
      detail += " (copy " + built + " there)";
    } else {
      detail += " (copy the " + wanted + " that the build compiles " +
                (places.size() > 1 ? "into one of them)" : "there)");
    }
  }
  char head[256];
  std::snprintf(head, sizeof head, scr_msg_not_found, name_.c_str());
  fatal_message(1, "%s: %s", head, detail.c_str());
}

void plg_base::load(std::string_view file) {
  std::int16_t revision;
  if (scr_decode_header(file, nullptr, &revision, nullptr) != SCR_OK) fail(scr_msg_too_small);
  if (revision != revision_) fail(scr_msg_revision);
  // Every count, length and text is checked here, once, against the body:
  // the panels built later only follow offsets that lie inside it.
  if (scr_decode(file, image_) != SCR_OK) fail(scr_msg_read_errors);
  // Eight bytes in front hold the body size, so an empty body still has an
  // address of its own.
  std::uint64_t size = file.size() - scr_header_size;
  body_.assign(sizeof size, '\0');
  std::memcpy(body_.data(), &size, sizeof size);
  body_.insert(body_.end(), file.begin() + scr_header_size, file.end());
  scrptr = body_.data() + sizeof size;
  readpos = 0;
}

panfcb** plg_base::next_panel() {
  if (readpos >= image_.panels.size()) fail(scr_msg_read_errors);
  scr_panel& p = image_.panels[readpos++];
  std::size_t n = p.fields.size();
  std::size_t bytes = (n + 2) * sizeof(panfcb*) + n * sizeof(panfcb);
  lists_.emplace_back(new unsigned char[bytes]());
  unsigned char* raw = lists_.back().get();
  auto list = reinterpret_cast<panfcb**>(raw);
  auto blocks = reinterpret_cast<panfcb*>(raw + (n + 2) * sizeof(panfcb*));
  for (std::size_t k = 0; k < n; ++k) {
    const scr_field& sf = p.fields[k];
    const scr_record& r = sf.record;
    panfcb& f = blocks[k];
    list[k + 1] = &f;
    f.col = r.col;
    f.row = r.row;
    f.sl = r.sl;
    f.rows = r.rows;
    f.fill = r.fill;
    f.group = r.group;
    f.flags = r.flags;
    f.status = r.status;
    f.att = r.att;
    f.catt = r.catt;
    f.datawidth = r.datawidth;
    f.dataheight = r.dataheight;
    f.type = r.type;
    f.valid = r.valid;
    std::size_t area = std::size_t{r.datawidth} * r.dataheight;
    if (sf.data_at >= 0) {
      f.data = scrptr + sf.data_at;
    } else if (area > 0) {
      // A field without initial data still gets rows to edit: the engine
      // writes into data without asking whether it exists.
      own_data_.emplace_back(new char[area]());
      f.data = own_data_.back().get();
    }
    // Each row's last byte is its terminator unless the rows are full width;
    // a file with text there would lead the engine's text routines past it.
    // The editor takes only the fill character as room, so the NULs before
    // the terminator (the padding of files from older compilers, the rows of
    // a field without data) become the fill: End and the word moves would
    // otherwise run over them as over text.
    if (f.data) {
      const std::size_t width = scr_row_text_width(r);
      for (std::size_t row = 0; row < r.dataheight; ++row) {
        char* p = f.data + row * r.datawidth;
        std::replace(p, p + width, '\0', static_cast<char>(r.fill));
        if (width < r.datawidth) p[width] = '\0';
      }
    }
    if (sf.has_xa) {
      extensions_.emplace_back(new panxa{});
      panxa* xa = extensions_.back().get();
      xa->xbits = sf.xa.xbits;
      for (int i = 0; i < scr_xa_entries; ++i) {
        if (sf.xa.text_at[i] >= 0) xa->xattr[i] = scrptr + sf.xa.text_at[i];
      }
      f.xa = xa;
    }
  }
  return list;
}

void plg_base::free_panels() {
  extensions_.clear();
  own_data_.clear();
  lists_.clear();
}

plg_base::~plg_base() {
  TNZ_ASSERT(scrptr != nullptr);
  free_panels();
  scrptr = nullptr;
  readpos = 0;
}

int field_list_length(panfcb* const* list) {
  int n = 0;
  while (list[n + 1] != nullptr) ++n;
  return n + 2;
}
