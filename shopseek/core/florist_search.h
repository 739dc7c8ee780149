// Running a florist search once its criteria are read: the coordinates and
// zip of the place, the served-by lists of the zip, the facility and the
// city merged into one candidate list, the shop-name walk, and the ranked
// list the florist list panel shows. The panel dialogue around it (the city
// pick list, the messages, the list itself) is the interactive search's.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dirfiles/records.h"
#include "shopseek/core/options.h"
#include "shopseek/core/serving.h"

// The place's coordinates and zip record. The caller's coordinates are
// taken when they come with the zip searched (the point-of-sale program
// places the delivery exactly): the zip record is then left unread, and
// the search has no zip list. Otherwise the zip record's coordinates, when
// the code is in the zip file. Returns whether zip holds the record of the
// code.
bool locate_search_place(Cflorist_search& search, const Coptions& opts, Dzip& zip);

// The candidates of a search by place: the city's served-by florists, then
// the zip's (when zip is given) merged in, then the facility's (own
// directory, the facility of the criteria found by number and name, in
// whatever city it lies). A facility that cannot take part is taken out of
// the criteria (facility_number 0).
void collect_place_florists(Cflorist_search& search, const Dcity& city, const Dzip* zip,
                            std::vector<Cserving_florist>& list);

// The facility of the criteria whole, when its number is set, the own
// directory is in force and the facility bears the criteria's name.
bool read_search_facility(const Cflorist_search& search, Dfacility& facility);

// ranked_florists over the list in order, each florist's products matched;
// with rotate (own directory) in the order of the rotation.
void rank_candidates(std::vector<Cserving_florist>& list, bool rotate);

// Every florist whose shop name matches the clerk's pattern, in name
// order. A pattern that does not compile is reported through warn and
// every florist is listed; a match that fails otherwise is reported and
// skipped.
void collect_shop_name_florists(const std::string& shop_name, std::vector<Cserving_florist>& list,
                                const std::function<void(const std::string&)>& warn);
