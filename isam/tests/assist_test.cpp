// The failure reports: exact texts on the error stream, the explanation by
// error code and system error, and the entry appended to cterror.log.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "isam/internal.h"
#include "isam/isam.h"
#include "isam/tests/fixture_files.h"

namespace {

struct outcome {
  int status;          // exit status of the child, 0 when the call returned
  std::string stderr_text;
  std::string log;     // cterror.log afterwards
};

using tnz_test::read_file;

// Runs `report` in a child whose error stream goes to a file.
outcome run_report(const std::function<void()>& report) {
  // Removes the log left by an earlier case, so the log read afterwards holds only this report's
  // entry.
  std::remove("cterror.log");
  // Flushes every stdio buffer before forking, so output pending in the parent is not written a
  // second time when the child flushes its copy.
  std::fflush(nullptr);
  // The report runs in a child so that a fatal report ends only the child, as a nonzero status.
  // ISAM state set up for one case never reaches the parent or the next case.
  pid_t pid = fork();
  if (pid == 0) {
    // Exit 99 marks a failed redirect. It differs from the 0 and 1 the cases expect, so a broken
    // setup shows up in the status check.
    if (std::freopen("stderr.txt", "w", stderr) == nullptr) _exit(99);
    report();
    // Flushing is needed because _exit does not flush stdio. _exit also skips the exit handlers
    // and destructors of the test process's copy in the child.
    std::fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which matches no expected status. Both files are read only
  // after waitpid has seen the child exit.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file("stderr.txt"), read_file("cterror.log")};
}

// The lead-in placed before every explanation. The expected texts show it directly after the
// message or the system line.
const std::string cause = "The probable cause of this error is: \n\n";
// The explanation the rows expect for a short read or missing record with errno 0. It is also
// expected for ERR_READ without a system error.
const std::string integrity = "Problems in database integrity.  Data has been corrupted.  Call TANZO\n";

// One case: a name used in failure messages, the report run in the child, and the expected exit
// status and stderr text. It also holds the line that must appear whole in cterror.log.
struct row {
  const char* name;
  std::function<void()> report;
  int status;
  std::string stderr_text;
  std::string logged;  // the message line in cterror.log
};

// Opens the notes file (present unless `missing`) before the report.
void with_notes(bool missing, const std::function<void()>& then) {
  // When `missing` is set no fixture is made, so the open below must fail and leave its error for
  // the report.
  if (!missing) {
    if (make_fixture_file("notes") != 0) _exit(98);
  }
  // Exit codes 98, 97 and 96 tell the setup steps apart in the child's status. Any of them fails
  // the status comparison before the texts are looked at.
  if (INTISAM(6, 32, 4) != 0) _exit(97);
  int rc = OPNIFIL(notes_ifil());
  // The open must succeed exactly when the file was made. Either mismatch, such as an open that
  // succeeds with no file on disk, ends the child.
  if ((rc == 0) == missing) _exit(96);
  then();
}

const row rows[] = {
    {"warning for no record found through the notes index",
     [] {
       // The lookup of a key that is not in the fixture leaves the error the warning reports,
       // error 101 on the index file (11). Clearing errno makes the log show errno=0: Success and
       // leaves out the Operating System line.
       with_notes(false, [] {
         char buffer[notes_max_record];
         EQLREC(notes_key, "NOBODY    F", buffer);
         errno = 0;
         ct_isam_warn("Reading %s", "Notes");
       });
     },
     0,
     "\n\nIsam database error 101 in file (11) noteidx.tst while Reading Notes" + cause + integrity,
     "Isam database error 101 in file (11) noteidx.tst while Reading Noteserrno=0: Success"},
    {"fatal low-level report for a file that is not on disk",
     [] {
       // The failed open has left its error and ENOENT. ct_file_error reports against the data
       // file and ends the child with status 1, so the fatal path is checked through the status.
       with_notes(true, [] { ct_file_error(notes_data, "Opening %s", "notes"); });
     },
     1,
     "Low level file error 12 in file (10) notedat.tst while Opening notes\n"
     "\n(Operating System errno=2 No such file or directory)\n\n" +
         cause +
         "A file can not be opened.  Reasons include:\n"
         "Required file is not on disk.  If you are running the system for the\n"
         "first time, recheck installation procedures\n"
         "Possibly, a restore was started but not completed\n",
     "Low level file error 12 in file (10) notedat.tst while Opening noteserrno=2: No such file or "
     "directory"},
    {"fatal ISAM report names the source and line",
     [] {
       with_notes(false, [] {
         // The error state is set directly instead of being provoked. The expected text puts the
         // formatted message and then "source:line" on separate lines after the file name.
         isam_error = 37;
         isam_error_file = notes_data;
         errno = ENOSPC;
         ct_isam_fatal("dir_scr.cpp", 120, "Adding %s", "florist note");
       });
     },
     1,
     "\n\nIsam database error 37 in file (10) notedat.tst :\nAdding florist note\ndir_scr.cpp:120"
     "\n(Operating System errno=28 No space left on device)\n\n" +
         cause +
         "Disk full.\nIf you are running Tanzo Kalvex Point of Sale software,\n"
         "Consider VOSKEL or BIVOSKEL to free space.\n"
         "\n\n, For Tanzo, erase old sales files.  See manual for info\n\n",
     "Isam database error 37 in file (10) notedat.tst :\nAdding florist note\ndir_scr.cpp:120"
     "errno=28: No space left on device"},
    {"a changed record and a file locked elsewhere",
     [] {
       // Two warnings in one child append to stderr back to back, so one comparison covers both
       // texts. The log check looks only for the second warning's line.
       with_notes(false, [] {
         isam_error = 160;
         isam_error_file = notes_key;
         errno = 0;
         ct_isam_warn("Reading");
         isam_error = 12;
         isam_error_file = notes_data;
         errno = EAGAIN;
         ct_isam_warn("Locking");
       });
     },
     0,
     "\n\nIsam database error 160 in file (11) noteidx.tst while Reading" + cause +
         "Data file integrity errors.  Rebuild data file using KPX or VZN.\n" +
         "\n\nIsam database error 12 in file (10) notedat.tst while Locking"
         "\n(Operating System errno=11 Resource temporarily unavailable)\n\n" +
         cause +
         "A file can not be opened.  Reasons include:\n"
         "The file cannot be locked because another program or user is accessing the file",
     "Isam database error 12 in file (10) notedat.tst while Lockingerrno=11: Resource temporarily "
     "unavailable"},
    {"errno of the failure survives the lock release that comes before the report",
     [] {
       with_notes(false, [] {
         // A held record whose unlock will fail (EBADF) while the report
         // releases the locks.
         std::string note = std::string("ERRNO     ") + std::string(2, '\0') + "F" + '\0' + "x";
         LCKISAM(2);
         if (ADDVREC(notes_data, note.data(), static_cast<std::uint16_t>(note.size())) != 0)
           _exit(95);
         ::close(isam::block(notes_data).descriptor);
         isam_error = 12;
         isam_error_file = notes_data;
         errno = ENOENT;
         ct_isam_warn("Opening");
       });
     },
     0,
     "\n\nIsam database error 12 in file (10) notedat.tst while Opening"
     "\n(Operating System errno=2 No such file or directory)\n\n" +
         cause +
         "A file can not be opened.  Reasons include:\n"
         "Required file is not on disk.  If you are running the system for the\n"
         "first time, recheck installation procedures\n"
         "Possibly, a restore was started but not completed\n",
     "Isam database error 12 in file (10) notedat.tst while Openingerrno=2: No such file or "
     "directory"},
    {"before INTISAM the file is named as not initialised",
     [] {
       // No INTISAM runs in this child, so the expected text describes file 5 by number in the
       // uninitialised form and gives no file name.
       isam_error = 10;
       isam_error_file = 5;
       errno = 0;
       ct_isam_warn("Starting");
     },
     0, "\n\nIsam database error 10file 5 (ISAM not initialzied)while Starting" + cause +
            "Out of memory\n",
     "Isam database error 10file 5 (ISAM not initialzied)while Startingerrno=0: Success"},
};

TEST(IsamAssist, ReportTexts) {
  scratch_dir dir;
  // Each row gets its own child through run_report. The notes files are removed after every row,
  // so no row sees files left by another.
  for (const row& r : rows) {
    outcome got = run_report(r.report);
    EXPECT_EQ(got.status, r.status) << r.name;
    EXPECT_EQ(got.stderr_text, r.stderr_text) << r.name;
    // rfind with start 0 matches only at position 0, so this requires the log to begin with a rule
    // of 79 dashes and a newline.
    EXPECT_EQ(got.log.rfind(std::string(79, '-') + "\n", 0), 0u) << r.name << "\n" << got.log;
    // The surrounding newlines make the expected message match a whole log line. The expected
    // texts show "errno=N: text" appended to the message with no separator.
    EXPECT_NE(got.log.find("\n" + r.logged + "\n"), std::string::npos) << r.name << "\n" << got.log;
    // Without these removals, a later with_notes(true) row would find the notes file and exit with
    // 96.
    std::remove("notedat.tst");
    std::remove("noteidx.tst");
  }
}

// A file that cannot be created, read or written: the probable cause is
// the one the system's error names, not a full disk for every refusal.
TEST(IsamAssist, WriteAndCreateFailuresNameTheSystemsCause) {
  const std::string disk_full =
      "Disk full.\nIf you are running Tanzo Kalvex Point of Sale software,\n"
      "Consider VOSKEL or BIVOSKEL to free space.\n"
      "\n\n, For Tanzo, erase old sales files.  See manual for info\n\n";
  const std::string denied =
      "Access to file denied.  The file is not marked for full\n"
      "Read/Write access or you do not have permission to access it\n";
  // One case per code and errno. The explanation is what follows the lead-in; EBADF under
  // ERR_WRITE expects "Cause unknown", and ERR_OPEN puts the cannot-open heading before its cause.
  struct cause_row {
    int code;
    int os_errno;
    std::string explanation;  // after the lead-in
  } cause_rows[] = {
      {ERR_WRITE, EACCES, denied},
      {ERR_WRITE, EPERM, denied},
      {ERR_WRITE, ENOSPC, disk_full},
      {ERR_WRITE, EDQUOT, disk_full},
      {ERR_WRITE, 0, disk_full},
      {ERR_WRITE, EROFS, "The file is on a read-only file system.  It cannot be changed until the\n"
                         "file system is mounted for writing\n"},
      {ERR_WRITE, EIO, "The disk reported an input/output error.  The disk or its connection\n"
                       "may be failing: check the system log\n"},
      {ERR_WRITE, EFBIG, "The file has reached the largest size allowed to it (the file size limit\n"
                         "of the program or of the file system)\n"},
      {ERR_WRITE, EBADF, "Cause unknown\n"},
      {ERR_CREATE_DATA, EACCES, denied},
      {ERR_CREATE_INDEX, ENOSPC, disk_full},
      {ERR_READ, EIO, "The disk reported an input/output error.  The disk or its connection\n"
                      "may be failing: check the system log\n"},
      {ERR_READ, 0, integrity},
      {ERR_OPEN, EROFS, "A file can not be opened.  Reasons include:\n"
                        "The file is on a read-only file system.  It cannot be changed until the\n"
                        "file system is mounted for writing\n"},
  };
  scratch_dir dir;
  for (const cause_row& r : cause_rows) {
    outcome got = run_report([&] {
      isam_error = static_cast<std::int16_t>(r.code);
      // File 3 is used without INTISAM, so the expected header takes the uninitialised form built
      // below.
      isam_error_file = 3;
      errno = r.os_errno;
      ct_isam_warn("Saving");
    });
    std::string expected = "\n\nIsam database error " + std::to_string(r.code) +
                           "file 3 (ISAM not initialzied)while Saving";
    // With errno 0 the whole Operating System line is left out. For example, ERR_WRITE with errno
    // 0 expects only the lead-in and the disk-full text.
    if (r.os_errno != 0)
      expected += "\n(Operating System errno=" + std::to_string(r.os_errno) + " " + std::strerror(r.os_errno) + ")\n\n";
    EXPECT_EQ(got.stderr_text, expected + cause + r.explanation) << r.code << " errno " << r.os_errno;
  }
}

// A file cut short, under an open handler (another process truncated it) or
// before it is opened. The read that meets its end is a short read, error
// 36; the open finds its header claiming more than the file holds, or the
// file too short for its header (empty, as a restore cut off leaves it),
// and says so with its size. None has a system error behind it: the report
// must not give whatever errno an earlier call left (EILSEQ here, or the
// ENOENT of looking for a journal that is not there) as the cause, nor a
// failing disk.
TEST(IsamAssist, AFileCutShortReportsNoStaleSystemError) {
  struct cut_row {
    const char* name;
    const char* file;   // the file cut
    bool at_record;     // keep is counted from the last record's position
    long keep;          // bytes kept
    bool before_open;   // cut while the file is closed: the open fails
    std::string stderr_text;
    std::string logged;
  };
  // Heading that the expected texts put before an open failure's reasons (error 12). The texts for
  // error 14 do not have it.
  const std::string cannot_open = "A file can not be opened.  Reasons include:\n";
  const std::string not_whole =
      "\nThe file is not whole (a copy or restore that did not finish leaves\n"
      "such a file); no read of it failed.\n";
  // For rows with at_record set, keep is added to the last record's position, so 4 keeps four
  // bytes past that record's start. The other rows cut to keep bytes from the start of the file.
  const cut_row cut_rows[] = {
      {"data file cut inside the last record's fixed part", "notedat.tst", true, 4, false,
       "\n\nIsam database error 36 in file (10) notedat.tst while Reading" + cause + integrity,
       "Isam database error 36 in file (10) notedat.tst while Readingerrno=0: Success"},
      {"index file cut to its headers", "noteidx.tst", false, 128, false,
       "\n\nIsam database error 36 in file (11) noteidx.tst while Reading" + cause + integrity,
       "Isam database error 36 in file (11) noteidx.tst while Readingerrno=0: Success"},
      {"data file cut before the open", "notedat.tst", true, 4, true,
       "\n\nIsam database error 14 in file (10) notedat.tst while Reading" + cause + integrity +
           "notedat.tst is 326 bytes long, too short for the bytes its header says it holds (346 bytes)." +
           not_whole,
       "Isam database error 14 in file (10) notedat.tst while Readingerrno=0: Success"},
      {"data file emptied before the open", "notedat.tst", false, 0, true,
       "\n\nIsam database error 12 in file (10) notedat.tst while Reading" + cause + cannot_open +
           "notedat.tst is empty (0 bytes), too short for the header of an ISAM file (64 bytes)." + not_whole,
       "Isam database error 12 in file (10) notedat.tst while Readingerrno=0: Success"},
      {"index file cut inside its header before the open", "noteidx.tst", false, 30, true,
       "\n\nIsam database error 12 in file (11) noteidx.tst while Reading" + cause + cannot_open +
           "noteidx.tst is 30 bytes long, too short for the header of an ISAM file (64 bytes)." + not_whole,
       "Isam database error 12 in file (11) noteidx.tst while Readingerrno=0: Success"},
  };
  scratch_dir dir;
  for (const cut_row& r : cut_rows) {
    outcome got = run_report([&] {
      // Every child builds the notes fixture afresh, because the previous row's files were
      // truncated and then removed.
      if (make_fixture_file("notes") != 0) _exit(98);
      if (INTISAM(6, 32, 4) != 0 || OPNIFIL(notes_ifil()) != 0) _exit(97);
      // Three numbered notes give the lookup below a last record to cut into.
      for (int i = 0; i < 3; ++i) {
        std::string note = numbered_note(i);
        if (ADDVREC(notes_data, note.data(), static_cast<std::uint16_t>(note.size())) != 0) _exit(96);
      }
      // Read while the file is still open, so the cut can be placed relative to the last record
      // written.
      const POINTER last = isam_current_position[notes_data];
      // Closing and then reopening below means a cut made before the open meets OPNIFIL reading
      // the file's header.
      if (CLISAM() != 0) _exit(95);
      auto cut = [&] {
        // For example, with at_record set and keep 4 the file ends four bytes into the last
        // record. The index row instead keeps just the first 128 bytes.
        if (::truncate(r.file, static_cast<off_t>(r.keep + (r.at_record ? last : 0))) != 0) _exit(94);
        // A stale errno planted after the cut. Every expected text ends with errno=0 and has no
        // Operating System line, so this value must not reach the report.
        errno = EILSEQ;
      };
      if (r.before_open) cut();
      if (INTISAM(6, 32, 4) != 0) _exit(93);
      if (OPNIFIL(notes_ifil()) == 0) {
        // A cut made before the open must make OPNIFIL fail. Exit 92 marks an open that succeeded
        // anyway.
        if (r.before_open) _exit(92);
        cut();
        char buffer[notes_max_record];
        // The key: the note's first 10 characters and its flag.
        if (EQLREC(notes_key, (numbered_key(2) + "  N").c_str(), buffer) == 0) _exit(91);
      }
      // Reports whichever error the failed open or the failed read left.
      ct_isam_warn("Reading");
    });
    EXPECT_EQ(got.status, 0) << r.name;
    EXPECT_EQ(got.stderr_text, r.stderr_text) << r.name;
    EXPECT_NE(got.log.find("\n" + r.logged + "\n"), std::string::npos) << r.name << "\n" << got.log;
    std::remove("notedat.tst");
    std::remove("noteidx.tst");
  }
}

TEST(IsamAssist, FileTextIsCutToItsBuffer) {
  char buffer[12];
  // Twelve bytes hold eleven characters and the NUL. The result counts the characters written, not
  // the length of the whole text.
  int n = ct_file_text(buffer, sizeof buffer, 123);
  EXPECT_EQ(n, 11);
  EXPECT_STREQ(buffer, "file 123 (I");
}

TEST(IsamAssist, LongMessageIsCutAndStillLogged) {
  scratch_dir dir;
  std::string text(700, 'x');
  // A 700-character message exceeds the message limit the expectation assumes, which is 511
  // characters including the fixed head.
  outcome got = run_report([&] {
    isam_error = 101;
    isam_error_file = 3;
    errno = 0;
    ct_isam_warn("%s", text.c_str());
  });
  std::string head = "Isam database error 101file 3 (ISAM not initialzied)while ";
  // The head plus enough 'x' to make 511 characters. The same cut text must appear on stderr and
  // as a whole line in the log.
  std::string message = head + std::string(511 - head.size(), 'x');
  EXPECT_EQ(got.stderr_text, "\n\n" + message + cause + integrity);
  EXPECT_NE(got.log.find("\n" + message + "\n"), std::string::npos) << got.log;
}

TEST(IsamAssist, StrnicmpComparesIgnoringCase) {
  // Expected results are exactly -1, 0 or 1. A count of 2 makes "abc" equal "abd", and with "ab"
  // and "abc" the end of "ab" compares below 'c'.
  struct {
    const char* a;
    const char* b;
    std::size_t n;
    int expected;
  } cases[] = {
      {"rose", "ROSE", 4, 0},   {"rose", "ROSA", 4, 1},  {"Lily", "lilz", 4, -1},
      {"ab", "AB", 10, 0},      {"ab", "abc", 3, -1},    {"abc", "abd", 2, 0},
      {"", "", 5, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ct_strnicmp(c.a, c.b, c.n), c.expected) << c.a << " / " << c.b << " / " << c.n;
}

TEST(IsamAssist, RemoveFilesTakesTheIndexFileAlong) {
  scratch_dir dir;
  ASSERT_EQ(make_fixture_file("notes"), 0);
  // ct_remove_files is given only the data file's definition, yet both files must be gone
  // afterwards.
  EXPECT_EQ(ct_remove_files(notes_ifil()), 0);
  EXPECT_NE(::access("notedat.tst", F_OK), 0);
  EXPECT_NE(::access("noteidx.tst", F_OK), 0);
}

}  // namespace
