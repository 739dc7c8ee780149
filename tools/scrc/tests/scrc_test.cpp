// The text form of screen files: scrc of a dump gives the dumped bytes, on
// the edge cases compiled by the build and on images made here; errors name
// their line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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
      {"revision 84\npanel name=1st\nend\n", "line 2: bad name 1st"},
      {"revision 84\npanel title=x\nend\n", "line 2: unknown panel key title"},
      {"revision 84\npanel name=a\nend\npanel name=a\nend\n", "line 4: a second panel named a"},
      {"revision 84\npanel\n field name=city-name\nend\n", "line 3: bad name city-name"},
      {"revision 84\npanel\n field name=city\n field\n field name=city\nend\n", "line 5: a second field named city"},
      {"revision 84\npanel\n field name=field_count\nend\n",
       "line 3: field_count is the panel's count, not a field name"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    scr_image image;
    std::string error;
    EXPECT_FALSE(screen_text_parse(r.text, image, error));
    EXPECT_EQ(error, r.error);
  }
}

// The names a text gives are the program's, not the file's: the bytes are
// those of the text without them, and a dump given the names prints them
// back where they were.
TEST(ScreenText, NamesLeaveTheBytesAloneAndRoundTripThroughADump) {
  const std::string named =
      "revision 84\npanel name=search\n field sl=4\n field name=city sl=30\n  data \"x\"\nend\n"
      "panel\n field name=city sl=2\nend\n";
  const std::string bare =
      "revision 84\npanel\n field sl=4\n field sl=30\n  data \"x\"\nend\npanel\n field sl=2\nend\n";
  scr_image image;
  screen_names names;
  std::string error;
  ASSERT_TRUE(screen_text_parse(named, image, error, &names)) << error;
  std::string bytes;
  ASSERT_EQ(scr_encode(image, bytes), SCR_OK);
  EXPECT_EQ(bytes, compile(bare));
  ASSERT_EQ(names.panels.size(), 2u);
  EXPECT_EQ(names.panels[0].name, "search");
  EXPECT_EQ(names.panels[0].fields, (std::vector<std::string>{"", "city"}));
  EXPECT_EQ(names.panels[1].name, "");
  EXPECT_EQ(names.panels[1].fields, (std::vector<std::string>{"city"}));

  const std::string text = screen_text_print(image, &names);
  EXPECT_NE(text.find("panel name=search\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  field name=city col=0"), std::string::npos) << text;
  scr_image again;
  screen_names names_again;
  ASSERT_TRUE(screen_text_parse(text, again, error, &names_again)) << error;
  std::string bytes_again;
  ASSERT_EQ(scr_encode(again, bytes_again), SCR_OK);
  EXPECT_EQ(bytes_again, bytes);
  EXPECT_EQ(screen_text_print(again, &names_again), text);
  // Without the names the dump is the plain one.
  EXPECT_EQ(screen_text_print(image), dump(bytes));
}

TEST(ScreenText, HeaderNamesEachNamedFieldOfAPanel) {
  const std::string prologue =
      "// Generated by scrc from a.txt; do not edit.\n"
      "// Each panel's named fields by their number in the panel (from 1), and\n"
      "// the panel's count of fields.\n"
      "#pragma once\n\nnamespace a_fields {\n";
  const std::string epilogue = "\n}  // namespace a_fields\n";
  struct row {
    const char* panels;  // after the revision line
    const char* body;    // the header between prologue and epilogue
  } rows[] = {
      {"panel name=search\n field\n field name=city\n field name=state\nend\n",
       "\nnamespace search {  // panel 1\ninline constexpr int field_count = 3;\n"
       "inline constexpr int city = 2;\ninline constexpr int state = 3;\n}  // namespace search\n"},
      // An unnamed panel with named fields takes its number; one without
      // any names is left out; a named one without named fields has its count.
      {"panel\n field\nend\npanel\n field name=box\nend\npanel name=list\n field\n field\nend\n",
       "\nnamespace panel2 {  // panel 2\ninline constexpr int field_count = 1;\ninline constexpr int box = 1;\n"
       "}  // namespace panel2\n"
       "\nnamespace list {  // panel 3\ninline constexpr int field_count = 2;\n}  // namespace list\n"},
      {"panel\n field\nend\n", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.panels);
    scr_image image;
    screen_names names;
    std::string error;
    ASSERT_TRUE(screen_text_parse(std::string("revision 1\n") + r.panels, image, error, &names)) << error;
    EXPECT_EQ(screen_names_header(names, "a_fields", "a.txt"), prologue + r.body + epilogue);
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

TEST(ScreenText, ProgramsWriteTheHeaderAndDumpTheNamesGivenTheSources) {
  tnz_test::scratch_dir dir("scrc");
  const std::string d = dir.path();
  {
    std::ofstream(d + "/a.txt", std::ios::binary) << "revision 7\npanel name=first\n field name=code sl=8\nend\n";
    std::ofstream(d + "/b.txt", std::ios::binary) << "panel\n field sl=2\n field name=total sl=6\nend\n";
  }
  const std::string sources = d + "/a.txt " + d + "/b.txt";
  ASSERT_EQ(output_of(std::string(SCRC_BIN) + " --header " + d + "/x_fields.h " + sources + " " + d + "/x.scr"), "");
  std::string header;
  ASSERT_TRUE(read_file_bytes((d + "/x_fields.h").c_str(), header));
  EXPECT_NE(header.find("from a.txt, b.txt;"), std::string::npos) << header;
  EXPECT_NE(header.find("namespace x_fields {"), std::string::npos) << header;
  EXPECT_NE(header.find("namespace first {  // panel 1\ninline constexpr int field_count = 1;\n"
                        "inline constexpr int code = 1;\n"),
            std::string::npos)
      << header;
  EXPECT_NE(header.find("namespace panel2 {  // panel 2\ninline constexpr int field_count = 2;\n"
                        "inline constexpr int total = 2;\n"),
            std::string::npos)
      << header;

  // The dump given the sources carries the names; scrc of it gives the same
  // file and the same header.
  const std::string text = output_of(std::string(SCRDUMP_BIN) + " " + d + "/x.scr " + sources);
  EXPECT_NE(text.find("panel name=first\n"), std::string::npos) << text;
  EXPECT_NE(text.find("field name=total "), std::string::npos) << text;
  std::ofstream(d + "/dump.txt", std::ios::binary) << text;
  ASSERT_EQ(output_of("mkdir " + d + "/again && " + SCRC_BIN + " --header " + d + "/again/x_fields.h " + d +
                      "/dump.txt " + d + "/again.scr"),
            "");
  std::string first, again, header_again;
  ASSERT_TRUE(read_file_bytes((d + "/x.scr").c_str(), first));
  ASSERT_TRUE(read_file_bytes((d + "/again.scr").c_str(), again));
  EXPECT_EQ(again, first);
  ASSERT_TRUE(read_file_bytes((d + "/again/x_fields.h").c_str(), header_again));
  // All but the names of the sources.
  const auto body = [](const std::string& h) { return h.substr(h.find("#pragma once")); };
  EXPECT_EQ(body(header_again), body(header));

  // Sources the file was not compiled from are refused.
  EXPECT_EQ(output_of(std::string(SCRDUMP_BIN) + " " + d + "/x.scr " + d + "/a.txt"),
            "scrdump: " + d + "/x.scr was not compiled from the sources given\n");
}

}  // namespace
