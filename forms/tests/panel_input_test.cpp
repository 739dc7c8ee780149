// The panel input loop: field order, the validation callback's answers
// (-1 end, -2 again, n go to field n, 0 by the exit key), escape, the start
// and last field members, and F10 checking the fields no check has seen,
// but none the clerk never entered that holds its empty form.
#include "forms/editing/panel_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "forms/editing/editor.h"
#include "forms/tests/editing_fixture.h"

namespace {

using editing_test::ch;
using editing_test::EngineTest;
using editing_test::test_field;

// What the callback saw, and what it answers: answers[i] for its i-th call
// (0 once they run out).
struct callback_script {
  std::vector<int> fields;
  std::vector<PP16> exits;
  std::vector<int> answers;
};
callback_script* script = nullptr;

int scripted_callback(ifcb* f) {
  std::size_t i = script->fields.size();
  script->fields.push_back(f->lfldno);
  script->exits.push_back(f->lexit);
  return i < script->answers.size() ? script->answers[i] : 0;
}

class PanelInputTest : public EngineTest {
 protected:
  // A panel of n one-row input fields on rows 2, 3, ..., with the panel
  // class's empty first entry.
  void make_panel(int n) {
    fields_.clear();
    list_.assign(1, nullptr);
    for (int i = 0; i < n; ++i) {
      fields_.push_back(std::make_unique<test_field>(5));
      fields_.back()->at(10, 2 + i);
      list_.push_back(&fields_.back()->f);
    }
    list_.push_back(nullptr);
  }
  PP16 run(callback_script* s, PP16 mode = EDIT_HELP_LINE) {
    script = s;
    rh_->validcb = s != nullptr ? scripted_callback : nullptr;
    PP16 r = pa_panel_input(rh_, list_.data(), mode, 2);
    rh_->validcb = nullptr;
    script = nullptr;
    return r;
  }
  std::vector<std::unique_ptr<test_field>> fields_;
  std::vector<panfcb*> list_;
};

// The callback's calls, F10's included. The fields the input did not reach
// hold their empty form: F10 checks none of them.
TEST_F(PanelInputTest, CallbackAnswersAndExitKeys) {
  struct row {
    const char* name;
    std::vector<PP16> keys;
    std::vector<int> answers;
    std::vector<int> visited;
    PP16 result;
  } rows[] = {
      {"accept moves on, down on the last field ends",
       {KEY_ACCEPT, KEY_ACCEPT, KEY_ACCEPT, KEY_ACCEPT, KEY_DOWN}, {}, {1, 2, 3, 4, 5}, KEY_DOWN},
      {"accept on the last field ends", {KEY_ACCEPT, KEY_ACCEPT, KEY_ACCEPT, KEY_ACCEPT, KEY_ACCEPT},
       {}, {1, 2, 3, 4, 5}, 257},
      {"up on the first field edits it again", {KEY_UP, KEY_F10}, {}, {1, 1}, KEY_F10},
      {"up goes back", {KEY_ACCEPT, KEY_ACCEPT, KEY_UP, KEY_F10}, {}, {1, 2, 3, 2}, KEY_F10},
      {"callback names field 5 after field 2", {KEY_ACCEPT, KEY_UP, KEY_F10}, {0, 5}, {1, 2, 5}, KEY_F10},
      {"callback asks for the same field again", {KEY_ACCEPT, KEY_ACCEPT, KEY_F10}, {-2}, {1, 1, 2},
       KEY_F10},
      {"callback ends the input", {KEY_ACCEPT, KEY_ACCEPT}, {0, -1}, {1, 2}, 257},
      {"shift+end searches back from the last field", {KEY_SHIFT_END, KEY_F10}, {}, {1, 5}, KEY_F10},
      {"shift+home goes to the first field", {KEY_ACCEPT, KEY_SHIFT_HOME, KEY_F10}, {}, {1, 2, 1}, KEY_F10},
      {"back tab goes back", {KEY_ACCEPT, KEY_BACKTAB, KEY_F10}, {}, {1, 2, 1}, KEY_F10},
      {"escape ends without the callback", {KEY_ACCEPT, KEY_ESCAPE}, {}, {1}, KEY_ESCAPE},
  };
  for (const auto& r : rows) {
    make_panel(5);
    callback_script s;
    s.answers = r.answers;
    keys(r.keys);
    PP16 result = run(&s);
    EXPECT_EQ(s.fields, r.visited) << r.name;
    EXPECT_EQ(result, r.result) << r.name;
    EXPECT_EQ(keys_left(), 0u) << r.name;
    EXPECT_EQ(rh_->startfield, 0) << r.name;
    EXPECT_EQ(rh_->curfield, 0) << r.name;
  }
}

TEST_F(PanelInputTest, AgainKeepsTheCursorWhereTheLastRunStarted) {
  make_panel(2);
  callback_script s;
  s.answers = {-2};
  // The one keystroke run of the first edit started at column 0.
  keys({ch('a'), ch('b'), KEY_F10, ch('c'), KEY_F10});
  run(&s);
  EXPECT_EQ(fields_[0]->row(), "cb___");
  EXPECT_EQ(s.fields, (std::vector<int>{1, 1}));
}

TEST_F(PanelInputTest, PassesOverDisplayOnlyAndInactiveFields) {
  make_panel(4);
  fields_[1]->f.flags &= static_cast<PP16>(~FLD_INPUT);
  fields_[2]->f.group = 5;  // outside the active groups 0..1
  callback_script s;
  keys({KEY_ACCEPT, KEY_ACCEPT});
  PP16 r = run(&s);
  EXPECT_EQ(s.fields, (std::vector<int>{1, 4}));
  EXPECT_EQ(r, 257);
  EXPECT_EQ(rh_->lastfield, 4);
}

TEST_F(PanelInputTest, NoSelectableFieldEndsAtOnce) {
  make_panel(2);
  for (auto& f : fields_) f->f.flags &= static_cast<PP16>(~FLD_INPUT);
  EXPECT_EQ(run(nullptr), PANEL_NO_FIELD);
}

TEST_F(PanelInputTest, AcceptFlagWithoutCallbackEndsOnAccept) {
  struct row {
    const char* name;
    std::vector<PP16> keys;
    PP16 result;
    PP16 last;
  } rows[] = {
      {"untouched", {KEY_DOWN, KEY_ACCEPT}, 257, 2},
      {"typed", {ch('x'), KEY_ACCEPT}, 1, 1},
  };
  for (const auto& r : rows) {
    make_panel(3);
    rh_->acceptflag = 1;
    keys(r.keys);
    EXPECT_EQ(run(nullptr), r.result) << r.name;
    EXPECT_EQ(rh_->lastfield, r.last) << r.name;
    rh_->acceptflag = 0;
  }
}

TEST_F(PanelInputTest, EscapeDoesNotCopyTheBlockBack) {
  make_panel(2);
  for (auto& f : fields_) {
    f->f.status = 0x5555;
    f->f.curx = 3;
  }
  keys({ch('a'), KEY_ACCEPT, ch('b'), KEY_ESCAPE});
  PP16 r = run(nullptr);
  EXPECT_EQ(r, KEY_ESCAPE);
  // The first field was left normally: its block came back.
  EXPECT_EQ(fields_[0]->f.status, 0);
  // The second was left with escape: status and cursor bytes as before,
  // though the typed character stays in the data.
  EXPECT_EQ(fields_[1]->f.status, 0x5555);
  EXPECT_EQ(fields_[1]->f.curx, 3);
  EXPECT_EQ(fields_[1]->row(), "b____");
}

TEST_F(PanelInputTest, StartFieldAndLastField) {
  make_panel(4);
  rh_->startfield = 3;
  callback_script s;
  keys({KEY_ACCEPT, KEY_F10});
  run(&s);
  EXPECT_EQ(s.fields, (std::vector<int>{3, 4}));
  EXPECT_EQ(rh_->startfield, 0);
  EXPECT_EQ(rh_->lastfield, 4);
}

// F10 ends the input once every field that no check has let go with the
// data it holds now is checked, whatever put the data there (the program, or
// another field's check), as if left with F10; a check that holds its field
// keeps the input going there. A field the clerk never entered that holds
// its empty form (the fill, a mask's literals between) is the clerk's to
// fill: no check sees it. A key that ends the input at once checks nothing
// more.
struct sweep_check {
  int field;
  PP16 exit;
  std::string text;
  bool operator==(const sweep_check&) const = default;
};
std::ostream& operator<<(std::ostream& out, const sweep_check& c) {
  return out << "{" << c.field << ", " << c.exit << ", " << c.text << "}";
}
std::vector<sweep_check>* sweep_seen = nullptr;
test_field* sweep_first = nullptr;
// Field 2's check puts "new" into field 1 (as the city's fills the state);
// field 3 is held the first time its check sees "pre".
int sweep_callback(ifcb* f) {
  std::string text(f->ldata, 5);
  sweep_seen->push_back({f->lfldno, f->lexit, text});
  if (f->lfldno == 2) sweep_first->set_row("new");
  const bool held_before =
      std::count(sweep_seen->begin(), sweep_seen->end(), sweep_check{3, KEY_F10, "pre__"}) > 1;
  return f->lfldno == 3 && text == "pre__" && !held_before ? 3 : 0;
}
CWMfkey_control* leave_now_on_f5(PP16 key) {
  static CWMfkey_control leave_now{KEY_F5, FKEY_LEAVE_NOW, {}};
  return key == KEY_F5 ? &leave_now : nullptr;
}

TEST_F(PanelInputTest, F10ChecksWhatNoCheckHasSeen) {
  constexpr const char* kMask = "^^-^^";
  const struct {
    const char* name;
    std::vector<std::pair<int, std::string>> given;   // field, data the program put there
    std::vector<int> masked;                          // fields with the mask kMask
    std::vector<PP16> keys;
    std::vector<sweep_check> want;
  } rows[] = {
      {"a value of the program's and one another check put there",
       {{3, "pre"}},
       {},
       {ch('a'), KEY_ACCEPT, KEY_F10, KEY_F10},
       {{1, KEY_ACCEPT, "a____"},
        {2, KEY_F10, "_____"},
        {1, KEY_F10, "new__"},
        {3, KEY_F10, "pre__"},
        {3, KEY_F10, "pre__"}}},
      {"the empty form of a mask, and a value in it",
       {{3, "__-__"}, {4, "12-__"}},
       {3, 4},
       {KEY_F10},
       {{1, KEY_F10, "_____"}, {4, KEY_F10, "12-__"}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    make_panel(4);
    for (int m : r.masked) fields_[m - 1]->set_xa(XA_EDITMASK, kMask);
    for (const auto& [n, data] : r.given) fields_[n - 1]->set_row(data);
    sweep_first = fields_[0].get();
    std::vector<sweep_check> seen;
    sweep_seen = &seen;
    rh_->validcb = sweep_callback;
    keys(r.keys);
    EXPECT_EQ(pa_panel_input(rh_, list_.data(), EDIT_HELP_LINE, 2), KEY_F10);
    EXPECT_EQ(seen, r.want);
    EXPECT_EQ(keys_left(), 0u);
  }

  // A key that ends the input at once (and escape) checks nothing more.
  make_panel(4);
  fields_[2]->set_row("pre");
  sweep_first = fields_[0].get();
  std::vector<sweep_check> seen;
  sweep_seen = &seen;
  rh_->fkeylookup = leave_now_on_f5;
  keys({KEY_ACCEPT, KEY_F5});
  EXPECT_EQ(pa_panel_input(rh_, list_.data(), EDIT_HELP_LINE, 2), KEY_F5);
  rh_->fkeylookup = nullptr;
  EXPECT_EQ(seen.size(), 2u);
  rh_->validcb = nullptr;
  sweep_seen = nullptr;
  sweep_first = nullptr;
}

// Checks that change each other's fields for ever: field 1's puts a new
// value into field 2 and field 2's into field 1. The sweep that cannot end
// ends no input: the clerk is taken to the field it stopped at.
int changes_the_other(ifcb* f) {
  static int n = 0;
  if (f->lfldno == 1 || f->lfldno == 2) {
    panfcb* other = f->llist[f->lfldno == 1 ? 1 : 0];
    other->data[0] = static_cast<char>('a' + n++ % 26);
  }
  return 0;
}

TEST_F(PanelInputTest, F10SweepThatCannotEndKeepsTheInput) {
  make_panel(3);
  fields_[0]->set_row("x");
  rh_->validcb = changes_the_other;
  keys({KEY_DOWN, KEY_DOWN, KEY_F10, KEY_ESCAPE});
  EXPECT_EQ(pa_panel_input(rh_, list_.data(), EDIT_HELP_LINE, 2), KEY_ESCAPE);
  rh_->validcb = nullptr;
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(rh_->lastfield, 1) << "the input goes on at the field the sweep stopped at";
}

TEST(PanelInputKeys, KeysThatEndThePanel) {
  // The escape keys and F10 end the panel input; the keys that only leave
  // the field move the loop on.
  const struct {
    PP16 key;
    int ends;
  } rows[] = {
      {KEY_ESCAPE, 1}, {KEY_ESCAPE_ALT, 1}, {KEY_F12, 1},         {KEY_F10, 1},
      {KEY_ACCEPT, 0}, {KEY_TAB, 0},        {KEY_BACKTAB, 0},     {KEY_SHIFT_HOME, 0},
      {KEY_UP, 0},     {KEY_MOUSE_PICK, 0}, {pa_char_key('a'), 0}, {EXIT_ACCEPT_UNTOUCHED, 0},
  };
  for (const auto& r : rows) EXPECT_EQ(pa_key_ends_panel(r.key), r.ends) << "key " << r.key;
}

}  // namespace
