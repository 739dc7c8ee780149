// Lists a directory that dirmill built, one line per record, so that a test
// can compare two builds or look for what a delta changed:
//
//   city|<number>|<state>|<name>|<served-by entries>
//   zip|<code>|<city>|<served-by entries>
//   facility|<number>|<name>|<served-by entries>
//   florist|<code>|<names>|<phone1>|<first expanded-text line>|<product indexes>
//
// A served-by entry is the code of the florist record it points to and its
// weight class, "code:class", entries separated by commas. Florists are the
// records found through the florist-code index.
//
//   dirmill_deltacheck DIR
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dirfiles/directory_files.h"
#include "dirfiles/records.h"
#include "dirmill/tests/e2e/directory_reading.h"
#include "isam/isam.h"

namespace {

using directory_reading::read_record;
using directory_reading::trimmed;

using directory_reading::positions_of;

std::string florist_code(const Dflorist& f) {
  char shown[16];
  f.orig_customer.tostr(shown);
  return trimmed(shown);
}

template <class Record>
std::string entries(const Record& r) {
  std::string out;
  auto florist = std::make_unique<Dflorist>();
  for (int i = 0; i < r.servedby_count; ++i) {
    auto bytes = read_record(florist_file, r.servedbys[i].recbyt);
    if (!out.empty()) out += ',';
    out += bytes.empty() || !decode_florist(bytes, *florist) ? std::string("?") : florist_code(*florist);
    out += ':' + std::to_string(r.servedbys[i].weight_class);
  }
  return out;
}

template <class Record, class Decode, class Print>
void list(short file, short key, Decode decode, Print print) {
  auto record = std::make_unique<Record>();
  for (POINTER p : positions_of(key)) {
    auto bytes = read_record(file, p);
    if (bytes.empty() || !decode(bytes, *record)) {
      std::printf("broken|%d|%u\n", file, p);
      continue;
    }
    print(*record);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dirmill_deltacheck DIR\n");
    return 2;
  }
  if (::chdir(argv[1]) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  if (INTISAM(12, 135, 4) != 0) return 1;
  for (IFIL* ifil : directory_ifils)
    if (OPNIFIL(ifil) != 0) {
      std::fprintf(stderr, "deltacheck: cannot open %s: error %d\n", ifil->name, isam_error);
      return 1;
    }
  list<Dcity>(city_file, city_key, decode_city, [](const Dcity& c) {
    std::printf("city|%u|%s|%s|%s\n", c.city_number, trimmed(c.state.view()).c_str(),
                trimmed(c.name.view()).c_str(), entries(c).c_str());
  });
  list<Dzip>(zip_file, zip_key, decode_zip, [](const Dzip& z) {
    std::printf("zip|%s|%s|%s\n", trimmed(z.code.view()).c_str(), trimmed(z.city.view()).c_str(),
                entries(z).c_str());
  });
  list<Dfacility>(facility_file, facility_number_key, decode_facility, [](const Dfacility& f) {
    std::printf("facility|%u|%s|%s\n", f.facility_number, trimmed(f.name.view()).c_str(),
                entries(f).c_str());
  });
  list<Dflorist>(florist_file, florist_code_key, decode_florist, [](const Dflorist& f) {
    std::string products;
    for (int i = 0; i < f.product_count; ++i) {
      if (i > 0) products += ',';
      products += std::to_string(f.products[static_cast<std::size_t>(i)]);
    }
    std::printf("florist|%s|%s|%s|%s|%s\n", florist_code(f).c_str(), trimmed(f.names.view()).c_str(),
                trimmed(f.phone1.view()).c_str(), trimmed(f.expanded_text[0].view()).c_str(),
                products.c_str());
  });
  CLISAM();
  return 0;
}
