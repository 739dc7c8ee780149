// notes_save_bench DIR [ROUNDS]: the time of one notes save as the florist
// list makes it (the notes editor left with a changed text: a locked
// re-read and a rewrite of the florist's note), with the save journal and
// without it, in pairs whose order alternates; the notes files in DIR
// (mknotes) hold one note. isam_sync stays set, as in the lookup.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shopseek/core/notes.h"
#include "shopseek/core/serving.h"

namespace {

using clock_type = std::chrono::steady_clock;

double save_once(Cserving_florist& florist, int round) {
  const florist_note_edit edit = begin_florist_note_edit(florist.record);
  // Two texts of one length: the record is rewritten where it is.
  const std::string text = round % 2 ? "the florist delivers until six" : "the florist delivers until ten";
  const auto start = clock_type::now();
  if (commit_florist_note_edit(florist, edit, text) != note_outcome::written) {
    std::fprintf(stderr, "notes_save_bench: the save was not written\n");
    std::exit(1);
  }
  return std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
}

void report(const char* what, std::vector<double> t) {
  std::sort(t.begin(), t.end());
  std::printf("%-16s median %8.0f us   range %8.0f .. %8.0f us   (%zu saves)\n", what, t[t.size() / 2], t.front(),
              t.back(), t.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || ::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: notes_save_bench DIR [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 50;
  if (INTISAM(12, 135, 4) != 0 || OPNIFIL(&fnotdat_ifil) != 0) {
    std::fprintf(stderr, "notes_save_bench: cannot open the notes files (error %d)\n", isam_error);
    return 1;
  }
  Cserving_florist florist;
  florist.record.phone1.parse("3125550001");
  isam_journal = 1;
  save_once(florist, 1);  // the note exists from here on
  std::vector<double> with, without;
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      const bool journal = (r + k) % 2 == 0;
      isam_journal = journal ? 1 : 0;
      (journal ? with : without).push_back(save_once(florist, 2 * r + k));
    }
  }
  isam_journal = 1;
  report("with journal", with);
  report("without journal", without);
  CLISAM();
  return 0;
}
