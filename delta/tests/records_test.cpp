// Delta records: registration of every kind, the inner-document walk, text
// trimming and the dumps.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "delta/offcycle.h"
#include "delta/tests/test_support.h"

namespace {

// Builds stem plus zero-padded numbers: numbered("AxHolidayInd", 1, 19, 2) gives AxHolidayInd01 to
// AxHolidayInd19, width 1 gives AxComment1 to AxComment4; a number longer than width gets no
// padding.
std::vector<std::string> numbered(const std::string& stem, int first, int last, int width) {
  std::vector<std::string> names;
  for (int n = first; n <= last; ++n) {
    const std::string digits = std::to_string(n);
    const int zeros = width - static_cast<int>(digits.size());
    names.push_back(stem + std::string(zeros > 0 ? zeros : 0, '0') + digits);
  }
  return names;
}

// Joins the name lists in order; duplicates are kept.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Each kind's own element names, as the service sends them.
struct kind_row {
  const char* label;
  std::function<std::unique_ptr<CDeltaBase>()> make;
  // Expected whichType() of the kind.
  int type;
  const char* type_name;
  // Element names this kind registers on top of base_elements.
  std::vector<std::string> own_elements;
};

// Rows for twelve constructible kinds, the recipe line included, in rising whichType order.
std::vector<kind_row> kinds() {
  return {
      {"city", [] { return std::make_unique<CDeltaCity>(1); }, 0, "DeltaCity",
       concat({{"AxCityNmbr", "AxCntryCode", "AxStateCode", "AxCity", "AxDirCtrl", "AxCityLine1",
                "AxCityLine2", "AxCommentType"},
               numbered("AxComment", 1, 4, 1)})},
      {"etext", [] { return std::make_unique<CDeltaEtext>(1); }, 1, "DeltaEtext",
       concat({{"Company", "Customer", "AxCityNmbr", "AxExpSeqx"}, numbered("AxExpText", 1, 4, 1),
               {"DeltaEtext"}})},
      {"facl", [] { return std::make_unique<CDeltaFacl>(1); }, 3, "DeltaFacl",
       {"AxFacName1", "AxFacName2", "Addr1", "Addr2", "AxCityNmbr", "PostalCode", "AxPhone1",
        "AxTfPhone1", "AxFaxPhone1", "EmailAddress", "AxFacility", "AxType"}},
      {"level", [] { return std::make_unique<CDeltaLevel>(1); }, 4, "DeltaLevel",
       {"AxDirLevel", "AxDirDesc", "AxAdSize", "AxDirWeight", "AfSvcItem"}},
      {"list", [] { return std::make_unique<CDeltaList>(1); }, 5, "DeltaList",
       concat({{"Company", "Customer", "AxCityNmbr", "AxRecType", "PostalCode", "AxFacility",
                "AxCityRES", "AxCityASB", "AxZipRes", "AxZipAsb", "AxDirLevel", "AxListFont",
                "AxListColor", "AxAdSize", "AxGifName", "AxJpgName", "AxBanrName", "AxOpenSunday",
                "AxExpSeqx"},
               numbered("AxMinimumCd", 1, 3, 2), numbered("AxMinimumAmt", 1, 3, 2),
               numbered("AxHolidayInd", 1, 3, 2), {"AxMirtRotNbr", "AxUpdateAds", "AxQNInd"}})},
      {"shop", [] { return std::make_unique<CDeltaShop>(1); }, 6, "DeltaShop",
       concat({numbered("AxHolidayInd", 1, 19, 2), numbered("AxMinimumAmt", 1, 19, 2),
               numbered("AxMinimumCd", 1, 19, 2), numbered("AxMinimumCdDesc", 1, 19, 2),
               {"AxClosedSun", "AxClosedMon", "AxClosedTue", "AxClosedWed", "AxClosedThu",
                "AxClosedFri", "AxClosedSat", "AxClosedSunPM", "AxClosedMonPM", "AxClosedTuePM",
                "AxClosedWedPM", "AxClosedThuPM", "AxClosedFriPM", "AxClosedSatPM", "AxLongitude",
                "AxLatitude", "Ax24HourInd", "AxMirtInd", "AxSendOnly", "AxNameOnDir",
                "AxFaxPhone2", "AxFaxPhone1", "AxTfPhone2", "AxTfPhone1", "AxPhone2", "AxPhone1",
                "PostalCode", "AxCityNmbr", "Addr2", "Addr1", "AxShopName2", "AxShopName1",
                "Customer", "Company", "AxEmail", "CDIFCount"}})},
      {"zip", [] { return std::make_unique<CDeltaZip>(1); }, 7, "DeltaZip",
       {"AxCityNmbr", "AxDstInd", "AxLatitude", "AxLongitude", "AxPostalType", "AxPrefCode",
        "AxTimeZone", "County", "PostalCode"}},
      {"prodmaster", [] { return std::make_unique<CDeltaProdMaster>(1); }, 8, "DeltaProdMaster",
       {"AoCdifDesc", "AoCdifItem", "AoItemStatus", "AoPimSeq", "AoPrntGrp", "AoPrntSeqx",
        "AxChangeDate", "Company"}},
      {"prodarrang", [] { return std::make_unique<CDeltaProdArrangement>(1); }, 9,
       "DeltaProdArrangement",
       {"AoCdifItem", "AoCdifCat", "AoDispStart", "AoDispStop", "AoItemXref", "AoPimSeq",
        "AoXrefDesc", "AoXrefStatus", "AxChangeDate", "Company"}},
      {"prodcontai", [] { return std::make_unique<CDeltaProdContainer>(1); }, 10,
       "DeltaProdContainer",
       {"AoCdifItem", "AoDateInShop", "AoPimSeq", "AxChangeDate", "Company", "Customer",
        "AoItemStatus"}},
      {"recipe", [] { return std::make_unique<CDeltaRecipeItem>(1); }, 11, "DeltaRecipe",
       {"CanadianRecipePrice", "Description", "ItemNumber", "Quantity", "RecipePrice", "Unit",
        "RecipeItem", "RecipeItems", "ProductDelta"}},
      {"product", [] { return std::make_unique<CDeltaProduct>(1); }, 12, "DeltaProduct",
       {"AbbrProductName", "AltProductName", "ArrangementType", "BaseItemNumber", "BouquetHeight",
        "BouquetWidth", "CanadianRetailPrice", "Category", "Color", "DirectoryFlag",
        "ExactReplacement", "FrenchProductName", "FSGFlag", "ImageName", "IsCPF", "ItemNumber",
        "ItemSequence", "KeepsakeProduct", "LegacyFlag", "LongDescription", "Occasion",
        "ProductName", "ProductOrder", "SuggestedRetailPrice", "QuarnelleKeepsake", "URLID",
        "VariantType", "Product"}},
  };
}

// Names registered by every kind in kinds() besides its own; the map sizes checked below are own
// names plus these five.
const std::vector<std::string> base_elements = {"CreateDate", "AxDirYear", "AxDirBook",
                                                "AxUpdatePOS", "AxStatus"};

// The inner document of a kind holding every element, each with the text
// " v-<name> " (blanks to be trimmed).
std::string full_document(const kind_row& kind) {
  // Each element's text is its own name with blanks around it, so a value landing in the wrong
  // member shows at once.
  auto field = [](const std::string& name) { return "<" + name + "> v-" + name + " </" + name + ">"; };
  std::string fields;
  for (const auto& name : base_elements) fields += field(name);
  for (const auto& name : kind.own_elements) fields += field(name);
  // Product fields are given inside ProductDelta/Product as in the product tests, so the document
  // gets both wrappers; the other kinds take any root name.
  if (kind.type == nDeltaProduct) return "<ProductDelta><Product>" + fields + "</Product></ProductDelta>";
  return "<Root>" + fields + "</Root>";
}

// Registration and parsing agree for each kind: every name fills exactly one member, with its
// trimmed text.
TEST(DeltaKinds, EveryElementLandsInItsOwnMember) {
  for (const auto& kind : kinds()) {
    SCOPED_TRACE(kind.label);
    captured_logs logs;
    auto record = kind.make();
    EXPECT_EQ(record->whichType(), kind.type);
    EXPECT_STREQ(record->whichTypeStr(), kind.type_name);
    // The recipe kind is not parsed here; only its registration is checked.
    if (kind.type != nDeltaRecipe) {
      record->parseInnerXml(full_document(kind));
      EXPECT_EQ(logs.warnings.str(), "");
    }
    Cxml_map map;
    record->fillXmlMap(map);
    // Equality with own plus base counts means no name is missing or extra.
    EXPECT_EQ(map.size(), kind.own_elements.size() + base_elements.size());
    std::set<const std::string*> members;
    for (const auto& [name, member] : map) {
      members.insert(member);
      // Every registered member lies inside the record.
      auto* begin = reinterpret_cast<const char*>(record.get());
      auto* at = reinterpret_cast<const char*>(member);
      EXPECT_TRUE(at >= begin && at < begin + 4096) << name;
      if (kind.type != nDeltaRecipe) {
        // Trimmed: " v-AxCity " is read back as "v-AxCity".
        EXPECT_EQ(*member, "v-" + name) << name;
      }
    }
    // Equal counts of names and distinct pointers mean no two names fill the same member.
    EXPECT_EQ(members.size(), map.size()) << "two names share a member";
  }
}

// Which array entry each numbered element fills, and a few members by name.
TEST(DeltaKinds, NumberedElementsFillTheirIndex) {
  // element is the one name placed in the document; member reads the slot it should fill.
  struct row {
    const char* label;
    std::function<std::unique_ptr<CDeltaBase>()> make;
    const char* element;
    std::function<const std::string&(CDeltaBase&)> member;
  };
  auto shop = [] { return std::make_unique<CDeltaShop>(1); };
  auto city = [] { return std::make_unique<CDeltaCity>(1); };
  auto list = [] { return std::make_unique<CDeltaList>(1); };
  auto etext = [] { return std::make_unique<CDeltaEtext>(1); };
  auto as_shop = [](CDeltaBase& r) -> CDeltaShop& { return static_cast<CDeltaShop&>(r); };
  auto as_list = [](CDeltaBase& r) -> CDeltaList& { return static_cast<CDeltaList&>(r); };
  // Shop arrays are indexed by the element's own number (01 -> [1], 19 -> [19]) while city, etext
  // and list arrays use the number minus one (AxComment1 -> [0], AxMinimumCd01 -> [0]); closed
  // days run Sunday 0 to Saturday 6, so Wednesday PM is [3].
  const row rows[] = {
      {"shop holiday 01", shop, "AxHolidayInd01", [&](CDeltaBase& r) -> const std::string& { return as_shop(r).AxHolidayInd[1]; }},
      {"shop holiday 19", shop, "AxHolidayInd19", [&](CDeltaBase& r) -> const std::string& { return as_shop(r).AxHolidayInd[19]; }},
      {"shop amount 07", shop, "AxMinimumAmt07", [&](CDeltaBase& r) -> const std::string& { return as_shop(r).AxMinimumAmt[7]; }},
      {"shop code 12", shop, "AxMinimumCd12", [&](CDeltaBase& r) -> const std::string& { return as_shop(r).AxMinimumCd[12]; }},
      {"shop desc 03", shop, "AxMinimumCdDesc03", [&](CDeltaBase& r) -> const std::string& { return as_shop(r).AxMinimumCdDesc[3]; }},
      {"shop closed sun", shop, "AxClosedSun", [&](CDeltaBase& r) -> const std::string& { return as_shop(r).AxClosed[0]; }},
      {"shop closed sat", shop, "AxClosedSat", [&](CDeltaBase& r) -> const std::string& { return as_shop(r).AxClosed[6]; }},
      {"shop closed wed pm", shop, "AxClosedWedPM", [&](CDeltaBase& r) -> const std::string& { return as_shop(r).AxClosedPM[3]; }},
      {"shop customer", shop, "Customer", [&](CDeltaBase& r) -> const std::string& { return as_shop(r).Customer; }},
      {"city comment 1", city, "AxComment1", [](CDeltaBase& r) -> const std::string& { return static_cast<CDeltaCity&>(r).AxComment[0]; }},
      {"city comment 4", city, "AxComment4", [](CDeltaBase& r) -> const std::string& { return static_cast<CDeltaCity&>(r).AxComment[3]; }},
      {"etext text 2", etext, "AxExpText2", [](CDeltaBase& r) -> const std::string& { return static_cast<CDeltaEtext&>(r).AxExpText[1]; }},
      {"list code 01", list, "AxMinimumCd01", [&](CDeltaBase& r) -> const std::string& { return as_list(r).AxMinimumCd[0]; }},
      {"list amount 03", list, "AxMinimumAmt03", [&](CDeltaBase& r) -> const std::string& { return as_list(r).AxMinimumAmt[2]; }},
      {"list holiday 02", list, "AxHolidayInd02", [&](CDeltaBase& r) -> const std::string& { return as_list(r).AxHolidayInd[1]; }},
      {"base status", city, "AxStatus", [](CDeltaBase& r) -> const std::string& { return r.AxStatus; }},
  };
  for (const auto& r : rows) {
    captured_logs logs;
    auto record = r.make();
    std::string element = r.element;
    // Each document holds one element with text X; an empty log shows the name was known.
    record->parseInnerXml("<Root><" + element + ">X</" + element + "></Root>");
    EXPECT_EQ(r.member(*record), "X") << r.label;
    EXPECT_EQ(logs.warnings.str(), "") << r.label;
  }
  // Slot 0 of a shop array is not filled by element 01.
  CDeltaShop filled(1);
  filled.parseInnerXml("<Root><AxHolidayInd01>X</AxHolidayInd01></Root>");
  EXPECT_EQ(filled.AxHolidayInd[0], "");
}

// Unknown, miscased or out-of-range names warn with the kind's number and name, their text is
// dropped, and the walk goes on.
TEST(DeltaKinds, UnknownElementsGiveTheWarningLine) {
  struct row {
    const char* label;
    std::function<std::unique_ptr<CDeltaBase>()> make;
    const char* element;
    const char* warning;
  };
  auto shop = [] { return std::make_unique<CDeltaShop>(1); };
  auto city = [] { return std::make_unique<CDeltaCity>(1); };
  auto list = [] { return std::make_unique<CDeltaList>(1); };
  const row rows[] = {
      {"foo in city", city, "Foo", "TOTAL FAILURE TO FIND THIS ONE [Foo] in delta type (0) DeltaCity\n"},
      {"lower case", city, "axcitynmbr", "TOTAL FAILURE TO FIND THIS ONE [axcitynmbr] in delta type (0) DeltaCity\n"},
      {"comment 0", city, "AxComment0", "TOTAL FAILURE TO FIND THIS ONE [AxComment0] in delta type (0) DeltaCity\n"},
      {"comment 5", city, "AxComment5", "TOTAL FAILURE TO FIND THIS ONE [AxComment5] in delta type (0) DeltaCity\n"},
      {"shop one digit", shop, "AxHolidayInd1", "TOTAL FAILURE TO FIND THIS ONE [AxHolidayInd1] in delta type (6) DeltaShop\n"},
      {"shop 00", shop, "AxHolidayInd00", "TOTAL FAILURE TO FIND THIS ONE [AxHolidayInd00] in delta type (6) DeltaShop\n"},
      {"shop 20", shop, "AxHolidayInd20", "TOTAL FAILURE TO FIND THIS ONE [AxHolidayInd20] in delta type (6) DeltaShop\n"},
      {"list one digit", list, "AxMinimumCd1", "TOTAL FAILURE TO FIND THIS ONE [AxMinimumCd1] in delta type (5) DeltaList\n"},
      {"empty element", city, "Bar/", "TOTAL FAILURE TO FIND THIS ONE [Bar] in delta type (0) DeltaCity\n"},
  };
  for (const auto& r : rows) {
    captured_logs logs;
    auto record = r.make();
    std::string element = r.element;
    // A name ending in / makes an empty element, reported without the slash; otherwise the element
    // carries the text lost. AxCityNmbr follows either way.
    std::string doc = element.back() == '/' ? "<Root><" + element + "><AxCityNmbr>12</AxCityNmbr></Root>"
                                            : "<Root><" + element + ">lost</" + element +
                                                  "><AxCityNmbr>12</AxCityNmbr></Root>";
    record->parseInnerXml(doc);
    EXPECT_EQ(logs.warnings.str(), r.warning) << r.label;
    Cxml_map map;
    record->fillXmlMap(map);
    // map.at works for all three kinds here because city, shop and list each register AxCityNmbr.
    EXPECT_EQ(*map.at("AxCityNmbr"), "12") << r.label << ": the next element is stored";
    for (const auto& [name, member] : map) {
      // The unknown element's text reached no member.
      EXPECT_NE(*member, "lost") << r.label << " reached " << name;
    }
  }
}

// Blanks at both ends go; inner line ends and tabs become blanks; the two bytes of the accented
// letter become two blanks; the sequence labelled right quotation mark becomes an apostrophe and a
// cut one leaves nothing after X; DEL becomes a blank, and text stops at a NUL.
TEST(TrimmedText, KeepsEveryWordOfTheText) {
  struct row {
    const char* label;
    std::string input;
    std::string expected;
  };
  const row rows[] = {
      {"blanks around", "  Main Street  ", "Main Street"},
      {"status", "  A  ", "A"},
      {"empty", "", ""},
      {"only blanks", "    ", ""},
      {"line feed inside", "ABC\nDEF", "ABC DEF"},
      {"leading line end and tab", "\n\tABC\r\n", "ABC"},
      {"accented letter", "Montr\xC3\xA9" "al", "Montr  al"},
      {"right quotation mark", "Mother\xE2\x80\x99s Day", "Mother's Day"},
      {"cut quotation mark", "X\xE2\x80", "X"},
      {"delete byte", "A\x7F" "B", "A B"},
      {"stops at NUL", std::string("AB\0CD", 5), "AB"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(trimmed_text(std::string_view(r.input)), r.expected) << r.label;
  }
  // The const char* overload accepts a null pointer and gives empty text.
  EXPECT_EQ(trimmed_text(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(trimmed_text("  x "), "x");
}

// A later occurrence overwrites an earlier one; text and CDATA pieces join; line ends become
// blanks; a nested element leaves its parent empty; comments are skipped.
TEST(InnerDocument, FieldRules) {
  struct row {
    const char* label;
    std::string doc;
    std::string city;
    std::string status;
  };
  const row rows[] = {
      {"second occurrence wins", "<R><AxCity>A</AxCity><AxCity>B</AxCity></R>", "B", ""},
      {"root only", "<R/>", "", ""},
      {"empty document", "", "", ""},
      {"empty element keeps nothing", "<R><AxCity/><AxStatus>D</AxStatus></R>", "", "D"},
      {"multi-line text", "<R><AxCity>Saint\nPaul</AxCity></R>", "Saint Paul", ""},
      {"CDATA text", "<R><AxCity><![CDATA[Fish & Chips]]></AxCity></R>", "Fish & Chips", ""},
      {"text and CDATA", "<R><AxCity>A <![CDATA[& B]]></AxCity></R>", "A & B", ""},
      {"deeper elements ignored", "<R><AxCity><X>inner</X></AxCity></R>", "", ""},
      {"comment ignored", "<R><!-- note --><AxCity>C</AxCity></R>", "C", ""},
      {"base element", "<R><AxStatus>  A  </AxStatus></R>", "", "A"},
      {"declared utf-16, given UTF-8",
       "<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<R><AxCity>Montr\xC3\xA9" "al</AxCity></R>", "Montr  al", ""},
  };
  // Each row uses a new city record, so nothing carries over between rows.
  for (const auto& r : rows) {
    captured_logs logs;
    CDeltaCity city(1);
    city.parseInnerXml(r.doc);
    EXPECT_EQ(city.AxCity, r.city) << r.label;
    EXPECT_EQ(city.AxStatus, r.status) << r.label;
    EXPECT_EQ(logs.warnings.str(), "") << r.label;
    // current_string is null again once the walk ends.
    EXPECT_EQ(city.current_string, nullptr) << r.label;
  }
}

TEST(InnerDocument, MalformedDocumentKeepsWhatWasRead) {
  captured_logs logs;
  CDeltaCity city(1);
  // The reader parses ahead in chunks: the break lies well past the fields.
  const std::string doc = "<R><AxCity>Paris</AxCity><AxStateCode>TX</AxStateCode><!--" +
                          std::string(20000, '.') + "--><AxZip>1</R>";
  testing::internal::CaptureStdout();
  city.parseInnerXml(doc);
  std::string out = testing::internal::GetCapturedStdout();
  // Text read before the break stays in its member.
  EXPECT_EQ(city.AxCity, "Paris");
  // stdout gets one line: the prefix and the whole document.
  EXPECT_EQ(out, "failed to inner XML: " + doc + "\n");
  // The libxml2 error text goes to the warning log.
  EXPECT_NE(logs.warnings.str().find("mismatch"), std::string::npos) << logs.warnings.str();
}

// The document's DOCTYPE declares an entity naming a local file; that file's text must not reach
// AxCity.
TEST(InnerDocument, NoExternalEntityIsLoaded) {
  temp_directory dir;
  std::string secret = dir.path + "/secret.txt";
  FILE* f = std::fopen(secret.c_str(), "w");
  std::fputs("SECRET", f);
  std::fclose(f);
  captured_logs logs;
  CDeltaCity city(1);
  testing::internal::CaptureStdout();
  city.parseInnerXml("<!DOCTYPE R [<!ENTITY x SYSTEM \"file://" + secret +
                     "\">]><R><AxCity>&x;</AxCity></R>");
  // stdout is captured only to keep it out of the test output; its content is not checked.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(city.AxCity.find("SECRET"), std::string::npos);
}

// Dump writes one name:value line per registered element, base names mixed in by name order, empty
// values included.
TEST(Dump, WritesRegisteredElementsInNameOrder) {
  CDeltaLevel level(3);
  level.AxDirDesc = "Premium";
  level.AxStatus = "A";
  std::ostringstream out;
  level.dump(out);
  EXPECT_EQ(out.str(),
            "AfSvcItem:\nAxAdSize:\nAxDirBook:\nAxDirDesc:Premium\nAxDirLevel:\nAxDirWeight:\n"
            "AxDirYear:\nAxStatus:A\nAxUpdatePOS:\nCreateDate:\n");

  CDeltaShop shop(1);
  std::ostringstream shop_out;
  shop.dump(shop_out);
  // Shop names start at 01, so no 00 line appears.
  EXPECT_EQ(shop_out.str().find("AxHolidayInd00"), std::string::npos);
  EXPECT_NE(shop_out.str().find("AxHolidayInd01:\n"), std::string::npos);
}

// The copy gets its own texts: dumping it after the source is freed gives the same 36 lines, 31
// list names plus the 5 base ones.
TEST(Dump, ListCopyDumpsLikeItsSource) {
  captured_logs logs;
  auto source = std::make_unique<CDeltaList>(44);
  source->parseInnerXml(
      "<R><Customer>123456</Customer><AxMinimumCd02>DC</AxMinimumCd02><AxStatus>D</AxStatus></R>");
  CDeltaList copy(*source);
  std::ostringstream a, b;
  source->dump(a);
  source.reset();  // the copy owns its own texts
  copy.dump(b);
  EXPECT_EQ(a.str(), b.str());
  EXPECT_EQ(copy.sequence, 44);
  EXPECT_EQ(copy.AxMinimumCd[1], "DC");
  // The copy does not carry over a current_string.
  EXPECT_EQ(copy.current_string, nullptr);
  const std::string lines = a.str();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 36);
}

// A minimal parser-base subclass registering two names, one longer than the padded name column of
// dumpToFile.
class titled_record : public CxmlParserBase {
 public:
  titled_record() { registerElements(); }
  void registerElements() override {
    // member_map pairs an element name with the string it fills.
    member_map.emplace("Name", &name);
    member_map.emplace("AVeryLongElementNameOfMoreThanThirty", &other);
  }
  std::string name = "Rose";
  std::string other = "x";
};

TEST(Dump, TitledDumpToStream) {
  struct row {
    std::uint64_t record;
    std::string first_line;
  };
  // Record number 0 gives a title without a number.
  const row rows[] = {{0, "Product parsed from XML:\n"}, {7, "Product record# 7 parsed from XML:\n"}};
  for (const auto& r : rows) {
    titled_record rec;
    char* buffer = nullptr;
    std::size_t size = 0;
    // open_memstream collects what dumpToFile writes into buffer, which is freed after fclose.
    FILE* stream = open_memstream(&buffer, &size);
    rec.dumpToFile(stream, "Product", r.record);
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    // Names come in name order, indented two spaces and padded to a fixed width before the quoted
    // value; the longer name is not cut and runs straight into its quote; a blank line ends the
    // dump.
    EXPECT_EQ(text, r.first_line +
                        "  AVeryLongElementNameOfMoreThanThirty\"x\"\n"
                        "  Name                          \"Rose\"\n\n")
        << r.record;
  }
}

TEST(DeltaRecords, PoolServesAlignedBlocksAndReusesAFreedOne) {
  for (const auto& kind : kinds()) {
    SCOPED_TRACE(kind.label);
    auto first = kind.make();
    auto second = kind.make();
    // Two live records of a kind never share a block.
    EXPECT_NE(first.get(), second.get());
    for (const CDeltaBase* record : {first.get(), second.get()}) {
      // Each record is aligned for any fundamental type.
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record) % alignof(std::max_align_t), 0u);
    }
    // A freed record's block is the next one of its size handed out
    // (the sanitizer build takes records from the heap).
    const CDeltaBase* freed = second.get();
    second.reset();
    auto third = kind.make();
    // Reuse is checked only when delta_records_pooled says records come from the pool.
    if (delta_records_pooled) {
      EXPECT_EQ(third.get(), freed);
    }
    // The reused block works as a record of its kind.
    EXPECT_EQ(third->whichType(), kind.type);
  }
}

TEST(DeltaRecords, SequenceNumbersKeep64Bits) {
  // 5000000000 exceeds 32 bits and must pass through the constructor unchanged.
  CDeltaZip zip(5000000000LL);
  EXPECT_EQ(zip.sequence, 5000000000LL);
}

}  // namespace
