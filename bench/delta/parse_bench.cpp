// Parse throughput of a large generated response, against libxml2's own
// streaming reader walking the same bytes and doing nothing else.
//
//   delta_parse_bench [deltas=10000] [rounds=5] [file to keep the response in]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>

#include <libxml/xmlreader.h>

#include "delta/parse.h"
#include "delta/store.h"

namespace {

class null_buffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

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

std::string field(const std::string& name, const std::string& value) {
  return "<" + name + ">" + value + "</" + name + ">";
}

std::string base_fields(int n) {
  return field("CreateDate", "3/15/2013 10:22:01 AM") + field("AxDirYear", "2013") +
         field("AxDirBook", "ndj") + field("AxUpdatePOS", "Y") + field("AxStatus", n % 7 ? "A" : "D");
}

// Inner documents of the kinds in rough proportion to a real feed: mostly
// listings and shops, then cities, zips and products.
std::pair<const char*, std::string> inner_document(int n) {
  const std::string num = std::to_string(n);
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
      for (int line = 1; line <= 4; ++line) {
        d += "<RecipeItem>" + field("ItemNumber", "T" + num) + field("Description", "Red rose") +
             field("Quantity", std::to_string(line)) + field("Unit", "stem") +
             field("RecipePrice", "2.50") + "</RecipeItem>";
      }
      return {"Product", d + "</RecipeItems></ProductDelta>"};
    }
  }
}

std::string make_response(int deltas) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>"
      "<GetDirectoryDeltaUpdatesResponse xmlns=\"http://example.invalid/ws\">"
      "<GetDirectoryDeltaUpdatesResult xmlns:b=\"http://example.invalid/entity\" "
      "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><b:Status>1</b:Status><b:Deltas>\n";
  for (int n = 1; n <= deltas; ++n) {
    auto [type, inner] = inner_document(n);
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

template <class Work>
double best_seconds(int rounds, Work work) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int deltas = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  null_buffer quiet_buffer;
  std::ostream quiet(&quiet_buffer);
  delta_log = &quiet;
  delta_warning_log = &quiet;

  const std::string response = make_response(deltas);
  if (argc > 3) {
    if (FILE* out = std::fopen(argv[3], "w")) {
      std::fwrite(response.data(), 1, response.size(), out);
      std::fclose(out);
    }
  }
  const double megabytes = static_cast<double>(response.size()) / (1024.0 * 1024.0);

  long nodes = 0;
  const double reader = best_seconds(rounds, [&] {
    nodes = 0;
    xmlTextReaderPtr r = xmlReaderForMemory(response.data(), static_cast<int>(response.size()), nullptr,
                                            nullptr, delta_reader_options);
    while (xmlTextReaderRead(r) == 1) ++nodes;
    xmlFreeTextReader(r);
  });
  // The reader over the response and again over each inner document it
  // carries: the reading the parser cannot avoid.
  const double both = best_seconds(rounds, [&] {
    xmlTextReaderPtr r = xmlReaderForMemory(response.data(), static_cast<int>(response.size()), nullptr,
                                            nullptr, delta_reader_options);
    xmlTextReaderPtr inner = nullptr;
    while (xmlTextReaderRead(r) == 1) {
      if (xmlTextReaderNodeType(r) != XML_READER_TYPE_TEXT || xmlTextReaderDepth(r) != 7) continue;
      const char* text = reinterpret_cast<const char*>(xmlTextReaderConstValue(r));
      const std::string copy = text;
      if (copy.empty() || copy[0] != '<') continue;
      if (!inner) {
        inner = xmlReaderForMemory(copy.data(), static_cast<int>(copy.size()), nullptr, nullptr,
                                   delta_reader_options);
      } else {
        xmlReaderNewMemory(inner, copy.data(), static_cast<int>(copy.size()), nullptr, nullptr,
                           delta_reader_options);
      }
      while (xmlTextReaderRead(inner) == 1) {
      }
      xmlTextReaderClose(inner);
    }
    if (inner) xmlFreeTextReader(inner);
    xmlFreeTextReader(r);
  });
  std::size_t stored = 0;
  const double parser = best_seconds(rounds, [&] {
    CDeltaStore store;
    ParseXMLFromString(store, response);
    stored = 0;
    store.visit_maps([&stored](const auto& map) { stored += map.size(); });
  });

  std::printf("response: %d deltas, %.2f MB, %ld reader nodes, %zu records stored\n", deltas, megabytes,
              nodes, stored);
  std::printf("bare libxml2 reader : %8.3f s  %8.1f MB/s\n", reader, megabytes / reader);
  std::printf("reader, outer + inner: %7.3f s  %8.1f MB/s\n", both, megabytes / both);
  std::printf("ParseXMLFromString  : %8.3f s  %8.1f MB/s\n", parser, megabytes / parser);
  std::printf("parser / bare reader time: %.2f\n", parser / reader);
  std::printf("parser / outer + inner reader time: %.2f\n", parser / both);
  return stored == static_cast<std::size_t>(deltas) ? 0 : 1;
}
