// notes_driver DIR OPERATION PHONE [TEXT]: one notes operation as the
// lookup's list panels run it, on the notes files in DIR, for the crash
// tests (a process ended at every write of a save) and the notes save
// benchmark.
//
//   florist-edit TEXT    the notes editor of the florist with that phone left
//                        with TEXT (an empty TEXT deletes an unmarked note)
//   florist-mark         F6 on that florist
//   facility-edit TEXT   the notes editor of the facility with that phone
//   florist-show         "none", or the note's flags and text
//   facility-show        "none", or the note's text
//
// The two show operations take more phones too (PHONE PHONE ...), a line
// each, in one process; florist-show-edit and facility-show-edit PHONE TEXT
// show the note, then edit it, in one process. florist-verify and
// facility-verify PHONE TEXT do the same, close the files, then check the
// pair against its definition as isamcheck --keys does: "records N" (the
// records of that phone), then each problem on a line, status 1 when there
// is one (the crash tests run them some hundreds of times a test).
//
// Prints the outcome's message, if any; status 0, 1 for a fatal ISAM report
// (through the lookup's hooks), 2 for bad arguments.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "dirfiles/records.h"
#include "shopseek/core/notes.h"
#include "shopseek/core/serving.h"
#include "tools/isamcheck/check.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: notes_driver DIR florist-edit|florist-mark|facility-edit PHONE [TEXT]\n"
                       "       notes_driver DIR florist-show|facility-show PHONE...\n"
                       "       notes_driver DIR florist-show-edit|facility-show-edit PHONE TEXT\n"
                       "       notes_driver DIR florist-verify|facility-verify PHONE TEXT\n");
  return 2;
}

void print_outcome(note_outcome outcome) {
  if (const char* text = note_outcome_message(outcome)) std::printf("%s\n", text);
}

int run(const std::string& op, const char* phone, const std::string& text) {
  Cserving_florist florist;
  florist.record.phone1.parse(phone);
  Dfacility facility;
  facility.phone.parse(phone);
  if (op == "florist-edit") {
    const florist_note_edit edit = begin_florist_note_edit(florist.record);
    print_outcome(commit_florist_note_edit(florist, edit, text));
  } else if (op == "florist-mark") {
    print_outcome(toggle_florist_mark(florist));
  } else if (op == "facility-edit") {
    const facility_note_edit edit = begin_facility_note_edit(facility);
    print_outcome(commit_facility_note_edit(facility, edit, text));
  } else if (op == "florist-show") {
    Dflornote note;
    if (read_florist_note(note, florist.record, false) == 1) {
      std::printf("flags %d text %s\n", note.flags, note.text.c_str());
    } else {
      std::printf("none\n");
    }
  } else if (op == "facility-show") {
    Dfacnote note;
    if (read_facility_note(note, facility, false) == 1) {
      std::printf("text %s\n", note.text.c_str());
    } else {
      std::printf("none\n");
    }
  } else {
    return usage();
  }
  return 0;
}

// The closed pair of that kind checked: its records of the phone, then its
// problems; 1 when it has any.
int check_pair_of(const std::string& kind, std::string_view phone) {
  IFIL& ifil = kind == "florist" ? fnotdat_ifil : hnotdat_ifil;
  std::ostringstream dump;
  const isamcheck::result r = isamcheck::check_definition({&ifil, true}, ifil.name, &dump);
  const std::string mark = " data=" + std::string(phone);
  int records = 0;
  std::istringstream lines(dump.str());
  for (std::string line; std::getline(lines, line);) {
    records += line.starts_with("record ") && line.find(mark) != std::string::npos;
  }
  std::printf("records %d\n", records);
  for (const std::string& problem : r.problems) std::printf("%s\n", problem.c_str());
  return r.problems.empty() && r.readable ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string op = argv[2];
  const bool show = op == "florist-show" || op == "facility-show";
  const bool verify = op == "florist-verify" || op == "facility-verify";
  const bool show_edit = op == "florist-show-edit" || op == "facility-show-edit" || verify;
  if (!show && argc > 5) return usage();
  if (::chdir(argv[1]) != 0) {
    std::perror(argv[1]);
    return 2;
  }
  if (INTISAM(12, 135, 4) != 0 || OPNIFIL(&fnotdat_ifil) != 0 || OPNIFIL(&hnotdat_ifil) != 0) {
    ct_isam_fatal(__FILE__, __LINE__, "Opening the notes files");
  }
  int status = 0;
  if (show) {
    for (int i = 3; i < argc && status == 0; ++i) status = run(op, argv[i], "");
  } else if (show_edit) {
    const std::string kind = op.substr(0, op.find('-'));
    status = run(kind + "-show", argv[3], "");
    if (status == 0) status = run(kind + "-edit", argv[3], argc == 5 ? argv[4] : "");
  } else {
    status = run(op, argv[3], argc == 5 ? argv[4] : "");
  }
  LCKISAM(ISAM_LOCK_FREE);
  CLISAM();
  if (verify && status == 0) status = check_pair_of(op.substr(0, op.find('-')), argv[3]);
  return status;
}
