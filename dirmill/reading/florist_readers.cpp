/*
 * Reads shopmaster.txt into florist_map, one listing per florist number, and expandedtext.txt into
 * expanded_text_map, keyed by florist number plus a two-column sequence. For each served-by
 * record, it then picks the florist listing whose Sunday flag, list minimums and expanded text all
 * match, or appends a variant copied from the first listing. Texts are looked up in
 * expanded_text_map when a record is matched, so only texts read before then can match. Each
 * rejected flat-file record returns a reason string; a valid record returns an empty verdict.
 */
#include "dirmill/reading/florist_readers.h"

#include <cctype>
#include <iostream>
#include <string_view>

#include "dirmill/reading/flatfile.h"
#include "dirmill/logs.h"
#include "dirmill/messages.h"

namespace {

// Columns 276 to 292 of a shop record without coordinates.
constexpr std::string_view shop_no_coordinates = "00.0000 000.0000 ";

// Only 'Y' or 'X' counts as set; a blank or any other character is unset.
bool flag_set(char c) { return c == 'Y' || c == 'X'; }

// Seven day columns, Monday first; Monday is bit 1, Saturday bit 6, Sunday bit 0.
std::uint8_t day_mask(const char* days) {
  std::uint8_t mask = 0;
  for (int day = 0; day < 7; ++day)
    if (days[day] != ' ') mask |= static_cast<std::uint8_t>(1u << ((day + 1) % 7));
  return mask;
}

// Reads count fields of width columns each. Empty fields are dropped, and the rest are joined by
// one space, so "A", "", "B" give "A B".
std::string joined_lines(const char* first, int count, int width) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string line = fixed_field(first + i * width, width);
    if (line.empty()) continue;
    if (!text.empty()) text += ' ';
    text += line;
  }
  return text;
}

}  // namespace

std::string normalised_postal_code(std::string code, bool* canadian) {
  // A seven-character code with a blank at index 3 loses that blank ("K1A 0B1" gives "K1A0B1").
  // Only this case sets *canadian, and only to true; otherwise the caller's value is left as it
  // was.
  if (code.size() == 7 && std::isspace(static_cast<unsigned char>(code[3]))) {
    code.erase(3, 1);
    if (canadian) *canadian = true;
  }
  // A ten-character code with punctuation or a blank at index 5 loses that character ("12345-6789"
  // gives "123456789"). Codes of any other length come back unchanged.
  if (code.size() == 10 && (std::ispunct(static_cast<unsigned char>(code[5])) ||
                            std::isspace(static_cast<unsigned char>(code[5]))))
    code.erase(5, 1);
  return code;
}

int read_expandedtext(const std::string& root, const std::string&) {
  read_flatfile(release_path(root, "dav", "expandedtext.txt"), expandedtext_layout,
                [](const Cflat_record& r) -> Crecord_verdict {
    // Four 60-column lines from column 15 form the text. Its key is the florist number (columns 4
    // to 12) plus the sequence (columns 13 and 14); emplace keeps the first text read under a
    // repeated key.
    std::string text = joined_lines(r.buf + 15, 4, 60);
    if (text.empty()) return "has no text";
    expanded_text_map.emplace(florist_number(r.buf + 4, 9) + fixed_field(r.buf + 13, 2), text);
    return {};
  });
  return 0;
}

const std::string* find_expanded_text(const std::string& florist, const std::string& sequence) {
  auto it = expanded_text_map.find(florist + sequence);
  return it == expanded_text_map.end() ? nullptr : &it->second;
}

std::string lookup_expanded_text(const std::string& florist, const std::string& sequence) {
  // An empty sequence means no text was asked for, so nothing is logged.
  if (sequence.empty()) return {};
  if (const std::string* text = find_expanded_text(florist, sequence)) return *text;
  release_log << "Expanded Text [" << florist << "-" << sequence
              << "] is neither in dav nor offcycle deltas\n";
  return {};
}

int read_shopmaster(const std::string& root, const std::string&) {
  read_flatfile(release_path(root, "dav", "shopmaster.txt"), shopmaster_layout,
                [](const Cflat_record& r) -> Crecord_verdict {
    const char* rec = r.buf;
    Cflorist f;
    // Columns 273 to 275 hold the send-only, mirt and 24-hour flags.
    f.send_only = flag_set(rec[273]);
    f.has_mirt = flag_set(rec[274]);
    f.has_24hour = flag_set(rec[275]);
    f.fax_phone = fixed_field(rec + 189, 10);
    f.has_fax = !f.fax_phone.empty();
    f.orig_customer = florist_number(rec + 4, 9);
    if (f.orig_customer.empty()) {
      // No served-by record can name it, and it would be written under an
      // empty key.
      constexpr char blank_number[] = "has a blank florist number";
      release_log << "**** shopmaster record in line \n"
                  << r.file.context() << "\n"
                  << ' ' << blank_number << "; the record is skipped\n";
      return blank_number;
    }
    f.customer = f.orig_customer;
    std::string names = fixed_field(rec + 13, 30);
    std::string second = fixed_field(rec + 43, 30);
    if (!second.empty()) names += " " + second;
    f.names = names;
    f.address1 = fixed_field(rec + 73, 30);
    f.address2 = fixed_field(rec + 103, 30);
    f.name_on_dir = fixed_field(rec + 209, 50);

    // The city is found by the number in columns 133 to 138, and the shop's city and state come
    // from that city entry, not from the record.
    f.city_number = Tatoi(rec + 133, 6);
    auto city = cities_by_number.find(f.city_number);
    if (city == cities_by_number.end()) {
      release_log << dirmill_text::shopmaster_record_for << f.orig_customer << " in line \n"
                  << r.file.context() << "\n"
                  << dirmill_text::has_city_number << f.city_number << dirmill_text::not_in_city_database << '\n';
      return dirmill_text::unknown_city_reason(f.city_number);
    }
    f.city = city->second->name;
    f.state = city->second->state;
    f.postal_code = normalised_postal_code(fixed_field(rec + 139, 10), &f.canadian);
    f.phone1 = fixed_field(rec + 149, 10);
    f.phone2 = fixed_field(rec + 169, 10);
    f.closed_pm_days = day_mask(rec + 259);
    f.closed_days = day_mask(rec + 266);

    // Parsing is skipped when the 17 columns equal the all-zero placeholder. Latitude takes 7
    // columns with its sign character at 283; longitude takes 8 columns with its sign at 292.
    if (std::string_view(rec + 276, shop_no_coordinates.size()) != shop_no_coordinates) {
      double latitude = no_coordinate, longitude = no_coordinate;
      if (coordinate_field(rec + 276, 7, latitude_limit, latitude) &&
          coordinate_field(rec + 284, 8, longitude_limit, longitude)) {
        f.latitude = rec[283] == '-' ? -latitude : latitude;
        f.longitude = rec[292] == '-' ? -longitude : longitude;
      } else {
        // Left without coordinates, the shop takes its zip code's later.
        release_log << dirmill_text::shopmaster_record_for << f.orig_customer << " in line \n"
                    << r.file.context() << "\n"
                    << " has latitude/longitude that are not numbers of degrees: "
                    << std::string_view(rec + 276, 17) << "; the shop is kept without them\n";
      }
    }

    Cshop_minimums::amounts minimums{};
    // Nine 10-column entries start at column 293: a 3-column code, a 6-column amount, and 'X' in
    // the last column for a holiday. Blank codes are skipped, an unknown code ends the run through
    // stop_at_line, and a code named twice keeps its later amount.
    for (int entry = 0; entry < 9; ++entry) {
      const char* at = rec + 293 + entry * 10;
      std::string code(at, 3);
      if (code == "   ") continue;
      int index = minimum_code_index(shop_minimum_codes_padded, code);
      if (index < 0) stop_at_line(r.file, dirmill_text::bad_minimum_code + fixed_field(at, 3) + "]\n");
      std::string amount(at + 3, 6);
      minimums[index].cents = minimum_amount_cents(code.c_str(), amount.c_str());
      minimums[index].holiday = at[9] == 'X';
    }
    f.minimums = minimums;

    // The florist number is the key, so a listing is only created for a number not yet read.
    auto [it, added] = florist_map.try_emplace(f.orig_customer.str());
    if (!added) {
      // A second record must neither replace nor double the florist's
      // release listing, which served-by records resolve against.
      constexpr char repeated_number[] = "repeats a florist number already read";
      release_log << dirmill_text::shopmaster_record_for << f.orig_customer << " in line \n"
                  << r.file.context() << "\n"
                  << ' ' << repeated_number << "; the first record is kept\n";
      return repeated_number;
    }
    it->second.push_back(std::move(f));
    return {};
  });
  return 0;
}

bool listing_matches(const Cflorist& listing, const Cservedby& r) {
  // Each call looks the text up again, so a missing text is logged once for every listing
  // compared.
  if (listing.has_sunday != r.open_sunday) return false;
  // Pooled: the same minimums, the same number.
  if (!(listing.minimums.list_terms() == r.minimums)) return false;
  return listing.expanded_text == lookup_expanded_text(r.florist_number, r.expanded_text_seq);
}

Cflorist* find_listing_for_servedby(const Cservedby& r) {
  // An unknown florist is logged and gives nullptr, so the caller gets no listing.
  auto it = florist_map.find(r.florist_number);
  if (it == florist_map.end()) {
    release_log << "Florist " << r.florist_number
                << " is referred ot in a service record - but this florist number is not in the database\n";
    return nullptr;
  }
  return find_listing_in(it->second, r);
}

namespace {

// A new variant of the florist's first listing, with r's terms and text.
Cflorist* add_variant(florist_listings& listings, const Cservedby& r, Cpooled_text text) {
  // The list must be non-empty; read_shopmaster pushes one listing for each key it adds.
  Cflorist variant = listings.front();
  variant.minimums.set_list_terms(r.minimums);
  variant.has_sunday = r.open_sunday;
  variant.expanded_text = text;
  // The variant differs from the first listing, so it is a record of its own:
  // copying the first listing's position would point its served-by entries at
  // a record with other minimums, Sunday flag or text.
  variant.recbyt = 0;
  listings.push_back(std::move(variant));
  return &listings.back();
}

}  // namespace

Cflorist* find_listing_in(florist_listings& listings, const Cservedby& r) {
  // An empty sequence is matched against the empty text, without any lookup or log.
  if (r.expanded_text_seq.empty()) return find_listing_with_text(listings, r, Cpooled_text());
  if (const std::string* text = find_expanded_text(r.florist_number, r.expanded_text_seq))
    return find_listing_with_text(listings, r, Cpooled_text(*text));
  // A text the map lacks is reported at each look: a listing's, the variant's.
  for (Cflorist& listing : listings)
    if (listing_matches(listing, r)) return &listing;
  // The text is missing at this point, so lookup_expanded_text logs again and returns empty, and
  // the variant carries an empty text.
  return add_variant(listings, r, Cpooled_text(lookup_expanded_text(r.florist_number, r.expanded_text_seq)));
}

// Listings are searched in list order, so the first listing matching all three fields wins, and
// the original listing is tried before any variant.
Cflorist* find_listing_with_text(florist_listings& listings, const Cservedby& r, Cpooled_text text) {
  // Pooled: the same terms or text, the same number.
  for (Cflorist& listing : listings)
    if (listing.has_sunday == r.open_sunday && listing.minimums.list_terms() == r.minimums &&
        listing.expanded_text == text)
      return &listing;
  return add_variant(listings, r, text);
}
