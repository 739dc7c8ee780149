// The florist list of the interactive search: one line per candidate on
// pnlFLORLOOK's list box (field 32), the highlighted florist's listing in
// the detail area below it, and the list's own keys (F1, F5, F6, notes).
//
// Two sources share the scroller and the line: the ranked candidates of a
// place or shop-name search (florist_scroll_element, an index into
// ranked_florists, which must not change while the list runs) and the
// florist file browsed in florist-code order (flstcd_scroll_element, which
// holds its own copy of the record).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "forms/forms.h"
#include "isam/isam.h"
#include "shopseek/core/serving.h"

class florist_scroll_element_base : public scroll_element {
 public:
  // Fills the product field (24) with the florist's next product page.
  virtual void show_florist_products(const Cserving_florist* florist);
  virtual Cserving_florist* current_florist() const = 0;
  // The position in ranked_florists of the element, -1 for none (only the
  // ranked list has one).
  virtual int index() const { return -1; }
  void reset_product_pages() { matched_shown = others_shown = 0; }

  // How many of the florist's matched and other products earlier product
  // pages showed.
  std::uint64_t matched_shown = 0;
  std::uint64_t others_shown = 0;
};

class florist_scroll_element : public florist_scroll_element_base {
 public:
  int set_to_first() override;
  int set_to_next(scroll_element* from) override;
  int set_to_prior(scroll_element* from) override;
  void copy_from(scroll_element* other) override;
  void free_element(scroll_element* e) override { delete e; }
  scroll_element* new_element() override { return new florist_scroll_element; }
  // The scroller's override_panout draws the line.
  void output(std::ostream&, int) override {}
  int index() const override { return index_; }
  Cserving_florist* current_florist() const override;

 private:
  int index_ = -1;
};

// Browses the florist file in florist-code order from the code searched.
class flstcd_scroll_element : public florist_scroll_element_base {
 public:
  flstcd_scroll_element();
  int set_to_first() override;
  int set_to_next(scroll_element* from) override { return step(from, true); }
  int set_to_prior(scroll_element* from) override { return step(from, false); }
  void copy_from(scroll_element* other) override;
  void free_element(scroll_element* e) override { delete e; }
  scroll_element* new_element() override { return new flstcd_scroll_element; }
  void output(std::ostream&, int) override {}
  Cserving_florist* current_florist() const override { return florist_.get(); }
  // The ISAM result of a positioning made the element's florist: 0 read,
  // 1 (SCROLL_NONE) past either end; any other failure ends the program.
  virtual int load_current(int rc);

 private:
  int step(scroll_element* from, bool forward);
  std::unique_ptr<Cserving_florist> florist_;
  std::vector<unsigned char> raw_;
  POINTER position_ = 0;
};

// Entry entry of the florist's minimums as "%3d%c" into row row of a
// (multi-line) field, cut to the field's width.
void minimum_text(panfcb* field, const Cserving_florist* florist, int row, int entry);

class florist_panel_scroller : public panel_scroller {
 public:
  explicit florist_panel_scroller(florist_scroll_element_base* prototype);
  // Draws the list line at the scroller's output position and, for the
  // highlighted line, the florist's details; returns the columns written.
  int override_panout(const char* text, int length, int highlighted, scroll_element* element) override;
  scroll_key_result key_process(int code, int letter, scroll_element* element) override;
};
