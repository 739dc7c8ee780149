// The save journal of the multi-user build: its bytes, and record calls on a
// shared file ended between any two of their writes (a child process killed
// by the write seam), after which the next process finds the record as it
// was before the call or after it, and sound files.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "isam/internal.h"
#include "isam/isam.h"
#include "isam/journal.h"
#include "base/testing/fake_hooks.h"
#include "isam/format.h"
#include "isam/tests/fixture_files.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(JournalFormat, HeaderAndEntryBytes) {
  // The CRC-32 check value of the polynomial the format names.
  const char* check = "123456789";
  EXPECT_EQ(isam::crc32(0, reinterpret_cast<const std::uint8_t*>(check), 9), 0xCBF43926u);

  isam::journal_header written{0x0102030405ull, 0x0A0B, 0xA1B2C3D4u, 0x0100, 0x0200, 0x40, 0x11223344u, {}};
  for (int i = 0; i < isam::save_mark_size; ++i) written.mark_before[i] = static_cast<std::uint8_t>(0xE0 + i);
  std::uint8_t header[isam::journal_header_size];
  isam::encode_journal_header(written, header);
  const std::uint8_t want_header[60] = {
      'I',  'S',  'A',  'M',  'J',  'N',  'L',  '2',                    // mark
      0x05, 0x04, 0x03, 0x02, 0x01, 0,    0,    0,                      // data size
      0x0B, 0x0A, 0,    0,    0,    0,    0,    0,                      // index size
      0xD4, 0xC3, 0xB2, 0xA1,                                           // salt
      0x00, 0x01, 0,    0,    0x00, 0x02, 0,    0,    0x40, 0, 0, 0,  // in use, index headers
      0x44, 0x33, 0x22, 0x11,                                           // headers checksum
      0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF};
  EXPECT_EQ(std::memcmp(header, want_header, sizeof want_header), 0);
  EXPECT_EQ(get_u32(header + 60), isam::crc32(0, header, 60));
  isam::journal_header h{};
  ASSERT_EQ(isam::decode_journal_header(header, sizeof header, h), isam::journal_format::current);
  EXPECT_EQ(h.data_size, 0x0102030405ull);
  EXPECT_EQ(h.index_size, 0x0A0Bu);
  EXPECT_EQ(h.salt, 0xA1B2C3D4u);
  EXPECT_EQ(h.data_in_use, 0x0100u);
  EXPECT_EQ(h.index_in_use, 0x0200u);
  EXPECT_EQ(h.index_headers, 0x40u);
  EXPECT_EQ(h.headers_checksum, 0x11223344u);
  EXPECT_EQ(std::memcmp(h.mark_before, written.mark_before, sizeof h.mark_before), 0);
  // Cut off within the header, it is no header.
  EXPECT_EQ(isam::decode_journal_header(header, sizeof header - 1, h), isam::journal_format::unreadable);

  // The first format's 32-byte header is told apart, not taken for this one.
  std::uint8_t first[isam::journal_v1_header_size] = {'I', 'S', 'A', 'M', 'J', 'N', 'L', '1', 0x05, 0x04, 0x03,
                                                      0x02, 0x01, 0,   0,   0,   0x0B, 0x0A, 0,   0,    0,    0,
                                                      0,    0,    0xD4, 0xC3, 0xB2, 0xA1};
  put_u32(first + 28, isam::crc32(0, first, 28));
  ASSERT_EQ(isam::decode_journal_header(first, sizeof first, h), isam::journal_format::first);
  EXPECT_EQ(h.data_size, 0x0102030405ull);
  EXPECT_EQ(h.salt, 0xA1B2C3D4u);
  first[3] ^= 1;
  EXPECT_EQ(isam::decode_journal_header(first, sizeof first, h), isam::journal_format::unreadable);

  // The save mark: its offset in the lock slot bytes, its 16 bytes.
  EXPECT_EQ(isam::save_mark_offset, 112u);
  std::uint8_t mark[isam::save_mark_size];
  isam::encode_save_mark({isam::save_under_way, 0xA1B2C3D4u, 0x01020304u}, mark);
  const std::uint8_t want_mark[12] = {'u', 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(std::memcmp(mark, want_mark, sizeof want_mark), 0);
  const std::uint8_t seeded[20] = {'I', 'S', 'A', 'M', 'S', 'A', 'V', 'E', 'u', 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1,
                                   0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(get_u32(mark + 12), isam::crc32(0, seeded, sizeof seeded));
  isam::save_mark m{};
  ASSERT_TRUE(isam::decode_save_mark(mark, m));
  EXPECT_EQ(m.state, isam::save_under_way);
  EXPECT_EQ(m.stamp, 0xA1B2C3D4u);
  EXPECT_EQ(m.journal_length, 0x01020304u);
  const std::uint8_t zeros[isam::save_mark_size] = {};
  EXPECT_FALSE(isam::decode_save_mark(zeros, m)) << "a file no journaled save has changed carries no mark";
  for (int i = 0; i < isam::save_mark_size; ++i) {
    if (i >= 1 && i < 4) continue;  // not used
    std::uint8_t copy[isam::save_mark_size];
    std::memcpy(copy, mark, sizeof copy);
    copy[i] ^= 0x20;
    EXPECT_FALSE(isam::decode_save_mark(copy, m)) << "mark byte " << i;
  }

  // The headers checksum leaves out each header's file mode.
  std::uint8_t pair[3 * isam::header_size];
  for (std::size_t i = 0; i < sizeof pair; ++i) pair[i] = static_cast<std::uint8_t>(i * 7);
  const std::uint32_t sum = isam::pair_headers_checksum(pair, isam::header_size, pair + 64, 128);
  for (const std::size_t at : {8u, 9u, 64u + 8u, 128u + 9u}) {
    pair[at] ^= 0xFF;
    EXPECT_EQ(isam::pair_headers_checksum(pair, isam::header_size, pair + 64, 128), sum) << "mode byte " << at;
  }
  for (const std::size_t at : {0u, 10u, 63u, 64u + 60u, 191u}) {
    pair[at] ^= 0xFF;
    EXPECT_NE(isam::pair_headers_checksum(pair, isam::header_size, pair + 64, 128), sum) << "byte " << at;
    pair[at] ^= 0xFF;
  }

  const std::uint8_t saved[3] = {'a', 'b', 'c'};
  std::uint8_t entry[isam::journal_entry_size];
  isam::encode_journal_entry({isam::journal_index_file, 0x01020304u, 3}, 0xA1B2C3D4u, saved, entry);
  const std::uint8_t want_entry[12] = {1, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 3, 0, 0, 0};
  EXPECT_EQ(std::memcmp(entry, want_entry, sizeof want_entry), 0);
  const std::uint8_t salted[19] = {0xD4, 0xC3, 0xB2, 0xA1, 1, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 3, 0, 0, 0, 'a', 'b', 'c'};
  EXPECT_EQ(get_u32(entry + 12), isam::crc32(0, salted, sizeof salted));
  isam::journal_entry e{};
  ASSERT_TRUE(isam::decode_journal_entry(entry, 0xA1B2C3D4u, saved, e));
  EXPECT_EQ(e.file, isam::journal_index_file);
  EXPECT_EQ(e.position, 0x01020304u);
  EXPECT_EQ(e.length, 3u);

  // Any byte changed, or another save's salt, and the part no longer counts.
  for (int i = 0; i < isam::journal_header_size; ++i) {
    std::uint8_t copy[isam::journal_header_size];
    std::memcpy(copy, header, sizeof copy);
    copy[i] ^= 0x20;
    EXPECT_EQ(isam::decode_journal_header(copy, sizeof copy, h), isam::journal_format::unreadable)
        << "header byte " << i;
  }
  for (int i = 0; i < isam::journal_entry_size; ++i) {
    std::uint8_t copy[isam::journal_entry_size];
    std::memcpy(copy, entry, sizeof copy);
    copy[i] ^= 0x20;
    if (i >= 8 && i < 12) continue;  // the length: the caller finds the bytes by it first
    EXPECT_FALSE(isam::decode_journal_entry(copy, 0xA1B2C3D4u, saved, e)) << "entry byte " << i;
  }
  EXPECT_FALSE(isam::decode_journal_entry(entry, 0xA1B2C3D5u, saved, e));
}

// A note record of the fixture: 10 characters of key, flags at 12, text.
std::string note(const std::string& key, char flags, const std::string& text) {
  std::string r(14, '\0');
  r.replace(0, 10, key.substr(0, 10));
  r[12] = flags;
  return r + text + '\0';
}

// The note of a key (its first 10 characters) as the file holds it, "" when
// there is none. It becomes the current record: the handler keeps the
// buffer it was read into as the old image of a rewrite or delete.
std::string read_note(const std::string& key) {
  char target[11] = {};
  std::memcpy(target, key.data(), 10);
  static std::vector<char> buf(notes_max_record);
  if (GTEREC(notes_key, target, buf.data()) != 0 || std::memcmp(buf.data(), key.data(), 10) != 0) return "";
  EXPECT_EQ(REDVREC(notes_data, buf.data(), static_cast<std::uint16_t>(buf.size())), 0);
  return std::string(buf.data(), CURVLEN(notes_data));
}

// Whether this process holds the save guard of the data file, asked by a
// child: F_GETLK shows a process only the locks of others.
bool guard_held_by_another(const char* data_name) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(data_name, O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = isam::save_guard_byte;
    fl.l_len = 1;
    ::_exit(fd >= 0 && ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type == F_UNLCK ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

std::int16_t put(std::string record) {
  return ADDVREC(notes_data, record.data(), static_cast<std::uint16_t>(record.size()));
}

int writes_left = 0;
void count_down_write() {
  if (--writes_left == 0) ::raise(SIGKILL);
}
// Ends the process before its fourth write while a journal exists: after
// the journal's header, its first entry and the first overwrite.
void kill_after_first_overwrite() {
  if (fs::exists("notejnl.tst") && ++writes_left == 4) ::raise(SIGKILL);
}
int no_sync(int) { return 0; }

struct killed_save {
  const char* what;
  std::string before;  // "" no note
  std::string after;
  bool neighbour;  // a note after it, so that a longer record must move
};

// Every kind of save of a note, from the note before to the note after.
const std::vector<killed_save>& every_save() {
  static const std::string long_text(300, 'x');
  static const std::vector<killed_save> saves = {
      {"add", "", note("3125550001", 4, "added"), false},
      {"rewrite in place", note("3125550001", 4, "first text"), note("3125550001", 4, "other text"), false},
      {"rewrite that moves", note("3125550001", 4, "short"), note("3125550001", 4, long_text), true},
      {"rewrite that changes the key", note("3125550001", 4, "marked"), note("3125550001", 5, "marked"), false},
      {"delete", note("3125550001", 4, "doomed"), "", false},
  };
  return saves;
}

class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(make_fixture_file("notes"), 0);
    isam_sync = 0;
    set_isam_file_sync_function(no_sync);
  }
  void TearDown() override {
    set_isam_file_sync_function(nullptr);
    set_isam_write_hook(nullptr);
  }
  static void open_notes() {
    ASSERT_EQ(INTISAM(12, 64, 4), 0);
    ASSERT_EQ(OPNIFIL(notes_ifil()), 0);
  }
  static void close_notes() {
    LCKISAM(ISAM_LOCK_FREE);
    CLISAM();
  }
  // The save of `to` over the key's note as the notes code does it: an
  // add, a rewrite of the note read, or (to empty) a delete.
  static int save(const killed_save& s) {
    const std::string key = (s.after.empty() ? s.before : s.after).substr(0, 10);
    if (s.before.empty()) return put(s.after);
    std::string buf = read_note(key);
    if (s.after.empty()) return DELVREC(notes_data);
    std::string to = s.after;
    return RWTVREC(notes_data, to.data(), static_cast<std::uint16_t>(to.size()));
  }
  // The files before the save, in base/ too, to start every try from.
  static void make_base(const killed_save& s) {
    ASSERT_EQ(make_fixture_file("notes"), 0);
    open_notes();
    if (!s.before.empty()) {
      ASSERT_EQ(put(s.before), 0) << s.what;
    }
    if (s.neighbour) {
      ASSERT_EQ(put(note("3125550002", 4, "neighbour")), 0);
    }
    close_notes();
    fs::create_directories("base");
    for (const char* f : {"notedat.tst", "noteidx.tst"}) fs::copy_file(f, std::string("base/") + f, fs::copy_options::overwrite_existing);
  }
  static void from_base() {
    for (const char* f : {"notedat.tst", "noteidx.tst"}) fs::copy_file(std::string("base/") + f, f, fs::copy_options::overwrite_existing);
  }
  scratch_dir dir_;
};

TEST_F(Journal, KilledAtEveryWriteTheRecordIsBeforeOrAfter) {
  for (const killed_save& s : every_save()) {
    make_base(s);
    int killed = 0;
    for (int n = 1; n < 400; ++n) {
      from_base();
      const pid_t pid = ::fork();
      if (pid == 0) {
        if (INTISAM(12, 64, 4) != 0 || OPNIFIL(notes_ifil()) != 0) ::_exit(90);
        writes_left = n;
        set_isam_write_hook(count_down_write);
        ::_exit(save(s) == 0 ? 0 : 91);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      if (WIFEXITED(status)) {
        ASSERT_EQ(WEXITSTATUS(status), 0) << s.what << " at write " << n;
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << s.what;
      ++killed;
      open_notes();
      const std::string now = read_note("3125550001");
      EXPECT_TRUE(now == s.before || now == s.after) << s.what << " killed before write " << n << ": " << now;
      // The next save works on sound files.
      EXPECT_EQ(save({s.what, now, note("3125550001", 4, "later"), false}), 0) << s.what << " at " << n;
      close_notes();
      EXPECT_FALSE(fs::exists("notejnl.tst")) << s.what << " at " << n;
      EXPECT_EQ(check_fixture_file("notes"), 0) << s.what << " killed before write " << n;
    }
    EXPECT_GE(killed, 3) << s.what;
  }
}

// The calls of a save that fail, counted by the seams: writes fail by the
// file-size limit (EFBIG), which the write hook lowers to nothing before
// the write that is to fail.
int calls_seen = 0;
int fail_at = 0;
void limit_file_size(rlim_t bytes) {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = std::min(bytes, limit.rlim_max);
  ::setrlimit(RLIMIT_FSIZE, &limit);
}
void fail_one_write() { limit_file_size(++calls_seen == fail_at ? 0 : RLIM_INFINITY); }
// A full disk: the undo and the roll back fail too.
void fail_every_write_from() { limit_file_size(++calls_seen >= fail_at ? 0 : RLIM_INFINITY); }
int fail_one_sync(int) {
  if (++calls_seen != fail_at) return 0;
  errno = EIO;
  return -1;
}

// A save whose n-th write fails, whose every write from the n-th on fails,
// or whose n-th sync fails, for every n: the call fails and the note is as
// it was before it, or the call succeeds and the note is the new one, never
// anything else, and the files check sound. A save whose roll back could
// be written leaves no journal; one whose roll back failed too leaves its
// journal, which the next open rolls back.
TEST_F(Journal, FailingAtEveryWriteTheRecordIsBeforeOrAfter) {
  struct failing_way {
    const char* what;
    isam_write_hook write;
    isam_file_sync_function sync;
    bool roll_back_fails;
  };
  const failing_way ways[] = {
      {"its n-th write fails", fail_one_write, nullptr, false},
      {"every write from its n-th fails", fail_every_write_from, nullptr, true},
      {"its n-th sync fails", nullptr, fail_one_sync, false},
  };
  for (const killed_save& s : every_save()) {
    make_base(s);
    const std::string key = (s.after.empty() ? s.before : s.after).substr(0, 10);
    for (const failing_way& way : ways) {
      int failed = 0;
      int kept = 0;
      for (int n = 1; n < 400; ++n) {
        SCOPED_TRACE(std::string(s.what) + ", " + way.what + ", n = " + std::to_string(n));
        from_base();
        open_notes();
        calls_seen = 0;
        fail_at = n;
        // The syncs are the save's own while isam_sync is set (those of the
        // file system left out).
        isam_sync = way.sync != nullptr ? 1 : 0;
        set_isam_sync_function([](int) {});
        set_isam_write_hook(way.write);
        set_isam_file_sync_function(way.sync != nullptr ? way.sync : no_sync);
        const int rc = save(s);
        set_isam_write_hook(nullptr);
        set_isam_file_sync_function(no_sync);
        set_isam_sync_function(nullptr);
        isam_sync = 0;
        limit_file_size(RLIM_INFINITY);
        const bool journal_left = fs::exists("notejnl.tst");
        EXPECT_TRUE(!journal_left || (rc != 0 && way.roll_back_fails)) << "a journal is left";
        if (!journal_left) {
          EXPECT_EQ(read_note(key), rc == 0 ? s.after : s.before) << "status " << rc;
        }
        close_notes();
        // No n-th call: the save ran whole.
        if (rc == 0 && calls_seen < n) break;
        failed += rc != 0;
        kept += journal_left;
        open_notes();
        EXPECT_EQ(read_note(key), rc == 0 ? s.after : s.before) << "status " << rc << ", read by the next open";
        close_notes();
        EXPECT_FALSE(fs::exists("notejnl.tst"));
        EXPECT_EQ(check_fixture_file("notes"), 0);
      }
      EXPECT_GE(failed, 3) << s.what << ", " << way.what;
      if (way.roll_back_fails) {
        EXPECT_GE(kept, 1) << s.what << ": no roll back failed";
      }
    }
  }
}

TEST_F(Journal, ALeftJournalIsRolledBackByTheNextSaveOfAProcessAlreadyOpen) {
  open_notes();
  ASSERT_EQ(put(note("3125550001", 4, "before")), 0);
  ASSERT_EQ(put(note("3125550003", 4, "other")), 0);
  // This process has the files open while another one dies in its save.
  const pid_t pid = ::fork();
  if (pid == 0) {
    isam::stop_tables();
    if (INTISAM(12, 64, 4) != 0 || OPNIFIL(notes_ifil()) != 0) ::_exit(90);
    writes_left = 0;
    set_isam_write_hook(kill_after_first_overwrite);
    std::string buf = read_note("3125550001");
    std::string longer = note("3125550001", 4, std::string(200, 'y'));
    RWTVREC(notes_data, longer.data(), static_cast<std::uint16_t>(longer.size()));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(fs::exists("notejnl.tst"));
  // A save of another note rolls the dead one back first.
  std::string buf = read_note("3125550003");
  std::string changed = note("3125550003", 4, "changed");
  ASSERT_EQ(RWTVREC(notes_data, changed.data(), static_cast<std::uint16_t>(changed.size())), 0);
  EXPECT_FALSE(fs::exists("notejnl.tst"));
  EXPECT_EQ(read_note("3125550001"), note("3125550001", 4, "before"));
  EXPECT_EQ(read_note("3125550003"), changed);
  close_notes();
  EXPECT_EQ(check_fixture_file("notes"), 0);
}

TEST_F(Journal, TheJournalHoldsTheOverwrittenBytesWhenItIsSynced) {
  open_notes();
  ASSERT_EQ(put(note("3125550001", 4, "first text")), 0);
  close_notes();
  static std::vector<std::uint8_t> data_before, index_before, journal;
  // The syncs of the folder, each with whether the journal was there.
  static std::vector<bool> folder_syncs;
  data_before = bytes_of("notedat.tst");
  index_before = bytes_of("noteidx.tst");
  journal.clear();
  folder_syncs.clear();
  open_notes();
  // The save's syncs follow isam_sync (those of the file system are left out).
  isam_sync = 1;
  set_isam_sync_function([](int) {});
  // Every sync of the journal sees it whole so far; the last one read is
  // the largest.
  set_isam_file_sync_function([](int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      folder_syncs.push_back(fs::exists("notejnl.tst"));
    } else if (fs::exists("notejnl.tst")) {
      journal = bytes_of("notejnl.tst");
    }
    return 0;
  });
  std::string buf = read_note("3125550001");
  std::string to = note("3125550001", 5, "first text");
  ASSERT_EQ(RWTVREC(notes_data, to.data(), static_cast<std::uint16_t>(to.size())), 0);
  close_notes();
  isam_sync = 0;
  set_isam_sync_function(nullptr);
  // The journal's name is on disk before the first overwrite, and its
  // removal before the call returns: a power cut would bring it back and
  // undo a save already done.
  EXPECT_EQ(folder_syncs, (std::vector<bool>{true, false}));
  ASSERT_GE(journal.size(), static_cast<std::size_t>(isam::journal_header_size));
  isam::journal_header h{};
  ASSERT_EQ(isam::decode_journal_header(journal.data(), journal.size(), h), isam::journal_format::current);
  EXPECT_EQ(h.data_size, data_before.size());
  EXPECT_EQ(h.index_size, index_before.size());
  std::size_t at = isam::journal_header_size;
  int entries = 0;
  while (at < journal.size()) {
    isam::journal_entry e{};
    const std::uint32_t n = isam::journal_entry_length(journal.data() + at);
    ASSERT_LE(at + isam::journal_entry_size + n, journal.size());
    ASSERT_TRUE(isam::decode_journal_entry(journal.data() + at, h.salt, journal.data() + at + isam::journal_entry_size, e));
    const auto& file = e.file == isam::journal_data_file ? data_before : index_before;
    ASSERT_LE(e.position + e.length, file.size());
    EXPECT_TRUE(std::equal(file.begin() + e.position, file.begin() + e.position + e.length,
                           journal.begin() + static_cast<long>(at) + isam::journal_entry_size))
        << "entry " << entries;
    at += isam::journal_entry_size + n;
    ++entries;
  }
  // The key changed: the index's leaf and the record at least.
  EXPECT_GE(entries, 2);
}

// A notes folder its user may search but not read (0311) opens only O_PATH,
// which no fsync takes: the journal's name is synced all the same, through
// the journal's own descriptor, on that folder's file system (syncfs), once
// it is made and once it is removed, and the update through the pair's;
// never every file system (sync). Run by a child as a user of its own (root
// reads any folder).
TEST_F(Journal, AFolderItsUserMayNotReadIsSyncedAllTheSame) {
  open_notes();
  ASSERT_EQ(put(note("3125550001", 4, "first text")), 0);
  close_notes();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0) {
      constexpr uid_t nobody = 65534;
      for (const auto& e : fs::directory_iterator(".")) {
        if (::chown(e.path().c_str(), nobody, nobody) != 0) ::_exit(2);
      }
      if (::chown(".", nobody, nobody) != 0 || ::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
          ::setresuid(nobody, nobody, nobody) != 0) {
        ::_exit(2);
      }
    }
    if (::chmod(".", 0311) != 0 || ::open(".", O_RDONLY | O_DIRECTORY) >= 0) ::_exit(3);
    static struct stat folder {};
    if (::stat(".", &folder) != 0) ::_exit(3);
    // What each sync of a file system went through.
    static std::vector<std::string> syncs;
    isam_sync = 1;
    set_isam_sync_function([](int fd) {
      struct stat st {};
      struct stat journal {};
      if (fd < 0 || ::fstat(fd, &st) != 0) {
        syncs.push_back("every file system");
      } else if (st.st_dev != folder.st_dev) {
        syncs.push_back("another file system");
      } else if (::stat("notejnl.tst", &journal) == 0 && journal.st_ino == st.st_ino) {
        syncs.push_back("the journal");
      } else {
        syncs.push_back(st.st_nlink == 0 ? "the journal removed" : "a file of the pair");
      }
    });
    // As fdatasync: no O_PATH descriptor; the folder is never synced itself.
    set_isam_file_sync_function([](int fd) {
      if ((::fcntl(fd, F_GETFL) & O_PATH) == 0) return 0;
      errno = EBADF;
      return -1;
    });
    if (INTISAM(12, 64, 4) != 0 || OPNIFIL(notes_ifil()) != 0) ::_exit(4);
    std::string buf = read_note("3125550001");
    std::string to = note("3125550001", 5, "changed text");
    const bool saved = RWTVREC(notes_data, to.data(), static_cast<std::uint16_t>(to.size())) == 0;
    LCKISAM(ISAM_LOCK_FREE);
    CLISAM();
    ::chmod(".", 0755);
    if (!saved) ::_exit(5);
    const std::vector<std::string> expected = {"the journal", "a file of the pair", "the journal removed"};
    if (syncs == expected) ::_exit(0);
    for (const std::string& sync : syncs) std::fprintf(stderr, "synced: %s\n", sync.c_str());
    ::_exit(6);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::chmod(".", 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2, 3: the folder not set up; 4, 5: the save failed; 6: not synced as "
                                       "expected (the file systems synced are on the error stream)";
  open_notes();
  EXPECT_EQ(read_note("3125550001"), note("3125550001", 5, "changed text"));
  close_notes();
}

// --- whose a journal is -------------------------------------------------------

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

isam::save_mark mark_of(const std::string& data, bool& marked) {
  const std::vector<std::uint8_t> bytes = bytes_of(data);
  isam::save_mark m{};
  marked = bytes.size() >= isam::save_mark_offset + isam::save_mark_size &&
           isam::decode_save_mark(bytes.data() + isam::save_mark_offset, m);
  return m;
}

// The journal in the first format, as a handler before marks wrote it: its
// header cut to 32 bytes, the same entries.
std::vector<std::uint8_t> in_first_format(const std::vector<std::uint8_t>& journal) {
  std::vector<std::uint8_t> old(journal.begin(), journal.begin() + isam::journal_v1_header_size);
  std::memcpy(old.data(), isam::journal_v1_mark, sizeof isam::journal_v1_mark);
  put_u32(old.data() + 28, isam::crc32(0, old.data(), 28));
  old.insert(old.end(), journal.begin() + isam::journal_header_size, journal.end());
  return old;
}

int kill_countdown = 0;
// Ends the process before its n-th write since its journal appeared.
void kill_in_the_save() {
  if (fs::exists("notejnl.tst") && --kill_countdown == 0) ::raise(SIGKILL);
}

class JournalOwner : public Journal {
 protected:
  static std::string before() { return note("3125550001", 4, "before"); }
  static std::string longer() { return note("3125550001", 4, std::string(300, 'z')); }
  // The fixture in the working folder with the first note and a neighbour.
  static void make_pair(const std::string& text) {
    ASSERT_EQ(make_fixture_file("notes"), 0);
    open_notes();
    ASSERT_EQ(put(note("3125550001", 4, text)), 0);
    ASSERT_EQ(put(note("3125550002", 4, "neighbour")), 0);
    close_notes();
  }
  // The first note rewritten longer (its record moves) by a process killed
  // before its n-th write since its journal appeared.
  static void crash_a_save(int n) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (isam::started()) isam::stop_tables();  // the parent's, open or not
      if (INTISAM(12, 64, 4) != 0 || OPNIFIL(notes_ifil()) != 0) ::_exit(90);
      std::string buf = read_note("3125550001");
      kill_countdown = n;
      set_isam_write_hook(kill_in_the_save);
      std::string to = longer();
      RWTVREC(notes_data, to.data(), static_cast<std::uint16_t>(to.size()));
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save was not killed";
  }
  // Saves of the first note through a process of its own.
  static void save_texts(const std::vector<std::string>& texts) {
    open_notes();
    for (const std::string& t : texts) {
      std::string buf = read_note("3125550001");
      std::string to = note("3125550001", 4, t);
      ASSERT_EQ(RWTVREC(notes_data, to.data(), static_cast<std::uint16_t>(to.size())), 0) << t;
    }
    close_notes();
  }
};

// A crashed save in the middle of its overwrites: the mark shows it.
constexpr int mid_save = 7;

TEST_F(JournalOwner, OnlyThePairsOwnJournalIsRolledBack) {
  struct row {
    const char* what;
    // Run after a save of the pair was killed in its middle; leaves the
    // folder as the row has it.
    std::function<void()> arrange;
    std::int16_t open;    // what OPNIFIL answers
    const char* journal;  // "removed", "kept" (in place) or "aside"
    std::string note;     // the first note after a good open
  };
  const std::vector<std::uint8_t> none;
  const row rows[] = {
      {"its own journal", [] {}, 0, "removed", before()},
      {"its own journal, cut within what the save had synced",
       [] {
         bool marked = false;
         const isam::save_mark m = mark_of("notedat.tst", marked);
         ASSERT_TRUE(marked);
         std::vector<std::uint8_t> j = bytes_of("notejnl.tst");
         ASSERT_GT(m.journal_length, static_cast<std::uint32_t>(isam::journal_header_size));
         j.resize(m.journal_length - 1);
         write_file("notejnl.tst", j);
       },
       ERR_SAVE_JOURNAL, "kept", ""},
      {"its own journal with a header byte changed",
       [] {
         std::vector<std::uint8_t> j = bytes_of("notejnl.tst");
         j[20] ^= 0x01;
         write_file("notejnl.tst", j);
       },
       ERR_SAVE_JOURNAL, "kept", ""},
      {"its own journal with an entry byte changed",
       [] {
         std::vector<std::uint8_t> j = bytes_of("notejnl.tst");
         j[isam::journal_header_size + isam::journal_entry_size + isam::save_mark_size + 6] ^= 0x01;
         write_file("notejnl.tst", j);
       },
       ERR_SAVE_JOURNAL, "kept", ""},
      {"its journal gone", [] { fs::remove("notejnl.tst"); }, ERR_SAVE_JOURNAL, "removed", ""},
      {"its journal in the first format",
       [] { write_file("notejnl.tst", in_first_format(bytes_of("notejnl.tst"))); }, ERR_SAVE_JOURNAL, "kept", ""},
      {"a crash before marks: a first-format journal beside a pair without a mark",
       [] {
         // That handler wrote no mark: the bytes stay as the file was made.
         std::vector<std::uint8_t> data = bytes_of("notedat.tst");
         std::fill_n(data.begin() + isam::save_mark_offset, isam::save_mark_size, 0);
         write_file("notedat.tst", data);
         write_file("notejnl.tst", in_first_format(bytes_of("notejnl.tst")));
       },
       ERR_SAVE_JOURNAL, "kept", ""},
      {"an older crash's journal after later saves",
       [] {
         const std::vector<std::uint8_t> old = bytes_of("notejnl.tst");
         save_texts({"later 1", "later 2", "later 3"});  // the first rolls the crash back
         ASSERT_FALSE(fs::exists("notejnl.tst"));
         write_file("notejnl.tst", old);
       },
       0, "aside", note("3125550001", 4, "later 3")},
      {"another pair's journal",
       [] {
         save_texts({"this pair's text"});  // rolls its own crash back first
         // The other pair: the same files elsewhere, other notes, its own crash.
         const fs::path here = fs::current_path();
         fs::create_directories("other");
         fs::current_path("other");
         make_pair("the other pair's note");
         crash_a_save(mid_save);
         const std::vector<std::uint8_t> theirs = bytes_of("notejnl.tst");
         fs::current_path(here);
         write_file("notejnl.tst", theirs);
       },
       0, "aside", note("3125550001", 4, "this pair's text")},
      {"a journal cut within its header: its save overwrote nothing",
       [] {
         save_texts({"saved whole"});
         write_file("notejnl.tst", std::vector<std::uint8_t>(20, 'I'));
       },
       0, "removed", note("3125550001", 4, "saved whole")},
      {"a first-format journal beside a pair a marked save has ended in since",
       [] {
         const std::vector<std::uint8_t> old = in_first_format(bytes_of("notejnl.tst"));
         save_texts({"saved whole"});
         write_file("notejnl.tst", old);
       },
       0, "aside", note("3125550001", 4, "saved whole")},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all("other");
    for (const char* f : {"notejnl.tst", "notejnl.tst.kept"}) fs::remove(f);
    make_pair("before");
    crash_a_save(mid_save);
    bool marked = false;
    ASSERT_EQ(mark_of("notedat.tst", marked).state, isam::save_under_way) << "the crash is not in the middle";
    ASSERT_TRUE(fs::exists("notejnl.tst"));
    r.arrange();
    const std::vector<std::uint8_t> journal = bytes_of("notejnl.tst");
    fake_hooks::reset();
    ASSERT_EQ(INTISAM(12, 64, 4), 0);
    EXPECT_EQ(OPNIFIL(notes_ifil()), r.open);
    if (r.open == 0) {
      EXPECT_EQ(read_note("3125550001"), r.note);
      // The next save works on sound files.
      std::string buf = read_note("3125550001");
      std::string to = note("3125550001", 4, "after it");
      EXPECT_EQ(RWTVREC(notes_data, to.data(), static_cast<std::uint16_t>(to.size())), 0);
    }
    close_notes();
    const std::string fate = r.journal;
    EXPECT_EQ(fs::exists("notejnl.tst"), fate == "kept");
    EXPECT_EQ(fs::exists("notejnl.tst.kept"), fate == "aside");
    if (fate != "removed") {
      EXPECT_EQ(bytes_of(fate == "kept" ? "notejnl.tst" : "notejnl.tst.kept"), journal) << "the journal changed";
    }
    // A journal set aside is told, naming it.
    const bool told = fake_hooks::boxes().size() == 1 &&
                      fake_hooks::boxes()[0].text.find("notejnl.tst") != std::string::npos &&
                      fake_hooks::boxes()[0].text.find("notejnl.tst.kept") != std::string::npos;
    EXPECT_EQ(told, fate == "aside");
    if (r.open == 0) {
      EXPECT_EQ(check_fixture_file("notes"), 0);
    } else {
      // Refused at every open until it is seen to.
      ASSERT_EQ(INTISAM(12, 64, 4), 0);
      EXPECT_EQ(OPNIFIL(notes_ifil()), ERR_SAVE_JOURNAL);
      close_notes();
    }
  }
}

// A save killed after its journal was synced but before it wrote its mark
// overwrote nothing: the journal is its own, and goes quietly.
TEST_F(JournalOwner, AJournalWhoseSaveHadNotMarkedThePairIsRolledBack) {
  make_pair("before");
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const std::vector<std::uint8_t> data = bytes_of("notedat.tst");
    crash_a_save(n);
    EXPECT_TRUE(std::equal(data.begin() + isam::save_mark_offset,
                           data.begin() + isam::save_mark_offset + isam::save_mark_size,
                           bytes_of("notedat.tst").begin() + isam::save_mark_offset))
        << "the save marked the pair";
    fake_hooks::reset();
    open_notes();
    EXPECT_EQ(read_note("3125550001"), before());
    close_notes();
    EXPECT_FALSE(fs::exists("notejnl.tst"));
    EXPECT_FALSE(fs::exists("notejnl.tst.kept"));
    EXPECT_TRUE(fake_hooks::boxes().empty());
  }
  EXPECT_EQ(check_fixture_file("notes"), 0);
}

// A process that has the pair open meets a journal it cannot use at its
// next save: the save is refused, and nothing is written.
TEST_F(JournalOwner, ASaveMeetingADamagedJournalIsRefused) {
  make_pair("before");
  open_notes();
  std::string buf = read_note("3125550002");
  crash_a_save(mid_save);
  std::vector<std::uint8_t> j = bytes_of("notejnl.tst");
  j[20] ^= 0x01;
  write_file("notejnl.tst", j);
  const std::vector<std::uint8_t> data = bytes_of("notedat.tst");
  std::string to = note("3125550002", 4, "changed");
  EXPECT_EQ(RWTVREC(notes_data, to.data(), static_cast<std::uint16_t>(to.size())), ERR_SAVE_JOURNAL);
  close_notes();
  EXPECT_EQ(bytes_of("notedat.tst"), data);
  EXPECT_EQ(bytes_of("notejnl.tst"), j);
}

// What the write hook plants in the journal's place at the save's first
// write, once: a FIFO, else a link to elsewhere.txt.
bool plant_fifo = false;
void plant_at_first_write() {
  set_isam_write_hook(nullptr);
  if (plant_fifo) {
    ::mkfifo("notejnl.tst", 0666);
  } else {
    ::symlink(fs::absolute("elsewhere.txt").c_str(), "notejnl.tst");
  }
}

// Anyone who uses the notes may write their folder. A link or a FIFO put in
// the journal's place, before the open, while a process has the pair open,
// or while its save is starting the journal, is neither read nor written
// through: it is set aside, and the save goes on with a journal of its own.
// Root's link in the journal's place, put there by a save that runs as
// another user keeping root as its saved user, at its first write.
void plant_root_link_at_first_write() {
  set_isam_write_hook(nullptr);
  if (::seteuid(0) != 0 || ::symlink("elsewhere.txt", "notejnl.tst") != 0 || ::seteuid(65534) != 0) ::_exit(88);
}

// A file in the journal's place that cannot be set aside (another user's
// link in a sticky folder), found as a save starts or as it makes its
// journal, stops the save before it writes anything: the call is refused as
// a save whose journal could not be made, whatever the call, the cause is
// logged, and the notes are as they were. Found by the open, before any
// save, it refuses the open, saying that no save can be made while it
// stands there.
TEST_F(JournalOwner, AJournalThatCannotBeMadeRefusesTheSave) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link the saving user cannot move needs root";
  enum planted { before_open, while_open, at_first_write };
  struct row {
    const char* what;
    bool add;  // else the first note rewritten longer
    planted when;
  } rows[] = {
      {"a rewrite, planted while open", false, while_open},
      {"an add, planted while open", true, while_open},
      {"a rewrite, planted as it makes its journal", false, at_first_write},
      {"an add, planted as it makes its journal", true, at_first_write},
      {"planted before the open", false, before_open},
  };
  const std::string not_made =
      "The save journal notejnl.tst could not be made beside notedat.tst: the file in its place could not be set "
      "aside (it is a symbolic link: Operation not permitted). Nothing was saved";
  const std::string at_open =
      "The file in the place of the save journal notejnl.tst beside notedat.tst could not be set aside (it is a "
      "symbolic link: Operation not permitted): no save can be made while it stands there.";
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const char* f : {"notejnl.tst", "notejnl.tst.kept", "cterror.log"}) fs::remove(f);
    make_pair("before");
    ASSERT_EQ(::chmod(".", 01777), 0);
    for (const char* f : {"notedat.tst", "noteidx.tst"}) ASSERT_EQ(::chown(f, 65534, 65534), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(60);
      // The save is the pair's owner's, who may not move root's link.
      const auto as_owner = [] {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 0) != 0) ::_exit(89);
      };
      if (r.when == before_open) {
        if (::symlink("elsewhere.txt", "notejnl.tst") != 0) ::_exit(89);
        as_owner();
        ::_exit(INTISAM(12, 64, 4) == 0 && OPNIFIL(notes_ifil()) == ERR_SAVE_JOURNAL ? 0 : 93);
      }
      if (INTISAM(12, 64, 4) != 0 || OPNIFIL(notes_ifil()) != 0) ::_exit(90);
      if (r.when == while_open && ::symlink("elsewhere.txt", "notejnl.tst") != 0) ::_exit(89);
      as_owner();
      if (r.when == at_first_write) set_isam_write_hook(plant_root_link_at_first_write);
      std::int16_t rc;
      if (r.add) {
        rc = put(note("3125550003", 4, "a new note"));
      } else {
        read_note("3125550001");
        std::string to = longer();
        rc = RWTVREC(notes_data, to.data(), static_cast<std::uint16_t>(to.size()));
      }
      ::_exit(rc == ERR_SAVE_JOURNAL && isam_error == ERR_SAVE_JOURNAL ? 0 : rc == 0 ? 91 : 92);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_EQ(::chmod(".", 0700), 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::is_symlink("notejnl.tst"));
    std::ifstream log("cterror.log");
    const std::string logged{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    EXPECT_NE(logged.find(r.when == before_open ? at_open : not_made), std::string::npos) << logged;
    fs::remove("notejnl.tst");
    open_notes();
    EXPECT_EQ(read_note("3125550001"), before());
    EXPECT_EQ(read_note("3125550003"), "");
    close_notes();
    EXPECT_EQ(check_fixture_file("notes"), 0);
  }
}

TEST_F(JournalOwner, ALinkOrAFifoInTheJournalsPlaceIsSetAside) {
  enum planted { before_open, while_open, at_first_write };
  struct row {
    const char* what;
    bool fifo;  // else a link to a file elsewhere
    planted when;
  };
  const row rows[] = {
      {"a link, before the open", false, before_open},
      {"a link, while the pair is open", false, while_open},
      {"a link, as the save starts its journal", false, at_first_write},
      {"a FIFO, before the open", true, before_open},
      {"a FIFO, while the pair is open", true, while_open},
      {"a FIFO, as the save starts its journal", true, at_first_write},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const char* f : {"notejnl.tst", "notejnl.tst.kept", "elsewhere.txt"}) fs::remove(f);
    make_pair("before");
    write_file("elsewhere.txt", std::vector<std::uint8_t>(64, 'e'));
    const auto plant = [&] {
      if (r.fifo) {
        ASSERT_EQ(::mkfifo("notejnl.tst", 0666), 0);
      } else {
        fs::create_symlink(fs::absolute("elsewhere.txt"), "notejnl.tst");
      }
    };
    if (r.when == before_open) plant();
    // A child of its own: an open held by a FIFO ends with the alarm.
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(60);
      // The set-aside is told once, and not while a lock is held: the box
      // waits for the user, and another user's save would wait on it.
      fake_hooks::reset();
      bool under_lock = false;
      fake_hooks::on_box() = [&under_lock] {
        under_lock = under_lock || isam::holds_any_lock() || guard_held_by_another("notedat.tst");
      };
      if (INTISAM(12, 64, 4) != 0 || OPNIFIL(notes_ifil()) != 0) ::_exit(90);
      if (r.when == while_open) plant();
      std::string buf = read_note("3125550001");
      std::string to = longer();
      plant_fifo = r.fifo;
      if (r.when == at_first_write) set_isam_write_hook(plant_at_first_write);
      if (RWTVREC(notes_data, to.data(), static_cast<std::uint16_t>(to.size())) != 0) ::_exit(91);
      if (fake_hooks::boxes().size() != 1) ::_exit(92);
      if (under_lock) ::_exit(93);
      // What happened: no journal was there, so nothing was rolled back.
      const std::string told = fake_hooks::boxes()[0].text;
      const std::string expected = std::string("The file in the place of the save journal notejnl.tst beside "
                                               "notedat.tst was set aside (") +
                                   (r.fifo ? "it is not a regular file" : "it is a symbolic link") +
                                   "); nothing was rolled back. It is kept as notejnl.tst.kept.";
      if (told != expected) {
        std::fprintf(stderr, "told: %s\n", told.c_str());
        ::_exit(94);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(bytes_of("elsewhere.txt"), std::vector<std::uint8_t>(64, 'e'));
    EXPECT_FALSE(fs::exists("notejnl.tst"));
    struct stat kept {};
    ASSERT_EQ(::lstat("notejnl.tst.kept", &kept), 0) << "not set aside";
    EXPECT_EQ(r.fifo ? S_ISFIFO(kept.st_mode) : S_ISLNK(kept.st_mode), true);
    open_notes();
    EXPECT_EQ(read_note("3125550001"), longer());
    close_notes();
    EXPECT_EQ(check_fixture_file("notes"), 0);
  }
}

}  // namespace
