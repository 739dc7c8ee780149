// Element registration of the directory kinds and the listing kind.
#include "delta/offcycle.h"
#include "delta/registration.h"

// Registers the city kind's elements after the five shared ones from CDeltaBase. emplace never
// replaces a key already present, so if a name here matched a base name, the base member would
// keep it. These names are the only elements a city inner document can fill: the parser turns this
// map into member offsets once per kind, and any other element draws a warning.
void CDeltaCity::fillXmlMap(Cxml_map& map) {
  CDeltaBase::fillXmlMap(map);
  map.emplace("AxCityNmbr", &AxCityNmbr);
  map.emplace("AxCntryCode", &AxCntryCode);
  map.emplace("AxStateCode", &AxStateCode);
  map.emplace("AxCity", &AxCity);
  map.emplace("AxDirCtrl", &AxDirCtrl);
  map.emplace("AxCityLine1", &AxCityLine1);
  map.emplace("AxCityLine2", &AxCityLine2);
  map.emplace("AxCommentType", &AxCommentType);
  // Built once on the first call and reused after that. The last argument of register_numbered is
  // the index of the first name: 0 here, so AxComment1 fills AxComment[0] and AxComment4 fills
  // AxComment[3].
  static const auto comment_names = numbered_names<4>("AxComment", 1, 1);
  register_numbered(map, comment_names, AxComment, 0);
}

void CDeltaEtext::fillXmlMap(Cxml_map& map) {
  CDeltaBase::fillXmlMap(map);
  map.emplace("Company", &Company);
  map.emplace("Customer", &Customer);
  map.emplace("AxCityNmbr", &AxCityNmbr);
  map.emplace("AxExpSeqx", &AxExpSeqx);
  // Same layout as the city comments: four names starting at index 0, so AxExpText1..4 fill
  // AxExpText[0..3].
  static const auto text_names = numbered_names<4>("AxExpText", 1, 1);
  register_numbered(map, text_names, AxExpText, 0);
  map.emplace("DeltaEtext", &DeltaEtext);
}

// Plain one-to-one registration: each element name equals its member's name, and an element the
// document leaves out leaves its member empty.
void CDeltaFacl::fillXmlMap(Cxml_map& map) {
  CDeltaBase::fillXmlMap(map);
  map.emplace("AxFacName1", &AxFacName1);
  map.emplace("AxFacName2", &AxFacName2);
  map.emplace("Addr1", &Addr1);
  map.emplace("Addr2", &Addr2);
  map.emplace("AxCityNmbr", &AxCityNmbr);
  map.emplace("PostalCode", &PostalCode);
  map.emplace("AxPhone1", &AxPhone1);
  map.emplace("AxTfPhone1", &AxTfPhone1);
  map.emplace("AxFaxPhone1", &AxFaxPhone1);
  map.emplace("EmailAddress", &EmailAddress);
  map.emplace("AxFacility", &AxFacility);
  map.emplace("AxType", &AxType);
}

void CDeltaLevel::fillXmlMap(Cxml_map& map) {
  CDeltaBase::fillXmlMap(map);
  // Names match byte for byte and case-sensitively, so each spelling here must be exactly the
  // document's, including AfSvcItem's different prefix.
  map.emplace("AxDirLevel", &AxDirLevel);
  map.emplace("AxDirDesc", &AxDirDesc);
  map.emplace("AxAdSize", &AxAdSize);
  map.emplace("AxDirWeight", &AxDirWeight);
  map.emplace("AfSvcItem", &AfSvcItem);
}

void CDeltaShop::fillXmlMap(Cxml_map& map) {
  CDeltaBase::fillXmlMap(map);
  // The four numbered arrays leave index 0 unregistered: minimum n sits at n.
  static const auto holiday_names = numbered_names<19>("AxHolidayInd", 1, 2);
  static const auto amount_names = numbered_names<19>("AxMinimumAmt", 1, 2);
  static const auto code_names = numbered_names<19>("AxMinimumCd", 1, 2);
  static const auto description_names = numbered_names<19>("AxMinimumCdDesc", 1, 2);
  // A starting index of 1 puts element 01 at [1] and element 19 at [19]; the arrays hold 20 so the
  // top index fits, and [0] stays empty.
  register_numbered(map, holiday_names, AxHolidayInd, 1);
  register_numbered(map, amount_names, AxMinimumAmt, 1);
  register_numbered(map, code_names, AxMinimumCd, 1);
  register_numbered(map, description_names, AxMinimumCdDesc, 1);
  static const std::array<std::string, 7> closed_names = {
      "AxClosedSun", "AxClosedMon", "AxClosedTue", "AxClosedWed",
      "AxClosedThu", "AxClosedFri", "AxClosedSat"};
  static const std::array<std::string, 7> closed_pm_names = {
      "AxClosedSunPM", "AxClosedMonPM", "AxClosedTuePM", "AxClosedWedPM",
      "AxClosedThuPM", "AxClosedFriPM", "AxClosedSatPM"};
  // Registered from index 0, so Sunday is [0] and Saturday is [6]; reordering the name lists would
  // move the days to different slots.
  register_numbered(map, closed_names, AxClosed, 0);
  register_numbered(map, closed_pm_names, AxClosedPM, 0);
  // The single fields are registered in roughly reverse declaration order, which has no effect:
  // the map sorts by name, and dump output and the field table follow that sorted order.
  map.emplace("AxLongitude", &AxLongitude);
  map.emplace("AxLatitude", &AxLatitude);
  map.emplace("Ax24HourInd", &Ax24HourInd);
  map.emplace("AxMirtInd", &AxMirtInd);
  map.emplace("AxSendOnly", &AxSendOnly);
  map.emplace("AxNameOnDir", &AxNameOnDir);
  map.emplace("AxFaxPhone2", &AxFaxPhone2);
  map.emplace("AxFaxPhone1", &AxFaxPhone1);
  map.emplace("AxTfPhone2", &AxTfPhone2);
  map.emplace("AxTfPhone1", &AxTfPhone1);
  map.emplace("AxPhone2", &AxPhone2);
  map.emplace("AxPhone1", &AxPhone1);
  map.emplace("PostalCode", &PostalCode);
  map.emplace("AxCityNmbr", &AxCityNmbr);
  map.emplace("Addr2", &Addr2);
  map.emplace("Addr1", &Addr1);
  map.emplace("AxShopName2", &AxShopName2);
  map.emplace("AxShopName1", &AxShopName1);
  map.emplace("Customer", &Customer);
  map.emplace("Company", &Company);
  map.emplace("AxEmail", &AxEmail);
  map.emplace("CDIFCount", &CDIFCount);
}

void CDeltaZip::fillXmlMap(Cxml_map& map) {
  CDeltaBase::fillXmlMap(map);
  map.emplace("AxCityNmbr", &AxCityNmbr);
  map.emplace("AxDstInd", &AxDstInd);
  map.emplace("AxLatitude", &AxLatitude);
  map.emplace("AxLongitude", &AxLongitude);
  map.emplace("AxPostalType", &AxPostalType);
  map.emplace("AxPrefCode", &AxPrefCode);
  map.emplace("AxTimeZone", &AxTimeZone);
  map.emplace("County", &County);
  map.emplace("PostalCode", &PostalCode);
}

void CDeltaList::fillXmlMap(Cxml_map& map) {
  CDeltaBase::fillXmlMap(map);
  map.emplace("Company", &Company);
  map.emplace("Customer", &Customer);
  map.emplace("AxCityNmbr", &AxCityNmbr);
  map.emplace("AxRecType", &AxRecType);
  map.emplace("PostalCode", &PostalCode);
  map.emplace("AxFacility", &AxFacility);
  map.emplace("AxCityRES", &AxCityRES);
  map.emplace("AxCityASB", &AxCityASB);
  map.emplace("AxZipRes", &AxZipRes);
  map.emplace("AxZipAsb", &AxZipAsb);
  map.emplace("AxDirLevel", &AxDirLevel);
  map.emplace("AxListFont", &AxListFont);
  map.emplace("AxListColor", &AxListColor);
  map.emplace("AxAdSize", &AxAdSize);
  map.emplace("AxGifName", &AxGifName);
  map.emplace("AxJpgName", &AxJpgName);
  map.emplace("AxBanrName", &AxBanrName);
  map.emplace("AxOpenSunday", &AxOpenSunday);
  map.emplace("AxExpSeqx", &AxExpSeqx);
  static const auto code_names = numbered_names<3>("AxMinimumCd", 1, 2);
  static const auto amount_names = numbered_names<3>("AxMinimumAmt", 1, 2);
  static const auto holiday_names = numbered_names<3>("AxHolidayInd", 1, 2);
  // These three triplets start at index 0, unlike the shop's 1-based arrays: AxMinimumCd01 fills
  // AxMinimumCd[0] and AxMinimumCd03 fills [2].
  register_numbered(map, code_names, AxMinimumCd, 0);
  register_numbered(map, amount_names, AxMinimumAmt, 0);
  register_numbered(map, holiday_names, AxHolidayInd, 0);
  map.emplace("AxMirtRotNbr", &AxMirtRotNbr);
  map.emplace("AxUpdateAds", &AxUpdateAds);
  map.emplace("AxQNInd", &AxQNInd);
}
