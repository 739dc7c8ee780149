// One pass of the delta parser over a large generated response, or of
// libxml2's own streaming reader over the same bytes (the response and each
// inner document it carries, doing nothing else): its time and the memory it
// needed beyond the response itself. One side per process, so that
// bench/delta/run.sh can alternate the sides and the builds run by run.
//
//   delta_parse_bench write <deltas> <file>     writes a response
//   delta_parse_bench <side> <file>             side: reader, store, stream
//
// store: ParseXMLFromString into a store that keeps every record (what a
// directory build does); stream: the store hands each record on as it is
// read (what feedpull does). Prints "<side> <seconds> <peak bytes beyond the
// response per response byte> <records>".
//
// Built in a tree without handing on (DELTA_BENCH_STORE_ONLY), stream runs
// as store.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <streambuf>
#include <string>

#include <libxml/xmlreader.h>

#include "delta/parse.h"
#include "delta/store.h"

namespace {

// Swallows every character and reports success. Returning c from overflow keeps the stream in a
// good state, so the parser's logging costs no output.
class null_buffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Escapes only <, > and &, which is enough for an inner document to travel as the element text of
// b:DeltaXml.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

// Does no escaping, so callers must pass values that are already valid element text.
std::string field(const std::string& name, const std::string& value) {
  return "<" + name + ">" + value + "</" + name + ">";
}

// These fields start every inner document; AxStatus is D for every seventh delta (n % 7 == 0) and
// A otherwise.
std::string base_fields(int n) {
  return field("CreateDate", "3/15/2013 10:22:01 AM") + field("AxDirYear", "2013") +
         field("AxDirBook", "ndj") + field("AxUpdatePOS", "Y") + field("AxStatus", n % 7 ? "A" : "D");
}

// Inner documents of the kinds in rough proportion to a real feed: mostly
// listings and shops, then cities, zips and products.
std::pair<const char*, std::string> inner_document(int n) {
  const std::string num = std::to_string(n);
  // n % 8 picks the kind: 0 and 1 are listings, 2 a shop, 3 to 5 a city, zip and facility, and 6
  // and 7 products, so listings are a quarter of all deltas.
  switch (n % 8) {
    case 0:
    case 1: {
      std::string d = "<DeltaList>" + base_fields(n) + field("Company", "QN") +
                       field("Customer", "1234" + num) + field("AxCityNmbr", num) +
                       field("AxRecType", "1") + field("PostalCode", "75001") +
                       field("AxFacility", "0") + field("AxCityRES", "X") + field("AxZipRes", "X") +
                       field("AxDirLevel", "5") + field("AxOpenSunday", "Y") +
                       field("AxMinimumCd01", "MO") + field("AxMinimumAmt01", "35.00") +
                       field("AxHolidayInd01", "X") + field("AxMirtRotNbr", num) + "</DeltaList>";
      return {"Lists", d};
    }
    case 2: {
      std::string d = "<DeltaShop>" + base_fields(n);
      // m runs 1, 4, 7, 10, 13, 16, 19, which gives seven code and amount pairs with two-digit
      // suffixes from 01 to 19.
      for (int m = 1; m <= 19; m += 3) {
        char suffix[3] = {static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10), 0};
        d += field(std::string("AxMinimumCd") + suffix, "DC") +
             field(std::string("AxMinimumAmt") + suffix, "40.00");
      }
      d += field("AxClosedSun", "true") + field("AxLongitude", "-96.797") +
           field("AxLatitude", "32.776") + field("AxShopName1", "Rose &amp; Thorn Florist") +
           field("Addr1", "1200 Main Street") + field("AxPhone1", "2145551234") +
           field("Customer", "1234" + num) + field("AxCityNmbr", num) + "</DeltaShop>";
      return {"Shops", d};
    }
    case 3:
      return {"Citys", "<DeltaCity>" + base_fields(n) + field("AxCityNmbr", num) +
                           field("AxCntryCode", "USA") + field("AxStateCode", "TX") +
                           field("AxCity", "Dallas") + field("AxCommentType", "SE") +
                           field("AxComment1", "Fort Worth") + "</DeltaCity>"};
    case 4:
      return {"Zips", "<DeltaZip>" + base_fields(n) + field("AxCityNmbr", num) +
                          field("AxLatitude", "32.776") + field("AxLongitude", "-96.797") +
                          field("PostalCode", "75001") + "</DeltaZip>"};
    case 5:
      return {"Facls", "<DeltaFacl>" + base_fields(n) + field("AxFacName1", "Baylor Hospital") +
                           field("Addr1", "3500 Gaston Ave") + field("AxCityNmbr", num) +
                           field("PostalCode", "75246") + field("AxFacility", num) +
                           field("AxType", "H") + "</DeltaFacl>"};
    case 6:
      return {"ProdContai", "<DeltaProdContainer>" + base_fields(n) + field("AoCdifItem", "C" + num) +
                                field("Customer", "1234" + num) + field("AoItemStatus", "A") +
                                "</DeltaProdContainer>"};
    default: {
      std::string d = "<ProductDelta><Product>" + base_fields(n) + field("ItemNumber", "T" + num) +
                      field("ProductName", "Spring Garden Bouquet") +
                      field("LongDescription", "A bright mix of seasonal flowers in a keepsake vase.") +
                      field("Category", "Everyday 2013") + field("ItemSequence", num) +
                      field("SuggestedRetailPrice", "59.99") + "</Product><RecipeItems>";
      // Adds four recipe lines, with quantities 1 to 4.
      for (int line = 1; line <= 4; ++line) {
        d += "<RecipeItem>" + field("ItemNumber", "T" + num) + field("Description", "Red rose") +
             field("Quantity", std::to_string(line)) + field("Unit", "stem") +
             field("RecipePrice", "2.50") + "</RecipeItem>";
      }
      return {"Product", d + "</RecipeItems></ProductDelta>"};
    }
  }
}

// Builds a SOAP envelope with one delta per line, numbered from 1. Each inner document is escaped
// into the text of b:DeltaXml, so a reader must parse twice to reach its fields.
std::string make_response(int deltas) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>"
      "<GetDirectoryDeltaUpdatesResponse xmlns=\"http://example.invalid/ws\">"
      "<GetDirectoryDeltaUpdatesResult xmlns:b=\"http://example.invalid/entity\" "
      "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><b:Status>1</b:Status><b:Deltas>\n";
  for (int n = 1; n <= deltas; ++n) {
    auto [type, inner] = inner_document(n);
    // Kinds 6 and 7 go into b:ProductDelta elements, and only those carry b:Action, which is
    // Delete when n is a multiple of 5.
    const char* element = n % 8 >= 6 ? "b:ProductDelta" : "b:Delta";
    out += std::string("<") + element + ">" + field("b:Book", "ndj") + field("b:Date", "3/15/2013") +
           field("b:DeltaType", type) + field("b:DeltaXml", escaped(inner)) +
           field("b:SequenceID", std::to_string(n)) + field("b:Year", "2013");
    if (n % 8 >= 6) out += field("b:Action", n % 5 ? "Add" : "Delete");
    out += std::string("</") + element + ">\n";
  }
  return out + "</b:Deltas></GetDirectoryDeltaUpdatesResult></GetDirectoryDeltaUpdatesResponse>"
               "</s:Body></s:Envelope>\n";
}

// Resident bytes now, or at their highest since the last reset ("VmRSS",
// "VmHWM" in kB).
long status_bytes(const char* field) {
  // Matches a line of the form "Name:   value kB". Requiring ':' right after the name stops a
  // field from matching a longer field that shares its prefix. Returns 0 when the field is absent.
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0 && line[length] == ':') {
      return std::atol(line.c_str() + length + 1) * 1024;
    }
  }
  return 0;
}

// Starts the high-water mark afresh at the present resident size.
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The baseline: libxml2 reads the envelope and, for each text node at depth 7 (the text inside
// b:DeltaXml, counting Envelope as depth 0), reads the inner document with a single reader that
// xmlReaderNewMemory reuses instead of creating one per delta.
void read_both(const std::string& response) {
  xmlTextReaderPtr r = xmlReaderForMemory(response.data(), static_cast<int>(response.size()), nullptr,
                                          nullptr, delta_reader_options);
  xmlTextReaderPtr inner = nullptr;
  while (xmlTextReaderRead(r) == 1) {
    if (xmlTextReaderNodeType(r) != XML_READER_TYPE_TEXT || xmlTextReaderDepth(r) != 7) continue;
    const char* text = reinterpret_cast<const char*>(xmlTextReaderConstValue(r));
    const int size = static_cast<int>(std::strlen(text));
    // Other fields such as b:Book also have text at depth 7; only text that starts with '<' is an
    // inner document.
    if (size == 0 || text[0] != '<') continue;
    if (!inner) {
      inner = xmlReaderForMemory(text, size, nullptr, nullptr, delta_reader_options);
    } else {
      xmlReaderNewMemory(inner, text, size, nullptr, nullptr, delta_reader_options);
    }
    // Reads to the end and does nothing else, so that only the cost of parsing is paid.
    while (xmlTextReaderRead(inner) == 1) {
    }
    xmlTextReaderClose(inner);
  }
  if (inner) xmlFreeTextReader(inner);
  xmlFreeTextReader(r);
}

// records is the callback's count, when handing on is set, plus the sizes of whatever maps the
// store still holds after parsing.
std::size_t parse(const std::string& response, bool stream) {
  std::size_t records = 0;
  CDeltaStore store;
#ifndef DELTA_BENCH_STORE_ONLY
  if (stream) store.hand_on_records([&records](const CDeltaBase&) { ++records; });
#else
  (void)stream;
#endif
  ParseXMLFromString(store, response);
  store.visit_maps([&records](const auto& map) { records += map.size(); });
  return records;
}

}  // namespace

// write mode generates a response, saves it and exits. Otherwise the file is read whole and parsed
// once, and any side other than reader or stream runs as store.
int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "write") == 0) {
    const std::string response = make_response(std::atoi(argv[2]));
    std::ofstream(argv[3], std::ios::binary) << response;
    return 0;
  }
  if (argc != 3) {
    std::fputs("usage: delta_parse_bench write <deltas> <file> | <reader|store|stream> <file>\n", stderr);
    return 2;
  }
  const std::string side = argv[1];
  std::string response;
  {
    // The file is opened at its end, so tellg gives the size needed for a single read.
    std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
    response.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(response.data(), static_cast<std::streamsize>(response.size()));
  }
  null_buffer quiet_buffer;
  std::ostream quiet(&quiet_buffer);
  // The parser's logs go to the null buffer, so timing includes no terminal or file output.
  delta_log = &quiet;
  delta_warning_log = &quiet;

  // The peak is reset after the response is loaded, and resident is taken as the baseline, so the
  // high-water mark measures only what the parse adds.
  reset_peak();
  const long resident = status_bytes("VmRSS");
  std::size_t records = 0;
  const auto start = std::chrono::steady_clock::now();
  if (side == "reader") {
    read_both(response);
  } else {
    records = parse(response, side == "stream");
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // Example: with VmRSS 120 MB before, VmHWM 150 MB after and a 100 MB response, it prints (150 -
  // 120) / 100 = 0.300.
  const double peak = static_cast<double>(status_bytes("VmHWM") - resident) / static_cast<double>(response.size());
  std::printf("%s %.4f %.3f %zu\n", side.c_str(), took.count(), peak, records);
  return 0;
}
