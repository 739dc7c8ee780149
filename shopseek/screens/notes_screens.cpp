#include "shopseek/screens/notes_screens.h"

#include <string>

#include "base/panel_convert.h"
#include "forms/forms.h"
#include "shopseek/screens/dir_scr.h"
#include "shopseek/core/notes.h"
#include "shopseek/core/serving.h"

using namespace dir_scr_fields;

namespace {

// The text room of the notes field as the edit uses it (the note's text and
// its terminator).
constexpr int note_text_room = 400;

// The note's text put into the field and read back: what an edit that
// changes nothing gives back.
std::string put_note_text(panfcb* text, const std::string& note) {
  fld_settext(text, note.c_str(), note_text_room);
  char shown[note_text_room];
  fld_gettext(shown, note_text_room, text);
  return shown;
}

// Shows the frame and heading, edits the text field and gives back what
// the field then holds.
std::string edit_note_text(panfcb* frame, panfcb* heading, panfcb* text) {
  show_field(frame);
  paint_field(heading);
  pa_field_edit(g_rhps, text, 4096, note_text_room - 1);
  unshow_field(frame);
  char edited[note_text_room];
  fld_gettext(edited, note_text_room, text);
  return edited;
}

// The editor over a note as its edit began, then the outcome of the edit
// told. A note another user held past the lock wait is told as in use, with
// no editor.
template <class Note, class Commit>
int edit_notes(note_edit<Note> edit, panfcb* frame, panfcb* heading, panfcb* text, Commit commit) {
  if (edit.in_use) {
    show_note_outcome(note_outcome::in_use);
    return 1;
  }
  edit.shown = put_note_text(text, edit.shown);
  const std::string edited = edit_note_text(frame, heading, text);
  show_note_outcome(commit(edit, edited));
  return 1;
}

}  // namespace

int edit_florist_notes(Cserving_florist* florist) {
  return edit_notes(begin_florist_note_edit(florist->record), pFLORLOOK->fld(FLORLOOK::notes_frame),
                    pFLORLOOK->fld(FLORLOOK::notes_heading), pFLORLOOK->fld(FLORLOOK::notes_text),
                    [florist](const florist_note_edit& edit, const std::string& edited) {
                      return commit_florist_note_edit(*florist, edit, edited);
                    });
}

int edit_facility_notes(const Dfacility& facility) {
  return edit_notes(begin_facility_note_edit(facility), pHOSPPNL->fld(HOSPPNL::notes_frame),
                    pHOSPPNL->fld(HOSPPNL::notes_heading), pHOSPPNL->fld(HOSPPNL::notes_text),
                    [&facility](const facility_note_edit& edit, const std::string& edited) {
                      return commit_facility_note_edit(facility, edit, edited);
                    });
}
