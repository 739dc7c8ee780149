// The checker finds what is wrong with a file and dumps it as text; the tool
// reports through its exit status.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "isam/internal.h"
#include "isam/pair_swap.h"
#include "isam/tests/test_support.h"
#include "shared_folders/shared_files.h"
#include "tools/isamcheck/check.h"
#include "tools/isamcheck/tests/refuse_unshare.h"

namespace {

using isam_test::check_problems;
using isam_test::read_bytes;
using isam_test::write_bytes;

class checker : public isam_test::handler_test {
 protected:
  // An index of 8-byte keys with enough keys for three levels of 128-byte nodes.
  std::string make_index(int keys) {
    stop();
    start(3, 1);
    const std::string path = dir.file("treeidx.tst");
    EXPECT_EQ(isam::create_index_file(1, path.c_str(), 8, 0, 0, 0, 0, 0), 0);
    char key[16];
    for (int i = 0; i < keys; ++i) {
      std::snprintf(key, sizeof key, "K%07d", i);
      EXPECT_EQ(ADDKEY(1, key, static_cast<POINTER>(i + 1), 0), 0);
    }
    EXPECT_EQ(isam::close_file(1), 0);
    return path;
  }

  // A variable-length data file with one free block of 40 bytes, keyed in its
  // free-space index, between two records.
  std::string make_data() {
    const std::string path = dir.file("chekdat.tst");
    EXPECT_EQ(isam::create_data_file(1, path.c_str(), 10, 0, ISAM_VLENGTH), 0);
    isam::file_control_block& b = isam::block(1);
    auto block = [&](std::uint16_t mark, std::uint16_t length, const std::string& record) {
      const POINTER at = isam::extend_file(b, length + 6u);
      std::uint8_t hdr[6];
      isam::encode_block_header({mark, length, static_cast<std::uint16_t>(record.size())}, hdr);
      std::vector<std::uint8_t> raw(hdr, hdr + 6);
      raw.insert(raw.end(), record.begin(), record.end());
      raw.resize(length + 6u, 0);
      EXPECT_EQ(isam::file_io(true, b, at, raw.data(), static_cast<std::uint32_t>(raw.size())), 0);
      return at + 6;
    };
    block(isam::mark_record, 12, "first record");
    const POINTER free_at = block(isam::mark_free, 40, "");
    block(isam::mark_record, 16, "second record");
    std::uint8_t key[6] = {0, 40};
    isam::put_key_position(key + 2, free_at);
    EXPECT_EQ(ADDKEY(1, key, free_at, 0), 0);
    EXPECT_EQ(isam::close_file(1), 0);
    return path;
  }
};

TEST_F(checker, SoundFilesPass) {
  EXPECT_EQ(check_problems(make_index(300)), "");
  EXPECT_EQ(check_problems(make_data()), "");
}

TEST_F(checker, FindsDamage) {
  struct row {
    const char* what;
    bool data_file;
    // Damage applied to the clean bytes.
    void (*damage)(std::vector<std::uint8_t>&);
    const char* expected;  // part of a problem text
  };
  const row rows[] = {
      {"key count", false, [](std::vector<std::uint8_t>& f) { f[20] += 1; }, "keys, header says"},
      {"keys out of order", false,
       [](std::vector<std::uint8_t>& f) {
         // The first leaf is the first node after the header area (128);
         // swap the key bytes of its first two entries.
         for (int i = 0; i < 8; ++i) std::swap(f[128 + 14 + 4 + i], f[128 + 14 + 12 + 4 + i]);
       },
       "out of order"},
      {"orphan node", false,
       [](std::vector<std::uint8_t>& f) {
         isam::file_header h = isam::decode_header(f.data());
         h.logical_end += 128;
         h.physical_end += 128;
         isam::encode_header(h, f.data());
         f.resize(f.size() + 128, 0);
       },
       "neither in a tree nor free"},
      {"broken right link", false, [](std::vector<std::uint8_t>& f) { f[128] ^= 0x01; }, "right link"},
      {"update flag", false, [](std::vector<std::uint8_t>& f) { f[16] = 'c'; }, "update flag"},
      {"free block without key", true,
       [](std::vector<std::uint8_t>& f) { f[20] = 0; },  // free-space key count 0 ...
       "free-space index holds"},
      {"record mark", true, [](std::vector<std::uint8_t>& f) { f[get_u16(f.data() + 2)] = 0x12; },
       "unknown mark"},
      {"blocks do not tile", true,
       [](std::vector<std::uint8_t>& f) {
         isam::file_header h = isam::decode_header(f.data());
         h.logical_end += 3;
         h.physical_end += 3;
         isam::encode_header(h, f.data());
       },
       "cut off"},
      {"free tail cut off", true,
       [](std::vector<std::uint8_t>& f) {
         // A free block of 100 bytes whose header alone made it to disk.
         isam::file_header h = isam::decode_header(f.data());
         h.logical_end += 106;
         h.physical_end += 106;
         isam::encode_header(h, f.data());
         std::uint8_t free_header[6];
         isam::encode_block_header({isam::mark_free, 100, 0}, free_header);
         f.insert(f.end(), free_header, free_header + 6);
       },
       "file shorter than its logical end: the missing 100 bytes are free space, no record is lost"},
      {"record cut off", true, [](std::vector<std::uint8_t>& f) { f.erase(f.end() - 5, f.end()); },
       "file shorter than its logical end: records beyond the end of the file are lost"},
  };
  const std::string index = make_index(300);
  const auto clean_index = read_bytes(index);
  const std::string data = make_data();
  const auto clean_data = read_bytes(data);
  for (const row& r : rows) {
    const std::string& path = r.data_file ? data : index;
    auto bytes = r.data_file ? clean_data : clean_index;
    r.damage(bytes);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string problems = check_problems(path);
    EXPECT_NE(problems.find(r.expected), std::string::npos) << r.what << ":\n" << problems;
  }
}

// A header whose logical end lies far beyond the file: said once, and the
// check stops at the end of the file instead of walking the forged space.
TEST_F(checker, LogicalEndBeyondTheFileIsReportedOnce) {
  const std::string index = make_index(300);
  auto bytes = read_bytes(index);
  isam::file_header h = isam::decode_header(bytes.data());
  h.logical_end += 128u * 100000u;
  h.physical_end = h.logical_end;
  isam::encode_header(h, bytes.data());
  write_bytes(index, 0, bytes);
  const isamcheck::result r = isamcheck::check_file(index);
  int shorter = 0;
  for (const auto& p : r.problems) shorter += p.find("shorter than its logical end") != std::string::npos;
  EXPECT_EQ(shorter, 1);
  EXPECT_LT(r.problems.size(), 10u) << r.problems.size() << " problems";
}

TEST_F(checker, IndexEntriesMustPointAtRecords) {
  const std::string data = make_data();
  ASSERT_EQ(isam::create_index_file(2, dir.file("chekidx.tst").c_str(), 4, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(ADDKEY(2, "GOOD", 262, 0), 0);  // first record: block header at 256
  ASSERT_EQ(isam::close_file(2), 0);
  EXPECT_EQ(check_problems(dir.file("chekidx.tst"), data), "");
  ASSERT_EQ(isam::open_file(2, dir.file("chekidx.tst").c_str(), 0), 0);
  ASSERT_EQ(ADDKEY(2, "BAD1", 263, 0), 0);
  ASSERT_EQ(isam::close_file(2), 0);
  EXPECT_NE(check_problems(dir.file("chekidx.tst"), data).find("no record in use"), std::string::npos);
}

TEST_F(checker, ToolExitStatusAndDump) {
  const std::string data = make_data();
  const std::string index = make_index(3);
  struct row {
    std::vector<std::string> args;
    int status;
    const char* in_output;
  };
  const row rows[] = {
      {{"--dump", data}, 0, "record 262 block=12 length=12 data=first record\nfree 280 block=40\n"},
      {{"--dump", index}, 0, "  1 ptr=1 key=K0000000\n"},
      {{"--quiet", index}, 0, ""},
      {{dir.file("none.tst")}, 2, ""},
      {{"--bogus"}, 2, ""},
      {{}, 2, ""},
  };
  for (const row& r : rows) {
    std::vector<std::string> args = {"isamcheck"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(isamcheck::run(static_cast<int>(argv.size()), argv.data(), out, err), r.status)
        << (r.args.empty() ? "no arguments" : r.args[0]) << "\n" << err.str();
    EXPECT_NE(out.str().find(r.in_output), std::string::npos) << out.str();
  }
  auto bytes = read_bytes(index);
  bytes[20] += 5;
  write_bytes(index, 0, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 64));
  std::string a0 = "isamcheck", a1 = index;
  char* argv[] = {a0.data(), a1.data()};
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(isamcheck::run(2, argv, out, err), 1);
  EXPECT_NE(err.str().find("keys, header says"), std::string::npos);
}

}  // namespace

namespace {

// A notes-like file checked against its definition: records and index
// entries must agree. The damage is what a process killed in the middle of
// an update leaves behind.
char keyed_name[] = "keyddat.tst";
SEGDEF keyed_code[] = {{0, 8, SEG_PLAIN}};
SEGDEF keyed_name_segments[] = {{8, 12, SEG_UPPER}};
IDXDEF keyed_indexes[] = {
    {8, KEY_LEADING, 0, 1, ' ', 1, keyed_code, nullptr},
    {16, KEY_BOTH, 1, 0, 0, 1, keyed_name_segments, nullptr},
};
IFIL keyed{keyed_name, 5, 20, 0, ISAM_VLENGTH, 2, 0, 0, keyed_indexes, nullptr, nullptr, -1};

std::string keyed_record(int i) {
  char r[32];
  std::snprintf(r, sizeof r, "C%07dname %07d", i, i);
  return std::string(r, 20) + "variable part";
}

TEST(definitions, RecordsAndIndexEntriesMustAgree) {
  isam_test::scratch_dir dir;
  const std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.file(""));
  struct row {
    const char* what;
    void (*damage)(const std::vector<POINTER>& positions);
    const char* expected;  // part of a problem text; "" = clean
  };
  const row rows[] = {
      {"clean", [](const std::vector<POINTER>&) {}, ""},
      {"record missing from an index",
       [](const std::vector<POINTER>& p) {
         ASSERT_EQ(OPNIFIL(&keyed), 0);
         EXPECT_EQ(DROPKEY(6, "C0000007", p[7]), 0);
         ASSERT_EQ(CLIFIL(&keyed), 0);
       },
       "keydidx.tst member 0: the record with the key C0000007 ("},
      {"record key changed under its entry",
       [](const std::vector<POINTER>& p) {
         std::vector<std::uint8_t> c = {'X'};
         write_bytes("keyddat.tst", p[3] + 8, c);
       },
       " points at a record with the key XAME 0000003"},
      {"entry of a null key",
       [](const std::vector<POINTER>& p) {
         write_bytes("keyddat.tst", p[2], std::vector<std::uint8_t>(8, ' '));
       },
       "keydidx.tst member 0: key C0000002 points at a record with no key ("},
  };
  ASSERT_EQ(INTISAM(12, 16, 4), 0);
  for (const row& r : rows) {
    std::filesystem::remove("keyddat.tst");
    std::filesystem::remove("keydidx.tst");
    ASSERT_EQ(CREIFIL(&keyed), 0) << r.what;
    std::vector<POINTER> positions;
    for (int i = 0; i < 12; ++i) {
      std::string rec = keyed_record(i);
      ASSERT_EQ(ADDVREC(5, rec.data(), static_cast<std::uint16_t>(rec.size())), 0) << r.what;
      positions.push_back(isam_current_position[5]);
    }
    ASSERT_EQ(CLIFIL(&keyed), 0) << r.what;
    EXPECT_EQ(check_problems("keydidx.tst", "keyddat.tst"), "") << r.what << ": without the definition";
    r.damage(positions);
    std::string problems;
    for (const auto& p : isamcheck::check_definition({&keyed}, "keyddat.tst").problems) problems += p + "\n";
    if (*r.expected == 0) {
      EXPECT_EQ(problems, "") << r.what;
    } else {
      EXPECT_NE(problems.find(r.expected), std::string::npos) << r.what << ":\n" << problems;
    }
  }
  ASSERT_EQ(CLISAM(), 0);

  // The tool checks a file named by a definition it knows, and refuses one
  // it has no definition for.
  const isamcheck::file_definition known[] = {{&keyed}};
  struct tool_row {
    std::string file;
    int status;
  };
  for (const tool_row& t : {tool_row{"keydidx.tst", 1}, tool_row{"keyddat.tst", 1}, tool_row{"otheridx.tst", 2}}) {
    std::string a0 = "isamcheck", a1 = "--keys", a2 = t.file;
    char* argv[] = {a0.data(), a1.data(), a2.data()};
    std::ostringstream out, err;
    EXPECT_EQ(isamcheck::run(3, argv, out, err, known), t.status) << t.file << "\n" << err.str();
  }
  std::filesystem::current_path(previous);
}

}  // namespace

namespace {

// A notes-like pair: the 10-character phone at 0 and the flag byte at 12
// make the key, the phone alone names the owner.
char repair_name[] = "repadat.tst";
SEGDEF repair_segments[] = {{0, 10, SEG_PLAIN}, {12, 1, SEG_PLAIN}};
IDXDEF repair_indexes[] = {{11, KEY_LEADING, 0, 0, 0, 2, repair_segments, nullptr}};
IFIL repair_ifil{repair_name, 7, 14, 0, ISAM_SHARED | ISAM_VLENGTH, 1, 0, ISAM_SHARED, repair_indexes,
                 nullptr, nullptr, -1};
const isamcheck::file_definition repair_known[] = {{&repair_ifil, true, 10}};

std::string repair_note(const char* phone, char flags, const std::string& text) {
  std::string r(14, '\0');
  r.replace(0, 10, phone);
  r[12] = flags;
  return r + text + '\0';
}

int run_repair(std::ostringstream& out, std::ostringstream& err, std::string file = "repaidx.tst") {
  std::string a0 = "isamcheck", a1 = "--repair", a2 = std::move(file);
  char* argv[] = {a0.data(), a1.data(), a2.data()};
  return isamcheck::run(3, argv, out, err, repair_known);
}

// The records of the repaired data file, by text.
std::vector<std::string> texts_of(const std::string& data) {
  const isamcheck::pair_contents c = isamcheck::read_pair(repair_known[0], data);
  std::vector<std::string> texts;
  for (const auto& [pos, bytes] : c.records) texts.emplace_back(bytes.begin() + 14, bytes.end() - 1);
  return texts;
}

// A repair run in a child process, whose working folder, mount namespace or
// seccomp filter ends with it. The child ends with the status `run` gives;
// what it told comes back through `told_fd`.
struct child_run {
  pid_t pid = -1;
  int told_fd = -1;
};

child_run start_child(const std::function<int(std::string& told)>& run) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string told;
    const int status = run(told);
    if (::write(fds[1], told.data(), told.size()) != static_cast<ssize_t>(told.size())) ::_exit(99);
    ::_exit(status);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return {};
  }
  return {pid, fds[0]};
}

// What the child told, once it ended; its exit status, or -1 where it did
// not exit (a signal).
int end_child(const child_run& child, std::string& told) {
  read_to_end(child.told_fd, told);
  ::close(child.told_fd);
  int status = 0;
  if (::waitpid(child.pid, &status, 0) != child.pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A test's scratch folder as the working folder, holding the pair made
// with these notes and closed; the working folder given back at the end.
class in_new_pair {
 public:
  explicit in_new_pair(std::initializer_list<std::string> notes = {})
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.file(""));
    EXPECT_EQ(INTISAM(12, 16, 4), 0);
    EXPECT_EQ(CREIFIL(&repair_ifil), 0);
    for (std::string note : notes) {
      EXPECT_EQ(ADDVREC(7, note.data(), static_cast<std::uint16_t>(note.size())), 0);
    }
    EXPECT_EQ(CLIFIL(&repair_ifil), 0);
    EXPECT_EQ(CLISAM(), 0);
  }
  in_new_pair(const in_new_pair&) = delete;
  in_new_pair& operator=(const in_new_pair&) = delete;
  ~in_new_pair() { std::filesystem::current_path(previous_); }

 private:
  isam_test::scratch_dir dir_;
  std::filesystem::path previous_;
};

TEST(repair, KeepsTheNewestRecordOfEachOwnerAfterABackupCopy) {
  isam_test::scratch_dir dir;
  const std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.file(""));
  ASSERT_EQ(INTISAM(12, 16, 4), 0);
  ASSERT_EQ(CREIFIL(&repair_ifil), 0);
  auto add = [](const std::string& r) {
    std::string copy = r;
    EXPECT_EQ(ADDVREC(7, copy.data(), static_cast<std::uint16_t>(copy.size())), 0);
    return isam_current_position[7];
  };
  // Two records of one phone under two marks, both indexed: the later one
  // is kept. An indexed record and a later one that lost its key: the
  // indexed one is kept. A record alone is kept as it is.
  add(repair_note("3125550001", 4, "older mark"));
  add(repair_note("3125550001", 5, "newer mark"));
  add(repair_note("3125550002", 4, "indexed"));
  const POINTER orphan = add(repair_note("3125550002", 5, "lost its key"));
  add(repair_note("3125550003", 4, "alone"));
  std::uint8_t key[11] = {'3', '1', '2', '5', '5', '5', '0', '0', '0', '2', 5};
  ASSERT_EQ(DROPKEY(8, key, orphan), 0);
  ASSERT_EQ(CLIFIL(&repair_ifil), 0);
  ASSERT_EQ(CLISAM(), 0);
  ASSERT_NE(isamcheck::check_definition(repair_known[0], "repadat.tst").problems.size(), 0u);
  const auto data_before = read_bytes("repadat.tst");
  const auto index_before = read_bytes("repaidx.tst");

  // Refused while another process has the data file open (it holds a lock
  // slot): nothing changes.
  {
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open("repadat.tst", O_RDWR);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = 64;
      fl.l_len = 1;
      if (fd < 0 || ::fcntl(fd, F_SETLK, &fl) != 0) ::_exit(1);
      char c = 'r';
      if (::write(ready[1], &c, 1) != 1) ::_exit(1);
      if (::read(done[0], &c, 1) != 1) ::_exit(1);
      ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    std::ostringstream out, err;
    EXPECT_EQ(run_repair(out, err), 1);
    EXPECT_NE(err.str().find("is in use by another process; nothing repaired"), std::string::npos) << err.str();
    EXPECT_EQ(::write(done[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(read_bytes("repadat.tst"), data_before);
    EXPECT_EQ(read_bytes("repaidx.tst"), index_before);
    EXPECT_FALSE(std::filesystem::exists("repadat.tst.bak"));
  }

  std::ostringstream out, err;
  EXPECT_EQ(run_repair(out, err), 0) << err.str();
  EXPECT_NE(out.str().find("rebuilt with 3 of 5 records (2 older copies left out)"), std::string::npos) << out.str();
  EXPECT_TRUE(isamcheck::check_definition(repair_known[0], "repadat.tst").problems.empty());
  EXPECT_EQ(texts_of("repadat.tst"), (std::vector<std::string>{"newer mark", "indexed", "alone"}));
  EXPECT_EQ(read_bytes("repadat.tst.bak"), data_before);
  EXPECT_EQ(read_bytes("repaidx.tst.bak"), index_before);
  // A second repair keeps the first backup and finds nothing to leave out.
  std::ostringstream out2, err2;
  EXPECT_EQ(run_repair(out2, err2), 0) << err2.str();
  EXPECT_NE(out2.str().find("rebuilt with 3 of 3 records; the old files are in"), std::string::npos) << out2.str();
  EXPECT_EQ(read_bytes("repadat.tst.bak"), data_before);
  EXPECT_TRUE(std::filesystem::exists("repadat.tst.bak2"));
  std::filesystem::current_path(previous);
}

// The rebuilt pair and the copies keep the old files' owner, group and
// permissions, not the runner's and its mask: the shop's members, and the
// user whose files they were, save as before, and notes kept from others
// stay so. (As root the owner and the group are another user's, nobody's;
// as any other user they are the runner's own, and the mode shows it.)
TEST(repair, KeepsTheOldFilesOwnerGroupAndPermissions) {
  const in_new_pair pair({repair_note("3125550001", 4, "kept")});
  const uid_t owner = ::geteuid() == 0 ? 65534 : ::geteuid();
  const gid_t group = ::geteuid() == 0 ? 65534 : ::getegid();
  const mode_t modes[] = {0660, 0644};
  const char* names[] = {"repadat.tst", "repaidx.tst"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(::chown(names[i], owner, group), 0);
    ASSERT_EQ(::chmod(names[i], modes[i]), 0);
  }
  std::ostringstream out, err;
  ASSERT_EQ(run_repair(out, err), 0) << err.str();
  for (int i = 0; i < 2; ++i) {
    for (const std::string& name : {std::string(names[i]), std::string(names[i]) + ".bak"}) {
      struct stat st {};
      ASSERT_EQ(::stat(name.c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_uid, owner) << name;
      EXPECT_EQ(st.st_gid, group) << name;
      EXPECT_EQ(st.st_mode & 07777, modes[i]) << name;
    }
  }
  EXPECT_EQ(texts_of("repadat.tst"), (std::vector<std::string>{"kept"}));
}

// Another user's file renamed over the waiting rebuilt data file while the
// repair puts the rebuilt pair in place (the write hook runs before each of
// its renames): it is not taken for the rebuilt file, but kept aside.
bool impostor_planted = false;
void plant_impostor() {
  if (!impostor_planted && std::filesystem::exists("repanew.tst")) {
    impostor_planted = true;
    std::filesystem::rename("impostor.tst", "repanew.tst");
  }
}

TEST(repair, AFilePutInTheWaitingFilesPlaceIsNotTakenForTheRebuiltOne) {
  const in_new_pair pair({repair_note("3125550001", 4, "the note")});
  const auto data_before = read_bytes("repadat.tst");
  std::ofstream("impostor.tst") << "another user's file";
  const auto impostor = read_bytes("impostor.tst");
  impostor_planted = false;
  set_isam_write_hook(plant_impostor);
  std::ostringstream out, err;
  const int status = run_repair(out, err);
  set_isam_write_hook(nullptr);
  EXPECT_TRUE(impostor_planted);
  EXPECT_EQ(status, 1) << out.str() << err.str();
  EXPECT_NE(err.str().find("repadat.tst.kept: not used (it took the place of the rebuilt data file"),
            std::string::npos)
      << err.str();
  EXPECT_FALSE(std::filesystem::exists("repadat.tst"));
  EXPECT_EQ(read_bytes("repadat.tst.kept"), impostor);
  EXPECT_EQ(read_bytes("repadat.tst.bak"), data_before);
  // What is left to do is said, by this repair and by the next, and done
  // as said it gives the pair back.
  const std::string data = (std::filesystem::current_path() / "repadat.tst").string();
  const std::string put_back = "The last repair copied it to " + data + ".bak before it replaced the files: put that "
                               "copy back (cp -p " + data + ".bak " + data + ") and repair again.";
  EXPECT_NE(err.str().find(data + " is missing; the old files are in " + data + ".bak and "), std::string::npos)
      << err.str();
  EXPECT_NE(err.str().find(put_back), std::string::npos) << err.str();
  std::ostringstream out2, err2;
  EXPECT_EQ(run_repair(out2, err2), 2);
  EXPECT_EQ(err2.str(), "isamcheck: " + data + " is missing; nothing repaired. " + put_back + "\n");
  std::filesystem::copy_file("repadat.tst.bak", "repadat.tst");
  std::ostringstream out3, err3;
  EXPECT_EQ(run_repair(out3, err3), 0) << err3.str();
  EXPECT_EQ(texts_of("repadat.tst"), std::vector<std::string>{"the note"});
}

// What stands under the names of a repair's scratch folders: a folder the
// repair made, as a repair cut off leaves it, goes; so does an empty folder
// of the user's (a repair cut off as it made it); anything else (also one
// with the repair's mark that holds more than a repair writes there) is
// set aside as it is and told; names of other forms are none of the
// repair's.
constexpr const char* cut_off_scratch = ".isamrepair.repadat.tst.Cut0ff";
void copy_running_scratch() {
  if (std::filesystem::exists(cut_off_scratch)) return;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".isamrepair.repadat.tst.") && name != cut_off_scratch) {
      std::filesystem::copy(entry.path(), cut_off_scratch, std::filesystem::copy_options::recursive);
      std::filesystem::permissions(cut_off_scratch, std::filesystem::perms::owner_all);
    }
  }
}

TEST(repair, RemovesOnlyTheScratchFoldersItMade) {
  const in_new_pair pair({repair_note("3125550001", 4, "the note")});
  set_isam_write_hook(copy_running_scratch);
  std::ostringstream out0, err0;
  EXPECT_EQ(run_repair(out0, err0), 0) << err0.str();
  set_isam_write_hook(nullptr);
  ASSERT_TRUE(std::filesystem::is_directory(cut_off_scratch)) << "no scratch folder was copied";
  namespace fs = std::filesystem;
  const fs::path elsewhere = fs::current_path() / "elsewhere";
  fs::create_directory(elsewhere);
  std::ofstream(elsewhere / "theirs") << "not the repair's";
  enum class after { removed, kept, untouched };
  struct row {
    const char* name;
    void (*make)(const fs::path& at, const fs::path& elsewhere);
    after expect;
    const char* why;  // told when kept
  };
  const row rows[] = {
      {cut_off_scratch, nullptr, after::removed, ""},
      {".isamrepair.repadat.tst.Empty1", [](const fs::path& at, const fs::path&) { fs::create_directory(at); },
       after::removed, ""},
      {".isamrepair.repadat.tst.NoMrk2",
       [](const fs::path& at, const fs::path&) {
         fs::create_directories(at / "previous");
         std::ofstream(at / "flordat.qnl") << "a build's";
       },
       after::kept, "no repair's mark in it"},
      {".isamrepair.repadat.tst.Mark04",
       [](const fs::path& at, const fs::path&) {
         fs::copy(cut_off_scratch, at, fs::copy_options::recursive);
         fs::create_directories(at / "previous");
         std::ofstream(at / "previous" / "flordat.qnl") << "a build's";
       },
       after::kept, "names in it that no repair writes there"},
      {".isamrepair.repadat.tst.Shard3",
       [](const fs::path& at, const fs::path&) {
         fs::copy(cut_off_scratch, at, fs::copy_options::recursive);
         fs::permissions(at, fs::perms(0775));
       },
       after::kept, "not a folder of this user's alone"},
      {".isamrepair.repadat.tst.Link04",
       [](const fs::path& at, const fs::path& to) { fs::create_directory_symlink(to, at); }, after::kept,
       "not a folder of this user's alone"},
      {".isamrepair.repadat.tst.Cut0ff.kept",
       [](const fs::path& at, const fs::path&) { fs::copy(cut_off_scratch, at, fs::copy_options::recursive); },
       after::untouched, ""},
      {".isamrepair.repadat.tst.x.Cut0ff",
       [](const fs::path& at, const fs::path&) { fs::copy(cut_off_scratch, at, fs::copy_options::recursive); },
       after::untouched, ""},
  };
  // The rows' files, by path and contents.
  auto files_of = [](const fs::path& folder) {
    std::set<std::string> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) {
        const auto bytes = read_bytes(entry.path().string());
        files.insert(fs::relative(entry.path(), folder).string() + " " + std::string(bytes.begin(), bytes.end()));
      }
    }
    return files;
  };
  std::map<std::string, std::set<std::string>> before;
  for (const row& r : rows) {
    if (r.make != nullptr) r.make(fs::current_path() / r.name, elsewhere);
    before[r.name] = files_of(r.name);
  }
  const auto elsewhere_before = files_of(elsewhere);
  std::ostringstream out, err;
  EXPECT_EQ(run_repair(out, err), 0) << err.str();
  for (const row& r : rows) {
    const fs::path path = fs::current_path() / r.name;
    const std::string told = path.string() + ": not left by a repair (" + r.why + "); kept as " + path.string() +
                             ".kept\n";
    EXPECT_EQ(out.str().find(told) != std::string::npos, r.expect == after::kept) << r.name << "\n" << out.str();
    EXPECT_EQ(fs::exists(fs::symlink_status(path)), r.expect == after::untouched) << r.name;
    if (r.expect != after::removed) {
      EXPECT_EQ(files_of(r.expect == after::kept ? fs::path(path.string() + ".kept") : path), before[r.name]) << r.name;
    }
  }
  EXPECT_EQ(files_of(elsewhere), elsewhere_before);
  EXPECT_EQ(texts_of("repadat.tst"), std::vector<std::string>{"the note"});
}

// The pair's names as symbolic links (the administrator's, in a folder of
// his alone) to files elsewhere: the repair rebuilds the files where the
// links lead, with its copies and scratch folder beside them, and deals
// with the journals beside the names and beside the files; the links stay
// links and the names' folder gets nothing but the journal set aside.
// Links that lead to no data file and index file side by side under their
// pair names are refused, naming where they lead, and nothing changes.
TEST(repair, ThroughLinksRebuildsTheFilesWhereTheyLead) {
  namespace fs = std::filesystem;
  struct row {
    const char* name;
    const char* data_to;   // repadat.tst's target
    const char* index_to;  // repaidx.tst's target (notes/gone.tst: removed)
    int status;
    std::string told;      // in the output; {here} the working folder
  };
  const std::string side_by_side = "{here}/repadat.tst and {here}/repaidx.tst lead to ";
  const std::string not_a_pair = ", which are no data file and its index file side by side under their pair names: "
                                 "a repair through links rebuilds the files where the links lead; nothing repaired\n";
  const row rows[] = {
      {"a pair elsewhere", "notes/repadat.tst", "notes/repaidx.tst", 0,
       side_by_side + "{here}/notes/repadat.tst and {here}/notes/repaidx.tst: the files are repaired there, and the "
                      "links kept\n"},
      {"data and index in two folders", "notes/repadat.tst", "other/repaidx.tst", 2,
       side_by_side + "{here}/notes/repadat.tst and {here}/other/repaidx.tst" + not_a_pair},
      {"the index file renamed", "notes/repadat.tst", "notes/repaidx.old", 2,
       side_by_side + "{here}/notes/repadat.tst and {here}/notes/repaidx.old" + not_a_pair},
      {"the data file renamed", "notes/notes.tst", "notes/repaidx.tst", 2,
       side_by_side + "{here}/notes/notes.tst and {here}/notes/repaidx.tst" + not_a_pair},
      {"the index link leading nowhere", "notes/repadat.tst", "notes/gone.tst", 2,
       "{here}/repadat.tst leads to {here}/notes/repadat.tst, and {here}/repaidx.tst cannot be opened (No such file "
       "or directory): a repair through links rebuilds the pair where the links lead, and cannot tell where this "
       "one leads; nothing repaired. To rebuild the index file from the data file alone, repair "
       "{here}/notes/repadat.tst itself\n"},
  };
  // Every entry under the working folder: a link by its target, a file by
  // its bytes.
  auto entries = [] {
    std::map<std::string, std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(".")) {
      const std::string path = e.path().lexically_normal().string();
      if (e.is_symlink()) {
        found[path] = "-> " + fs::read_symlink(e.path()).string();
      } else if (e.is_regular_file()) {
        const auto bytes = read_bytes(path);
        found[path] = std::string(bytes.begin(), bytes.end());
      }
    }
    return found;
  };
  // Not a journal (no save made it), long enough not to be taken for one
  // cut off within its header: set aside wherever it stands.
  const std::string no_journal(200, 'x');
  for (const row& r : rows) {
    const in_new_pair pair({repair_note("3125550001", 4, "the note")});
    const std::string here = fs::current_path().string();
    fs::create_directories("notes");
    fs::create_directories("other");
    fs::rename("repadat.tst", r.data_to);
    fs::rename("repaidx.tst", r.index_to);
    if (r.index_to == std::string_view("notes/gone.tst")) fs::remove(r.index_to);
    fs::create_symlink(r.data_to, "repadat.tst");
    fs::create_symlink(r.index_to, "repaidx.tst");
    std::ofstream("repajnl.tst") << no_journal;
    std::ofstream("notes/repajnl.tst") << no_journal;
    auto before = entries();
    std::ostringstream out, err;
    EXPECT_EQ(run_repair(out, err), r.status) << r.name << "\n" << out.str() << err.str();
    std::string told = r.told;
    for (std::size_t at; (at = told.find("{here}")) != std::string::npos;) told.replace(at, 6, here);
    EXPECT_NE((r.status == 0 ? out : err).str().find(told), std::string::npos) << r.name << "\n" << out.str() << err.str();
    if (r.status != 0) {
      EXPECT_EQ(entries(), before) << r.name;
      continue;
    }
    // Both journals set aside where they stood; nothing else in the names'
    // folder changed.
    for (const std::string& journal : {here + "/repajnl.tst", here + "/notes/repajnl.tst"}) {
      EXPECT_NE(out.str().find(journal + ": not rolled back (its header cannot be read); kept as " + journal + ".kept"),
                std::string::npos)
          << r.name << "\n" << out.str();
    }
    auto after = entries();
    EXPECT_EQ(after["repadat.tst"], "-> notes/repadat.tst") << r.name;
    EXPECT_EQ(after["repaidx.tst"], "-> notes/repaidx.tst") << r.name;
    EXPECT_EQ(after["repajnl.tst.kept"], no_journal) << r.name;
    for (const auto& [path, what] : before) {
      if (!path.starts_with("notes/") && path != "repajnl.tst") {
        EXPECT_EQ(after[path], what) << r.name << " " << path;
      }
    }
    for (const auto& [path, what] : after) {
      EXPECT_TRUE(path.starts_with("notes/") || before.count(path) != 0 || path == "repajnl.tst.kept")
          << r.name << ": left " << path;
    }
    EXPECT_EQ(after["notes/repadat.tst.bak"], before["notes/repadat.tst"]) << r.name;
    EXPECT_EQ(after["notes/repaidx.tst.bak"], before["notes/repaidx.tst"]) << r.name;
    EXPECT_NE(after["notes/repadat.tst"], before["notes/repadat.tst"]) << r.name << ": not rebuilt";
    EXPECT_TRUE(isamcheck::check_definition(repair_known[0], "notes/repadat.tst").problems.empty()) << r.name;
    EXPECT_EQ(texts_of("notes/repadat.tst"), std::vector<std::string>{"the note"}) << r.name;
  }
}

// The pair's folder renamed away by whoever may write the folder above it,
// and a link to another shop's folder put in its place once the repair has
// opened and checked it: as the rebuilt pair is written, or as a repair cut
// off among its renames is finished (the write hook runs before both). The
// repair works on in the folder it holds, and the other shop's files keep
// their names, bytes and modes.
std::filesystem::path swapped_folder;
std::filesystem::path other_folder;
void put_another_folder_in_its_place() {
  set_isam_write_hook(nullptr);
  std::filesystem::rename(swapped_folder, swapped_folder.string() + ".moved");
  std::filesystem::create_directory_symlink(other_folder, swapped_folder);
}

// Every file under folder: its path there (a link's own), mode, owner and
// bytes (a link's target).
std::map<std::string, std::string> files_in(const std::filesystem::path& folder) {
  std::map<std::string, std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat st {};
    EXPECT_EQ(::lstat(e.path().c_str(), &st), 0) << e.path();
    const auto bytes = S_ISREG(st.st_mode) ? read_bytes(e.path().string()) : std::vector<std::uint8_t>{};
    found[e.path().lexically_relative(folder).string()] =
        std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
        (S_ISLNK(st.st_mode) ? "-> " + std::filesystem::read_symlink(e.path()).string()
                             : std::string(bytes.begin(), bytes.end()));
  }
  return found;
}

TEST(repair, WorksOnInTheFolderItHoldsWhenAnotherIsPutInItsPlace) {
  namespace fs = std::filesystem;
  struct row {
    const char* when;
    bool cut_off_swap;  // a repair cut off before its last rename left the rebuilt data file waiting
  };
  const row rows[] = {{"as the rebuilt pair is written", false}, {"as a cut-off swap is finished", true}};
  for (const row& r : rows) {
    const in_new_pair pair({repair_note("3125550001", 4, "the note")});
    const fs::path here = fs::current_path();
    fs::create_directory("notes");
    for (const char* name : {"repadat.tst", "repaidx.tst"}) fs::rename(name, fs::path("notes") / name);
    if (r.cut_off_swap) {
      fs::copy_file("notes/repadat.tst", "notes/repanew.tst");
      ASSERT_TRUE(isam::write_pair_stamp("notes/repadat.tst", 1));
      ASSERT_TRUE(isam::write_pair_stamp("notes/repaidx.tst", 2));
      ASSERT_TRUE(isam::write_pair_stamp("notes/repanew.tst", 2));
    }
    fs::copy("notes", "other");
    std::ofstream("other/private.txt") << "the other shop's own";
    for (const auto& e : fs::directory_iterator("other")) {
      fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write);
    }
    fs::permissions("other", fs::perms::owner_all);
    const auto other_before = files_in("other");
    swapped_folder = here / "notes";
    other_folder = here / "other";
    set_isam_write_hook(put_another_folder_in_its_place);
    std::ostringstream out, err;
    const int status = run_repair(out, err, "notes/repadat.tst");
    set_isam_write_hook(nullptr);
    EXPECT_EQ(status, 0) << r.when << "\n" << out.str() << err.str();
    EXPECT_TRUE(fs::is_symlink("notes")) << r.when << ": the folder was not swapped";
    EXPECT_EQ(files_in("other"), other_before) << r.when;
    EXPECT_EQ(texts_of("notes.moved/repadat.tst"), std::vector<std::string>{"the note"}) << r.when;
    EXPECT_TRUE(isamcheck::check_definition(repair_known[0], "notes.moved/repadat.tst").problems.empty()) << r.when;
    EXPECT_TRUE(fs::exists("notes.moved/repadat.tst.bak")) << r.when;
    for (const auto& e : fs::directory_iterator("notes.moved")) {
      const std::string name = e.path().filename().string();
      EXPECT_FALSE(name.starts_with(".isamrepair") || name.starts_with("repanew")) << r.when << ": left " << name;
    }
  }
}

// The pair's folder renamed by whoever may write the folder above it (and
// another folder put under its name), or moved where no path leads to it
// (into a folder another is then mounted over), while the repair runs (the
// write hook runs as the rebuilt pair is written): the repair's messages
// name the files where they are now, or, when no path leads there, by the
// path the folder had when the repair began, said to be no longer its own.
std::filesystem::path moving_folder;
std::filesystem::path moved_folder;
bool another_in_its_place = false;
bool moved_out_of_reach = false;
void move_the_folder() {
  set_isam_write_hook(nullptr);
  std::filesystem::rename(moving_folder, moved_folder);
  if (another_in_its_place) std::filesystem::create_directory(moving_folder);
  if (moved_out_of_reach && ::mount("none", moved_folder.parent_path().c_str(), "tmpfs", 0, nullptr) != 0) {
    std::abort();
  }
}

TEST(repair, NamesTheFolderItHoldsWhereItIsNow) {
  namespace fs = std::filesystem;
  struct row {
    const char* name;
    const char* moved_to;  // under the working folder
    bool another;          // another folder put under its name
    bool out_of_reach;     // a folder mounted over moved_to's folder
    const char* told;      // the folder as the last line names it, {here} the working folder
    const char* after;     // after each file's path
  };
  const row rows[] = {
      {"renamed", "renamed", false, false, "{here}/renamed", ""},
      {"renamed, another folder under its name", "renamed", true, false, "{here}/renamed", ""},
      {"moved out of reach", "attic/notes", false, true, "{here}/notes",
       " (its folder has been moved since the repair began)"},
  };
  std::string skipped;
  for (const row& r : rows) {
    const in_new_pair pair({repair_note("3125550001", 4, "the note")});
    const fs::path here = fs::current_path();
    fs::create_directories("notes");
    fs::create_directories("attic");
    for (const char* name : {"repadat.tst", "repaidx.tst"}) fs::rename(name, fs::path("notes") / name);
    moving_folder = here / "notes";
    moved_folder = here / r.moved_to;
    another_in_its_place = r.another;
    moved_out_of_reach = r.out_of_reach;
    // In a child, which may take a mount namespace of its own: its mounts
    // end with it.
    const child_run child = start_child([&](std::string& told) {
      if (r.out_of_reach && (::unshare(CLONE_NEWNS) != 0 ||
                             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)) {
        return 77;
      }
      set_isam_write_hook(move_the_folder);
      std::ostringstream out, err;
      const int status = run_repair(out, err, "notes/repadat.tst");
      told = out.str() + err.str();
      return status;
    });
    ASSERT_GT(child.pid, 0);
    std::string told;
    const int status = end_child(child, told);
    if (status == 77) {
      skipped = r.name;
      continue;
    }
    EXPECT_EQ(status, 0) << r.name << "\n" << told;
    std::string folder = r.told;
    folder.replace(folder.find("{here}"), 6, here.string());
    const std::string file = folder + "/repadat.tst" + r.after;
    const std::string last = file + ": rebuilt with 1 of 1 records; the old files are in " + folder +
                             "/repadat.tst.bak" + r.after + " and " + folder + "/repaidx.tst.bak" + r.after + "\n";
    EXPECT_NE(told.find(file + ": 1 records found, 1 named by the index, 0 lost\n"), std::string::npos)
        << r.name << "\n" << told;
    EXPECT_NE(told.find(last), std::string::npos) << r.name << "\n" << told;
    // Repaired where the folder went (the child's mount is gone with it).
    EXPECT_EQ(texts_of(r.moved_to + std::string("/repadat.tst")), std::vector<std::string>{"the note"}) << r.name;
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped << ": no mount namespace of its own can be had here";
}

// The pair's folder swapped for another shop's (by whoever may rename in
// the folder above it) once the repair has opened the files by their names
// and before it opens their folder: the pair is named through a link on
// the way to its folder, and the link walk's hook swaps the folders the
// third time the walk follows the link (the data file, the index file,
// the folder). The folder then held no longer holds the files opened: the
// repair refuses, and neither shop's files change.
int walks_before_swap = 0;
void swap_folders_on_the_third_walk(int, const char*) {
  if (++walks_before_swap != 3) return;
  std::filesystem::rename(swapped_folder, swapped_folder.string() + ".moved");
  std::filesystem::rename(other_folder, swapped_folder);
}

TEST(repair, RefusesAFolderThatNoLongerHoldsTheFilesItOpened) {
  namespace fs = std::filesystem;
  const in_new_pair pair({repair_note("3125550001", 4, "the note")});
  const fs::path here = fs::current_path();
  fs::create_directory("other");
  fs::copy("repadat.tst", "other/repadat.tst");
  fs::copy("repaidx.tst", "other/repaidx.tst");
  std::ofstream("other/private.txt") << "the other shop's own";
  fs::create_directories("shops/notes");
  for (const char* name : {"repadat.tst", "repaidx.tst"}) fs::rename(name, fs::path("shops/notes") / name);
  fs::create_directory_symlink("shops", "link");
  const auto own_before = files_in("shops/notes");
  const auto other_before = files_in("other");
  swapped_folder = here / "shops/notes";
  other_folder = here / "other";
  walks_before_swap = 0;
  set_link_walk_hook(swap_folders_on_the_third_walk);
  std::ostringstream out, err;
  const int status = run_repair(out, err, "link/notes/repadat.tst");
  set_link_walk_hook(nullptr);
  ASSERT_GE(walks_before_swap, 3) << "the folders were never swapped\n" << out.str() << err.str();
  EXPECT_EQ(status, 2) << out.str() << err.str();
  const std::string folder = (here / "link/notes").string();
  EXPECT_EQ(err.str(), "isamcheck: " + folder + ": no longer the folder that holds " + folder + "/repadat.tst and " +
                           folder + "/repaidx.tst (renamed or replaced while they were opened); nothing repaired\n");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(files_in("shops/notes"), other_before);
  EXPECT_EQ(files_in("shops/notes.moved"), own_before);
}

// The working folder (srv/directory, srv the shop's 2775 folder) renamed
// away by a member who may write srv, and his folder of the same shape, a
// pair of his, put under its name once the repair has started and before
// it opens anything (its seam, ISAMCHECK_HOLD_AT=start): the name given is
// opened from the working folder itself, wherever it is now, never through
// a path made of the working folder's, so the shop's pair is repaired and
// told where it is now, and the member's stays as it was, link or no link.
TEST(repair, RepairsInTheWorkingFolderItWasStartedIn) {
  namespace fs = std::filesystem;
  struct row {
    const char* name;
    const char* given;   // the name on the command line, in the working folder
    const char* folder;  // the pair's folder in the working folder ("": the working folder)
    bool links;          // the administrator's links at the pair's names in the working folder
  };
  const row rows[] = {
      {"the data file's name", "repadat.tst", "", false},
      {"a name in a folder of the working folder", "notes/repadat.tst", "notes", false},
      {"the administrator's links to a folder of the working folder", "repadat.tst", "notes", true},
  };
  for (const row& r : rows) {
    const in_new_pair pair({repair_note("3125550001", 4, "the shop's note")});
    const fs::path here = fs::current_path();
    const fs::path files = fs::path("srv/directory") / r.folder;
    fs::create_directories(files);
    for (const char* name : {"repadat.tst", "repaidx.tst"}) {
      fs::rename(name, files / name);
      if (r.links) fs::create_symlink(fs::path(r.folder) / name, fs::path("srv/directory") / name);
    }
    const auto shop_before = files_in("srv/directory");
    fs::copy("srv/directory", "srv/member", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    std::ofstream("srv/member/private.txt") << "the member's own";
    const auto member_before = files_in("srv/member");
    const std::string fifo = (here / "hold").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const child_run child = start_child([&](std::string& told) {
      if (::chdir("srv/directory") != 0 || ::setenv("ISAMCHECK_HOLD_AT", "start", 1) != 0 ||
          ::setenv("ISAMCHECK_HOLD_FIFO", fifo.c_str(), 1) != 0) {
        return 99;
      }
      std::ostringstream out, err;
      const int status = run_repair(out, err, r.given);
      told = out.str() + err.str();
      return status;
    });
    ASSERT_GT(child.pid, 0);
    // Held at the seam, or ended without it: whichever comes first.
    const int hold = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(hold, 0);
    pollfd waits[] = {{hold, POLLIN, 0}, {child.told_fd, POLLIN, 0}};
    ASSERT_GT(::poll(waits, 2, -1), 0);
    char line[16] = {};
    const bool held = (waits[0].revents & POLLIN) != 0 && ::read(hold, line, sizeof line - 1) > 0 &&
                      std::string_view(line) == "held\n";
    ::close(hold);
    if (held) {
      fs::rename("srv/directory", "srv/directory.moved");
      fs::rename("srv/member", "srv/directory");
      std::ofstream(fifo) << "go\n";
    }
    std::string told;
    const int status = end_child(child, told);
    ASSERT_TRUE(held) << r.name << ": the repair never held\n" << told;
    EXPECT_EQ(status, 0) << r.name << "\n" << told;
    EXPECT_EQ(files_in("srv/directory"), member_before) << r.name << ": the member's folder changed\n" << told;
    fs::path moved = "srv/directory.moved";
    if (*r.folder != '\0') moved /= r.folder;
    EXPECT_EQ(texts_of((moved / "repadat.tst").string()), std::vector<std::string>{"the shop's note"}) << r.name;
    EXPECT_TRUE(isamcheck::check_definition(repair_known[0], (moved / "repadat.tst").string()).problems.empty())
        << r.name;
    EXPECT_NE(files_in("srv/directory.moved"), shop_before) << r.name << ": the shop's pair was not rebuilt";
    EXPECT_TRUE(fs::exists(moved / "repadat.tst.bak")) << r.name;
    if (r.links) {
      EXPECT_TRUE(fs::is_symlink("srv/directory.moved/repadat.tst")) << r.name << ": the link was not kept";
    }
    const std::string folder = (here / moved).lexically_normal().string();
    EXPECT_NE(told.find(folder + "/repadat.tst: rebuilt with 1 of 1 records; the old files are in " + folder +
                        "/repadat.tst.bak and " + folder + "/repaidx.tst.bak\n"),
              std::string::npos)
        << r.name << "\n" << told;
  }
}

// unshare(2) refused, as a container's seccomp profile refuses it (EPERM)
// or a sandbox without it does (ENOSYS), by a filter or by the repair's
// own seam: the repair writes from the process's working folder and comes
// back to it. Both pairs are repaired, the second by a name relative to the
// folder the repair was started in, which is the working folder again
// after, status 0, and no scratch folder is left.
TEST(repair, WritesFromTheWorkingFolderWhereUnshareIsRefused) {
  namespace fs = std::filesystem;
  struct row {
    const char* name;
    bool filter;  // a seccomp filter refuses it, else the seam
    int error;
  };
  const row rows[] = {
      {"a seccomp filter, EPERM", true, EPERM},
      {"a seccomp filter, ENOSYS", true, ENOSYS},
      {"the seam, EPERM", false, EPERM},
  };
  std::string skipped;
  for (const row& r : rows) {
    const in_new_pair pair({repair_note("3125550001", 4, "the note")});
    const fs::path here = fs::current_path();
    fs::create_directory("other");
    for (const char* name : {"repadat.tst", "repaidx.tst"}) fs::copy_file(name, fs::path("other") / name);
    const child_run child = start_child([&](std::string& told) {
      if (r.filter ? !isamcheck_test::refuse_unshare(r.error)
                   : ::setenv("ISAMCHECK_TEST_UNSHARE_ERRNO", std::to_string(r.error).c_str(), 1) != 0) {
        return 125;
      }
      std::string a0 = "isamcheck", a1 = "--repair", a2 = "repaidx.tst", a3 = "other/repadat.tst";
      char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data()};
      std::ostringstream out, err;
      const int status = isamcheck::run(4, argv, out, err, repair_known);
      told = out.str() + err.str() + "working folder after: " + fs::current_path().string();
      return status;
    });
    ASSERT_GT(child.pid, 0);
    std::string told;
    const int status = end_child(child, told);
    ASSERT_NE(status, -1) << r.name << "\n" << told;
    if (status == 125) {
      skipped += std::string(skipped.empty() ? "" : ", ") + r.name;
      continue;
    }
    EXPECT_EQ(status, 0) << r.name << "\n" << told;
    for (const fs::path& folder : {here, here / "other"}) {
      const std::string data = (folder / "repadat.tst").string();
      EXPECT_NE(told.find(data + ": rebuilt with 1 of 1 records; the old files are in " + data + ".bak and " +
                          (folder / "repaidx.tst.bak").string() + "\n"),
                std::string::npos)
          << r.name << "\n" << told;
      EXPECT_EQ(texts_of(data), std::vector<std::string>{"the note"}) << r.name;
      for (const auto& e : fs::directory_iterator(folder)) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".isamrepair.")) << r.name << ": " << e.path();
      }
    }
    EXPECT_TRUE(told.ends_with("working folder after: " + here.string())) << r.name << "\n" << told;
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped << ": no seccomp filter can be had here";
}

// A FIFO put under the index file's name in a shared folder: the check
// reports it as a file that cannot be read, and never waits for a writer.
TEST(pair_check, AFifoAtTheIndexFilesNameIsNotWaitedOn) {
  const in_new_pair pair;
  std::filesystem::remove("repaidx.tst");
  ASSERT_EQ(::mkfifo("repaidx.tst", 0666), 0);
  EXPECT_EXIT(
      {
        ::alarm(30);
        const isamcheck::result r = isamcheck::check_pair("repadat.tst");
        std::exit(!r.readable && r.problems.size() == 1 &&
                          r.problems[0].rfind("repaidx.tst: cannot be read (not a regular file), a FIFO of ", 0) == 0
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The data file missing with no copy of a repair's beside it: the repair
// says what it needs.
TEST(repair, AMissingDataFileIsToldWithWhatIsLeftToDo) {
  const in_new_pair pair;
  std::filesystem::remove("repadat.tst");
  const std::string data = (std::filesystem::current_path() / "repadat.tst").string();
  std::ostringstream out, err;
  EXPECT_EQ(run_repair(out, err), 2);
  EXPECT_EQ(err.str(), "isamcheck: " + data + " is missing; nothing repaired. The files are rebuilt from the data "
                       "file: put it back and repair again.\n");
}

// A pair whose index file is gone: the repair rebuilds both from the data
// file and names the one copy it made, never a copy of an index file that
// was not there.
TEST(repair, NamesOnlyTheCopiesItMade) {
  const in_new_pair pair({repair_note("3125550001", 4, "kept")});
  std::filesystem::remove("repaidx.tst");
  const std::string folder = std::filesystem::current_path().string();
  std::ostringstream out, err;
  EXPECT_EQ(run_repair(out, err, "repadat.tst"), 0) << err.str();
  EXPECT_NE(out.str().find("/repadat.tst: rebuilt with 1 of 1 records; the old data file is in " + folder +
                           "/repadat.tst.bak (there was no index file)\n"),
            std::string::npos)
      << out.str();
  EXPECT_TRUE(std::filesystem::exists("repadat.tst.bak"));
  EXPECT_FALSE(std::filesystem::exists("repaidx.tst.bak"));
  EXPECT_EQ(texts_of("repadat.tst"), std::vector<std::string>{"kept"});
}

// A repair that fails at any of its syncs before it replaces the pair (the
// copies of the old files, the rebuilt files, the folder once the rebuilt
// data file is beside the old one) ends with nothing repaired, says what
// failed, and takes back what it made: the folder holds the old pair as it
// was, no copy and no scratch folder. One whose folder sync fails once
// the pair is replaced says so beside the pair repaired, status 1. The
// first repair whose syncs all hold ends it, status 0.
int failing_sync = 0;
int syncs_seen = 0;

TEST(repair, NothingRepairedLeavesNothingOfItsOwnBehind) {
  const in_new_pair pair({repair_note("3125550001", 4, "kept"), repair_note("3125550002", 4, "kept too")});
  const std::string folder = std::filesystem::current_path().string();
  const auto before = files_in(".");
  set_isam_file_sync_function([](int) {
    if (++syncs_seen != failing_sync) return 0;
    errno = EIO;
    return -1;
  });
  // The failure at each sync, in the order the repair makes them.
  const std::string told[] = {
      "no backup copy could be written (" + folder + "/repadat.tst.bak: Input/output error)",
      "no backup copy could be written (" + folder + "/repaidx.tst.bak: Input/output error)",
      "the rebuilt files could not be synced (Input/output error)",
      "the rebuilt files could not be synced (Input/output error)",
      "the rebuilt data file was put beside the old one, and its folder could not be synced (Input/output error); "
      "it is taken back",
  };
  const std::string replaced_unsynced =
      "isamcheck: " + folder + "/repadat.tst: repaired, but its folder could not be synced (Input/output error): "
      "should the system stop before it writes the folder out, the next open or repair finishes or undoes the "
      "replacement\n";
  int status = 1;
  for (failing_sync = 1; failing_sync <= 10 && status != 0; ++failing_sync) {
    syncs_seen = 0;
    std::ostringstream out, err;
    status = run_repair(out, err);
    if (status == 0) break;
    const std::size_t n = static_cast<std::size_t>(failing_sync) - 1;
    EXPECT_EQ(status, 1) << "sync " << failing_sync;
    if (n == std::size(told)) {
      // The last sync, of the folder once the pair is replaced.
      EXPECT_EQ(err.str(), replaced_unsynced);
      EXPECT_NE(out.str().find("/repadat.tst: rebuilt with 2 of 2 records; the old files are in " + folder +
                               "/repadat.tst.bak and " + folder + "/repaidx.tst.bak\n"),
                std::string::npos)
          << out.str();
      EXPECT_EQ(texts_of("repadat.tst"), (std::vector<std::string>{"kept", "kept too"}));
      EXPECT_TRUE(isamcheck::check_definition(repair_known[0], "repadat.tst").problems.empty());
      continue;
    }
    ASSERT_LT(n, std::size(told)) << "sync " << failing_sync << "\n" << err.str();
    EXPECT_EQ(err.str(), "isamcheck: " + folder + "/repadat.tst: " + told[n] + "; nothing repaired\n")
        << "sync " << failing_sync;
    const auto after = files_in(".");
    std::string names;
    for (const auto& [name, state] : after) names += " " + name;
    EXPECT_TRUE(after == before) << "sync " << failing_sync << ": the folder holds" << names << "\n" << err.str();
  }
  set_isam_file_sync_function(nullptr);
  EXPECT_EQ(status, 0) << "no repair got past its syncs";
  EXPECT_EQ(failing_sync, static_cast<int>(std::size(told)) + 2) << "the repair's syncs were not the ones told";
  EXPECT_EQ(texts_of("repadat.tst"), (std::vector<std::string>{"kept", "kept too"}));
  // The repair whose last folder sync failed, then the one that ended it.
  EXPECT_TRUE(std::filesystem::exists("repadat.tst.bak"));
  EXPECT_TRUE(std::filesystem::exists("repadat.tst.bak2"));
  EXPECT_FALSE(std::filesystem::exists("repadat.tst.bak3"));
  EXPECT_FALSE(std::filesystem::exists("repaidx.tst.bak3"));
}

// The rebuilt files that cannot be written are told with the system's
// reason of the call that failed beside the handler's error, here the
// descriptors run out (the limit lowered to those open at the handler's
// first write of the rebuilt data file, so that the index file cannot be
// made): nothing repaired, the pair as it was.
rlimit descriptors_before{};
bool descriptors_limited = false;
void run_out_of_descriptors() {
  if (std::exchange(descriptors_limited, true)) return;
  const int lowest_free = ::dup(0);
  ::close(lowest_free);
  ::getrlimit(RLIMIT_NOFILE, &descriptors_before);
  const rlimit limited{static_cast<rlim_t>(lowest_free), descriptors_before.rlim_max};
  ::setrlimit(RLIMIT_NOFILE, &limited);
}

TEST(repair, RebuiltFilesThatCannotBeWrittenAreToldWithTheSystemsReason) {
  const in_new_pair pair({repair_note("3125550001", 4, "kept")});
  const std::string folder = std::filesystem::current_path().string();
  const auto before = files_in(".");
  descriptors_limited = false;
  set_isam_write_hook(run_out_of_descriptors);
  std::ostringstream out, err;
  const int status = run_repair(out, err);
  set_isam_write_hook(nullptr);
  ASSERT_TRUE(descriptors_limited);
  ::setrlimit(RLIMIT_NOFILE, &descriptors_before);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err.str(), "isamcheck: " + folder + "/repadat.tst: the rebuilt files could not be written (ISAM error " +
                           std::to_string(ERR_CREATE_INDEX) + ": Too many open files); nothing repaired\n");
  EXPECT_TRUE(files_in(".") == before) << err.str();
}

// A damaged data file is read past its damage: every record the index
// names is looked for, what is not found is counted as lost, and a loss
// ends the repair with status 1 although the rebuilt pair holds the rest.
TEST(repair, WalksPastDamageAndCountsWhatIsLost) {
  struct row {
    const char* what;
    // Damage applied to the data file of 40 notes at the positions given.
    void (*damage)(const std::vector<POINTER>& positions);
    // Notes (by number) that cannot come back, besides those a cut file
    // no longer holds.
    std::vector<int> lost;
    bool damaged;  // bytes reported damaged
  };
  const row rows[] = {
      {"one byte of a block length", [](const std::vector<POINTER>& p) {
         auto bytes = read_bytes("repadat.tst");
         write_bytes("repadat.tst", p[19] - 4, {static_cast<std::uint8_t>(bytes[p[19] - 4] ^ 0x01)});
       }, {}, true},
      {"the high byte of a block length", [](const std::vector<POINTER>& p) {
         auto bytes = read_bytes("repadat.tst");
         write_bytes("repadat.tst", p[7] - 3, {static_cast<std::uint8_t>(bytes[p[7] - 3] ^ 0x01)});
       }, {}, true},
      {"a block header overwritten", [](const std::vector<POINTER>& p) {
         write_bytes("repadat.tst", p[25] - 6, std::vector<std::uint8_t>(6, 0x41));
       }, {25}, true},
      {"the file cut to 60%", [](const std::vector<POINTER>&) {
         std::filesystem::resize_file("repadat.tst", std::filesystem::file_size("repadat.tst") * 6 / 10);
       }, {/* computed below */}, true},
      {"no damage", [](const std::vector<POINTER>&) {}, {}, false},
  };
  isam_test::scratch_dir dir;
  const std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.file(""));
  for (const row& r : rows) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.file(""))) std::filesystem::remove_all(entry);
    ASSERT_EQ(INTISAM(12, 16, 4), 0);
    ASSERT_EQ(CREIFIL(&repair_ifil), 0);
    std::vector<POINTER> positions;
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i) {
      char phone[32];
      std::snprintf(phone, sizeof phone, "31255500%02d", i);
      texts.push_back("the note of florist " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 7), '+'));
      std::string record = repair_note(phone, 4, texts.back());
      ASSERT_EQ(ADDVREC(7, record.data(), static_cast<std::uint16_t>(record.size())), 0);
      positions.push_back(isam_current_position[7]);
    }
    ASSERT_EQ(CLIFIL(&repair_ifil), 0);
    ASSERT_EQ(CLISAM(), 0);
    r.damage(positions);
    std::set<int> lost(r.lost.begin(), r.lost.end());
    const auto size = std::filesystem::file_size("repadat.tst");
    for (int i = 0; i < 40; ++i) {
      if (positions[static_cast<std::size_t>(i)] + repair_note("3125550000", 4, texts[static_cast<std::size_t>(i)]).size() > size) {
        lost.insert(i);
      }
    }
    std::ostringstream out, err;
    EXPECT_EQ(run_repair(out, err), lost.empty() ? 0 : 1) << r.what << "\n" << out.str() << err.str();
    const std::string counts = std::to_string(40 - lost.size()) + " records found, 40 named by the index, " +
                               std::to_string(lost.size()) + " lost";
    EXPECT_NE(out.str().find(counts), std::string::npos) << r.what << ": " << counts << "\n" << out.str();
    EXPECT_EQ(out.str().find(" damaged") != std::string::npos, r.damaged) << r.what << "\n" << out.str();
    EXPECT_EQ(err.str().find(" lost\n") != std::string::npos, !lost.empty()) << r.what << "\n" << err.str();
    std::vector<std::string> kept;
    for (int i = 0; i < 40; ++i) {
      if (lost.count(i) == 0) kept.push_back(texts[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(texts_of("repadat.tst"), kept) << r.what;
    EXPECT_TRUE(isamcheck::check_definition(repair_known[0], "repadat.tst").problems.empty()) << r.what;
  }
  std::filesystem::current_path(previous);
}

}  // namespace
