// The engine started on the fake backend (forms/testing/fake_engine.h) with
// its keys coming from the key feed, for the editor, panel input, help and
// pick-list tests.
//
// Keys are engine codes queued with keys(); every key read takes a snapshot
// of the virtual screen first, so a test sees what the screen held while
// the engine waited for each key. When the queue runs dry the feed answers
// escape, so a test whose keys run out still ends.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/testing/fake_hooks.h"
#include "forms/fields/field_text.h"
#include "forms/state.h"
#include "forms/terminal/keyboard.h"
#include "forms/testing/fake_backend.h"
#include "forms/testing/fake_engine.h"

namespace editing_test {

// A character key.
inline PP16 ch(char c) { return pa_char_key(static_cast<unsigned char>(c)); }

// A field with its own data area (exactly ldw * ldh bytes, so a write past
// it shows under the address sanitizer) and extension block.
struct test_field {
  std::vector<char> data;
  std::string texts[16];
  panxa xa{};
  panfcb f{};

  // A one-row input field: window width sl, data width sl + 1, fill '_'.
  explicit test_field(int sl = 10, int rows = 1, char fill = '_', int datawidth = 0) {
    f.sl = static_cast<std::uint8_t>(sl);
    f.rows = static_cast<std::uint8_t>(rows);
    f.datawidth = static_cast<std::uint8_t>(datawidth ? datawidth : sl + 1);
    f.dataheight = static_cast<std::uint8_t>(rows);
    f.fill = static_cast<std::uint8_t>(fill);
    f.flags = FLD_INPUT | FLD_DIRECT_ECHO;
    f.att = 2;
    f.group = 1;
    data.assign(static_cast<std::size_t>(f.datawidth) * f.dataheight, fill);
    f.data = data.data();
    end_rows();
  }
  test_field(const test_field&) = delete;
  test_field& operator=(const test_field&) = delete;

  void end_rows() {
    if (f.flags & FLD_FULL_WIDTH) return;
    for (int r = 0; r < f.dataheight; ++r) data[static_cast<std::size_t>(r + 1) * f.datawidth - 1] = 0;
  }
  // Row r's usable bytes.
  std::string row(int r = 0) const {
    int usable = (f.flags & FLD_FULL_WIDTH) ? f.datawidth : f.datawidth - 1;
    return std::string(data.data() + static_cast<std::size_t>(r) * f.datawidth, usable);
  }
  void set_row(const std::string& text, int r = 0) {
    int usable = (f.flags & FLD_FULL_WIDTH) ? f.datawidth : f.datawidth - 1;
    for (int i = 0; i < usable; ++i)
      data[static_cast<std::size_t>(r) * f.datawidth + i] =
          i < static_cast<int>(text.size()) ? text[i] : static_cast<char>(f.fill);
  }
  void set_xa(int bit, const std::string& text) {
    texts[bit] = text;
    xa.xbits = static_cast<PP16>(xa.xbits | (1 << bit));
    xa.xattr[bit] = texts[bit].data();
    f.xa = &xa;
  }
  void at(int col, int row) {
    f.col = static_cast<std::uint8_t>(col);
    f.row = static_cast<std::uint8_t>(row);
  }
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_hooks::reset();
    ASSERT_EQ(eng_.init_result, 0);
    rh_ = eng_.rhp;
    rh_->keysrc->keyfeed = &EngineTest::feed;
    current() = this;
  }
  void TearDown() override { current() = nullptr; }

  void keys(std::initializer_list<PP16> k) { queue_.insert(queue_.end(), k); }
  void keys(const std::vector<PP16>& k) { queue_.insert(queue_.end(), k.begin(), k.end()); }
  void text(const std::string& s) {
    for (char c : s) queue_.push_back(ch(c));
  }
  std::size_t keys_left() const { return queue_.size(); }

  // Row r of the virtual screen now.
  std::string screen_row(int r) const { return eng_.row(r); }
  std::vector<std::string> screen() const {
    std::vector<std::string> rows;
    for (int r = 0; r <= rh_->scrrows; ++r) rows.push_back(screen_row(r));
    return rows;
  }
  // The screen as it was when key number i (from 0) was read.
  const std::vector<std::string>& screen_at_key(std::size_t i) const { return screens_.at(i); }
  std::size_t keys_read() const { return screens_.size(); }

  fake_engine eng_;
  RHPS* rh_ = nullptr;
  pa_fake_backend& fake_ = eng_.fake;

 private:
  static EngineTest*& current() {
    static EngineTest* t = nullptr;
    return t;
  }
  static PP16 feed(RHPS*) {
    EngineTest* t = current();
    t->screens_.push_back(t->screen());
    if (t->queue_.empty()) return KEY_ESCAPE;
    PP16 k = t->queue_.front();
    t->queue_.pop_front();
    return k;
  }

  std::deque<PP16> queue_;
  std::vector<std::vector<std::string>> screens_;
};

}  // namespace editing_test
