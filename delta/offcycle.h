// Delta records: one class per kind of change that the wire service
// publishes, each holding the text of every element of its inner XML
// document, and the element map that ties element names to those members.
//
// Sequence numbers are 64-bit everywhere: repository file names carry 20
// digits and the service's numbers have outgrown 32 bits before.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory_resource>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _xmlTextReader;  // libxml2's text reader (xmlTextReader)

// Type numbers answered by CDeltaBase::whichType. nDelta has no class and
// nDeltaRecipe lives only inside a CDeltaProduct.
enum {
  nDeltaCity = 0,
  nDeltaEtext = 1,
  nDelta = 2,
  nDeltaFacl = 3,
  nDeltaLevel = 4,
  nDeltaList = 5,
  nDeltaShop = 6,
  nDeltaZip = 7,
  nDeltaProdMaster = 8,
  nDeltaProdArrangement = 9,
  nDeltaProdContainer = 10,
  nDeltaRecipe = 11,
  nDeltaProduct = 12,
};

// Element name -> the member string that receives the element's text. Names
// compare as plain bytes, case-sensitively. The map never owns the strings:
// it is built for one use and must not outlive the record it points into.
// The transparent comparator lets lookups take a string_view; the parser
// gives its short-lived maps a stack arena through the memory resource.
using Cxml_map = std::pmr::map<std::string, std::string*, std::less<>>;

// The element map of a kind turned into places: each registered name with
// its member's offset in the record, in map order. Made once per kind by the
// parser (every record of a kind has its members at the same places) and
// searched for every element read, instead of a map built per document.
class CDeltaBase;
class Cxml_field_table {
 public:
  explicit Cxml_field_table(CDeltaBase& record);
  // The member of record that the element fills, or null.
  std::string* field(CDeltaBase& record, std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::ptrdiff_t>> places;
};

// The feed's two log streams, standard output until whoever runs the feed
// points them elsewhere. delta_log: progress. delta_warning_log: elements a
// document holds that the reader does not know. Fatal messages never go here.
extern std::ostream* delta_log;
extern std::ostream* delta_warning_log;
// The name the download program knows the warning log by.
extern std::ostream*& delta_warn_log;

// The stored form of an element's text: leading and trailing blanks dropped.
// Line ends and other control bytes become blanks, the UTF-8 right single
// quotation mark becomes an apostrophe and every other byte above 126 a
// blank, so that a multi-line or accented text keeps all its words (the
// directory's records are plain ASCII). A null pointer gives "".
std::string trimmed_text(const char* text);
std::string trimmed_text(std::string_view text);

// Under AddressSanitizer records come from the heap instead, so that a
// record used after it was freed is caught rather than read from a pooled
// block.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool delta_records_pooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool delta_records_pooled = false;
#else
inline constexpr bool delta_records_pooled = true;
#endif
#else
inline constexpr bool delta_records_pooled = true;
#endif

class CDeltaBase {
 public:
  explicit CDeltaBase(std::int64_t sequence_number);
  virtual ~CDeltaBase();

  // Records come from a pool of their own, not the general heap: a response
  // read into a store leaves its records live between the parser's
  // short-lived buffers, and sharing the heap with them fragments it until
  // every allocation of a buffer searches long free lists.
  static void* operator new(std::size_t size);
  static void operator delete(void* record, std::size_t size);

  virtual int whichType() const = 0;
  // Registers the element names this kind understands; every override calls
  // its base first. Never replaces a name already present.
  virtual void fillXmlMap(Cxml_map& map);
  // One line per registered element, in map order: name, ':', text.
  virtual void dump(std::ostream& out);
  // Reads an inner document into the record's members.
  virtual void parseInnerXml(std::string_view inner_xml);
  // Handles the node the reader is positioned on.
  virtual void processInnerNode(_xmlTextReader* reader, const Cxml_field_table& fields);

  const char* whichTypeStr() const;

  // While an inner document is read: the member the open element fills.
  std::string* current_string = nullptr;
  std::int64_t sequence;
  std::string CreateDate;
  std::string AxDirYear;
  std::string AxDirBook;
  std::string AxUpdatePOS;
  std::string AxStatus;

 protected:
  // A copy never carries the source's current element: that pointer points
  // into the source.
  CDeltaBase(const CDeltaBase& other);
  CDeltaBase(CDeltaBase&& other) noexcept;
  CDeltaBase& operator=(const CDeltaBase& other);
  CDeltaBase& operator=(CDeltaBase&& other) noexcept;

  // Raw text gathered for the open element (text and CDATA pieces), trimmed
  // into current_string as it grows.
  std::string current_raw;
};

// Records read from XML that keep their element map with them. Nothing in the
// feed derives from it; kept for readers that want the titled dump.
class CxmlParserBase {
 public:
  virtual void dumpToFile(FILE* stream, const char* title, std::uint64_t record_number);
  virtual ~CxmlParserBase() = default;
  virtual void registerElements() = 0;

  Cxml_map member_map;
};

// ---- directory kinds -------------------------------------------------------

class CDeltaCity : public CDeltaBase {
 public:
  explicit CDeltaCity(std::int64_t sequence_number) : CDeltaBase(sequence_number) {}
  int whichType() const override { return nDeltaCity; }
  void fillXmlMap(Cxml_map& map) override;

  std::string AxCityNmbr;
  std::string AxCntryCode;
  std::string AxStateCode;
  std::string AxCity;
  std::string AxDirCtrl;
  std::string AxCityLine1;
  std::string AxCityLine2;
  std::string AxCommentType;
  std::array<std::string, 4> AxComment;  // AxComment1..4 -> [0..3]
};

class CDeltaEtext : public CDeltaBase {
 public:
  explicit CDeltaEtext(std::int64_t sequence_number) : CDeltaBase(sequence_number) {}
  int whichType() const override { return nDeltaEtext; }
  void fillXmlMap(Cxml_map& map) override;

  std::string Company;
  std::string Customer;
  std::string AxCityNmbr;
  std::string AxExpSeqx;
  std::array<std::string, 4> AxExpText;  // AxExpText1..4 -> [0..3]
  std::string DeltaEtext;
};

class CDeltaFacl : public CDeltaBase {
 public:
  explicit CDeltaFacl(std::int64_t sequence_number) : CDeltaBase(sequence_number) {}
  int whichType() const override { return nDeltaFacl; }
  void fillXmlMap(Cxml_map& map) override;

  std::string AxFacName1;
  std::string AxFacName2;
  std::string Addr1;
  std::string Addr2;
  std::string AxCityNmbr;
  std::string PostalCode;
  std::string AxPhone1;
  std::string AxTfPhone1;
  std::string AxFaxPhone1;
  std::string EmailAddress;
  std::string AxFacility;
  std::string AxType;
};

class CDeltaLevel : public CDeltaBase {
 public:
  explicit CDeltaLevel(std::int64_t sequence_number) : CDeltaBase(sequence_number) {}
  int whichType() const override { return nDeltaLevel; }
  void fillXmlMap(Cxml_map& map) override;

  std::string AxDirLevel;
  std::string AxDirDesc;
  std::string AxAdSize;
  std::string AxDirWeight;
  std::string AfSvcItem;
};

class CDeltaShop : public CDeltaBase {
 public:
  explicit CDeltaShop(std::int64_t sequence_number) : CDeltaBase(sequence_number) {}
  int whichType() const override { return nDeltaShop; }
  void fillXmlMap(Cxml_map& map) override;

  // Element nn (01..19) fills index n; index 0 has no element.
  std::array<std::string, 20> AxHolidayInd;
  std::array<std::string, 20> AxMinimumCdDesc;
  std::array<std::string, 20> AxMinimumAmt;
  std::array<std::string, 20> AxMinimumCd;
  std::string AxLongitude;
  std::string AxLatitude;
  std::string Ax24HourInd;
  std::string AxMirtInd;
  std::string AxSendOnly;
  std::array<std::string, 7> AxClosed;    // Sunday .. Saturday
  std::array<std::string, 7> AxClosedPM;  // Sunday .. Saturday afternoons
  std::string AxNameOnDir;
  std::string AxFaxPhone2;
  std::string AxFaxPhone1;
  std::string AxTfPhone2;
  std::string AxTfPhone1;
  std::string AxPhone2;
  std::string AxPhone1;
  std::string PostalCode;
  std::string AxCityNmbr;
  std::string Addr2;
  std::string Addr1;
  std::string AxShopName2;
  std::string AxShopName1;
  std::string Customer;
  std::string Company;
  std::string AxEmail;
  std::string CDIFCount;
};

class CDeltaZip : public CDeltaBase {
 public:
  explicit CDeltaZip(std::int64_t sequence_number) : CDeltaBase(sequence_number) {}
  int whichType() const override { return nDeltaZip; }
  void fillXmlMap(Cxml_map& map) override;

  std::string AxCityNmbr;
  std::string AxDstInd;
  std::string AxLatitude;
  std::string AxLongitude;
  std::string AxPostalType;
  std::string AxPrefCode;
  std::string AxTimeZone;
  std::string County;
  std::string PostalCode;
};

// ---- listing kind ----------------------------------------------------------

class CDeltaList : public CDeltaBase {
 public:
  explicit CDeltaList(std::int64_t sequence_number) : CDeltaBase(sequence_number) {}
  CDeltaList(const CDeltaList& other) = default;
  int whichType() const override { return nDeltaList; }
  void fillXmlMap(Cxml_map& map) override;

  std::string Company;
  std::string Customer;
  std::string AxCityNmbr;
  std::string AxRecType;
  std::string PostalCode;
  std::string AxFacility;
  std::string AxCityRES;
  std::string AxCityASB;
  std::string AxZipRes;
  std::string AxZipAsb;
  std::string AxDirLevel;
  std::string AxListFont;
  std::string AxListColor;
  std::string AxAdSize;
  std::string AxGifName;
  std::string AxJpgName;
  std::string AxBanrName;
  std::string AxOpenSunday;
  std::string AxExpSeqx;
  // Element nn (01..03) fills index n-1; the three arrays are triplets.
  std::array<std::string, 3> AxMinimumCd;
  std::array<std::string, 3> AxMinimumAmt;
  std::array<std::string, 3> AxHolidayInd;
  std::string AxMirtRotNbr;
  std::string AxUpdateAds;
  std::string AxQNInd;
};

// ---- product kinds ---------------------------------------------------------

class CDeltaProdMaster : public CDeltaBase {
 public:
  explicit CDeltaProdMaster(std::int64_t sequence_number) : CDeltaBase(sequence_number) {}
  int whichType() const override { return nDeltaProdMaster; }
  void fillXmlMap(Cxml_map& map) override;

  std::string AoCdifDesc;
  std::string AoCdifItem;
  std::string AoItemStatus;
  std::string AoPimSeq;
  std::string AoPrntGrp;
  std::string AoPrntSeqx;
  std::string AxChangeDate;
  std::string Company;
};

class CDeltaProdArrangement : public CDeltaBase {
 public:
  explicit CDeltaProdArrangement(std::int64_t sequence_number) : CDeltaBase(sequence_number) {}
  int whichType() const override { return nDeltaProdArrangement; }
  void fillXmlMap(Cxml_map& map) override;

  std::string AoCdifItem;
  std::string AoCdifCat;
  std::string AoDispStart;
  std::string AoDispStop;
  std::string AoItemXref;
  std::string AoPimSeq;
  std::string AoXrefDesc;
  std::string AoXrefStatus;
  std::string AxChangeDate;
  std::string Company;
};

class CDeltaProdContainer : public CDeltaBase {
 public:
  explicit CDeltaProdContainer(std::int64_t sequence_number) : CDeltaBase(sequence_number) {}
  int whichType() const override { return nDeltaProdContainer; }
  void fillXmlMap(Cxml_map& map) override;

  std::string AoCdifItem;
  std::string AoDateInShop;
  std::string AoPimSeq;
  std::string AxChangeDate;
  // No element fills these three; they stay empty.
  std::string Spare1;
  std::string Spare2;
  std::string Spare3;
  std::string Company;
  std::string Customer;
  std::string AoItemStatus;
};

// One recipe line of a product delta. Its sequence is its 1-based position
// among the product's lines. Never stored on its own.
class CDeltaRecipeItem : public CDeltaBase {
 public:
  explicit CDeltaRecipeItem(std::int64_t sequence_number) : CDeltaBase(sequence_number) {}
  CDeltaRecipeItem(const CDeltaRecipeItem& other) = default;
  CDeltaRecipeItem(CDeltaRecipeItem&& other) noexcept = default;
  CDeltaRecipeItem& operator=(const CDeltaRecipeItem& other) = default;
  CDeltaRecipeItem& operator=(CDeltaRecipeItem&& other) noexcept = default;
  int whichType() const override { return nDeltaRecipe; }
  void fillXmlMap(Cxml_map& map) override;

  std::string CanadianRecipePrice;
  std::string Description;
  std::string ItemNumber;
  std::string Quantity;
  std::string RecipePrice;
  std::string Unit;
  std::string RecipeItem;
  std::string RecipeItems;
  std::string ProductDelta;
};

// A product with its recipe. Its inner document nests one level deeper than
// the other kinds': root, a field wrapper, fields; RecipeItems holds lines.
class CDeltaProduct : public CDeltaBase {
 public:
  explicit CDeltaProduct(std::int64_t sequence_number) : CDeltaBase(sequence_number) {}
  int whichType() const override { return nDeltaProduct; }
  void fillXmlMap(Cxml_map& map) override;
  void processInnerNode(_xmlTextReader* reader, const Cxml_field_table& fields) override;

  bool in_recipe_items = false;
  // The response's b:Action for this delta; "Delete" removes the product.
  std::string action;
  std::string AbbrProductName;
  std::string AltProductName;
  std::string ArrangementType;
  std::string BaseItemNumber;
  std::string BouquetHeight;
  std::string BouquetWidth;
  std::string CanadianRetailPrice;
  std::string Category;
  std::string Color;
  std::string DirectoryFlag;
  std::string ExactReplacement;
  std::string FrenchProductName;
  std::string FSGFlag;
  std::string ImageName;
  std::string IsCPF;
  std::string ItemNumber;
  std::string ItemSequence;
  std::string KeepsakeProduct;
  std::string LegacyFlag;
  std::string LongDescription;
  std::string Occasion;
  std::string ProductName;
  std::string ProductOrder;
  std::string SuggestedRetailPrice;
  std::string QuarnelleKeepsake;
  std::string URLID;
  std::string VariantType;
  std::string Product;
  std::vector<CDeltaRecipeItem> recipe_items;

 private:
  void read_recipe_line(_xmlTextReader* reader, int line_depth);
};
