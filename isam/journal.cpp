// The save journal of shared files (multi-user build): a record call's
// changes to a data file and its index file are one save, which a crash at
// any instant leaves whole or undone. The bytes a save overwrites are copied
// to the journal (format.h) and synced before they are overwritten; the save
// ends by syncing the files and removing the journal. A save that fails is
// rolled back from its journal before its call returns. A journal found by a
// process that can take the save guard belongs to a save that never ended
// and is rolled back. The single-user build has no shared files and never
// journals.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/streams.h"
#include "isam/calls.h"
#include "isam/internal.h"
#include "isam/journal.h"
#include "isam/varspace.h"

namespace isam {
namespace {

// The save's own syncs follow isam_sync: a program that runs without the
// sync after each update keeps the journal against a killed process, not
// against a power cut.
int sync_save_file(int fd) { return isam_sync ? sync_file(fd) : 0; }

// The helpers marked [[maybe_unused]] serve the multi-user build alone; the
// single-user build discards the branches that call them.

// Whether the journal of that name is there. Its absence is the rule, not a
// failure: the ENOENT is cleared, or the report of a later error of the same
// call (a damaged header) would give it as the cause.
[[maybe_unused]] bool journal_there(const char* name) {
  if (::access(name, F_OK) == 0) return true;
  if (errno == ENOENT) errno = 0;
  return false;
}

std::uint64_t size_of(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The save under way in this process (a record call is never nested in
// another on a different file).
struct active_save {
  int depth = 0;
  file_control_block* data = nullptr;   // hosts
  file_control_block* index = nullptr;  // nullptr without an index file
  // Logical end + 1 of each file when the save began: bytes below it were
  // in use and are journaled before they are overwritten.
  std::uint32_t in_use[2] = {0, 0};
  std::uint32_t salt = 0;
  // The data file has room for the save mark below its logical end (every
  // data file has: its header area is at least 128 bytes).
  bool marking = false;
  char name[ISAM_MAX_NAME + 1] = {};
  int fd = -1;  // the journal, created at the first copy
  std::uint64_t length = 0;
  bool unsynced = false;
  bool folder_synced = false;
  // Ranges of each file copied so far, [begin, end), in order and apart.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> copied[2];
  // The journal's bytes as written so far (length of them): a save that
  // fails is rolled back from them in this process, and no read of the
  // journal, which may fail as the save's writes did, stands in the way.
  std::vector<std::uint8_t> written;
};

active_save save;

// Set when the save under way found its journal's place taken and could
// not clear it.
bool not_made = false;

[[maybe_unused]] std::uint32_t new_salt() {
  static std::uint32_t count = 0;
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  const std::uint32_t mix = static_cast<std::uint32_t>(ts.tv_nsec) ^ static_cast<std::uint32_t>(ts.tv_sec) ^
                            (static_cast<std::uint32_t>(::getpid()) << 16) ^ ++count * 0x9E3779B9u;
  return mix == 0 ? 1 : mix;
}

// The pair's headers as they are: the data file's, then the index file's
// header area (host and members).
bool read_pair_headers(std::vector<std::uint8_t>& data_header, std::vector<std::uint8_t>& index_headers) {
  data_header.assign(header_size, 0);
  index_headers.assign(save.index != nullptr ? header_size * (save.index->header.member_count + 1u) : 0u, 0);
  return read_all(save.data->descriptor, data_header.data(), data_header.size(), 0) &&
         (index_headers.empty() || read_all(save.index->descriptor, index_headers.data(), index_headers.size(), 0));
}

// Creates the journal with its header, which binds it to the pair as it is
// now: nothing of it has been overwritten yet.
bool create_journal() {
  std::vector<std::uint8_t> data_header, index_headers;
  journal_header h{};
  if (!read_pair_headers(data_header, index_headers) ||
      !read_all(save.data->descriptor, h.mark_before, sizeof h.mark_before, save_mark_offset)) {
    return false;
  }
  h.data_size = size_of(save.data->descriptor);
  h.index_size = save.index ? size_of(save.index->descriptor) : 0;
  h.salt = save.salt;
  h.data_in_use = save.in_use[0];
  h.index_in_use = save.in_use[1];
  h.index_headers = static_cast<std::uint32_t>(index_headers.size());
  h.headers_checksum =
      pair_headers_checksum(data_header.data(), data_header.size(), index_headers.data(), index_headers.size());
  // Anyone who uses the notes may write their folder: the journal is made
  // new, and whatever was put in its place since the save began (a link, a
  // FIFO, a file) is set aside, as an open sets aside a journal not the
  // pair's, and told.
  before_write();
  struct stat found {};
  const bool planted = ::lstat(save.name, &found) == 0;
  std::string kept_as;
  const mode_t old_mask = ::umask(2);
  save.fd = open_own_file(save.name, O_WRONLY | O_EXCL, 0666, kept_as);
  const int error = errno;
  ::umask(old_mask);
  const auto reason = [](const struct stat& st) {
    return S_ISLNK(st.st_mode) ? journal_text::symbolic_link
           : !S_ISREG(st.st_mode) ? journal_text::not_regular
                                  : journal_text::in_the_way;
  };
  // What was set aside is told as what it is (it may have been put there
  // after the look above); what could not be, as what stood there.
  if (!kept_as.empty()) {
    ::lstat(kept_as.c_str(), &found);
    sync_folder_of(save.name, save.fd >= 0 ? save.fd : save.data->descriptor);
    tell_journal_set_aside(save.name, save.data->name, reason(found), kept_as.c_str());
  } else if (save.fd < 0 && planted) {
    errno = error;
    tell_journal_not_made(save.name, save.data->name, reason(found));
    not_made = true;
  }
  errno = error;
  if (save.fd < 0) return false;
  std::uint8_t raw[journal_header_size];
  encode_journal_header(h, raw);
  if (!write_all(save.fd, raw, sizeof raw, 0)) return false;
  save.written.assign(raw, raw + sizeof raw);
  save.length = journal_header_size;
  save.unsynced = true;
  return true;
}

// Appends the bytes [begin, end) of file `which` as they are now.
bool copy_range(int which, file_control_block& host, std::uint32_t begin, std::uint32_t end) {
  std::vector<std::uint8_t> entry(journal_entry_size + (end - begin));
  if (!read_all(host.descriptor, entry.data() + journal_entry_size, end - begin, begin)) return false;
  const journal_entry e{static_cast<std::uint8_t>(which == 0 ? journal_data_file : journal_index_file), begin,
                        end - begin};
  encode_journal_entry(e, save.salt, entry.data() + journal_entry_size, entry.data());
  if (!write_all(save.fd, entry.data(), entry.size(), save.length)) return false;
  save.written.insert(save.written.end(), entry.begin(), entry.end());
  save.length += entry.size();
  save.unsynced = true;
  return true;
}

// The journal, with the save mark as it was for its first entry.
bool start_journal() {
  if (!create_journal()) return false;
  save.marking = save.in_use[0] >= save_mark_offset + save_mark_size;
  if (!save.marking) return true;
  if (!copy_range(0, *save.data, save_mark_offset, save_mark_offset + save_mark_size)) return false;
  save.copied[0].push_back({save_mark_offset, save_mark_offset + save_mark_size});
  return true;
}

// Writes the pair's save mark: this save, in the state given, with the
// journal as long as it is now.
bool write_mark(std::uint8_t state) {
  if (!save.marking) return true;
  std::uint8_t raw[save_mark_size];
  encode_save_mark({state, save.salt, static_cast<std::uint32_t>(save.length)}, raw);
  return write_all(save.data->descriptor, raw, sizeof raw, save_mark_offset);
}

// The save is over: its guard is released and this process forgets it.
void end_save() {
  unlock_header_node(save_guard_byte, *save.data);
  if (save.fd >= 0) ::close(save.fd);
  save = active_save{};
}

// The save is put on disk: its journal goes. False, errno the failing
// call's, while the journal still undoes it (the mark, a sync or the
// journal's removal failed): the caller rolls it back then, as a failed
// call's, since a journal that stayed would undo at the next open a save
// told done.
bool put_on_disk() {
  if (save.fd < 0) return true;
  // The mark says the save ended before the files are synced, so that the
  // sync puts it on disk with them, before the journal goes: a pair whose
  // journal is gone never shows a save under way.
  if (!write_mark(save_ended) || sync_save_file(save.data->descriptor) != 0 ||
      (save.index != nullptr && save.index->descriptor >= 0 && sync_save_file(save.index->descriptor) != 0)) {
    return false;
  }
  if (::unlink(save.name) != 0) {
    // A journal of no bytes undoes nothing (it is removed at the next open);
    // once it is cut, the save stands, whatever its sync says.
    if (::ftruncate(save.fd, 0) != 0) return false;
    sync_file(save.fd);
  } else if (isam_sync) {
    // Until the removal is on disk, a power cut brings the journal back
    // and the next open undoes a save the user saw done. The journal's
    // descriptor, open still, is one of that folder's file system.
    sync_folder_of(save.name, save.fd);
  }
  return true;
}

// A save whose record call failed (code): whatever it overwrote is put back
// from its journal here and now, however far the call and its undo got (a
// write that failed may have written part of its bytes, and an undo that
// failed leaves more), and the journal goes. Should the roll back fail too
// (the disk still full, the file-size limit), the journal stays, and the
// pair keeps the mark of this save under way, as after a crash: the next
// save or open rolls it back, or refuses the pair while it cannot. Either
// way the node buffers of the pair are dropped unwritten and its headers
// read again, and what became of the save is told beside the failure.
void roll_back_failed(std::int16_t code) {
  const errno_kept failure;
  const std::int16_t lowlevel = lowlevel_error;
  file_control_block& data = *save.data;
  file_control_block* index = save.index;
  int error = 0;
  if (save.fd >= 0 && roll_back_own(save.written, data.descriptor, index ? index->descriptor : -1) != 0) {
    error = errno;
  } else if (save.fd >= 0 && ::unlink(save.name) == 0 && isam_sync) {
    // A journal that could not be removed rolls the files back once more,
    // to the same bytes, at the next open.
    sync_folder_of(save.name, save.fd);
  }
  drop_node_buffers(data);
  if (index != nullptr) drop_node_buffers(*index);
  forget_last_read();
  read_headers(data);
  if (index != nullptr) read_headers(*index);
  // A journal that could not be made is told as such (ERR_SAVE_JOURNAL).
  if (!not_made) tell_save_failed(code, data, index, save.name, error);
  lowlevel_error = lowlevel;
}

// The index file of a data file: the host of its first key, opened again
// when it was released as idle; nullptr when it has none (or on failure,
// lowlevel_error then set).
[[maybe_unused]] file_control_block* index_host(std::int16_t datno, bool& failed) {
  failed = false;
  const std::int16_t key = number_state(datno).keys[0];
  if (key < 0) return nullptr;
  file_control_block* b = get_file(key);
  if (b == nullptr) {
    failed = true;
    return nullptr;
  }
  return &host_of(*b);
}

// Tells what was found beside a pair, as a save starting (saving) or an
// open or a read finds it: false when the pair must not be used (the
// caller's code is ERR_SAVE_JOURNAL then).
bool tell_outcome(const char* journal, const char* data_name, const journal_outcome& outcome, bool saving) {
  if (outcome.verdict == journal_verdict::set_aside) {
    tell_journal_set_aside(journal, data_name, outcome.reason, outcome.kept_as.c_str());
  } else if (outcome.verdict == journal_verdict::refused) {
    tell_journal_refused(journal, data_name, outcome.reason);
    return false;
  } else if (outcome.verdict == journal_verdict::stuck) {
    errno = outcome.error;
    if (saving) {
      tell_journal_not_made(journal, data_name, outcome.reason);
    } else {
      tell_journal_stuck(journal, data_name, outcome.reason);
    }
    return false;
  }
  return true;
}

// Whether resolve_journal failed (rc) to write the pair's own journal back
// onto it (a full disk, a file-size limit): the pair may be in the middle
// of a save, which is then told as a refusal (ERR_SAVE_JOURNAL), errno the
// failing call's, and the journal stays for the next open.
bool not_rolled_back(std::int16_t rc, const journal_outcome& outcome, const char* journal, const char* data_name) {
  if (rc != ERR_WRITE || outcome.verdict != journal_verdict::none) return false;
  tell_journal_not_rolled_back(journal, data_name);
  return true;
}

// A journal beside an open file pair, dealt with through the files' own
// descriptors, as a save starting (saving) or a read finds it; the caller
// holds the save guard. The headers are read again after a roll back, and
// what this process kept of the old blocks is dropped.
[[maybe_unused]] std::int16_t roll_back_open(file_control_block& data, file_control_block* index, bool saving) {
  char name[ISAM_MAX_NAME + 1];
  if (!journal_name(data.name, name)) return 0;
  journal_outcome outcome;
  if (const std::int16_t rc = resolve_journal(name, data.descriptor, index ? index->descriptor : -1, false, outcome);
      rc != 0) {
    return set_error(not_rolled_back(rc, outcome, name, data.name) ? std::int16_t{ERR_SAVE_JOURNAL} : rc);
  }
  if (!tell_outcome(name, data.name, outcome, saving)) return set_error(ERR_SAVE_JOURNAL);
  if (outcome.verdict != journal_verdict::rolled_back) return 0;
  forget_last_read();
  if (read_headers(data) != 0) return lowlevel_error;
  if (index != nullptr && read_headers(*index) != 0) return lowlevel_error;
  return 0;
}

[[maybe_unused]] bool journaled(const file_control_block& data) {
  return multi_user && isam_journal && is_shared(data) && !is_read_only(data);
}

}  // namespace

save_scope::save_scope(std::int16_t datno) {
  if constexpr (!multi_user) {
    (void)datno;
    return;
  } else {
    file_control_block& data = block(datno);
    if (save.depth > 0) {
      if (save.data == &data) {
        ++save.depth;
        joined_ = true;
      }
      return;
    }
    if (!journaled(data)) return;
    bool failed = false;
    file_control_block* index = index_host(datno, failed);
    if (failed) {
      status_ = lowlevel_error;
      return;
    }
    if (lock_header_node(save_guard_byte, data) != 0) {
      status_ = lowlevel_error;
      return;
    }
    save.depth = 1;
    not_made = false;
    forget_failed_save();
    save.data = &data;
    save.index = index;
    joined_ = true;
    // Fresh headers: their logical ends bound the bytes in use. A journal
    // found now, under the guard, belongs to a save that never ended.
    std::int16_t rc = read_headers(data);
    if (rc == 0 && index != nullptr) rc = read_headers(*index);
    if (rc == 0) rc = roll_back_open(data, index, true);
    if (rc == 0 && !journal_name(data.name, save.name)) rc = set_error(ERR_OPEN);
    if (rc != 0) {
      status_ = rc;
      end_save();
      joined_ = false;
      return;
    }
    save.in_use[0] = data.header.logical_end + 1;
    save.in_use[1] = index != nullptr ? index->header.logical_end + 1 : 0;
    save.salt = new_salt();
  }
}

std::int16_t save_scope::commit() {
  if (!joined_ || committed_) return 0;
  committed_ = true;
  // The outermost scope of a save puts it on disk.
  if (save.depth > 1 || put_on_disk()) return 0;
  const std::int16_t code = isam_fail(ERR_WRITE, number_of(*save.data));
  roll_back_failed(code);
  return code;
}

save_scope::~save_scope() {
  if (!joined_) return;
  // A record call that failed is reported once the save is over: its errno
  // stands, not that of the roll back that ends the save.
  const errno_kept failure;
  if (--save.depth > 0) return;
  if (!committed_) roll_back_failed(isam_error);
  end_save();
}

std::int16_t journal_before_write(file_control_block& host, POINTER position, std::uint32_t length) {
  if (save.depth == 0) return 0;
  const int which = &host == save.data ? 0 : (&host == save.index ? 1 : -1);
  if (which < 0 || position >= save.in_use[which]) return 0;
  const std::uint32_t end = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(position) + length, save.in_use[which]));
  auto& copied = save.copied[which];
  // The parts of [position, end) not copied yet.
  std::uint32_t at = position;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> gaps;
  for (const auto& [b, e] : copied) {
    if (e <= at) continue;
    if (b >= end) break;
    if (b > at) gaps.push_back({at, b});
    at = std::max(at, e);
  }
  if (at < end) gaps.push_back({at, end});
  if (!gaps.empty() && save.fd < 0 && !start_journal()) return set_error(not_made ? ERR_SAVE_JOURNAL : ERR_WRITE);
  for (const auto& [b, e] : gaps) {
    if (!copy_range(which, host, b, e)) return set_error(ERR_WRITE);
    copied.push_back({b, e});
  }
  if (!gaps.empty()) {
    std::sort(copied.begin(), copied.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
    for (const auto& r : copied) {
      if (!merged.empty() && merged.back().second >= r.first) {
        merged.back().second = std::max(merged.back().second, r.second);
      } else {
        merged.push_back(r);
      }
    }
    copied.swap(merged);
  }
  if (save.unsynced) {
    if (sync_save_file(save.fd) != 0) return set_error(ERR_WRITE);
    // The journal's name must be on disk too before the first overwrite.
    if (!save.folder_synced && isam_sync) sync_folder_of(save.name, save.fd);
    save.folder_synced = true;
    save.unsynced = false;
    // Only now may the pair show this save: its journal is on disk.
    if (!write_mark(save_under_way)) return set_error(ERR_WRITE);
  }
  return 0;
}

bool journal_not_made() { return save.depth > 0 && not_made; }

bool in_save(const file_control_block& host) {
  return save.depth > 0 && (&host == save.data || &host == save.index);
}

std::int16_t recover_at_open(const char* data_name, const char* index_name, std::int16_t data_mode) {
  if constexpr (!multi_user) {
    (void)data_name;
    (void)index_name;
    (void)data_mode;
    return 0;
  } else {
    char name[ISAM_MAX_NAME + 1];
    if (!journal_name(data_name, name)) return 0;
    // A pair that saves journal is looked at even without a journal: its
    // mark may show a save whose journal is gone.
    const bool journaling = (data_mode & ISAM_SHARED) != 0 && (data_mode & ISAM_READONLY) == 0 && isam_journal;
    if (!journaling && !journal_there(name)) return 0;
    // Not through a second descriptor of a file this process has open:
    // closing it would drop the locks of the first (the open is refused).
    if (open_in_this_process(data_name) || (index_name != nullptr && open_in_this_process(index_name))) return 0;
    // The guard below is no lock of the lock table: what is told under it
    // is shown once the descriptor holding it is closed.
    const message_hold hold;
    const int data_fd = open_pair_file(data_name, O_RDWR);
    if (data_fd < 0) return 0;  // the open that follows says why
    std::int16_t rc = 0;
    int error = 0;
    // A process whose save is under way holds the guard: its journal is
    // live, and it will remove it.
    if (set_range_lock(data_fd, F_WRLCK, save_guard_byte, 1, false) == 0) {
      const int index_fd = index_name != nullptr ? open_pair_file(index_name, O_RDWR) : -1;
      journal_outcome outcome;
      if (index_name == nullptr || index_fd >= 0) {
        const std::int16_t resolved = resolve_journal(name, data_fd, index_fd, false, outcome);
        if (resolved == 0 ? !tell_outcome(name, data_name, outcome, false)
                          : not_rolled_back(resolved, outcome, name, data_name)) {
          rc = ERR_SAVE_JOURNAL;
          error = errno;
        }
      }
      if (index_fd >= 0) ::close(index_fd);
    }
    // Closing the descriptor drops the guard (and every lock of this
    // process on the file: it has the file open nowhere else yet).
    ::close(data_fd);
    // A refusal's errno is the one its explanation names.
    if (rc != 0) errno = error;
    return rc;
  }
}

}  // namespace isam

std::int16_t isam_recover(std::int16_t datno) {
  using namespace isam;
  lowlevel_error = 0;
  if constexpr (!multi_user) {
    (void)datno;
    return 0;
  } else {
    if (!started() || datno < 0 || datno >= file_count() || number_state(datno).data_file >= 0) return 0;
    file_control_block* data = get_file(datno);
    if (data == nullptr || !journaled(*data) || save.depth > 0) return lowlevel_error;
    char name[ISAM_MAX_NAME + 1];
    if (!journal_name(data->name, name) || !journal_there(name)) return 0;
    bool failed = false;
    file_control_block* index = index_host(datno, failed);
    if (failed) return lowlevel_error;
    // Without waiting: a guard held means a save under way, whose journal
    // is live.
    if (lock_record(save_guard_byte, *data) != 0) return set_error(0);
    const std::int16_t rc = roll_back_open(*data, index, false);
    unlock_record(save_guard_byte, *data);
    return rc ? set_error(rc) : 0;
  }
}
