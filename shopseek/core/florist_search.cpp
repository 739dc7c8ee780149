#include "shopseek/core/florist_search.h"

#include <locale.h>
#include <regex.h>

#include <cstring>
#include <string_view>

#include "base/check.h"
#include "base/fixed_text.h"
#include "dirfiles/directory_files.h"
#include "isam/isam.h"
#include "shopseek/core/messages.h"
#include "shopseek/core/notes.h"
#include "shopseek/core/places.h"
#include "shopseek/core/postal.h"
#include "shopseek/core/rotation.h"
#include "shopseek/core/search_criteria.h"
#include "shopseek/core/wireserv.h"

namespace {

// A compiled extended, case-insensitive pattern without sub-matches, run
// on the keys' Latin-1 bytes one byte a character whatever the terminal's
// locale: a UTF-8 one (the screen's while it is open) takes a lone byte
// above 127 for no character, which neither "." nor a letter matches. The
// C locale folds a..z only; shop_name_pattern gives the accented letters
// as the capitals that the keys hold.
struct name_regex {
  regex_t re{};
  bool compiled = false;
  locale_t bytes = newlocale(LC_ALL_MASK, "C", locale_t{});
  name_regex() { TNZ_ASSERT_MSG(bytes != locale_t{}, "the C locale is always there"); }
  name_regex(const name_regex&) = delete;
  name_regex& operator=(const name_regex&) = delete;
  ~name_regex() {
    if (compiled) regfree(&re);
    freelocale(bytes);
  }
  int compile(const std::string& pattern) {
    if (compiled) regfree(&re);
    const locale_t before = uselocale(bytes);
    const int rc = regcomp(&re, pattern.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB);
    uselocale(before);
    compiled = rc == 0;
    return rc;
  }
  int match(const std::string& text) const {
    const locale_t before = uselocale(bytes);
    const int rc = regexec(&re, text.c_str(), 0, nullptr, 0);
    uselocale(before);
    return rc;
  }
  std::string error_text(int rc) const {
    char text[128];
    regerror(rc, &re, text, sizeof text);
    return text;
  }
};

}  // namespace

bool locate_search_place(Cflorist_search& search, const Coptions& opts, Dzip& zip) {
  search.latitude = no_coordinate;
  search.longitude = no_coordinate;
  const std::string p = extract_postal_code(search.postcd.data(), search.postcd.rlen());
  // The caller's coordinates place the delivery exactly while the panel
  // still holds the caller's zip: the zip record is then not read at all,
  // so the zip's served-by florists take no part. The comparison runs as
  // far as either code goes (two empty codes are the same place).
  if (opts.latitude <= 180.0 && opts.longitude <= 180.0 &&
      std::string_view(opts.postcd).substr(0, 5) == std::string_view(p).substr(0, 5)) {
    search.latitude = opts.latitude;
    search.longitude = opts.longitude;
    return false;
  }
  if (p.size() > 4 && zip_lookup(p, zip) == 0) {
    search.latitude = zip.latitude;
    search.longitude = zip.longitude;
    return true;
  }
  return false;
}

bool read_search_facility(const Cflorist_search& search, Dfacility& facility) {
  if (search.facility_number.get() == 0 || current_wireserv() != 'Q') return false;
  if (facility_by_number(static_cast<std::uint32_t>(search.facility_number.get()), facility) != 0) return false;
  return facility.name == search.facility_name;
}

void collect_place_florists(Cflorist_search& search, const Dcity& city, const Dzip* zip,
                            std::vector<Cserving_florist>& list) {
  std::vector<Cserving_florist> zip_list;
  if (zip != nullptr) {
    load_servedbys(zip_list, zip->servedbys.data(), zip->servedby_count);
    mark_zip_entries(zip_list);
  }
  std::vector<Cserving_florist> facility_list;
  auto facility = std::make_unique<Dfacility>();
  // The facility named on the panel joins whatever city is searched: the
  // clerk sees it there (a delivery to a hospital of the next town is
  // served by that hospital's florists).
  if (read_search_facility(search, *facility)) {
    load_servedbys(facility_list, facility->servedbys.data(), facility->servedby_count);
    mark_facility_entries(facility_list);
  } else {
    // A facility the own directory does not hold under that number and
    // name lends the search nothing, and the heading must not claim it.
    search.facility_number = 0u;
  }
  list.clear();
  load_servedbys(list, city.servedbys.data(), city.servedby_count);
  mark_city_entries(list);
  merge_zip_list(list, zip_list, current_wireserv() == 'F');
  merge_facility_list(list, facility_list);
}

void rank_candidates(std::vector<Cserving_florist>& list, bool rotate) {
  ranked_florists.clear();
  for (Cserving_florist& f : list) ranked_florists.push_back(&f);
  match_ranked_florists();
  if (rotate) rank_florists();
}

void collect_shop_name_florists(const std::string& shop_name, std::vector<Cserving_florist>& list,
                                const std::function<void(const std::string&)>& warn) {
  name_regex pattern;
  const int rc = pattern.compile(shop_name_pattern(shop_name));
  if (rc != 0) {
    warn("Name search input error: " + pattern.error_text(rc) + ". All florists will be shown.");
    const int regcomp_retval = pattern.compile(".*");
    TNZ_ASSERT(regcomp_retval == 0);
  }
  list.clear();
  unsigned char key[128] = {};
  unsigned char before[128] = {};
  bool first = true;
  for (POINTER pos = FRSKEY(florist_name_key, key); pos != 0; pos = NXTKEY(florist_name_key, key)) {
    // Keys are unique and come in ascending byte order: one that does not
    // is a leaf chain that leads back, which would hand out the same
    // florists for ever.
    if (!first && std::memcmp(key, before, sizeof key) <= 0) {
      ct_file_error(florist_name_key, "%s", shopseek_text::traversing_florist_names);
    }
    first = false;
    std::memcpy(before, key, sizeof key);
    // Only the name: the record position stored after it is no text.
    const std::string name = shop_name_key_text(key);
    const int m = pattern.match(name);
    if (m == REG_NOMATCH) continue;
    if (m != 0) {
      warn("Matching errors in regexec: " + pattern.error_text(m));
      continue;
    }
    Cserving_florist& f = list.emplace_back();
    read_florist_at(pos, f.record);
    f.servedby_kind = servedby_kind_second;
    f.distance_miles = -9999.0;
    f.note_flags = florist_note_flags(f.record);
  }
  if (lowlevel_error != 0) ct_file_error(florist_file, "%s", shopseek_text::traversing_florist_names);
}
