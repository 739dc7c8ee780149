// Florist listings from shopmaster.txt, expanded texts from expandedtext.txt,
// and the choice of a florist's listing for one served-by record.
#pragma once

#include <string>

#include "dirmill/directory_model.h"

int read_expandedtext(const std::string& root, const std::string& book);
int read_shopmaster(const std::string& root, const std::string& book);

// The text under florist number + sequence; an empty sequence gives an empty
// text, a missing one is reported on release_log and gives an empty text.
std::string lookup_expanded_text(const std::string& florist_number, const std::string& sequence);
// The text under florist number + sequence, or nullptr when the map lacks it
// (nothing reported).
const std::string* find_expanded_text(const std::string& florist_number, const std::string& sequence);

// The florist's listing that matches r, or a new variant of its first
// listing; nullptr when florist_map lacks the florist. Pointers stay valid
// while the listings live (lists only grow).
Cflorist* find_listing_for_servedby(const Cservedby& r);
// The same among the listings of r's florist, already found.
Cflorist* find_listing_in(florist_listings& listings, const Cservedby& r);
// The same with r's expanded text already looked up (found in the map, or
// empty for an empty sequence).
Cflorist* find_listing_with_text(florist_listings& listings, const Cservedby& r, Cpooled_text text);
bool listing_matches(const Cflorist& listing, const Cservedby& r);

// A postal code as the model keeps it: a Canadian code without its inner
// blank (canadian set), a zip+4 without its separator.
std::string normalised_postal_code(std::string code, bool* canadian = nullptr);
