// The response parser: status, deltas of every kind, per-delta fields and
// the fatal reports.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fstream>

#include "delta/parse.h"
#include "delta/store.h"
#include "delta/tests/test_support.h"

namespace {

using testing::AllOf;
using testing::HasSubstr;

// A minimal city inner document; name is inserted unescaped, so callers pass text that is already
// valid XML.
std::string city_doc(const std::string& name) {
  return "<DeltaCity><AxCityNmbr>100</AxCityNmbr><AxCity>" + name + "</AxCity></DeltaCity>";
}

// One delta of each of the eleven stored kinds, numbered 1 to 11, so getMin and getMax must come
// out 1 and 11.
TEST(ResponseParser, OneResponseCarryingEveryKind) {
  captured_logs logs;
  CDeltaStore store;
  // Each entry gives type, sequence and inner document; the product entry adds its own Action
  // element and the b:ProductDelta tag.
  const std::string response = make_response(
      status_element("1"),
      {
          {"Citys", "1", city_doc("Dallas")},
          {"Etext", "2", "<E><Customer>12345600</Customer><AxExpText3>open late</AxExpText3></E>"},
          {"Facls", "3", "<F><AxFacility>77</AxFacility><AxType>H</AxType></F>"},
          {"Level", "4", "<L><AxDirLevel>5</AxDirLevel></L>"},
          {"Lists", "5", "<L><Customer>12345600</Customer><AxRecType>1</AxRecType></L>"},
          {"Shops", "6", "<S><Customer>12345600</Customer><AxMinimumCd02>DC</AxMinimumCd02></S>"},
          {"Zips", "7", "<Z><PostalCode>75001</PostalCode></Z>"},
          {"ProdMaster", "8", "<P><AoCdifItem>A1</AoCdifItem></P>"},
          {"ProdArrang", "9", "<P><AoItemXref>X1</AoItemXref></P>"},
          {"ProdContai", "10", "<P><Customer>12345600</Customer><AoItemStatus>D</AoItemStatus></P>"},
          {"Product", "11", "<ProductDelta><Product><ItemNumber>T1-1A</ItemNumber></Product></ProductDelta>",
           "<b:Action>Delete</b:Action>", "b:ProductDelta"},
      });
  ParseXMLFromString(store, response);
  EXPECT_EQ(response_status, 1);
  EXPECT_EQ(store.getMin(), 1);
  EXPECT_EQ(store.getMax(), 11);
  EXPECT_EQ(store.city_deltas.at(1)->AxCity, "Dallas");
  // Numbered elements map to array slots: AxExpText3 lands in AxExpText[2], while a shop's
  // AxMinimumCd02 lands in AxMinimumCd[2].
  EXPECT_EQ(store.etext_deltas.at(2)->AxExpText[2], "open late");
  EXPECT_EQ(store.facl_deltas.at(3)->AxType, "H");
  EXPECT_EQ(store.level_deltas.at(4)->AxDirLevel, "5");
  EXPECT_EQ(store.list_deltas.at(5)->AxRecType, "1");
  EXPECT_EQ(store.shop_deltas.at(6)->AxMinimumCd[2], "DC");
  EXPECT_EQ(store.zip_deltas.at(7)->PostalCode, "75001");
  EXPECT_EQ(store.prodmaster_deltas.at(8)->AoCdifItem, "A1");
  EXPECT_EQ(store.prodarrangement_deltas.at(9)->AoItemXref, "X1");
  EXPECT_EQ(store.prodcontainer_deltas.at(10)->AoItemStatus, "D");
  EXPECT_EQ(store.product_deltas.at(11)->ItemNumber, "T1-1A");
  // action comes from the delta's b:Action element, outside the inner document.
  EXPECT_EQ(store.product_deltas.at(11)->action, "Delete");
  // No element in this response is unknown, so nothing is warned.
  EXPECT_EQ(logs.warnings.str(), "");
}

// What one response leaves behind: its status, the cities stored (sequence
// -> AxCity), the products stored (sequence -> action) and the warnings.
struct response_row {
  const char* label;
  // The whole SOAP response text, as make_response built it.
  std::string response;
  // Expected response_status after parsing; response_status_none means no status was found.
  int status;
  // Only the city and product maps are compared, since the rows use just those kinds.
  std::map<std::int64_t, std::string> cities;
  std::map<std::int64_t, std::string> product_actions;
  // Exact text of the warning log, empty when no warning is expected.
  std::string warnings;
};

// A product inner document with the Product wrapper; its content does not matter to the rows that
// use it.
std::string product_doc() { return "<PD><Product><ItemNumber>T</ItemNumber></Product></PD>"; }

// Status rows: blanks around a number are trimmed, an empty or non-numeric status gives 0, and a
// status outside a recognised Result element or under a delta gives response_status_none. Sequence
// rows: zero, negative, empty, missing and over-64-bit numbers store nothing, and of these only
// the over-64-bit one warns.
TEST(ResponseParser, ResponsesTable) {
  // Element names match in any case, but the delta prefix must be b:; a CDATA inner document is
  // parsed again, so its &amp; becomes &.
  const response_row rows[] = {
      {"status 2 and no delta", make_response(status_element("2"), {}), 2, {}, {}, ""},
      {"no status at all", make_response("", {{"Citys", "3", city_doc("A")}}), response_status_none,
       {{3, "A"}}, {}, ""},
      {"empty status element", make_response("<b:Status/>", {}), 0, {}, {}, ""},
      {"status with blanks", make_response(status_element(" 2 "), {}), 2, {}, {}, ""},
      {"status not a number", make_response(status_element("OK"), {}), 0, {}, {}, ""},
      {"status under another parent",
       make_response("", {{"Citys", "4", city_doc("B"), status_element("2")}}), response_status_none,
       {{4, "B"}}, {}, "WARNING about b:Status\n"},
      {"status in a product result", make_response(status_element("2"), {}, "GetProductDeltaUpdatesResult"),
       2, {}, {}, ""},
      {"status in an unknown result", make_response(status_element("2"), {}, "SomethingResult"),
       response_status_none, {}, {}, ""},
      {"duplicate sequence keeps the first",
       make_response(status_element("0"), {{"Citys", "5", city_doc("First")}, {"Citys", "5", city_doc("Second")}}),
       0, {{5, "First"}}, {}, ""},
      {"zero, empty, missing, negative sequences",
       make_response(status_element("0"), {{"Citys", "0", city_doc("Z")},
                                            {"Citys", "", city_doc("M")},
                                            {"Citys", "", city_doc("E"), "<b:SequenceID></b:SequenceID>"},
                                            {"Citys", "-4", city_doc("N")}}),
       0, {}, {}, ""},
      {"missing sequence does not reuse the last one",
       make_response(status_element("0"), {{"Citys", "6", city_doc("Six")}, {"Citys", "", city_doc("None")}}),
       0, {{6, "Six"}}, {}, ""},
      {"sequence above 2^31", make_response(status_element("0"), {{"Citys", "5000000000", city_doc("Big")}}),
       0, {{5000000000LL, "Big"}}, {}, ""},
      {"sequence beyond 64 bits",
       make_response(status_element("0"), {{"Citys", "99999999999999999999", city_doc("Huge")}}), 0, {}, {},
       "WARNING about b:SequenceID 99999999999999999999 out of range\n"},
      {"names in other case",
       make_response(status_element("0"), {{"CITYS", "", city_doc("Upper"), "<B:SEQUENCEID>8</B:SEQUENCEID>", "B:DELTA"}}),
       0, {{8, "Upper"}}, {}, ""},
      {"another prefix is not a delta",
       make_response(status_element("0"), {{"Citys", "9", city_doc("Other"), "", "a:Delta"}}), 0, {}, {}, ""},
      {"lower-case type", make_response(status_element("0"), {{"citys", "10", city_doc("Low")}}), 0,
       {{10, "Low"}}, {}, ""},
      {"inner document as CDATA",
       make_response(status_element("0"),
                     {{"Citys", "11", "", "<b:DeltaXml><![CDATA[" + city_doc("Cdata &amp; Co") + "]]></b:DeltaXml>"}}),
       0, {{11, "Cdata & Co"}}, {}, ""},
      {"a delta without inner document is empty, not the last one's",
       make_response(status_element("0"), {{"Citys", "12", city_doc("Full")}, {"Citys", "13", ""}}), 0,
       {{12, "Full"}, {13, ""}}, {}, ""},
      {"unknown field element",
       make_response(status_element("0"), {{"Citys", "14", city_doc("W"), "<b:Comment>hello</b:Comment>"}}), 0,
       {{14, "W"}}, {}, "WARNING about b:Comment\n"},
      {"action is not inherited",
       make_response(status_element("0"),
                     {{"Product", "20", product_doc(), "<b:Action>Delete</b:Action>", "b:ProductDelta"},
                      {"Product", "21", product_doc(), "", "b:ProductDelta"},
                      {"Product", "22", product_doc(), "<b:Action i:nil=\"true\"/>", "b:ProductDelta"},
                      {"PRODUCT", "23", product_doc(), "<b:Action>Add</b:Action>", "b:ProductDelta"}}),
       0, {}, {{20, "Delete"}, {21, ""}, {22, ""}, {23, "Add"}}, ""},
      {"empty delta element", make_response(status_element("0"), {}).replace(
                                  make_response(status_element("0"), {}).find("<b:Deltas>") + 10, 0, "<b:Delta/>"),
       0, {}, {}, ""},
  };
  // Each row gets a fresh store and log capture, so no row sees another row's records or warnings.
  for (const auto& r : rows) {
    captured_logs logs;
    response_status = 2;  // left over from an earlier response
    CDeltaStore store;
    ParseXMLFromString(store, r.response);
    // A row expecting 0 or response_status_none shows that the 2 set above was replaced or
    // cleared.
    EXPECT_EQ(response_status, r.status) << r.label;
    std::map<std::int64_t, std::string> cities;
    // Reduced to sequence -> text, so a missing record and an empty one differ: sequence 13 is
    // expected with an empty city.
    for (const auto& [seq, city] : store.city_deltas) cities[seq] = city->AxCity;
    EXPECT_EQ(cities, r.cities) << r.label;
    std::map<std::int64_t, std::string> actions;
    for (const auto& [seq, p] : store.product_deltas) actions[seq] = p->action;
    EXPECT_EQ(actions, r.product_actions) << r.label;
    EXPECT_EQ(logs.warnings.str(), r.warnings) << r.label;
  }
}

// An empty input stores nothing and still clears the status left from before.
TEST(ResponseParser, NothingToReadLeavesNoStatus) {
  response_status = 2;
  CDeltaStore store;
  ParseXMLFromString(store, "");
  EXPECT_EQ(response_status, response_status_none);
  EXPECT_TRUE(store.empty());
}

// The response declares an external entity pointing at a local file and uses it as the inner
// document of delta 1.
TEST(ResponseParser, ExternalEntitiesAreNotLoaded) {
  temp_directory dir;
  const std::string secret = dir.path + "/secret.txt";
  std::ofstream(secret) << "<DeltaCity><AxCity>SECRET</AxCity></DeltaCity>";
  captured_logs logs;
  CDeltaStore store;
  std::string response = make_response(status_element("0"), {{"Citys", "1", "", "<b:DeltaXml>&x;</b:DeltaXml>"}});
  response.insert(response.find("<s:Envelope"),
                  "<!DOCTYPE s:Envelope [<!ENTITY x SYSTEM \"file://" + secret + "\">]>\n");
  ParseXMLFromString(store, response);
  // The delta is still stored; only its inner text is empty, so the entity was not filled from the
  // file.
  ASSERT_EQ(store.city_deltas.count(1), 1u);
  EXPECT_EQ(store.city_deltas.at(1)->AxCity, "");
}

// Only exact type names are known: City lacks the s of Citys, and ProdArrangement is longer than
// ProdArrang.
TEST(ResponseParserDeathTest, UnknownDeltaTypeEndsTheProgram) {
  captured_logs logs;
  EXPECT_EXIT(
      {
        CDeltaStore store;
        ParseXMLFromString(store, make_response(status_element("0"), {{"City", "1", city_doc("X")}}));
      },
      testing::ExitedWithCode(1), "^parseUnknown deltaType City$");
  // This pattern has no ^ anchor, so other output may come before the message.
  EXPECT_EXIT(
      {
        CDeltaStore store;
        ParseXMLFromString(store, make_response(status_element("0"), {{"ProdArrangement", "1", "<P/>"}}));
      },
      testing::ExitedWithCode(1), "parseUnknown deltaType ProdArrangement$");
}

TEST(ResponseParserDeathTest, MalformedResponseEndsWithTheHandlersLines) {
  // Deltas completed before the break are stored first: the log shows them.
  std::string response = make_response(status_element("0"), {{"Citys", "1", city_doc("A")}});
  // The inserted b:Delta is never closed; the 20000-character comment puts the break well past
  // where the reader reads ahead, so delta 1 is finished and logged before the error.
  response.insert(response.find("</b:Deltas>"), "<b:Delta><!--" + std::string(20000, '.') + "-->\n\n");
  // delta_log is pointed at stderr inside the child so the Got sequence line reaches the output
  // that EXPECT_EXIT matches.
  EXPECT_EXIT(
      {
        delta_log = &std::cerr;
        CDeltaStore store;
        ParseXMLFromString(store, response);
      },
      testing::ExitedWithCode(1),
      AllOf(HasSubstr("Got sequence # 1\n"),
            HasSubstr("xmlTextReaderRead() has failed with error message\n"
                      "Opening and ending tag mismatch: Delta line 2 and Deltas\n\n"
                      "on xml input file line 2\n"
                      "while parsing Base URI \n"
                      "SEVERITY LEVEL IS 4\n")));
}

// A broken file names its path after Base URI in the report, whereas a parsed string leaves Base
// URI empty.
TEST(ResponseParserDeathTest, BrokenFileNamesItselfInTheReport) {
  temp_directory dir;
  const std::string path = dir.path + "/broken.xml";
  std::ofstream(path) << "<a>\n<b>\n</a>\n";
  EXPECT_EXIT(
      {
        CDeltaStore store;
        ParseXMLFromFile(store, path);
      },
      testing::ExitedWithCode(1), HasSubstr("while parsing Base URI " + path + "\n"));
  // A file that cannot be opened ends with a single line naming the path.
  EXPECT_EXIT(
      {
        CDeltaStore store;
        ParseXMLFromFile(store, dir.path + "/missing.xml");
      },
      testing::ExitedWithCode(1),
      "^Unable to open " + dir.path + "/missing.xml or fundamentally allocate xmlNewTextReaderFilename\n$");
}

// The same response saved to a file gives the same status and record as parsing it as a string.
TEST(ResponseParser, FileIsParsedLikeAString) {
  temp_directory dir;
  const std::string path = dir.path + "/response.xml";
  std::ofstream(path) << make_response(status_element("2"), {{"Zips", "42", "<Z><PostalCode>H3A</PostalCode></Z>"}});
  captured_logs logs;
  CDeltaStore store;
  ParseXMLFromFile(store, path);
  EXPECT_EQ(response_status, 2);
  ASSERT_EQ(store.zip_deltas.count(42), 1u);
  EXPECT_EQ(store.zip_deltas.at(42)->PostalCode, "H3A");
}

}  // namespace
