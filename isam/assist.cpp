// Start-up and shut-down helpers, failure reports and descriptor-retry
// wrappers of the ISAM handler.
#include "isam/isam.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/streams.h"
#include "base/hooks.h"
#include "base/text_utils.h"
#include "isam/internal.h"
#include "isam/journal.h"
#include "isam/pair_swap.h"
#include "shared_folders/shared_files.h"

namespace {

// Size of the buffer a report is composed in; whatever is appended is cut to fit.
constexpr std::size_t ct_message_size = 512;

// A message being composed: appends are cut at the buffer's end and the
// text always stays NUL-terminated.
class message_buffer {
 public:
  message_buffer(char* buffer, std::size_t size) : buffer_(buffer), size_(size) {
    len_ = ::strnlen(buffer_, size_ - 1);
    buffer_[len_] = '\0';
  }
  void vappend(const char* format, va_list ap) {
    if (len_ + 1 >= size_) return;
    int n = std::vsnprintf(buffer_ + len_, size_ - len_, format, ap);
    if (n > 0) len_ = std::min(len_ + static_cast<std::size_t>(n), size_ - 1);
  }
  void append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, format);
    vappend(format, ap);
    va_end(ap);
  }
  void append_file_text(std::int16_t filno) {
    if (len_ + 1 >= size_) return;
    len_ += ct_file_text(buffer_ + len_, size_ - len_, filno);
  }
  const char* text() const { return buffer_; }

 private:
  char* buffer_;
  std::size_t size_;
  std::size_t len_;
};

constexpr char database_corrupted[] = "Problems in database integrity.  Data has been corrupted.  Call TANZO\n";

// The lines explaining a failed open, chosen by the system's error number.
void explain_open_failure(int os_errno, const std::string& short_file) {
  // A link or a second name refused by the trusted-link rule is the cause
  // itself.
  if (const std::string link = refused_link_text(os_errno); !link.empty()) {
    std::fprintf(stderr, "%s\n", link.c_str());
    return;
  }
  std::fputs("A file can not be opened.  Reasons include:\n", stderr);
  // A file too short for its header fails with no system error.
  if (os_errno == 0 && !short_file.empty()) {
    std::fputs(short_file.c_str(), stderr);
    return;
  }
  const char* text = os_cause_text(os_errno);
  std::fputs(text != nullptr ? text : "Cause unknown\n", stderr);
}

// A file that could not be created, read or written: the system's error
// says why when there is one; a short write without one is a full disk, a
// short read a file cut short.
void explain_io_failure(int code, int os_errno) {
  if (os_errno == 0) {
    std::fputs(code == ERR_WRITE ? os_cause_disk_full : database_corrupted, stderr);
    return;
  }
  const char* text = os_cause_text(os_errno);
  std::fputs(text != nullptr ? text : "Cause unknown\n", stderr);
}

// Releases the record locks and closes the screen before anything is
// printed; errno is put back afterwards so the explanation and the log name
// the failure, not the clean-up.
void quiet_for_report(int saved_errno) {
  LCKISAM(0);
  screen_end();
  errno = saved_errno;
}

// Writes the composed message's explanation and log entry.
void finish_report(char* message, int code, int saved_errno) {
  errno = saved_errno;
  ct_explain_error(code);
  errno = saved_errno;
  ct_log_error(message, ct_message_size);
}

void isam_report(const char* source, int line, const char* format, va_list ap) {
  int saved_errno = errno;
  int code = isam_error;
  std::int16_t filno = isam_error_file;
  quiet_for_report(saved_errno);

  char message[ct_message_size] = "";
  message_buffer text(message, sizeof message);
  text.append("Isam database error %d", code);
  text.append_file_text(filno);
  text.append("%s", source ? ":\n" : "while ");
  text.vappend(format, ap);
  if (source) text.append("\n%s:%d", source, line);

  std::fputs("\n\n", stderr);
  std::fputs(message, stderr);
  finish_report(message, code, saved_errno);
}

// The file the last open found too short for its headers (tell_too_short):
// its number, name and what was found, said of it; file -1: none.
struct too_short_file {
  std::int16_t file = -1;
  std::string name;
  std::string found;
};
too_short_file too_short;

// The explanation's line for the file of the error reported when the last
// open found it too short; "" for any other.
std::string too_short_text() {
  if (too_short.file < 0 || too_short.file != isam_error_file) return "";
  return too_short.name + " " + too_short.found +
         ".\nThe file is not whole (a copy or restore that did not finish leaves\n"
         "such a file); no read of it failed.\n";
}

// The last journal refusal, which the explanation of ERR_SAVE_JOURNAL names.
std::string journal_refusal;

// The last save that failed (tell_save_failed): the code of its call, the
// numbers of its data file and index file (-1: none), and what became of
// the files, which the explanation of that call's report adds.
struct failed_save_told {
  int code = 0;
  std::int16_t data = -1;
  std::int16_t index = -1;
  std::string text;
};
failed_save_told failed_save;

// What became of the files of the failed save that the report being made is
// of (its code, and a file of its pair); "" for any other report.
std::string failed_save_text(int code) {
  const std::int16_t file = isam_error_file;
  if (failed_save.text.empty() || code != failed_save.code || !isam::started() || file < 0 ||
      file >= isam::file_count()) {
    return "";
  }
  const std::int16_t host = isam::number_of(isam::host_of(isam::block(file)));
  return host == failed_save.data || host == failed_save.index ? failed_save.text + "\n" : "";
}
// The last pair refused, which the explanation of ERR_PAIR_MISMATCH names.
std::string pair_refusal;

// A refusal's explanation: the one told last (it names the files), else
// the general one.
void explain_refusal(const std::string& told, const char* general) {
  if (told.empty()) {
    std::fputs(general, stderr);
    std::fputs("\nThe notes files need isamcheck --repair.", stderr);
  } else {
    std::fputs(told.c_str(), stderr);
  }
  std::fputc('\n', stderr);
}

}  // namespace

namespace isam {

namespace {
// Messages for the user told while a lock was held, in order.
std::vector<std::string> held_messages;
int message_holds = 0;
}  // namespace

message_hold::message_hold() { ++message_holds; }

message_hold::~message_hold() {
  --message_holds;
  show_held_messages();
}

void show_held_messages() {
  if (held_messages.empty() || message_holds > 0 || holds_any_lock()) return;
  const std::vector<std::string> messages = std::exchange(held_messages, {});
  for (const std::string& text : messages) message_box("", text.c_str(), 1);
}

void tell_journal_set_aside(const char* journal, const char* data_name, const char* reason, const char* kept_as) {
  const std::string text =
      journal_text::names_no_journal(reason)
          ? std::string("The file in the place of the save journal ") + journal + " beside " + data_name +
                " was set aside (" + reason + "); nothing was rolled back. It is kept as " + kept_as + "."
          : std::string("The save journal ") + journal + " was not rolled back onto " + data_name + ": " + reason +
                ". It is kept as " + kept_as + ".";
  audit_log(ct_error_log, text.c_str());
  held_messages.push_back(text);
  show_held_messages();
}

void tell_journal_refused(const char* journal, const char* data_name, const char* reason) {
  journal_refusal = std::string("The save journal ") + journal + " cannot be rolled back onto " + data_name + ": " +
                    reason + ".\nThe notes files need isamcheck --repair " + data_name +
                    "; the journal is kept for it.";
  audit_log(ct_error_log, journal_refusal.c_str());
}

void tell_journal_not_made(const char* journal, const char* data_name, const char* reason) {
  const int error = errno;  // the set-aside's, before the text is put together
  journal_refusal = std::string("The save journal ") + journal + " could not be made beside " + data_name +
                    ": the file in its place could not be set aside (" + reason + ": " + std::strerror(error) +
                    "). Nothing was saved, and the notes files are as they were.";
  audit_log(ct_error_log, journal_refusal.c_str());
}

void tell_save_failed(std::int16_t code, const file_control_block& data, const file_control_block* index,
                      const char* journal, int error) {
  const std::string files = index != nullptr ? std::string(data.name) + " and " + index->name : data.name;
  failed_save.code = code;
  failed_save.data = number_of(data);
  failed_save.index = index != nullptr ? number_of(*index) : -1;
  failed_save.text =
      error == 0 ? "Nothing was saved: " + files + (index != nullptr ? " are as they were" : " is as it was") +
                       " before the save."
                 : std::string("Nothing was saved, and the save could not be rolled back now (") +
                       std::strerror(error) + "): " + files + (index != nullptr ? " are" : " is") +
                       " left in the middle of it, with its journal " + journal + ". The next open of " + data.name +
                       " rolls the save back from the journal, or refuses the files while it cannot write them.";
  audit_log(ct_error_log, failed_save.text.c_str());
}

void forget_failed_save() { failed_save = failed_save_told{}; }

void tell_journal_not_rolled_back(const char* journal, const char* data_name) {
  const int error = errno;  // the roll back's, before the text is put together
  const std::string found = found_text(AT_FDCWD, journal);
  journal_refusal = std::string("The save journal ") + journal + (found.empty() ? "" : " (" + found + ")") +
                    " could not be rolled back onto " + data_name + ": " + std::strerror(error) +
                    ".\nThe notes files are in the middle of a save that did not finish, and are not used until it "
                    "is rolled back; the journal is kept for it. The next open rolls it back once the files can be "
                    "written (room made on their disk, or the file-size limit lifted), as isamcheck --repair " +
                    shell_word(data_name) + " does.";
  audit_log(ct_error_log, journal_refusal.c_str());
  errno = error;
}

void tell_journal_stuck(const char* journal, const char* data_name, const char* reason) {
  const int error = errno;  // the set-aside's, before the text is put together
  journal_refusal = std::string("The file in the place of the save journal ") + journal + " beside " + data_name +
                    " could not be set aside (" + reason + ": " + std::strerror(error) +
                    "): no save can be made while it stands there. The notes files are as they were.";
  audit_log(ct_error_log, journal_refusal.c_str());
}

void tell_swap_settled(const char* data_name, const char* waiting, bool finished) {
  const std::string text =
      finished ? std::string("A repair of ") + data_name + " was cut off while it replaced the files: " + waiting +
                     " has replaced " + data_name + ", which finishes it."
               : std::string("A repair of ") + data_name + " was cut off before it replaced the files: " + waiting +
                     " is removed, and the files stay as they were.";
  audit_log(ct_error_log, text.c_str());
}

void tell_pair_refused(const char* data_name, const char* index_name, const char* unused_waiting,
                       const char* reason) {
  pair_refusal = std::string("The index file ") + index_name + " was not made for the data file " + data_name +
                 " beside it.";
  if (unused_waiting != nullptr) {
    pair_refusal += std::string("\nThe file ") + unused_waiting + " beside them is not used: " + reason +
                    swap_text::never_left + ".";
  }
  pair_refusal += std::string("\nThe notes files need isamcheck --repair ") + data_name + ".";
  audit_log(ct_error_log, pair_refusal.c_str());
}

void tell_too_short(std::int16_t file, int fd, std::uint64_t needed, const std::string& what) {
  struct stat st {};
  const std::uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  too_short.file = file;
  too_short.name = block(file).name;
  too_short.found = (size == 0 ? std::string("is empty (0 bytes)")
                               : "is " + std::to_string(size) + (size == 1 ? " byte" : " bytes") + " long") +
                    ", too short for " + what + " (" + std::to_string(needed) + " bytes)";
  errno = 0;
}

void forget_too_short() { too_short = too_short_file{}; }

void tell_data_file_missing(const char* data_name, const char* waiting, const char* kept_as) {
  pair_refusal = std::string("The rebuilt data file ") + waiting + " was swapped for another file while it was " +
                 "renamed over " + data_name + ": that file is kept as " + kept_as + ", and " + data_name +
                 " is missing.\nThe notes files need isamcheck --repair " + data_name + ", which names the copy of " +
                 data_name + " to put back first.";
  audit_log(ct_error_log, pair_refusal.c_str());
}

}  // namespace isam

int ct_file_text(char* buffer, std::size_t size, std::int16_t filno) {
  if (size == 0) return 0;
  int n;
  const char* name = nullptr;
  if (!isam::started()) {
    n = std::snprintf(buffer, size, "file %d (ISAM not initialzied)", filno);
  } else if (filno >= 0 && filno < isam::file_count() &&
             *(name = isam::host_of(isam::block(filno)).name) != '\0') {
    n = std::snprintf(buffer, size, " in file (%d) %s ", filno, name);
  } else {
    // A number outside the table has no host whose name could be shown.
    n = std::snprintf(buffer, size, " in file (%d) ", filno);
  }
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  return std::min(n, static_cast<int>(size) - 1);
}

void ct_file_error(std::int16_t filno, const char* format, ...) {
  int saved_errno = errno;
  int code = lowlevel_error;
  quiet_for_report(saved_errno);

  char message[ct_message_size] = "";
  message_buffer text(message, sizeof message);
  text.append("Low level file error %d", code);
  text.append_file_text(filno);
  text.append("while ");
  va_list ap;
  va_start(ap, format);
  text.vappend(format, ap);
  va_end(ap);

  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  finish_report(message, code, saved_errno);
  program_exit(1);
}

void ct_isam_warn(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  isam_report(nullptr, 0, format, ap);
  va_end(ap);
}

void ct_isam_fatal(const char* source, int line, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  isam_report(source ? source : "", line, format, ap);
  va_end(ap);
  program_exit(1);
}

void ct_explain_error(int code) {
  // Read before anything is printed: the explanation names this errno.
  const int os_errno = errno;
  if (os_errno != 0) print_os_errno(stderr);
  const std::string short_file = too_short_text();
  const std::string failed = failed_save_text(code);
  std::fputs("The probable cause of this error is: \n\n", stderr);
  switch (code) {
    case 10:
      std::fputs("Out of memory\n", stderr);
      break;
    case 12:
    case 38:
      explain_open_failure(os_errno, short_file);
      break;
    case 30:
    case 35:
    case 160:
      std::fputs("Data file integrity errors.  Rebuild data file using KPX or VZN.\n", stderr);
      break;
    case ERR_SAVE_JOURNAL:
      explain_refusal(journal_refusal, "A save of the notes files was cut short and cannot be rolled back.");
      break;
    case ERR_PAIR_MISMATCH:
      explain_refusal(pair_refusal, "An index file was not made for the data file beside it.");
      break;
    case ERR_CREATE_INDEX:
    case ERR_CREATE_DATA:
    case ERR_READ:
    case ERR_WRITE:
      explain_io_failure(code, os_errno);
      break;
    case ERR_UNDO:
      // An undo of a journaled save that failed: the journal undoes it (the
      // line that follows says how far), so the data is not left corrupted;
      // the cause is the call that failed.
      if (failed.empty()) {
        std::fputs(database_corrupted, stderr);
      } else if (const char* text = os_errno != 0 ? os_cause_text(os_errno) : nullptr) {
        std::fputs(text, stderr);
      }
      break;
    default:
      std::fputs(database_corrupted, stderr);
      break;
  }
  std::fputs(failed.c_str(), stderr);
  // A read of the headers that met the file's end, or a file shorter than
  // its header says: the file is at fault.
  if (code != 12 && code != 38 && os_errno == 0) std::fputs(short_file.c_str(), stderr);
  std::fflush(stderr);
}

void ct_log_error(char* message, std::size_t size) {
  int saved_errno = errno;
  message_buffer text(message, size);
  text.append("errno=%d: %s", saved_errno, std::strerror(saved_errno));
  audit_log(ct_error_log, message);
  errno = saved_errno;
}

int ct_start(int, std::int16_t files) {
  if (INTISAM(18, files, 4) != 0) ct_isam_fatal(__FILE__, __LINE__, "Initializing ISAM");
  return 0;
}

int ct_stop() {
  int rc = CLISAM();
  if (rc != 0) ct_isam_warn("Shutting down ISAM");
  return rc;
}

int ct_remove_files(const IFIL* ifil) {
  int rc = ::unlink(ifil->name) == 0 ? 0 : 55;
  if (ifil->index_count <= 0) return ifil->index_count;
  rc = ::unlink(isam::part_file_name(ifil->name, isam::index_part).c_str()) == 0 ? 0 : 55;
  return rc;
}

int ct_rename(const char* from, const char* to) { return std::rename(from, to); }

int ct_strnicmp(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    int ca = std::toupper(static_cast<unsigned char>(a[i]));
    int cb = std::toupper(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) break;
  }
  return 0;
}

std::string isam_open_too_short() { return too_short.file >= 0 ? too_short.found : std::string(); }
