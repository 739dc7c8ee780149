// The repository of delta files of one book: scanning, loading, dating and
// installing.
#include "delta/repository.h"
#include "delta/request_mask.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include <boost/regex.hpp>

#include "base/hooks.h"
#include "base/streams.h"
#include "delta/parse.h"
#include "shared_folders/file_descriptor.h"
#include "shared_folders/shared_files.h"

namespace {

std::time_t system_clock_now() { return std::time(nullptr); }
delta_clock_fn delta_clock = system_clock_now;

// The year and book are matched literally whatever they hold: every byte that
// is not a letter or digit goes into the pattern as \x{hh}.
std::string regex_literal(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out += ch;
    } else {
      out += "\\x{";
      out += hex[c >> 4];
      out += hex[c & 0xF];
      out += '}';
    }
  }
  return out;
}

std::string file_pattern(int year, std::string_view book, const char* kind) {
  // Appended to one string: GCC 12 at -O3 takes "^" + a temporary for an
  // overlapping copy (a false -Wrestrict).
  std::string pattern = "^";
  pattern += regex_literal(std::to_string(year));
  pattern += regex_literal(book);
  return pattern + "Delta" + kind + "([0-9]{20})_([0-9]{20})\\.xml$";
}

// Regular files count, and symbolic links, which are taken for the file
// they lead to: one that leads nowhere is a delta that cannot be read, and
// its loading says so rather than the build going on without it. The
// listing's type is looked up when the file system does not report it.
bool is_candidate(const std::string& directory, const dirent& entry) {
  unsigned char type = entry.d_type;
  if (type == DT_UNKNOWN) {
    const std::string full = directory + "/" + entry.d_name;
    struct stat info {};
    if (::lstat(full.c_str(), &info) != 0) {
      return false;
    }
    type = S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : DT_DIR;
  }
  return type == DT_REG || type == DT_LNK;
}

struct repository_file {
  std::int64_t first;
  std::int64_t last;
  std::string name;
  bool operator<(const repository_file& other) const {
    if (first != other.first) return first < other.first;
    if (last != other.last) return last < other.last;
    return name < other.name;
  }
};

// A 20-digit sequence number; false when it does not fit 64 bits.
bool sequence_number(const boost::ssub_match& digits, std::int64_t& value) {
  const char* first = &*digits.first;
  auto [end, error] = std::from_chars(first, first + digits.length(), value);
  return error == std::errc() && end == first + digits.length();
}

void report_kind(const std::vector<std::string>& files, const char* kind) {
  if (files.empty()) {
    *delta_log << "No " << kind << " XML files found" << std::endl;
    return;
  }
  *delta_log << files.size() << " " << kind << " XML files" << std::endl;
  *delta_log << "\t first" << files.front() << std::endl;
  *delta_log << "\t last" << files.back() << std::endl;
}

std::string twenty_digits(std::int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%020lld", static_cast<long long>(value));
  return text;
}

struct fd_handle {
  int fd = -1;
  ~fd_handle() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void fail(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  program_exit(1);
}

void write_payload_error_file(std::string_view response, std::string_view request,
                              std::string_view prefix) {
  std::time_t now = delta_clock();
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  const std::string name = std::string(prefix) + stamp + "XMLPayloadError.xml";
  // The program's own name in the repository, which others may write:
  // whatever was put there (a file of another's too, which would keep the
  // copy readable by its owner) is set aside, never written through, and
  // the file is made new.
  std::string kept_as;
  const int fd = open_own_file(name.c_str(), O_WRONLY | O_EXCL, 0666, kept_as);
  int error = fd < 0 ? errno : 0;
  // A link refused on the way there says why, on a line of its own.
  const std::string refused = fd < 0 ? refused_link_text(error) : std::string();
  if (!kept_as.empty()) *delta_log << "Found " << name << " in the way: it is kept as " << kept_as << std::endl;
  FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (fd >= 0 && file == nullptr) ::close(fd);
  bool written = false;
  if (file != nullptr) {
    const std::string text = masked_request(request);
    std::fwrite(text.data(), 1, text.size(), file);
    if (!response.empty()) {
      std::fputs("\n<!-- received: -->\n", file);
      std::fwrite(response.data(), 1, response.size(), file);
    }
    written = std::ferror(file) == 0;
    written = std::fclose(file) == 0 && written;
    if (!written) error = errno;
  }
  if (!written) {
    fail("Major problems in received XML.  Check username and password; the received data could not be written to " +
         name + " (" + open_error_text(error) + ")\n" + (refused.empty() ? "" : refused + "\n"));
  }
  fail("Major problems in received XML.  Check username, password, and the received data in" + name +
       "\n");
}

}  // namespace

void set_delta_clock(delta_clock_fn clock) { delta_clock = clock ? clock : system_clock_now; }

highest_sequences ScanRepository(std::vector<std::string>& directory_files,
                                 std::vector<std::string>& product_files, const char* path, int year,
                                 std::string_view book) {
  directory_files.clear();
  product_files.clear();
  highest_sequences highest{0, 0};
  std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(path), ::closedir);
  if (!directory) {
    fail(std::string("Can't open directory ") + path + "\n");
  }
  const std::string directory_pattern = file_pattern(year, book, "Directory");
  const std::string product_pattern = file_pattern(year, book, "Product");
  *delta_log << "Scanning for Filenames of forms " << directory_pattern << " and " << product_pattern
             << " in Directory " << path << std::endl;
  const auto flags = boost::regex::perl | boost::regex::icase | boost::regex::no_mod_m;
  const boost::regex directory_re(directory_pattern, flags);
  const boost::regex product_re(product_pattern, flags);

  std::vector<repository_file> found_directory;
  std::vector<repository_file> found_product;
  while (const dirent* entry = ::readdir(directory.get())) {
    if (!is_candidate(path, *entry)) {
      continue;
    }
    const std::string name = entry->d_name;
    boost::smatch match;
    std::vector<repository_file>* kind = nullptr;
    std::int64_t* kind_highest = nullptr;
    if (boost::regex_match(name, match, directory_re)) {
      kind = &found_directory;
      kind_highest = &highest.first;
    } else if (boost::regex_match(name, match, product_re)) {
      kind = &found_product;
      kind_highest = &highest.second;
    } else {
      continue;
    }
    std::int64_t first = 0;
    std::int64_t last = 0;
    if (!sequence_number(match[1], first) || !sequence_number(match[2], last)) {
      *delta_warning_log << "Ignoring " << name << ": sequence number out of range" << std::endl;
      continue;
    }
    if (first == 0 || last == 0) {
      continue;
    }
    kind->push_back({first, last, name});
    *kind_highest = std::max(*kind_highest, last);
  }
  directory.reset();

  // Sequence order, not the listing's, decides which file is loaded first.
  for (auto [found, names] : {std::pair{&found_directory, &directory_files},
                              std::pair{&found_product, &product_files}}) {
    std::sort(found->begin(), found->end());
    for (auto& file : *found) {
      names->push_back(std::move(file.name));
    }
  }
  report_kind(directory_files, "Directory");
  report_kind(product_files, "Product");
  return highest;
}

highest_sequences FindHighestSequences(const std::string& path, int year, std::string_view book) {
  std::vector<std::string> directory_files;
  std::vector<std::string> product_files;
  return ScanRepository(directory_files, product_files, path.c_str(), year, book);
}

void LoadXMLFromRepository(CDeltaStore& store, const std::string& path, int year,
                           std::string_view book, std::ostream& log) {
  delta_log = &log;
  delta_warning_log = &log;
  std::vector<std::string> directory_files;
  std::vector<std::string> product_files;
  ScanRepository(directory_files, product_files, path.c_str(), year, book);
  if (directory_files.empty() && product_files.empty()) {
    *delta_log << "There are no XML files in the repository" << std::flush;
    return;
  }
  for (auto [files, kind] : {std::pair{&directory_files, "Directory"},
                             std::pair{&product_files, "Product"}}) {
    for (const auto& name : *files) {
      *delta_log << "Parsing " << kind << " XML from file " << path << "/" << name << std::endl;
      ParseXMLFromFile(store, path + "/" + name);
      *delta_log << std::endl;
    }
  }
}

int create_date_number(const CDeltaBase& record) {
  std::vector<std::string_view> parts;
  std::string_view text = record.CreateDate;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/' || text[i] == ' ') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() < 3) {
    return -1;
  }
  auto leading = [](std::string_view part) {
    long value = 0;
    std::size_t digits = 0;
    while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9' && value <= 99999) {
      value = value * 10 + (part[digits] - '0');
      ++digits;
    }
    return value;
  };
  const long month = leading(parts[0]);
  const long day = leading(parts[1]);
  const long year = leading(parts[2]);
  // Wider fields would run into one another.
  if (month > 99 || day > 99 || year > 9999) {
    return -1;
  }
  return static_cast<int>(year * 10000 + month * 100 + day);
}

std::string LatestDeltaDate(const CDeltaStore& store) {
  int newest = -1;
  store.visit_maps([&newest](const auto& map) {
    if (!map.empty()) {
      newest = std::max(newest, create_date_number(*map.rbegin()->second));
    }
  });
  if (newest <= 19999999) {
    return "";
  }
  const int year = newest / 10000;
  const int month = newest / 100 % 100;
  const int day = newest % 100;
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (month < 1 || month > 12) {
    return "";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%s %02d, %04d", months[month - 1], day, year);
  return text;
}

bool valid_book(const std::string& book) {
  if (book.size() != 3) return false;
  for (unsigned char c : book)
    if (!std::isalpha(c)) return false;
  return true;
}

bool valid_year(const std::string& year) {
  if (year.size() != 4) return false;
  for (unsigned char c : year)
    if (!std::isdigit(c)) return false;
  return true;
}

bool InstallDeltaFile(std::string_view response, std::string_view request, std::string_view prefix,
                      const CDeltaStore& store) {
  if (store.empty()) {
    write_payload_error_file(response, request, prefix);
  }
  const std::string base =
      std::string(prefix) + twenty_digits(store.getMin()) + "_" + twenty_digits(store.getMax());
  const std::string temporary = base + ".tmp";
  const std::string final_name = base + ".xml";
  *delta_log << "Writing downloaded delta XML to " << temporary << std::endl;
  // The repository may be shared: it is reached through trusted links
  // alone and held, and its names are made, renamed and removed through
  // it, never through a link another member put in its path.
  const std::size_t slash = temporary.rfind('/');
  const bool in_folder = slash != std::string::npos;
  const std::string folder_path = !in_folder ? "." : slash == 0 ? "/" : temporary.substr(0, slash);
  const std::string temporary_name = in_folder ? temporary.substr(slash + 1) : temporary;
  const std::string final_file_name = in_folder ? final_name.substr(slash + 1) : final_name;
  const file_descriptor folder(open_folder_through_trusted_links(folder_path));
  {
    // A .tmp of this user's that a run cut off left goes; whatever else
    // stands under the temporary name (a link, a FIFO, a folder, another's
    // file or a second name of one) is set aside, and the file is made
    // afresh, never opened through it.
    std::string kept_as;
    fd_handle file;
    if (folder.get() >= 0) {
      remove_own_leftover(folder.get(), temporary_name.c_str());
      file.fd = open_own_file_at(folder.get(), temporary_name.c_str(), O_WRONLY | O_EXCL, 0666, kept_as);
    }
    const int error = file.fd < 0 ? errno : 0;
    if (!kept_as.empty()) {
      *delta_log << "Found " << temporary << " in the way: it is kept as "
                 << temporary.substr(0, temporary.size() - temporary_name.size()) << kept_as << std::endl;
    }
    if (file.fd < 0) {
      // The line the shop knows, then why, as every program tells a
      // refusal in a shared folder.
      std::string why = refused_link_text(error);
      if (why.empty()) why = (folder.get() < 0 ? folder_path : temporary) + ": " + open_error_text(error);
      fail("Could not open " + temporary + "\n" + why + "\n");
    }
    // On disk before it gets its final name: a crash leaves a .tmp, never a
    // short .xml.
    if (!write_all(file.fd, response) || ::fsync(file.fd) != 0 || ::close(std::exchange(file.fd, -1)) != 0) {
      // Why, on a line of its own as for an open: the write's, the sync's or
      // the close's errno, not the removal's.
      const int failure = errno;
      ::unlinkat(folder.get(), temporary_name.c_str(), 0);
      fail("Could not complete write to " + temporary + "\n" + temporary + ": " + std::strerror(failure) + "\n");
    }
  }
  *delta_log << "Successful write of " << response.size() << " to " << temporary << std::endl;
  if (::renameat(folder.get(), temporary_name.c_str(), folder.get(), final_file_name.c_str()) != 0) {
    fail("Failed to rename tempFilename to " + final_name);
  }
  *delta_log << "Successful installation of delta File: " << final_name << std::endl;
  return true;
}
