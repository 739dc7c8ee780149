// The notes files: record operations and the mark toggle in one process,
// and the optimistic edits between real processes, with the interleavings
// forced through pipes.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dirfiles/records.h"
#include "isam/format.h"
#include "shopseek/core/notes.h"
#include "shopseek/core/serving.h"
#include "shopseek/tests/test_support.h"

namespace {

using namespace shopseek_test;

Cserving_florist florist_with_phone(const char* phone) {
  Cserving_florist f;
  f.record.phone1.parse(phone);
  return f;
}

// Every note of the phone, whatever its flags.
std::vector<Dflornote> notes_of(const char* phone) {
  std::vector<Dflornote> found;
  unsigned char key[ISAM_MAX_KEY + 4] = {};
  std::memcpy(key, phone, 10);
  unsigned char buf[florist_note_read_size];
  for (std::int16_t rc = FRSSET(florist_notes_key, key, buf, 10); rc == 0; rc = NXTSET(florist_notes_key, buf)) {
    EXPECT_EQ(REDVREC(florist_notes_file, buf, sizeof buf), 0);
    Dflornote n;
    decode_flornote({buf, CURVLEN(florist_notes_file)}, n);
    found.push_back(n);
  }
  return found;
}

class Notes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system((std::string(SHOPSEEK_FIXTURE) + " " + dir_.path()).c_str()), 0);
    isam_sync = 0;
    set_note_lock_wait(300);
  }
  void TearDown() override { set_note_lock_wait(2000); }

  // Runs body with the files open in this process.
  void in_process(const std::function<void()>& body) {
    open_lookup_files();
    body();
    close_lookup_files();
  }

  // Runs body in a child process of its own with the files open there; the
  // child's exit status is body's result.
  pid_t spawn(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (INTISAM(12, 135, 4) != 0) ::_exit(90);
      for (IFIL* f : lookup_files) {
        if (OPNIFIL(f) != 0) ::_exit(91);
      }
      const int status = body();
      LCKISAM(0);
      CLISAM();
      ::_exit(status);
    }
    return pid;
  }

  static int wait_status(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
  }

  scratch_dir dir_;
};

// A one-byte signal between two processes, every wait bounded.
struct channel {
  int fd[2];
  channel() { EXPECT_EQ(::pipe(fd), 0); }
  ~channel() {
    ::close(fd[0]);
    ::close(fd[1]);
  }
  void signal() const { (void)!::write(fd[1], "x", 1); }
  bool wait() const {
    pollfd p{fd[0], POLLIN, 0};
    char c;
    return ::poll(&p, 1, 10000) == 1 && ::read(fd[0], &c, 1) == 1;
  }
};

int code_of(note_outcome o) { return static_cast<int>(o); }

// An edit begun, as the editor would be given it.
struct edit_begun {
  bool found = false;
  bool in_use = false;
  std::string text;
};

// The notes of one kind as the list panels use them, for the tests that
// both files must pass alike.
struct notes_kind {
  const char* name;
  std::int16_t file;
  edit_begun (*begin)(const char* phone);
  // The notes editor left with text (begun and committed at once).
  note_outcome (*edit)(const char* phone, const std::string& text);
  // The note read with or without the lock: 1, 0 or note_in_use.
  int (*read)(const char* phone, bool lock);
};

template <class Edit>
edit_begun begun(const Edit& e) {
  return {e.found, e.in_use, e.first.text};
}
Dfacility facility_with_phone(const char* phone) {
  Dfacility f;
  f.phone.parse(phone);
  return f;
}

const notes_kind kinds[] = {
    {"florist notes", florist_notes_file,
     [](const char* phone) { return begun(begin_florist_note_edit(florist_with_phone(phone).record)); },
     [](const char* phone, const std::string& text) {
       Cserving_florist f = florist_with_phone(phone);
       return commit_florist_note_edit(f, begin_florist_note_edit(f.record), text);
     },
     [](const char* phone, bool lock) {
       Dflornote note;
       return read_florist_note(note, florist_with_phone(phone).record, lock);
     }},
    {"facility notes", facility_notes_file,
     [](const char* phone) { return begun(begin_facility_note_edit(facility_with_phone(phone))); },
     [](const char* phone, const std::string& text) {
       const Dfacility f = facility_with_phone(phone);
       return commit_facility_note_edit(f, begin_facility_note_edit(f), text);
     },
     [](const char* phone, bool lock) {
       Dfacnote note;
       return read_facility_note(note, facility_with_phone(phone), lock);
     }},
};

// A reader held where it reads a block's header alone in a notes file (the
// length of the record it has just read), until another user's save is
// done: the handler's read hook, armed for one such read.
struct header_read_hold {
  std::int16_t file = -1;
  const channel* held = nullptr;
  const channel* go = nullptr;
};
header_read_hold header_hold;

void hold_at_header_read(std::int16_t file, POINTER, std::uint32_t length) {
  if (file != header_hold.file || length != isam::block_header_size) return;
  header_hold.file = -1;
  header_hold.held->signal();
  header_hold.go->wait();
}

// Whether this process holds no record lock: lock mode 2 is refused (112)
// while the lock table holds any.
bool holds_no_record_lock() {
  const bool none = LCKISAM(ISAM_LOCK_READ) == 0;
  LCKISAM(ISAM_LOCK_FREE);
  return none;
}

TEST_F(Notes, ToggleCyclesTheMarkAndKeepsText) {
  in_process([] {
    Cserving_florist f = florist_with_phone("6175550001");
    const int expected[] = {note_preferred, note_do_not_use, 0, note_preferred};
    for (int flags : expected) {
      EXPECT_EQ(toggle_florist_mark(f), note_outcome::written);
      EXPECT_EQ(f.note_flags, flags);
      EXPECT_EQ(florist_note_flags(f.record), flags);
      EXPECT_EQ(notes_of("6175550001").size(), flags ? 1u : 0u) << "flags " << flags;
    }
    // Text added to a preferred florist keeps the mark; toggling keeps the text.
    florist_note_edit edit = begin_florist_note_edit(f.record);
    ASSERT_TRUE(edit.found);
    EXPECT_EQ(commit_florist_note_edit(f, edit, "Ask for Ann"), note_outcome::written);
    EXPECT_EQ(f.note_flags, note_preferred | note_has_text);
    EXPECT_EQ(toggle_florist_mark(f), note_outcome::written);
    auto notes = notes_of("6175550001");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].flags, note_do_not_use | note_has_text);
    EXPECT_EQ(notes[0].text, "Ask for Ann");
    // Erasing the text of a marked florist keeps the record with its mark.
    edit = begin_florist_note_edit(f.record);
    EXPECT_EQ(commit_florist_note_edit(f, edit, ""), note_outcome::written);
    notes = notes_of("6175550001");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].flags, note_do_not_use);
    EXPECT_EQ(florist_note_length(notes[0]), 15);
  });
}

TEST_F(Notes, UnchangedEditWritesNothingEvenWhenTheFieldAltersTheText) {
  in_process([] {
    Cserving_florist f = florist_with_phone("6175550002");
    const std::string stored(450, 'x');  // longer than the field keeps
    florist_note_edit edit = begin_florist_note_edit(f.record);
    EXPECT_EQ(commit_florist_note_edit(f, edit, stored), note_outcome::written);
    edit = begin_florist_note_edit(f.record);
    EXPECT_EQ(edit.first.text.size(), note_max_text);
    // The field gives the note back cut and re-joined; leaving it untouched
    // must not count as an edit.
    edit.shown = edit.first.text.substr(0, 300);
    EXPECT_EQ(commit_florist_note_edit(f, edit, edit.shown), note_outcome::unchanged);
    EXPECT_EQ(notes_of("6175550002")[0].text.size(), note_max_text);
  });
}

TEST_F(Notes, SharedPhoneSharesOneRecordAndAddChecksEveryFlag) {
  in_process([] {
    Cserving_florist a = florist_with_phone("6175550001");
    Cserving_florist b = florist_with_phone("6175550001");
    EXPECT_EQ(toggle_florist_mark(a), note_outcome::written);
    EXPECT_EQ(florist_note_flags(b.record), note_preferred);
    // A note of the same phone with other flags is found before an add.
    Dflornote other;
    other.flags = note_has_text;
    other.text = "second";
    EXPECT_FALSE(add_florist_note(other, b.record, true));
    EXPECT_EQ(notes_of("6175550001").size(), 1u);
  });
}

TEST_F(Notes, FacilityNotesAddAndDeleteWithTheirText) {
  in_process([] {
    Dfacility fac;
    fac.phone.parse("3125550009");
    EXPECT_EQ(facility_has_notes(fac), 0);
    facility_note_edit edit = begin_facility_note_edit(fac);
    EXPECT_FALSE(edit.found);
    EXPECT_EQ(commit_facility_note_edit(fac, edit, "Deliver to the front desk"), note_outcome::written);
    EXPECT_EQ(facility_has_notes(fac), 1);
    edit = begin_facility_note_edit(fac);
    EXPECT_EQ(edit.first.text, "Deliver to the front desk");
    EXPECT_EQ(commit_facility_note_edit(fac, edit, ""), note_outcome::written);
    EXPECT_EQ(facility_has_notes(fac), 0);
  });
}

TEST_F(Notes, SecondWriterIsRefusedWithTheExactMessage) {
  in_process([] {
    Cserving_florist f = florist_with_phone("6175550001");
    auto edit = begin_florist_note_edit(f.record);
    ASSERT_EQ(commit_florist_note_edit(f, edit, "first"), note_outcome::written);
  });
  channel a_read, b_done;
  const pid_t a = spawn([&] {
    Cserving_florist f = florist_with_phone("6175550001");
    auto edit = begin_florist_note_edit(f.record);
    a_read.signal();
    if (!b_done.wait()) return 99;
    return code_of(commit_florist_note_edit(f, edit, "from A"));
  });
  const pid_t b = spawn([&] {
    if (!a_read.wait()) return 99;
    Cserving_florist f = florist_with_phone("6175550001");
    auto edit = begin_florist_note_edit(f.record);
    const int r = code_of(commit_florist_note_edit(f, edit, "from B"));
    b_done.signal();
    return r;
  });
  EXPECT_EQ(wait_status(b), code_of(note_outcome::written));
  const int ra = wait_status(a);
  EXPECT_EQ(ra, code_of(note_outcome::changed_by_other));
  EXPECT_STREQ(note_outcome_message(static_cast<note_outcome>(ra)), "Update aborted: Notes changed by another user");
  in_process([] {
    auto notes = notes_of("6175550001");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, "from B");
  });
}

TEST_F(Notes, DeletedAndAddedByAnotherUser) {
  in_process([] {
    Cserving_florist f = florist_with_phone("6175550001");
    ASSERT_EQ(toggle_florist_mark(f), note_outcome::written);  // preferred, no text
  });
  channel a_read, b_done;
  // A starts editing a note that B then deletes (two more toggles).
  const pid_t a = spawn([&] {
    Cserving_florist f = florist_with_phone("6175550001");
    auto edit = begin_florist_note_edit(f.record);
    a_read.signal();
    if (!b_done.wait()) return 99;
    return code_of(commit_florist_note_edit(f, edit, "too late"));
  });
  const pid_t b = spawn([&] {
    if (!a_read.wait()) return 99;
    Cserving_florist f = florist_with_phone("6175550001");
    toggle_florist_mark(f);
    const int r = code_of(toggle_florist_mark(f));
    b_done.signal();
    return r;
  });
  EXPECT_EQ(wait_status(b), code_of(note_outcome::written));
  EXPECT_EQ(wait_status(a), code_of(note_outcome::deleted_by_other));

  // A starts a first note; B marks the florist meanwhile (a record with
  // other flags): A is refused and one record remains.
  channel c_read, d_done;
  const pid_t c = spawn([&] {
    Cserving_florist f = florist_with_phone("6175550001");
    auto edit = begin_florist_note_edit(f.record);
    c_read.signal();
    if (!d_done.wait()) return 99;
    return code_of(commit_florist_note_edit(f, edit, "new note"));
  });
  const pid_t d = spawn([&] {
    if (!c_read.wait()) return 99;
    Cserving_florist f = florist_with_phone("6175550001");
    const int r = code_of(toggle_florist_mark(f));
    d_done.signal();
    return r;
  });
  EXPECT_EQ(wait_status(d), code_of(note_outcome::written));
  const int rc = wait_status(c);
  EXPECT_EQ(rc, code_of(note_outcome::added_by_other));
  EXPECT_STREQ(note_outcome_message(static_cast<note_outcome>(rc)), "Sorry: Notes added by another user");
  in_process([] { EXPECT_EQ(notes_of("6175550001").size(), 1u); });
}

TEST_F(Notes, HeldNoteIsInUseAndNothingIsWritten) {
  in_process([] {
    for (const char* phone : {"6175550001", "6175550002"}) {
      Cserving_florist f = florist_with_phone(phone);
      auto edit = begin_florist_note_edit(f.record);
      ASSERT_EQ(commit_florist_note_edit(f, edit, std::string("note of ") + phone), note_outcome::written);
    }
  });
  channel b_locked, a_done;
  // B holds the note of ...0002 (as a toggle does between its read and write).
  const pid_t b = spawn([&] {
    Cserving_florist f = florist_with_phone("6175550002");
    Dflornote note;
    if (read_florist_note(note, f.record, true) != 1) return 98;
    b_locked.signal();
    return a_done.wait() ? 0 : 99;
  });
  const pid_t a = spawn([&] {
    if (!b_locked.wait()) return 99;
    Cserving_florist held = florist_with_phone("6175550002");
    auto edit = begin_florist_note_edit(held.record);
    int r = 0;
    if (commit_florist_note_edit(held, edit, "overwrite") != note_outcome::in_use) r |= 1;
    if (toggle_florist_mark(held) != note_outcome::in_use) r |= 2;
    // A missing note whose key would land on the held one: not found, and
    // the held note is not locked by looking.
    Cserving_florist missing = florist_with_phone("6175550001");
    Dflornote note;
    if (read_florist_note(note, florist_with_phone("6175550000").record, true) != 0) r |= 4;
    LCKISAM(0);
    if (toggle_florist_mark(missing) != note_outcome::written) r |= 8;
    a_done.signal();
    return r;
  });
  EXPECT_EQ(wait_status(a), 0);
  EXPECT_EQ(wait_status(b), 0);
  EXPECT_STREQ(note_outcome_message(note_outcome::in_use), "Sorry: Notes in use by another user, try again later");
  in_process([] {
    auto notes = notes_of("6175550002");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, "note of 6175550002");
    EXPECT_EQ(notes[0].flags, note_has_text);
  });
}

// A clerk opens a note while another clerk saves it. The first read, made
// without the lock, reads the record and then its length from a block that
// the save has meanwhile moved the note out of and freed: the record does
// not decode. It is read again under the lock, whole, and the lock is
// freed again before the editor opens.
TEST_F(Notes, UnlockedReadThatMeetsASaveReadsTheNoteAgainUnderTheLock) {
  const std::string saved(300, 's');  // longer than the block of "start" holds: the save moves the note
  for (const notes_kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    in_process([&] { ASSERT_EQ(kind.edit("6175550001", "start"), note_outcome::written); });
    channel held, go;
    const pid_t reader = spawn([&] {
      header_hold = {kind.file, &held, &go};
      set_isam_read_hook(hold_at_header_read);
      const edit_begun edit = kind.begin("6175550001");
      set_isam_read_hook(nullptr);
      int r = 0;
      if (!edit.found || edit.in_use || edit.text != saved) r |= 1;
      if (!holds_no_record_lock()) r |= 2;
      return r;
    });
    const pid_t saver = spawn([&] {
      if (!held.wait()) return 99;
      const note_outcome o = kind.edit("6175550001", saved);
      go.signal();
      return code_of(o);
    });
    EXPECT_EQ(wait_status(saver), code_of(note_outcome::written));
    EXPECT_EQ(wait_status(reader), 0) << "1: the note not read whole, 2: a lock left held";
  }
}

// A note that does not decode without the lock, held by another user past
// the lock wait, is no damage yet: it is in use, and an edit begun so has
// nothing to edit and writes nothing. (Damaged here: its length cut below
// its fixed part, as a save under way could leave it.)
TEST_F(Notes, NoteNotWholeWhileAnotherUserHoldsItIsInUse) {
  for (const notes_kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    POINTER at = 0;
    in_process([&] {
      ASSERT_EQ(kind.edit("6175550001", "start"), note_outcome::written);
      ASSERT_EQ(kind.read("6175550001", false), 1);
      at = isam_current_position[kind.file];
    });
    ASSERT_NE(at, 0u);
    {
      std::fstream data(kind.file == florist_notes_file ? "fnotdat.pos" : "hnotdat.hsp",
                        std::ios::binary | std::ios::in | std::ios::out);
      data.seekp(at - 2);  // the record's length, the last two bytes of its block header
      data.write("\x05\x00", 2);
      ASSERT_TRUE(data.good());
    }
    channel locked, done;
    const pid_t holder = spawn([&] {
      if (LCKREC(kind.file, ISAM_LOCK_READ, at) != 0) return 98;
      locked.signal();
      return done.wait() ? 0 : 99;
    });
    const pid_t reader = spawn([&] {
      if (!locked.wait()) return 99;
      const edit_begun edit = kind.begin("6175550001");
      int r = 0;
      if (!edit.in_use || edit.found) r |= 1;
      if (kind.edit("6175550001", "overwrite") != note_outcome::in_use) r |= 2;
      if (!holds_no_record_lock()) r |= 4;
      done.signal();
      return r;
    });
    EXPECT_EQ(wait_status(reader), 0) << "1: not in use, 2: an edit not refused, 4: a lock left held";
    EXPECT_EQ(wait_status(holder), 0);
  }
}

// Four users, 200 operations each on one florist: edits (each replacing the
// text it read) and mark toggles. Every edit is either refused with a
// message or part of one unbroken chain of texts: no edit is lost silently.
TEST_F(Notes, StressEveryEditKeptOnceOrRefused) {
  in_process([] {
    Cserving_florist f = florist_with_phone("6175550001");
    auto edit = begin_florist_note_edit(f.record);
    ASSERT_EQ(commit_florist_note_edit(f, edit, "start"), note_outcome::written);
  });
  set_note_lock_wait(5000);
  constexpr int users = 4;
  constexpr int operations = 200;
  std::vector<pid_t> pids;
  for (int u = 0; u < users; ++u) {
    const std::string log = dir_.path() + "/user" + std::to_string(u);
    pids.push_back(spawn([u, log] {
      std::ofstream out(log);
      Cserving_florist f = florist_with_phone("6175550001");
      for (int i = 0; i < operations; ++i) {
        if (i % 4 == 3) {
          const note_outcome o = toggle_florist_mark(f);
          if (o != note_outcome::written && note_outcome_message(o) == nullptr) return 1;
          continue;
        }
        auto edit = begin_florist_note_edit(f.record);
        const std::string text = "u" + std::to_string(u) + "-" + std::to_string(i);
        const note_outcome o = commit_florist_note_edit(f, edit, text);
        if (o == note_outcome::written) {
          // Flushed at once: a process that ends (a fatal report) must not
          // take written edits out of the chain check with it.
          out << "W " << edit.first.text << " " << text << std::endl;
        } else if (note_outcome_message(o) == nullptr) {
          return 2;  // neither written nor told
        }
      }
      return 0;
    }));
  }
  for (pid_t p : pids) EXPECT_EQ(wait_status(p), 0);

  std::map<std::string, std::string> next;
  int written = 0;
  for (int u = 0; u < users; ++u) {
    std::ifstream in(dir_.path() + "/user" + std::to_string(u));
    std::string w, from, to;
    while (in >> w >> from >> to) {
      ++written;
      EXPECT_TRUE(next.emplace(from, to).second) << "two edits of the same text " << from << ": one was lost";
    }
  }
  EXPECT_GT(written, 0);
  std::string text = "start";
  int chain = 0;
  while (next.count(text)) {
    text = next[text];
    ++chain;
  }
  EXPECT_EQ(chain, written) << "every written edit lies on one chain";
  in_process([&] {
    auto notes = notes_of("6175550001");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, text);
  });
  const std::string check = std::string(ISAMCHECK) + " --keys " + dir_.path() + "/fnotdat.pos " + dir_.path() +
                            "/fnotidx.pos >/dev/null";
  EXPECT_EQ(std::system(check.c_str()), 0) << "isamcheck";
}

}  // namespace
