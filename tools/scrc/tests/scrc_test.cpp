// The text form of screen files: scrc of a dump gives the dumped bytes, on
// the edge cases compiled by the build and on images made here; errors name
// their line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/testing/scratch_dir.h"
#include "forms/screen_files/screen_file.h"
#include "tools/scrc/screen_text.h"

namespace {

std::string compile(const std::string& text) {
  scr_image image;
  std::string error;
  EXPECT_TRUE(screen_text_parse(text, image, error)) << error;
  std::string bytes;
  EXPECT_EQ(scr_encode(image, bytes), SCR_OK);
  return bytes;
}

std::string dump(const std::string& bytes) {
  scr_image image;
  EXPECT_EQ(scr_decode(bytes, image), SCR_OK);
  return screen_text_print(image);
}

TEST(ScreenText, EdgeCasesRoundTrip) {
  std::string bytes;
  ASSERT_TRUE(read_file_bytes(SCRC_EDGE_SCR, bytes));
  std::string text = dump(bytes);
  EXPECT_EQ(compile(text), bytes) << text;
  // The dump of the dump's compilation is the dump itself.
  EXPECT_EQ(dump(compile(text)), text);
}

TEST(ScreenText, EdgeCasesDecodeAsWritten) {
  std::string bytes;
  ASSERT_TRUE(read_file_bytes(SCRC_EDGE_SCR, bytes));
  scr_image image;
  ASSERT_EQ(scr_decode(bytes, image), SCR_OK);
  EXPECT_EQ(image.revision, -2);
  EXPECT_EQ(image.unused, 0xbeef);
  ASSERT_EQ(image.panels.size(), 2u);
  EXPECT_TRUE(image.panels[0].fields.empty());
  const auto& fields = image.panels[1].fields;
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[0].record.type, 0x22);
  EXPECT_EQ(fields[0].record.valid, 8);
  EXPECT_EQ(fields[0].record.flags, 0x4000 | 0x0800 | 0x1000 | 0x8000);
  EXPECT_EQ(fields[0].data, std::string("abc\0\xc9\x7f___", 9));
  EXPECT_EQ(fields[0].data_pad, 0xaa);
  EXPECT_EQ(fields[1].record.datawidth, 2);  // sl + 1
  EXPECT_EQ(fields[1].xa.xbits, 0x0400);
  EXPECT_EQ(fields[1].xa.texts[0], "\"quoted\" \\ and \xff");
  EXPECT_EQ(fields[2].xa.xbits, 0x0401);
  EXPECT_EQ(fields[3].xa.xbits, 0x80FF);
  EXPECT_EQ(fields[3].record.dataheight, 4);
  EXPECT_EQ(fields[4].xa.xbits, 0);
}

TEST(ScreenText, DefaultsOfAShortFieldLine) {
  scr_image image;
  std::string error;
  ASSERT_TRUE(screen_text_parse("revision 84\npanel\n field col=4 row=5 sl=10\n  data \"hi\"\nend\n", image, error))
      << error;
  const scr_record& r = image.panels[0].fields[0].record;
  EXPECT_EQ(r.rows, 1);
  EXPECT_EQ(r.datawidth, 11);
  EXPECT_EQ(r.dataheight, 1);
  EXPECT_EQ(r.fill, ' ');
  EXPECT_EQ(r.flags, 0x8000);
}

TEST(ScreenText, DataRowsArePaddedWithTheFill) {
  struct row {
    const char* field;
    const char* rows;
    std::string data;
  } rows[] = {
      {"sl=4", "  data \"hi\"\n", std::string("hi  \0", 5)},
      {"sl=4 fill='_' rows=2", "  data \"hi\"\n", std::string("hi__\0____\0", 10)},
      {"sl=4 fill='_'", "  data \"\"\n", std::string("____\0", 5)},
      {"sl=4 fill='_' flags=fullwidth", "  data \"hi\"\n", "hi__"},
      // A row may reach the terminator byte; a NUL given inside it stays.
      {"sl=4 fill='_'", "  data \"abcde\"\n", "abcde"},
      {"sl=4 fill='_'", "  data \"a\\x00\"\n", std::string("a\0__\0", 5)},
  };
  for (const row& r : rows) {
    const std::string text = std::string("revision 84\npanel\n field ") + r.field + "\n" + r.rows + "end\n";
    SCOPED_TRACE(text);
    scr_image image;
    std::string error;
    ASSERT_TRUE(screen_text_parse(text, image, error)) << error;
    EXPECT_EQ(image.panels[0].fields[0].data, r.data);
    std::string bytes;
    ASSERT_EQ(scr_encode(image, bytes), SCR_OK);
    EXPECT_EQ(compile(dump(bytes)), bytes);
  }
}

TEST(ScreenText, NulPaddedRowsOfOlderFilesRoundTrip) {
  // Older compilers padded rows with NULs: a dump spells them out, so that
  // scrc of it gives the file's bytes again.
  std::string bytes = compile("revision 84\npanel\n field sl=4 fill='_'\n  data \"hi\"\nend\n");
  const std::string padded("hi__\0", 5), old("hi\0\0\0", 5);
  const std::size_t at = bytes.find(padded);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, old.size(), old);
  const std::string text = dump(bytes);
  EXPECT_NE(text.find("data \"hi\\x00\\x00\""), std::string::npos) << text;
  EXPECT_EQ(compile(text), bytes);
}

TEST(ScreenText, ErrorsNameTheirLine) {
  struct row {
    const char* text;
    const char* error;
  } rows[] = {
      {"panel\nend\n", "line 1: the file must start with its revision"},
      {"revision 84\nfield col=1\n", "line 2: 'field' outside a panel"},
      {"revision 84\npanel\n field col=300\nend\n", "line 3: bad value for col"},
      {"revision 84\npanel\n field sl=2\n  data \"toolong\"\nend\n", "line 3: data row 1 is longer than the field's width"},
      {"revision 84\npanel\n field sl=2\n  data \"a\"\n  data \"b\"\nend\n",
       "line 3: more data rows than the field's height"},
      {"revision 84\npanel\n field sl=2\n  help \"a\\x00b\"\nend\n", "line 4: a text cannot hold a NUL byte"},
      {"revision 84\npanel\n field sl=2\n  xbits 0x41\n  help \"x\"\nend\n", "line 3: missing text help2"},
      {"revision 84\npanel\n field sl=2\n  xbits 0x1\n  help \"h\"\n  mask \"x\"\nend\n",
       "line 3: xbits have no room for text mask"},
      {"revision 84\npanel\n field flags=input|bogus\nend\n", "line 3: bad flags input|bogus"},
      {"revision 84\npanel\n field sl=2\n  help \"open\nend\n", "line 4: text without its closing quote"},
      {"revision 84\npanel\n field sl=2\n", "the last panel has no end"},
      {"revision 84\npanel\n field\n wobble\nend\n", "line 4: unknown keyword 'wobble'"},
      {"revision 84\npanel\n data \"x\"\nend\n", "line 3: 'data' before the panel's first field"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    scr_image image;
    std::string error;
    EXPECT_FALSE(screen_text_parse(r.text, image, error));
    EXPECT_EQ(error, r.error);
  }
}

TEST(ScreenText, ProgramsRoundTripTheirFiles) {
  // scrdump FILE | scrc - OUT gives FILE again, through the programs.
  tnz_test::scratch_dir dir("scrc");
  std::string d = dir.path();
  std::string cmd = std::string(SCRDUMP_BIN) + " " + SCRC_EDGE_SCR + " > " + d + "/edge.txt && " + SCRC_BIN +
                    " " + d + "/edge.txt " + d + "/again.scr && cmp -s " + SCRC_EDGE_SCR + " " + d + "/again.scr";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  // A corrupt file is refused with status 1.
  std::string corrupt = "printf '\\0\\0\\1\\0\\124\\0' > " + d + "/bad.scr && " + SCRDUMP_BIN + " " + d +
                        "/bad.scr 2>/dev/null";
  EXPECT_NE(std::system(corrupt.c_str()), 0);
}

// The output of a shell command, its error stream included.
std::string output_of(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

TEST(ScreenText, ErrorsOfSeveralSourcesNameTheSourceAndItsLine) {
  tnz_test::scratch_dir dir("scrc");
  const std::string d = dir.path();
  struct row {
    const char* first;
    const char* second;
    const char* error;  // after "scrc: DIR/"
  } rows[] = {
      {"revision 84\npanel\nend\n", "# second\npanel\n field col=300\nend\n", "b.txt: line 3: bad value for col"},
      // The first source without its last newline: the second still starts a line.
      {"revision 84", "panel\n field\n wobble\nend\n", "b.txt: line 3: unknown keyword 'wobble'"},
      {"revision 84\npanel\n wobble\nend\n", "panel\nend\n", "a.txt: line 3: 'wobble' before the panel's first field"},
      {"", "revision 84\nrevision 85\n", "b.txt: line 2: a second revision"},
      {"revision 84\npanel\n", "", "b.txt: the last panel has no end"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.error);
    {
      std::ofstream(d + "/a.txt", std::ios::binary) << r.first;
      std::ofstream(d + "/b.txt", std::ios::binary) << r.second;
    }
    const std::string cmd = std::string(SCRC_BIN) + " " + d + "/a.txt " + d + "/b.txt " + d + "/out.scr";
    EXPECT_EQ(output_of(cmd), "scrc: " + d + "/" + r.error + "\n");
  }
}

}  // namespace
