/*
 * Draws the florist list of the search screen, the highlighted florist's details below it, and the
 * list's own keys. The scroller's override_panout writes each line from compose_florist_line. For
 * the highlighted line it fills the detail fields through show_details, then puts the cursor and
 * attribute back for the scroller. Two element kinds feed the same scroller:
 * florist_scroll_element steps an index through ranked_florists, and flstcd_scroll_element walks
 * the florist file by florist code, holding its own raw record and decoded florist. Both read
 * current_search while the list runs.
 */
#include "shopseek/screens/florist_list.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/hooks.h"
#include "base/panel_convert.h"
#include "base/text_utils.h"
#include "dirfiles/directory_files.h"
#include "forms/forms.h"
#include "shopseek/core/damaged_record.h"
#include "shopseek/screens/dir_scr.h"
#include "shopseek/core/eproduct.h"
#include "shopseek/core/florist_line.h"
#include "shopseek/core/notes.h"
#include "shopseek/screens/notes_screens.h"
#include "shopseek/core/postal.h"
#include "shopseek/core/rotation.h"
#include "shopseek/core/screen_attributes.h"

using namespace dir_scr_fields;

namespace {

panfcb* look(int n) { return pFLORLOOK->fld(n); }

void put(panfcb* f, const std::string& text) { fld_puttrunc(f, text); }

// Writes text into row row of a field's data, cut to the field's width.
void put_field_row(panfcb* f, int row, const std::string& text) {
  // A row outside the field, or a field without data, writes nothing; a field whose dataheight is
  // 0 still takes row 0, since the height counts as at least 1.
  if (row < 0 || row >= std::max<int>(f->dataheight, 1) || f->data == nullptr || f->datawidth == 0) return;
  // The copy points at the start of the row and is one row high, so fld_puttrunc cuts the text at
  // the field's width; for example, row 2 of a 10-wide field starts 20 bytes in.
  field_ref line = field_of(f);
  line.data += row * f->datawidth;
  line.height = 1;
  fld_puttrunc(line, text);
}

void show_closed_days(const Dflorist& r) {
  panfcb* field = look(FLORLOOK::closed_days);
  // Cleared first so rows the new text does not reach keep nothing of the previous florist's days.
  pa_field_clear(g_rhps, field, 0);
  std::string closed;
  for (const std::string& row : closed_days_rows(r, std::max<int>(field->rows, 1))) closed += row + '\r';
  fld_settext(field, closed.c_str(), static_cast<int>(closed.size()));
  // With no current search the day passed is -1, so the attribute depends on no delivery day.
  field->att = static_cast<std::uint8_t>(closed_days_attribute(r, current_search ? current_search->deliveryday : -1));
}

void show_details(florist_scroll_element_base* e, const Cserving_florist& f) {
  const Dflorist& r = f.record;
  pa_set_attribute(g_rhps, att_detail);
  minimum_text(look(FLORLOOK::minimum), &f, 0, 0);
  minimum_text(look(FLORLOOK::holiday_minimum), &f, 0, 1);
  // A holiday flag on the second minimum replaces its amount in row 0 with "Vary".
  if (r.minimums[1] & minimum_holiday) put_field_row(look(FLORLOOK::holiday_minimum), 0, "Vary");
  const int minimum_att = minimum_fields_attribute(r, current_search);
  // The two labels and both minimum fields share one attribute, from the florist's minimums and
  // the search.
  for (int n : {FLORLOOK::minimum_label, FLORLOOK::minimum, FLORLOOK::holiday_label, FLORLOOK::holiday_minimum})
    look(n)->att = static_cast<std::uint8_t>(minimum_att);
  // Entries 3 to 7 fill rows 0 to 4 on the left; on the right, row 0 holds entry 2's vary text and
  // rows 1 to 4 hold entries 8 to 11.
  for (int row = 0; row < 5; ++row) minimum_text(look(FLORLOOK::other_minimums_left), &f, row, 3 + row);
  put_field_row(look(FLORLOOK::other_minimums_right), 0, minimum_vary_text(r.minimums[2]));
  for (int row = 1; row < 5; ++row) minimum_text(look(FLORLOOK::other_minimums_right), &f, row, 7 + row);
  char code[16];
  r.customer.tostr(code);
  put(look(FLORLOOK::florist_code), code);
  put(look(FLORLOOK::owner), "Owner: " + r.name_on_dir.trimmed_text());
  std::string expanded;
  for (const auto& line : r.expanded_text) expanded += std::string(line.view()) + '\r';
  fld_settext(look(FLORLOOK::expanded_text), expanded.c_str(), static_cast<int>(expanded.size()));
  // Without a second address line, the names line and the first address line fill the two lines.
  if (r.address2.allblank()) {
    put(look(FLORLOOK::address_line1), std::string(r.names.view()));
    put(look(FLORLOOK::address_line2), std::string(r.address1.view()));
  } else {
    put(look(FLORLOOK::address_line1), std::string(r.address1.view()));
    put(look(FLORLOOK::address_line2), std::string(r.address2.view()));
  }
  put(look(FLORLOOK::city_line), r.city.trimmed_text() + ", " + std::string(r.state.view()) + " " +
                                     display_postal_code(r.postal_code.trimmed_text()));
  r.phone1.to(look(FLORLOOK::phone1));
  r.phone2.to(look(FLORLOOK::phone2));
  show_closed_days(r);
  show_fields(look(FLORLOOK::address_line1), look(FLORLOOK::address_line2), look(FLORLOOK::city_line),
              look(FLORLOOK::florist_code), look(FLORLOOK::phone1), look(FLORLOOK::phone2),
              look(FLORLOOK::minimum_label), look(FLORLOOK::minimum), look(FLORLOOK::holiday_label),
              look(FLORLOOK::holiday_minimum), look(FLORLOOK::other_minimums_left),
              look(FLORLOOK::other_minimums_right), look(FLORLOOK::owner), look(FLORLOOK::expanded_text),
              look(FLORLOOK::closed_days), nullptr);
  // Product pages start over for each florist drawn, so the first page comes first.
  e->reset_product_pages();
  e->show_florist_products(&f);
  // Without a fax the label and number are blanked, so the previous florist's fax is not left
  // showing.
  if (has_fax(r)) {
    r.fax_phone.to(look(FLORLOOK::fax_phone));
    show_fields(look(FLORLOOK::fax_label), look(FLORLOOK::fax_phone), nullptr);
  } else {
    blank_fields(look(FLORLOOK::fax_label), look(FLORLOOK::fax_phone), nullptr);
  }
}

}  // namespace

void minimum_text(panfcb* field, const Cserving_florist* florist, int row, int entry) {
  // The entry indexes record.minimums unchecked; the row passes through put_field_row's range
  // check, so a row past the field writes nothing.
  put_field_row(field, row, minimum_entry_text(florist->record.minimums[static_cast<std::size_t>(entry)]));
}

void florist_scroll_element_base::show_florist_products(const Cserving_florist* florist) {
  panfcb* field = look(FLORLOOK::products);
  field->att = static_cast<std::uint8_t>(product_field_attribute(*florist, current_search));
  const int rows = std::max<int>(field->rows, 1);
  // The page depends on the matched and other counts already shown, so F5 calling this again moves
  // to the florist's next page.
  const product_page page = next_product_page(*florist, rows, matched_shown, others_shown);
  std::string text;
  for (std::uint16_t p : page.shown) {
    // An index past the product table leaves an empty row, so later rows stay in place.
    if (p < products.size()) text += std::string(products[p].description.view());
    text += '\r';
  }
  pa_field_clear(g_rhps, field, 0);
  fld_settext(field, text.c_str(), static_cast<int>(text.size()));
  if (page.prompt.empty()) {
    repaint_field(field);
    return;
  }
  // The prompt is no product: painted below them in its own attribute.
  field->rows = static_cast<std::uint8_t>(rows - 1);
  repaint_field(field);
  field->rows = static_cast<std::uint8_t>(rows);
  pa_cursor_move(g_rhps, field->col, field->row + rows - 1);
  // The prompt is padded to the field's width in att_minimum, then the attribute returns to
  // att_detail, which show_details set.
  pa_set_attribute(g_rhps, att_minimum);
  put_padded(page.prompt.c_str(), field->sl);
  pa_set_attribute(g_rhps, att_detail);
}

// --- the ranked list ------------------------------------------------------------

int florist_scroll_element::set_to_first() {
  // -1 on an empty list, so current_florist returns null.
  index_ = -1;
  if (ranked_florists.empty()) return SCROLL_NONE;
  index_ = 0;
  return SCROLL_OK;
}

int florist_scroll_element::set_to_next(scroll_element* from) {
  // Stepping past the end leaves index_ out of range, and current_florist then returns null.
  index_ = static_cast<florist_scroll_element*>(from)->index_ + 1;
  return index_ >= static_cast<int>(ranked_florists.size()) ? SCROLL_NONE : SCROLL_OK;
}

int florist_scroll_element::set_to_prior(scroll_element* from) {
  index_ = static_cast<florist_scroll_element*>(from)->index_ - 1;
  return index_ < 0 ? SCROLL_NONE : SCROLL_OK;
}

void florist_scroll_element::copy_from(scroll_element* other) {
  index_ = static_cast<florist_scroll_element*>(other)->index_;
}

Cserving_florist* florist_scroll_element::current_florist() const {
  return index_ >= 0 && index_ < static_cast<int>(ranked_florists.size()) ? ranked_florists[index_] : nullptr;
}

// --- the florist file by florist code --------------------------------------------

flstcd_scroll_element::flstcd_scroll_element()
    : florist_(std::make_unique<Cserving_florist>()), raw_(max_florist_record, 0) {}

int flstcd_scroll_element::set_to_first() {
  // The first florist at or after the searched code; with none, the file's last florist, so a code
  // past every florist still opens a list.
  int rc = GTEREC(florist_code_key, current_search->flstcd.data(), raw_.data());
  if (rc == ERR_NO_RECORD) rc = LSTREC(florist_code_key, raw_.data());
  return load_current(rc);
}

void flstcd_scroll_element::copy_from(scroll_element* other) {
  auto* o = static_cast<flstcd_scroll_element*>(other);
  *florist_ = *o->florist_;
  raw_ = o->raw_;
  position_ = o->position_;
}

int flstcd_scroll_element::step(scroll_element* from, bool forward) {
  auto* o = static_cast<flstcd_scroll_element*>(from);
  // The ISAM current position and buffer are per file, not per element. Restoring the source
  // element's position first makes NXTREC and PRVREC step from that element's record, not from
  // wherever the last read left the file.
  raw_ = o->raw_;
  isam_current_position[florist_file] = o->position_;
  isam_current_buffer[florist_file] = raw_.data();
  return load_current(forward ? NXTREC(florist_code_key, raw_.data()) : PRVREC(florist_code_key, raw_.data()));
}

int flstcd_scroll_element::load_current(int rc) {
  if (rc == ERR_NO_RECORD) return SCROLL_NONE;
  if (rc != 0) {
    // Any failure other than "no record" ends the program through the fatal ISAM report.
    ct_isam_fatal(__FILE__, __LINE__, "Scrolling florist records by florist cd %.8s", current_search->flstcd.data());
  }
  // Saved so later steps from this element can restore it.
  position_ = isam_current_position[florist_file];
  // Named by the record's own code: the one the index led to.
  char activity[64];
  std::snprintf(activity, sizeof activity, "REDVREC: Reading florist by florist cd %.8s",
                reinterpret_cast<const char*>(raw_.data()) + record_offset::florist_customer);
  read_current_record(florist_file, raw_.data(), max_florist_record, florist_->record, decode_florist, activity);
  // These are the same for every florist of a code browse, which has no searched place.
  florist_->servedby_kind = servedby_kind_second;
  florist_->distance_miles = -9999.0;
  match_florist_products(*florist_);
  florist_->note_flags = florist_note_flags(florist_->record);
  return SCROLL_OK;
}

// --- the scroller ------------------------------------------------------------------

namespace {
constexpr int select_keys[] = {KEY_ACCEPT, 0};
constexpr int exit_keys[] = {KEY_ESCAPE, 0};
}  // namespace

florist_panel_scroller::florist_panel_scroller(florist_scroll_element_base* prototype)
    : panel_scroller(look(FLORLOOK::florist_list), prototype, select_keys, exit_keys, 1, 1) {}

int florist_panel_scroller::override_panout(const char*, int, int highlighted, scroll_element* element) {
  auto* e = static_cast<florist_scroll_element_base*>(element);
  const Cserving_florist* f = e->current_florist();
  // No florist: nothing drawn and no columns written.
  if (f == nullptr) return 0;
  const florist_line line = compose_florist_line(*f, current_search);
  pa_put_text(g_rhps, line.head.data(), static_cast<int>(line.head.size()));
  // The closed mark goes between head and tail, an X in the warning attribute or a blank; the
  // attribute is then restored so the tail draws as the head did.
  const PP16 before = g_rhps->curatt;
  if (line.closed) pa_set_attribute(g_rhps, att_warning);
  pa_put_text(g_rhps, line.closed ? "X" : " ", 1);
  pa_set_attribute(g_rhps, before);
  pa_put_text(g_rhps, line.tail.data(), static_cast<int>(line.tail.size()));
  if (highlighted) {
    // The scroller blanks the rest of the row from where the line ended, in
    // the line's attribute: the details must leave both as they found them.
    const PP16 col = g_rhps->outcol, row = g_rhps->outrow, att = g_rhps->curatt;
    show_details(e, *f);
    pa_cursor_move(g_rhps, col, row);
    pa_set_attribute(g_rhps, att);
  }
  // The columns written, from where the scroller blanks the rest of the row.
  return line.width();
}

scroll_key_result florist_panel_scroller::key_process(int code, int letter, scroll_element* element) {
  auto* e = static_cast<florist_scroll_element_base*>(element);
  Cserving_florist* f = e ? e->current_florist() : nullptr;
  // Without a florist, every key only moves.
  if (f == nullptr) return SCROLL_KEY_MOVE;
  if (code == KEY_F6) {
    show_note_outcome(toggle_florist_mark(*f));
    return SCROLL_KEY_REPAINT;
  }
  if (is_notes_key(code, letter)) {
    edit_florist_notes(f);
    return SCROLL_KEY_REPAINT;
  }
  if (code == KEY_F1) {
    // The keys of the list until the next key, which the list then handles
    // (escape only closes the box).
    show_field(look(FLORLOOK::keys_popup));
    const PP16 mode = g_rhps->kbmode;
    g_rhps->kbmode |= KB_LIST_WAIT;
    read_key_closing_box(look(FLORLOOK::keys_popup));
    // Only the KB_LIST_WAIT bit returns to its earlier state; the other bits stay as
    // read_key_closing_box left them.
    g_rhps->kbmode = static_cast<PP16>((g_rhps->kbmode & ~KB_LIST_WAIT) | (mode & KB_LIST_WAIT));
    return SCROLL_KEY_MOVE;
  }
  if (code == KEY_F5) {
    // F5 shows the next product page only; the list itself is not repainted.
    e->show_florist_products(f);
    return SCROLL_KEY_MOVE;
  }
  return SCROLL_KEY_MOVE;
}
