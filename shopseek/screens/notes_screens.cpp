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

}  // namespace

int edit_florist_notes(Cserving_florist* florist) {
  florist_note_edit edit = begin_florist_note_edit(florist->record);
  panfcb* text = pFLORLOOK->fld(FLORLOOK::notes_text);
  edit.shown = put_note_text(text, edit.shown);
  const std::string edited =
      edit_note_text(pFLORLOOK->fld(FLORLOOK::notes_frame), pFLORLOOK->fld(FLORLOOK::notes_heading), text);
  show_note_outcome(commit_florist_note_edit(*florist, edit, edited));
  return 1;
}

int edit_facility_notes(const Dfacility& facility) {
  facility_note_edit edit = begin_facility_note_edit(facility);
  panfcb* text = pHOSPPNL->fld(HOSPPNL::notes_text);
  edit.shown = put_note_text(text, edit.shown);
  const std::string edited =
      edit_note_text(pHOSPPNL->fld(HOSPPNL::notes_frame), pHOSPPNL->fld(HOSPPNL::notes_heading), text);
  show_note_outcome(commit_facility_note_edit(facility, edit, edited));
  return 1;
}
