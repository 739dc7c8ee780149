// Screen file loader on hand-made byte images: the layout of every item, the
// field lists built from them, and each fatal report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/testing/scratch_dir.h"
#include "forms/screen_files/loader.h"
#include "forms/screen_files/screen_file.h"

namespace {

// Little-endian byte images, written out item by item as the format lays
// them down.
struct bytes {
  std::string s;
  bytes& u8(unsigned v) {
    s.push_back(static_cast<char>(v));
    return *this;
  }
  bytes& u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
  bytes& u32(unsigned v) { return u16(v & 0xFFFF).u16(v >> 16); }
  bytes& zeros(std::size_t n) {
    s.append(n, '\0');
    return *this;
  }
  bytes& raw(std::string_view t) {
    s.append(t);
    return *this;
  }
  bytes& text(const char* t) { return raw(std::string_view(t, std::strlen(t) + 1)); }
  // A field record: col row sl rows fill group flags status att catt dw dh
  // slot type valid slot.
  bytes& record(unsigned col, unsigned row, unsigned sl, unsigned flags, unsigned dw, unsigned dh,
                unsigned type = 0, unsigned valid = 0) {
    u8(col).u8(row).u8(sl).u8(1).u8(' ').u8(1).u16(flags).u16(0).u8(230).u8(0).u8(dw).u8(dh);
    return u32(0).u8(type).u8(valid).u32(0);
  }
  bytes& panel(int n) { return u16(static_cast<unsigned>(n)).zeros(4 * (n + 2)); }
  // Header and body.
  std::string file(int revision = 84) const {
    bytes h;
    h.u16(0).u16(static_cast<unsigned>(s.size())).u16(static_cast<unsigned>(revision));
    return h.s + s;
  }
};

std::string field_text(const panfcb* f, int row = 0) {
  return std::string(f->data + row * f->datawidth, std::strlen(f->data + row * f->datawidth));
}

// The engine's blocks are packed: their pointer members are compared by
// value (a check's arguments bind by reference, which a packed member's
// alignment does not allow).
TEST(ScreenFileLayout, HighestAttributeIndex) {
  struct row {
    unsigned xbits;
    int highest;
    std::size_t fixed;  // 2 + 4 (h + 1)
  } rows[] = {
      {0x0000, -1, 2}, {0x0001, 0, 6}, {0x0041, 6, 30}, {0x0400, 0, 6},
      {0x0401, 10, 46}, {0x0404, 2, 14}, {0x8000, 15, 66}, {0x0484, 7, 34},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.xbits);
    EXPECT_EQ(scr_xa_highest(r.xbits), r.highest);
    EXPECT_EQ(2 + 4 * static_cast<std::size_t>(r.highest + 1), r.fixed);
  }
  EXPECT_TRUE(scr_xa_has_text(0x0400, 0));
  EXPECT_FALSE(scr_xa_has_text(0x0400, 10));
  EXPECT_TRUE(scr_xa_has_text(0x0401, 10));
  EXPECT_TRUE(scr_xa_has_text(0x0404, 0));
  EXPECT_TRUE(scr_xa_has_text(0x0404, 2));
}

// One panel of five fields covering the item layouts: an odd data area, the
// extension bit patterns, a field without data; then an empty panel and a
// one-field panel, so that the read position is checked across panels.
bytes sample_body() {
  bytes b;
  b.panel(5);
  // 1: data 3 x 1 (3 bytes and a pad byte).
  b.record(1, 2, 2, 0xC000, 3, 1).raw("ab").u8(0).u8(0xEE);
  // 2: xbits 0x0041: fixed part 30 bytes; texts "H" and "h2" (5 bytes, pad).
  b.record(3, 4, 5, 0x0200, 6, 1).u16(0x0041).zeros(28).text("H").text("h2").u8(0);
  // 3: xbits 0x0400 alone: 6 bytes, one text stored as entry 0.
  b.record(5, 6, 7, 0x0200, 8, 1).u16(0x0400).zeros(4).text("only");  // 5 bytes: pad
  b.u8(0);
  // 4: xbits 0x0401: 46 bytes, texts 0 and 10; data 2 x 2 first.
  b.record(7, 8, 1, 0x8200, 2, 2).raw("x").u8(0).raw("y").u8(0);
  b.u16(0x0401).zeros(44).text("zero").text("ten!");  // 10 bytes, no pad
  // 5: xbits 0: the fixed part alone; no data area.
  b.record(9, 10, 4, 0x0200, 5, 1).u16(0).zeros(0);
  b.panel(0);
  b.panel(1).record(0, 24, 10, 0x8000, 11, 1).raw("last row!!").u8(0).u8(0);
  return b;
}

TEST(ScreenFileLoader, BuildsEveryItemInPlace) {
  std::string file = sample_body().file();
  plg_base loader("sample", 84, file);
  ASSERT_EQ(loader.panel_count(), 3);

  panfcb** list = loader.next_panel();
  ASSERT_EQ(field_list_length(list), 7);
  EXPECT_EQ(list[0], nullptr);
  EXPECT_EQ(list[6], nullptr);
  // The blocks follow the pointers in one allocation, one whole panfcb each.
  EXPECT_EQ(reinterpret_cast<char*>(list[1]), reinterpret_cast<char*>(list + 7));
  EXPECT_EQ(reinterpret_cast<char*>(list[2]) - reinterpret_cast<char*>(list[1]),
            static_cast<long>(sizeof(panfcb)));

  const panfcb* f = list[1];
  EXPECT_EQ(f->col, 1);
  EXPECT_EQ(f->row, 2);
  EXPECT_EQ(f->flags, 0xC000);
  EXPECT_EQ(f->att, 230);
  EXPECT_EQ(field_text(f), "ab");
  EXPECT_TRUE(f->xa == nullptr);
  EXPECT_EQ(f->curx + f->cury + f->hoff + f->voff, 0);

  f = list[2];
  ASSERT_TRUE(f->xa != nullptr);
  EXPECT_EQ(f->xa->xbits, 0x0041);
  EXPECT_STREQ(f->xa->xattr[0], "H");
  EXPECT_STREQ(f->xa->xattr[6], "h2");
  EXPECT_TRUE(f->xa->xattr[1] == nullptr);
  // No data area in the file: the field still gets rows, empty as the
  // editor sees them (fill up to the terminator).
  ASSERT_TRUE(f->data != nullptr);
  EXPECT_EQ(std::string(f->data, 6), std::string("     \0", 6));

  f = list[3];
  EXPECT_EQ(f->xa->xbits, 0x0400);
  EXPECT_STREQ(f->xa->xattr[0], "only");
  EXPECT_TRUE(f->xa->xattr[10] == nullptr);

  f = list[4];
  EXPECT_EQ(field_text(f, 0), "x");
  EXPECT_EQ(field_text(f, 1), "y");
  EXPECT_STREQ(f->xa->xattr[0], "zero");
  EXPECT_STREQ(f->xa->xattr[10], "ten!");

  f = list[5];
  EXPECT_EQ(f->xa->xbits, 0);
  for (char* t : f->xa->xattr) EXPECT_EQ(t, nullptr);

  panfcb** empty = loader.next_panel();
  EXPECT_EQ(field_list_length(empty), 2);
  EXPECT_EQ(empty[0], nullptr);
  EXPECT_EQ(empty[1], nullptr);

  panfcb** last = loader.next_panel();
  EXPECT_EQ(last[1]->row, 24);
  EXPECT_EQ(field_text(last[1]), "last row!!");
}

TEST(ScreenFileLoader, EncoderWritesTheSameBytes) {
  std::string file = sample_body().file();
  scr_image image;
  ASSERT_EQ(scr_decode(file, image), SCR_OK);
  std::string again;
  ASSERT_EQ(scr_encode(image, again), SCR_OK);
  EXPECT_EQ(again, file);
}

TEST(ScreenFileLoader, RowTerminatorIsKept) {
  // A data row whose last byte is not a NUL would send the text routines
  // past the row: the loader puts the terminator back (not for full-width
  // rows, which have none).
  bytes b;
  b.panel(2).record(0, 0, 4, 0x8000, 4, 2).raw("abcdefgh");
  b.record(0, 1, 4, 0x8800, 4, 1).raw("wxyz");
  plg_base loader("rows", 84, b.file());
  panfcb** list = loader.next_panel();
  EXPECT_EQ(field_text(list[1], 0), "abc");
  EXPECT_EQ(field_text(list[1], 1), "efg");
  EXPECT_EQ(std::string(list[2]->data, 4), "wxyz");
}

TEST(ScreenFileLoader, NulPaddingReadsAsTheFill) {
  // Files from older compilers pad rows with NULs; the editor measures text
  // by the fill character, so the loader reads those NULs as the fill.
  struct row {
    const char* name;
    char fill;
    unsigned flags;
    std::string data;      // 5 x 2 bytes, or none
    std::string expected;  // the rows as loaded
  } rows[] = {
      {"NUL-padded rows", '_', 0x8000, std::string("ab\0\0\0\0\0\0\0\0", 10),
       std::string("ab__\0____\0", 10)},
      {"blank fill", ' ', 0x8000, std::string("ab\0\0\0xyz\0\0", 10), std::string("ab  \0xyz \0", 10)},
      {"NUL inside the text", '.', 0x8000, std::string("a\0b\0\0", 5) + std::string(5, '\0'),
       std::string("a.b.\0....\0", 10)},
      {"full width", '_', 0x8800, std::string("abc\0\0\0\0\0\0\0", 10), "abc_______"},
      {"no data in the file", '_', 0x0000, "", std::string("____\0____\0", 10)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes b;
    b.panel(1);
    b.u8(0).u8(0).u8(4).u8(2).u8(static_cast<unsigned char>(r.fill)).u8(1).u16(r.flags).u16(0);
    b.u8(230).u8(0).u8(5).u8(2).u32(0).u8(0).u8(0).u32(0).raw(r.data);
    plg_base loader("fill", 84, b.file());
    panfcb** list = loader.next_panel();
    EXPECT_EQ(std::string(list[1]->data, 10), r.expected);
  }
}

// The loader's read position and body, which a program cannot see.
class probed_loader : public plg_base {
 public:
  using plg_base::plg_base;
  std::size_t panels_built() const { return readpos; }
  const char* body() const { return scrptr; }
};

TEST(ScreenFileLoader, DestroyedBeforeEveryPanelIsBuilt) {
  // Only what was built is released; the panels not yet built hold nothing.
  std::string file = sample_body().file();
  auto loader = std::make_unique<probed_loader>("sample", 84, file);
  ASSERT_EQ(loader->panel_count(), 3);
  EXPECT_EQ(loader->panels_built(), 0u);
  panfcb** list = loader->next_panel();
  EXPECT_EQ(loader->panels_built(), 1u) << "one panel built of three";
  // The built panel's data lies in the loader's body, which goes with it.
  const std::size_t body_size = file.size() - scr_header_size;
  EXPECT_TRUE(list[1]->data >= loader->body());
  EXPECT_TRUE(list[1]->data < loader->body() + body_size);
  // Destroyed with two panels never built: it ends cleanly (a release of
  // something never built would abort, and the sanitizer build reports a
  // double or wild release).
  EXPECT_EXIT(
      {
        loader.reset();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  loader.reset();
}

// --- fatal reports -------------------------------------------------------------

struct fatal_row {
  const char* name;
  std::string file;
  const char* message;
};

std::string with_header(unsigned body_size, std::string body, int revision = 84) {
  bytes h;
  h.u16(0).u16(body_size).u16(static_cast<unsigned>(revision));
  return h.s + body;
}

TEST(ScreenFileLoaderDeathTest, EachFatalReport) {
  std::string good = sample_body().s;
  bytes one;
  one.panel(1).record(0, 0, 3, 0x8000, 4, 1).raw("abc").u8(0);
  const fatal_row rows[] = {
      {"empty file", "", "Screen file demo is too small\n"},
      {"five bytes", std::string(5, '\0'), "Screen file demo is too small\n"},
      {"revision 83", with_header(static_cast<unsigned>(good.size()), good, 83),
       "Screen file demo revision errors, check software installation.\n"},
      {"short body", with_header(static_cast<unsigned>(good.size()) + 1, good),
       "Screen file demo read errors.\n"},
      {"long body", with_header(static_cast<unsigned>(good.size()) - 1, good),
       "Screen file demo read errors.\n"},
      {"count past the body", with_header(12, bytes().panel(1).s + "xx"),
       "Screen file demo read errors.\n"},
      {"negative count", with_header(2, bytes().u16(0xFFFF).s), "Screen file demo read errors.\n"},
      {"half a record", with_header(static_cast<unsigned>(one.s.size()) - 10, one.s.substr(0, one.s.size() - 10)),
       "Screen file demo read errors.\n"},
      {"data past the body", with_header(static_cast<unsigned>(one.s.size()) - 2, one.s.substr(0, one.s.size() - 2)),
       "Screen file demo read errors.\n"},
      {"text without its NUL",
       bytes().panel(1).record(0, 0, 1, 0x0200, 2, 1).u16(1).zeros(4).raw("abc").file(),
       "Screen file demo read errors.\n"},
      {"odd byte after the panels", with_header(static_cast<unsigned>(one.s.size()) + 1, one.s + "?"),
       "Screen file demo read errors.\n"},
  };
  for (const fatal_row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EXIT(plg_base("demo", 84, r.file), testing::ExitedWithCode(1), r.message);
  }
}

// The report of a missing file says which file was looked for where, and
// where it comes from.
TEST(ScreenFileLoaderDeathTest, MissingFile) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const struct {
    const char* name;
    std::string message;
  } rows[] = {
      {"no/such/screen",
       "Screen file no/such/screen not found: no/such/screen.scr cannot be read \\(No such file or directory\\)\n"},
      // A test program is in no bin folder: the working directory alone.
      {"absent", "Screen file absent not found: no absent.scr in " + std::string(cwd) +
                     " \\(copy the absent.scr that the build compiles there\\)\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EXIT(plg_base(r.name, 84), testing::ExitedWithCode(1), r.message);
  }
}

TEST(ScreenFileLoaderDeathTest, MorePanelsAskedThanTheFileHolds) {
  std::string file = bytes().panel(0).file();
  EXPECT_EXIT(
      {
        plg_base loader("demo", 84, file);
        loader.next_panel();
        loader.next_panel();
      },
      testing::ExitedWithCode(1), "Screen file demo read errors.\n");
}

// The loader's guards hold in every build, NDEBUG or not: a loader whose
// body was taken from it stops the program instead of freeing on.
TEST(ScreenFileLoaderDeathTest, GuardHoldsInEveryBuild) {
  struct emptied : plg_base {
    explicit emptied(const std::string& file) : plg_base("demo", 84, file) { scrptr = nullptr; }
  };
  const std::string file = bytes().panel(0).file();
  EXPECT_DEATH({ emptied loader(file); }, "Assertion `scrptr != nullptr' failed");
}

TEST(ScreenFileLoader, LoadsFromTheFileSystem) {
  tnz_test::scratch_dir dir("scrload");
  std::string base = dir.file("demo");
  std::string file = sample_body().file();
  FILE* out = std::fopen((base + ".scr").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(file.data(), 1, file.size(), out);
  std::fclose(out);
  {
    plg_base loader(base.c_str(), 84);
    EXPECT_EQ(loader.panel_count(), 3);
    EXPECT_EQ(field_text(loader.next_panel()[1]), "ab");
  }
}

}  // namespace
