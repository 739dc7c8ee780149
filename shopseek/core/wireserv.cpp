/*
 * Tells from the florist file definition's name which directory is in use, the own one ('Q') or
 * FTD ('F'), and switches the florist, city and zip definitions between the .qnl and .ftd
 * extensions. The other file names are chosen through current_wireserv at each call, so they
 * follow the last switch. The switched definitions point into name copies kept for the whole
 * process.
 */
#include "shopseek/core/wireserv.h"

#include <array>
#include <cctype>
#include <cstring>
#include <string>

#include "dirfiles/directory_files.h"

namespace {

// Private, changeable copies of the three switchable names; they live until
// the process ends because the file definitions point into them.
std::array<std::string, 3>& switchable_names() {
  static std::array<std::string, 3> names;
  return names;
}

IFIL* const switchable_files[3] = {&flordat_ifil, &citydat_ifil, &zip_dat_ifil};

bool ftd_letter(const char* letter) {
  // A null letter means the own directory; otherwise only the first character counts, in either
  // case, so "f" and "FTD" both choose FTD.
  return letter != nullptr && std::toupper(static_cast<unsigned char>(letter[0])) == 'F';
}

const char* by_wireserv(const char* own, const char* ftd) { return current_wireserv() == 'F' ? ftd : own; }

}  // namespace

// ".ftd" anywhere in the florist file's name means FTD.
char current_wireserv() { return std::strstr(flordat_ifil.name, ".ftd") != nullptr ? 'F' : 'Q'; }

const char* products_filename() { return by_wireserv("products.qnl", "products.ftd"); }
const char* control_filename() { return by_wireserv("control.qnl", "control.ftd"); }
const char* categories_filename() { return by_wireserv("categories.qnl", "categories.ftd"); }
const char* variants_filename() { return by_wireserv("variants.qnl", "variants.ftd"); }
const char* occasions_filename() { return by_wireserv("occasions.qnl", "occasions.ftd"); }

void select_wireserv_files(const char* letter) {
  static bool copied = false;
  auto& names = switchable_names();
  if (!copied) {
    // The original names are copied on the first call only; later calls edit those copies.
    for (int i = 0; i < 3; ++i) names[i] = switchable_files[i]->name;
    copied = true;
  }
  const char* ext = ftd_letter(letter) ? "ftd" : "qnl";
  for (int i = 0; i < 3; ++i) {
    std::string& name = names[i];
    // Everything after the last '.' is replaced, so "name.qnl" becomes "name.ftd"; a name without
    // a dot stays unchanged.
    if (auto dot = name.rfind('.'); dot != std::string::npos) name.replace(dot + 1, std::string::npos, ext);
    // The pointer is set again after each edit, since replace may move the string's buffer.
    switchable_files[i]->name = name.data();
  }
}
