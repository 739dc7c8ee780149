// A bracketed paste in a field, a panel and a list, its bytes read from the
// fake terminal: the paste is text. Its characters go into the field as
// typed ones do, its line breaks move to the next row or, through the
// field's checks, to the panel's next field, its other keys do nothing (not
// even on the way to the editor's pre-check), a check that holds a field
// ends it there, so does a line break that would end the input, and a
// paste that cannot all be taken rings once. Keys typed after it act as
// ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "forms/editing/editor.h"
#include "forms/editing/panel_input.h"
#include "forms/fields/field_handlers.h"
#include "forms/fields/field_types.h"
#include "forms/tests/editing_fixture.h"

namespace {

using editing_test::EngineTest;
using editing_test::test_field;

constexpr int G = pa_fake_backend::gap;
constexpr int F10 = PA_LIB_KEY_F1 + 9;
constexpr int ESC = 27;

// The bytes of a bracketed paste of the text as the terminal sends them.
std::vector<int> paste(const std::string& text) {
  std::vector<int> bytes = {ESC, '[', '2', '0', '0', '~'};
  for (unsigned char c : text) bytes.push_back(c);
  bytes.insert(bytes.end(), {ESC, '[', '2', '0', '1', '~'});
  return bytes;
}
// Keys typed after it, each with the pause a clerk leaves.
std::vector<int> typed(std::initializer_list<int> keys) {
  std::vector<int> bytes;
  for (int k : keys) bytes.insert(bytes.end(), {G, k});
  bytes.push_back(G);
  return bytes;
}
std::vector<int> then(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The engine with its keys read from the fake terminal alone.
class PasteTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    rh_->keysrc->keyfeed = nullptr;
  }
  void send(const std::vector<int>& bytes) {
    for (int k : bytes) fake_.push_key(k);
  }
};

// The kinds of field a paste goes into on its own (as the notes box and
// the questions are edited).
enum class field_kind {
  line,    // one row of 10, fill '_'
  text,    // a word-wrapped text of 4 rows of 10, fill blank, room for 30 characters
  yes_no,  // a question's answer
};

struct alone_row {
  const char* name;
  field_kind kind;
  std::vector<int> bytes;   // the paste and the keys typed after it
  std::vector<std::string> after;
  PP16 exit;
  int beeps;
};

TEST_F(PasteTest, IntoAFieldEditedAlone) {
  const alone_row rows[] = {
      {"a line break ends the paste there, never the edit", field_kind::line,
       then(paste("abc\rdef"), typed({F10})), {"abc_______"}, KEY_F10, 1},
      {"a line break last: the paste's bell all the same", field_kind::line, then(paste("abc\r"), typed({F10})),
       {"abc_______"}, KEY_F10, 1},
      {"letters past the field's room: one bell", field_kind::line,
       then(paste("abcdefghijklmnopqrstuvwxyz"), typed({F10})), {"abcdefghij"}, KEY_F10, 1},
      {"F10, Escape and an arrow do nothing", field_kind::line,
       then(paste("a\x1b[21~b\x1b" "c\x1b[Ad"), typed({F10})), {"abcd______"}, KEY_F10, 1},
      {"Hello ESC World", field_kind::line, then(paste("Hello\x1bWorld"), typed({F10})), {"HelloWorld"}, KEY_F10, 1},
      {"F1 after a u stamps no date", field_kind::line, then(paste("u\x1bOP"), typed({F10})), {"u_________"},
       KEY_F10, 1},
      {"a typed Enter after the paste accepts", field_kind::line, then(paste("ab"), typed({'\r'})), {"ab________"},
       KEY_ACCEPT, 0},
      {"a blank line is text", field_kind::text, then(paste("ab\r\rcd"), typed({F10})), {"ab", "", "cd", ""},
       KEY_F10, 0},
      {"CR LF and LF are one line break each", field_kind::text, then(paste("ab\r\ncd\nef"), typed({F10})),
       {"ab", "cd", "ef", ""}, KEY_F10, 0},
      {"paragraphs past the last row: what fits, one bell", field_kind::text,
       then(paste("aa\r\rbb\r\rcc\r\rdd"), typed({F10})), {"aa", "", "bb", "ccdd"}, KEY_F10, 1},
      {"past the text's room: what fits, one bell", field_kind::text,
       then(paste("abcdefghij abcdefghij abcdefghij"), typed({F10})), {"abcdefghij", "abcdefghij", "abcdefgh", ""},
       KEY_F10, 1},
      {"Escape and F10 pasted close nothing", field_kind::text, then(paste("a\x1b\rb\x1b[21~"), typed({F10})),
       {"a", "b", "", ""}, KEY_F10, 1},
      {"Enter typed on an empty row still closes the text", field_kind::text,
       then(paste("ab\r"), typed({'\r'})), {"ab", "", "", ""}, KEY_ACCEPT, 0},
      {"a question takes no paste", field_kind::yes_no, then(paste("Y\r"), typed({ESC})), {"   "}, KEY_ESCAPE, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::unique_ptr<test_field> t;
    int room = 0;
    switch (r.kind) {
      case field_kind::line:
        t = std::make_unique<test_field>(10);
        break;
      case field_kind::text:
        t = std::make_unique<test_field>(10, 4, ' ');
        t->f.type = PA_TYPE_WORDWRAP;
        room = 30;
        break;
      case field_kind::yes_no:
        t = std::make_unique<test_field>(3, 1, ' ', 4);
        t->f.type = PA_TYPE_YESNO;
        break;
    }
    send(r.bytes);
    const int beeps = fake_.beeps;
    EXPECT_EQ(pa_field_edit(rh_, &t->f, 0, room), r.exit);
    for (std::size_t i = 0; i < r.after.size(); ++i) {
      std::string want = r.after[i];
      want.resize(t->row(static_cast<int>(i)).size(), static_cast<char>(t->f.fill));
      EXPECT_EQ(t->row(static_cast<int>(i)), want) << "row " << i;
    }
    EXPECT_EQ(fake_.beeps - beeps, r.beeps);
    // The edit read every key sent, the last typed one ending it.
    EXPECT_EQ(pa_poll_key(rh_), KEY_NONE) << "keys left over";
    ASSERT_FALSE(HasFailure());
  }
}

// The panel's check: which fields it was asked about, with what exit; it
// holds field `holds` (its own number) the first time it is asked.
struct checked {
  std::vector<int> fields;
  std::vector<PP16> exits;
  int holds = 0;
};
checked* seen = nullptr;
int record_check(ifcb* f) {
  const bool first = std::count(seen->fields.begin(), seen->fields.end(), f->lfldno) == 0;
  seen->fields.push_back(f->lfldno);
  seen->exits.push_back(f->lexit);
  return first && f->lfldno == seen->holds ? f->lfldno : 0;
}
// A field's own check (its validator) that refuses once.
int refused = 0;
int refuse_once(RHPS*, ifcb*) { return refused++ == 0 ? PA_VALID_REFUSE : PA_VALID_ACCEPT; }
constexpr int kRefuseOnce = 19;

constexpr PP16 P = EXIT_PASTED_LINE;

// A panel of three one-row input fields of 5: a pasted line break leaves a
// field as accept does, through the field's own check and the panel's (as
// a key that moves forward but accepts nothing), on the last field too,
// but never past it: the input never ends, the paste does; a field that
// moves on when full does so for a pasted letter alike. A check that holds
// the field ends the paste there: the rest of it is dropped with one bell,
// and the clerk's next key is read. F10 typed after it checks the fields
// no check has seen. The keys typed after the paste act as ever.
TEST_F(PasteTest, IntoAPanel) {
  enum class held_by { none, panel, field };
  const struct {
    const char* name;
    std::vector<int> bytes;
    bool accept_ends;        // the panel ends on accept (no callback)
    bool first_moves_on;     // field 1 moves on when full
    held_by first_held;      // field 1 held once, by the panel's check or its own
    std::vector<std::string> after;
    std::vector<int> checked;
    std::vector<PP16> exits;
    PP16 result;
    int beeps;
  } rows[] = {
      {"line breaks move on through the checks", then(paste("ab\rcd\ref"), typed({F10})), false, false,
       held_by::none, {"ab", "cd", "ef"}, {1, 2, 3}, {P, P, KEY_F10}, KEY_F10, 0},
      {"a line break on the last field: its checks, and the paste ends there",
       then(paste("ab\rcd\ref\rgh"), typed({F10})), false, false, held_by::none, {"ab", "cd", "ef"}, {1, 2, 3, 3},
       {P, P, P, KEY_F10}, KEY_F10, 1},
      {"the last line break last: the paste's bell all the same", then(paste("ab\rcd\ref\r"), typed({F10})), false,
       false, held_by::none, {"ab", "cd", "ef"}, {1, 2, 3, 3}, {P, P, P, KEY_F10}, KEY_F10, 1},
      {"F10 and Enter pasted: the next field, no search", then(paste("\x1b[21~\r"), typed({ESC})), false, false,
       held_by::none, {"", "", ""}, {1}, {P}, KEY_ESCAPE, 1},
      {"an Escape pasted ends nothing", then(paste("a\x1b" "b"), typed({F10})), false, false, held_by::none,
       {"ab", "", ""}, {1}, {KEY_F10}, KEY_F10, 1},
      {"a panel that ends on accept ends on no pasted one", then(paste("ab\rcd"), typed({F10})), true, false,
       held_by::none, {"ab", "cd", ""}, {}, {}, KEY_F10, 0},
      {"a typed Enter ends it", then(paste("ab"), typed({'\r'})), true, false, held_by::none, {"ab", "", ""}, {},
       {}, KEY_ACCEPT, 0},
      {"a field full of pasted letters moves on through the checks", then(paste("abcdefg"), typed({F10})), false,
       true, held_by::none, {"abcde", "fg", ""}, {1, 2}, {P, KEY_F10}, KEY_F10, 0},
      {"the panel's check holds a field: the paste ends there", then(paste("ab\rcd\ref"), typed({'x', F10})),
       false, false, held_by::panel, {"xb", "", ""}, {1, 1}, {P, KEY_F10}, KEY_F10, 1},
      {"the field's own check holds it: the paste ends there", then(paste("ab\rcd\ref"), typed({'x', F10})),
       false, false, held_by::field, {"abx", "", ""}, {1}, {KEY_F10}, KEY_F10, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::unique_ptr<test_field>> fields;
    std::vector<panfcb*> list = {nullptr};
    for (int i = 0; i < 3; ++i) {
      fields.push_back(std::make_unique<test_field>(5));
      fields.back()->at(10, 2 + i);
      list.push_back(&fields.back()->f);
    }
    list.push_back(nullptr);
    if (r.first_moves_on) fields[0]->f.flags |= FLD_AUTO_EXIT;
    checked s;
    if (r.first_held == held_by::panel) s.holds = 1;
    refused = 0;
    if (r.first_held == held_by::field) {
      rh_->validtab[kRefuseOnce] = refuse_once;
      fields[0]->f.valid = kRefuseOnce;
    }
    seen = &s;
    rh_->validcb = r.accept_ends ? nullptr : record_check;
    rh_->acceptflag = r.accept_ends ? 1 : 0;
    send(r.bytes);
    const int beeps = fake_.beeps;
    EXPECT_EQ(pa_panel_input(rh_, list.data(), EDIT_HELP_LINE, 2), r.result);
    rh_->validcb = nullptr;
    rh_->acceptflag = 0;
    seen = nullptr;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::string want = r.after[i];
      want.resize(5, '_');
      EXPECT_EQ(fields[i]->row(), want) << "field " << i + 1;
    }
    EXPECT_EQ(s.fields, r.checked);
    EXPECT_EQ(s.exits, r.exits);
    EXPECT_EQ(fake_.beeps - beeps, r.beeps);
    EXPECT_EQ(pa_poll_key(rh_), KEY_NONE) << "keys left over";
    ASSERT_FALSE(HasFailure());
  }
}

}  // namespace
