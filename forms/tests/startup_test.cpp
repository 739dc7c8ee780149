// Engine start-up and shutdown on the fake backend.
#include "forms/startup.h"

#include <gtest/gtest.h>

#include <csignal>

#include "base/hooks.h"
#include "forms/fields/numeric.h"
#include "forms/screen_files/config.h"
#include "forms/terminal/keyboard.h"
#include "forms/terminal/save_slots.h"
#include "forms/terminal/vscreen.h"
#include "forms/testing/fake_engine.h"

namespace {

TEST(EngineStart, ShippedConfigurationStarts) {
  fake_engine eng;
  ASSERT_EQ(eng.init_result, 0);
  RHPS* r = eng.rhp;
  EXPECT_EQ(r->drvtype, 9);
  EXPECT_EQ(r->sflags & (SF_PRIMARY | SF_TTY_SAVED | SF_KEYBOARD | SF_CREATED),
            SF_PRIMARY | SF_TTY_SAVED | SF_KEYBOARD | SF_CREATED);
  EXPECT_EQ(std::string(r->termname, 10), "ansi      ");
  EXPECT_EQ(r->scrcols, 79);
  EXPECT_EQ(r->scrrows, 24);
  EXPECT_EQ(r->attcount, 256);
  EXPECT_EQ(r->updmode, 0x0FFF);
  EXPECT_EQ(r->grouphi, 1);
  EXPECT_EQ(r->busy, 0);
  EXPECT_NE(r->vattr, nullptr);             // made with the owner map
  EXPECT_EQ(r->cfgtab, nullptr);            // released after the start
  EXPECT_EQ(eng.fake.raw_calls, 1);
  EXPECT_TRUE(eng.fake.started);
  EXPECT_EQ(eng.row(0), std::string(80, ' '));
  ASSERT_NE(r->helptpl[0], nullptr);
  // Compared by value: the packed block's pointer cannot bind to a reference.
  EXPECT_TRUE(r->helptpl[0]->data == r->helpmsg);
  EXPECT_EQ(r->helptpl[0]->datawidth, 254);
  EXPECT_EQ(r->helptpl[1]->datawidth, 132);
  EXPECT_EQ(r->helptpl[2]->flags, FLD_BORDER);
  EXPECT_EQ(r->helptpl[2]->group, 1);
  using numcheck = int (*)(RHPS*, ifcb*, int);
  EXPECT_EQ(reinterpret_cast<numcheck>(r->hooks[8])(r, nullptr, 0), 5);
  pa_term(&eng.rhp);
  EXPECT_EQ(eng.rhp, nullptr);
  EXPECT_EQ(eng.fake.restore_calls, 1);
  EXPECT_EQ(eng.fake.stops, 1);
}

// Every failed start puts the terminal back as it was found.
TEST(EngineStart, FailuresRestoreTheTerminal) {
  struct Row {
    const char* name;
    std::string config;
    bool terminal, start_fails;
    int want;
    int stops;
  } rows[] = {
      {"no configuration keys", "[ansi-FUNC]\n39 0\n", true, false, PA_INIT_KEYBOARD, 1},
      {"empty file", "", true, false, PA_INIT_KEYBOARD, 1},
      {"only an empty KEYS entry", "[ansi-KEYS]\n14\n", true, false, PA_INIT_KEYBOARD, 1},
      {"not a terminal", "[ansi-KEYS]\n1 13\n", false, false, PA_INIT_DRIVER, 0},
      {"unknown terminal", "[ansi-KEYS]\n1 13\n", true, true, PA_INIT_DRIVER, 0},
  };
  for (const auto& r : rows) {
    fake_engine eng(r.config, PA_START_RETURN | PA_START_OWNERS, 80, 25, false);
    eng.fake.terminal = r.terminal;
    eng.fake.start_fails = r.start_fails;
    EXPECT_EQ(eng.start(), r.want) << r.name;
    EXPECT_EQ(eng.rhp, nullptr) << r.name;
    EXPECT_EQ(eng.fake.raw_calls, 1) << r.name;
    EXPECT_EQ(eng.fake.restore_calls, 1) << r.name;
    EXPECT_EQ(eng.fake.stops, r.stops) << r.name;
    EXPECT_FALSE(eng.fake.started) << r.name;
    // A new primary state can be made afterwards.
    fake_engine again;
    EXPECT_EQ(again.init_result, 0) << r.name;
  }
}

TEST(EngineStartDeathTest, FailedStartEndsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fake_engine eng("", PA_START_OWNERS, 80, 25, false);
        eng.fake.report_restore = true;
        eng.start();
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "line settings restored");
}

// A waiting read that fails means the terminal is gone: no spinning, the
// terminal put back, status 1.
TEST(EngineStartDeathTest, LostTerminalEndsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fake_engine eng(fake_engine::shipped_config(), PA_START_RETURN, 80, 25, false);
        eng.fake.report_restore = true;
        eng.start();
        pa_read_key(eng.rhp);   // nothing queued: the read fails
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "line settings restored(.|\n)*Terminal lost");
}

// A stop request (SIGTERM and kin) ends the program at the key wait, before
// any key typed ahead is taken: the terminal put back, the request's text
// reported, status 1.
TEST(EngineStartDeathTest, StopRequestEndsAtTheKeyWait) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fake_engine eng(fake_engine::shipped_config(), PA_START_RETURN, 80, 25, false);
        eng.fake.report_restore = true;
        eng.start();
        eng.fake.push_text("a");
        raise(SIGTERM);
        pa_read_key(eng.rhp);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "line settings restored(.|\n)*Stopped by signal SIGTERM");
}

// SIGHUP at the key wait: the terminal lost when the terminal has hung up,
// else a stop like the others.
TEST(EngineStartDeathTest, HangUpOfAGoneTerminalIsTheTerminalLost) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Row {
    bool gone;
    const char* said;
  } rows[] = {{true, "Terminal lost"}, {false, "Stopped by signal SIGHUP"}};
  for (const Row& r : rows) {
    EXPECT_EXIT(
        {
          fake_engine eng(fake_engine::shipped_config(), PA_START_RETURN, 80, 25, false);
          eng.fake.report_restore = true;
          eng.fake.gone = r.gone;
          eng.start();
          eng.fake.push_text("a");
          raise(SIGHUP);
          pa_read_key(eng.rhp);
          std::exit(0);
        },
        ::testing::ExitedWithCode(1), std::string("line settings restored(.|\n)*") + r.said)
        << r.said;
  }
}

// A fatal report while the screen is up still gives the terminal back.
TEST(EngineStartDeathTest, FatalReportRestoresTheTerminal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fake_engine eng(fake_engine::shipped_config(), PA_START_RETURN, 80, 25, false);
        eng.fake.report_restore = true;
        eng.start();
        fatal_message(1, "boom");
      },
      ::testing::ExitedWithCode(1), "boom(.|\n)*line settings restored");
}

TEST(EngineStart, StateCreationRules) {
  fake_engine eng;
  ASSERT_EQ(eng.init_result, 0);
  RHPS* second = nullptr;
  EXPECT_EQ(pa_init(&second, nullptr, PA_START_RETURN), PA_INIT_NO_PARENT);
  RHPS* child = nullptr;
  ASSERT_EQ(pa_init(&child, eng.rhp, PA_START_RETURN), 0);
  EXPECT_EQ(eng.rhp->child, child);
  EXPECT_EQ(child->keysrc, eng.rhp->keysrc);
  EXPECT_EQ(child->atttab, eng.rhp->atttab);
  RHPS* third = nullptr;
  EXPECT_EQ(pa_init(&third, eng.rhp, PA_START_RETURN), PA_INIT_HAS_CHILD);
  pa_term(&child);
  EXPECT_EQ(eng.rhp->child, nullptr);
  pa_term(&eng.rhp);
  RHPS* orphan = nullptr;
  RHPS parent{};
  EXPECT_EQ(pa_init(&orphan, &parent, PA_START_RETURN), PA_INIT_PARENT_GIVEN);
  EXPECT_EQ(pa_term(nullptr), 0);
  EXPECT_EQ(pa_term(&orphan), 0);
}

TEST(EngineStart, PrimaryEndsItsChild) {
  fake_engine eng;
  RHPS* child = nullptr;
  ASSERT_EQ(pa_init(&child, eng.rhp, PA_START_RETURN), 0);
  pa_term(&eng.rhp);   // frees the child too (the leak checker would see it)
  EXPECT_EQ(eng.rhp, nullptr);
}

TEST(EngineStart, RedrawCountsSavedAreas) {
  fake_engine eng;
  for (int i = 0; i < 2; ++i) {
    int slot = pa_save_alloc(eng.rhp);
    ASSERT_GE(slot, 0);
    ASSERT_EQ(pasvlf(eng.rhp, slot, 1, 0, 0, 5, 2), 0);
  }
  EXPECT_EQ(pa_redraw(eng.rhp), 2);
}

TEST(EngineStart, UpdateModeFlag) {
  fake_engine eng(fake_engine::shipped_config(), PA_START_RETURN | PA_START_NO_UPDATE);
  ASSERT_EQ(eng.init_result, 0);
  EXPECT_EQ(eng.rhp->updmode, 0);
  EXPECT_EQ(eng.rhp->vattr, nullptr);
}

TEST(EngineStart, KeepConfiguration) {
  fake_engine eng(fake_engine::shipped_config(), PA_START_RETURN | PA_START_KEEP_CONFIG);
  ASSERT_EQ(eng.init_result, 0);
  ASSERT_NE(eng.rhp->cfgtab, nullptr);
  EXPECT_EQ(pa_cfg_copy(eng.rhp, CFG_KEYS, 1, 0, nullptr), 0);
  std::uint8_t b[2] = {};
  EXPECT_EQ(pa_cfg_copy(eng.rhp, CFG_KEYS, 1, 2, b), 1);
  EXPECT_EQ(b[0], 13);
}

TEST(EngineState, LetterUpper) {
  fake_engine eng;
  struct Row {
    PP16 key, want;
  } rows[] = {
      {pa_char_key('a'), pa_char_key('A')},   {pa_char_key('z'), pa_char_key('Z')},
      {pa_char_key('A'), pa_char_key('A')},   {pa_char_key('1'), pa_char_key('1')},
      {'q', 'Q'},                             {KEY_F10, KEY_F10},
      // Latin-1: e acute, a grave, thorn have capitals; the division sign,
      // sharp s, y diaeresis and micro sign stay; capitals stay.
      {pa_char_key(0xE9), pa_char_key(0xC9)}, {0xE9, 0xC9},
      {pa_char_key(0xE0), pa_char_key(0xC0)}, {pa_char_key(0xFE), pa_char_key(0xDE)},
      {pa_char_key(0xF7), pa_char_key(0xF7)}, {pa_char_key(0xDF), pa_char_key(0xDF)},
      {pa_char_key(0xFF), pa_char_key(0xFF)}, {pa_char_key(0xB5), pa_char_key(0xB5)},
      {pa_char_key(0xC9), pa_char_key(0xC9)},
  };
  for (const auto& r : rows) EXPECT_EQ(pa_letter_upper(eng.rhp, r.key), r.want) << r.key;
  char pairs[] = "\xe9\xc9";
  eng.rhp->letkeys = pairs;
  EXPECT_EQ(pa_letter_upper(eng.rhp, pa_char_key(0xE9)), pa_char_key(0xC9));
  EXPECT_EQ(pa_letter_upper(eng.rhp, pa_char_key(0xC9)), pa_char_key(0xC9));
  eng.rhp->letkeys = nullptr;
}

TEST(EngineState, PointerTablesAndSkipmap) {
  fake_engine eng;
  RHPS* r = eng.rhp;
  // The two tables are the numeric routines' zeroed work space: a start
  // leaves none, installing the numeric routines gives the first 16 empty
  // entries and the second none.
  EXPECT_EQ(r->table1, nullptr);
  EXPECT_EQ(r->tablen1, 0);
  EXPECT_EQ(r->table2, nullptr);
  EXPECT_EQ(r->tablen2, 0);
  pa_install_default_handlers(r);
  ASSERT_EQ(r->tablen1, 16);
  ASSERT_NE(r->table1, nullptr);
  for (int i = 0; i < r->tablen1; ++i) EXPECT_EQ(r->table1[i], nullptr) << "entry " << i;
  EXPECT_EQ(r->table2, nullptr);
  EXPECT_EQ(r->tablen2, 0);
  ASSERT_EQ(pa_size_tables(r, 16, 0), 0);
  EXPECT_EQ(r->tablen1, 16);
  EXPECT_EQ(r->table2, nullptr);
  r->table1[3] = r;
  ASSERT_EQ(pa_size_tables(r, 16, 4), 0);
  EXPECT_EQ(r->table1[3], nullptr);   // same length: cleared
  EXPECT_EQ(r->tablen2, 4);
  r->sflags |= SF_TABLES_FIXED;
  EXPECT_EQ(pa_size_tables(r, 0, 0), 0);
  EXPECT_EQ(r->tablen1, 16);
  r->sflags &= ~SF_TABLES_FIXED;
  EXPECT_EQ(pa_set_skipmap(r, 10), 0);
  ASSERT_NE(r->skipmap, nullptr);
  EXPECT_EQ(pa_set_skipmap(r, 0), 0);
  EXPECT_EQ(r->skipmap, nullptr);
}

}  // namespace
