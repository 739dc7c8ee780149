// Reading delta documents: the inner document of each record, the product
// kind's own walk with its recipe lines, and the web-service response that
// carries the deltas.
#include "delta/parse.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdio>
#include <iostream>

#include "base/check.h"
#include "base/hooks.h"
#include "delta/store.h"
#include "shared_folders/shared_files.h"

int response_status = 0;

namespace {

// The warning on an element the record kind has no field for; the element's
// name follows. (A recipe line's warning says so in front.)
constexpr char unknown_element[] = "TOTAL FAILURE TO FIND THIS ONE [";

// The field table of the record's kind, made on the first record of it.
const Cxml_field_table& field_table_of(CDeltaBase& record) {
  static std::array<std::unique_ptr<Cxml_field_table>, nDeltaProduct + 1> tables;
  const int type = record.whichType();
  TNZ_ASSERT_MSG(type >= 0 && type <= nDeltaProduct, "a record's type number names a kind");
  auto& table = tables[static_cast<std::size_t>(type)];
  if (!table) {
    table = std::make_unique<Cxml_field_table>(record);
  }
  return *table;
}

struct reader_free {
  void operator()(xmlTextReaderPtr reader) const { xmlFreeTextReader(reader); }
};
using reader_handle = std::unique_ptr<xmlTextReader, reader_free>;

// A name or value the reader does not give reads as "--".
std::string_view node_name(xmlTextReaderPtr reader) {
  const xmlChar* name = xmlTextReaderConstName(reader);
  return name ? std::string_view(reinterpret_cast<const char*>(name)) : std::string_view("--");
}

std::string_view node_value(xmlTextReaderPtr reader) {
  const xmlChar* value = xmlTextReaderConstValue(reader);
  return value ? std::string_view(reinterpret_cast<const char*>(value)) : std::string_view("--");
}

bool is_text(int type) {
  // A CDATA section is text all the same: an inner document sent as one must
  // not be lost.
  return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Inner documents are read without the fatal handler: a broken one is
// reported, and the record keeps what was read before the break.
void inner_xml_error(void*, const char* msg, xmlParserSeverities, xmlTextReaderLocatorPtr) {
  *delta_warning_log << (msg ? msg : "") << std::flush;
}

// Leading decimal integer of a text (blanks skipped, a sign allowed); 0 when
// the text does not begin with a number. false when it does not fit.
template <class Int>
bool leading_integer(std::string_view text, Int& value) {
  value = 0;
  std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) {
    return true;
  }
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  if (*first == '+') {
    ++first;
  }
  auto [end, error] = std::from_chars(first, last, value);
  if (error == std::errc::result_out_of_range) {
    value = 0;
    return false;
  }
  if (error != std::errc()) {
    value = 0;
  }
  return true;
}

}  // namespace

// ---- inner documents -------------------------------------------------------

Cxml_field_table::Cxml_field_table(CDeltaBase& record) {
  Cxml_map map;
  record.fillXmlMap(map);
  places.reserve(map.size());
  const char* base = reinterpret_cast<const char*>(&record);
  for (const auto& [name, member] : map) {
    const std::ptrdiff_t offset = reinterpret_cast<const char*>(member) - base;
    TNZ_ASSERT_MSG(offset >= 0, "a registered member lies inside its record");
    places.emplace_back(name, offset);
  }
}

std::string* Cxml_field_table::field(CDeltaBase& record, std::string_view name) const {
  auto found = std::lower_bound(places.begin(), places.end(), name,
                                [](const auto& place, std::string_view wanted) { return place.first < wanted; });
  if (found == places.end() || found->first != name) {
    return nullptr;
  }
  return reinterpret_cast<std::string*>(reinterpret_cast<char*>(&record) + found->second);
}

void CDeltaBase::parseInnerXml(std::string_view inner_xml) {
  current_string = nullptr;
  current_raw.clear();
  if (inner_xml.empty() || inner_xml.size() > static_cast<std::size_t>(INT_MAX)) {
    return;
  }
  const Cxml_field_table& fields = field_table_of(*this);
  // One reader serves every inner document in turn: setting up a parser for
  // each small document would cost more than reading it.
  // The text came out of the response's reader, so it is UTF-8 whatever its
  // own declaration says (a string serialised on a .NET host says utf-16).
  static reader_handle reader;
  const int size = static_cast<int>(inner_xml.size());
  constexpr int options = delta_reader_options | XML_PARSE_IGNORE_ENC;
  if (!reader) {
    reader.reset(xmlReaderForMemory(inner_xml.data(), size, nullptr, "UTF-8", options));
  } else if (xmlReaderNewMemory(reader.get(), inner_xml.data(), size, nullptr, "UTF-8", options) != 0) {
    reader.reset();
  }
  if (!reader) {
    return;
  }
  xmlTextReaderSetErrorHandler(reader.get(), inner_xml_error, nullptr);
  int result;
  while ((result = xmlTextReaderRead(reader.get())) == 1) {
    processInnerNode(reader.get(), fields);
  }
  // Let go of the document now; the reader itself is kept.
  xmlTextReaderClose(reader.get());
  current_string = nullptr;
  if (result != 0) {
    std::fputs("failed to inner XML: ", stdout);
    std::fwrite(inner_xml.data(), 1, inner_xml.size(), stdout);
    std::fputc('\n', stdout);
  }
}

void CDeltaBase::processInnerNode(_xmlTextReader* reader, const Cxml_field_table& fields) {
  const int type = xmlTextReaderNodeType(reader);
  const int depth = xmlTextReaderDepth(reader);
  if (depth == 1 && type == XML_READER_TYPE_ELEMENT) {
    std::string_view name = node_name(reader);
    current_raw.clear();
    current_string = fields.field(*this, name);
    if (current_string == nullptr) {
      *delta_warning_log << unknown_element << name << "] in delta type "
                         << "(" << whichType() << ") " << whichTypeStr() << std::endl;
    }
    // A self-closing element has no end node: it is closed already.
    if (xmlTextReaderIsEmptyElement(reader) == 1) {
      current_string = nullptr;
    }
  } else if (depth == 1 && type == XML_READER_TYPE_END_ELEMENT) {
    current_string = nullptr;
  } else if (depth == 2 && is_text(type) && current_string) {
    current_raw += node_value(reader);
    *current_string = trimmed_text(current_raw);
  }
}

// ---- the product kind --------------------------------------------------------

void CDeltaProduct::processInnerNode(_xmlTextReader* reader, const Cxml_field_table& fields) {
  const int type = xmlTextReaderNodeType(reader);
  const int depth = xmlTextReaderDepth(reader);
  const bool empty = type == XML_READER_TYPE_ELEMENT && xmlTextReaderIsEmptyElement(reader) == 1;
  if (!in_recipe_items) {
    if (depth == 1 && type == XML_READER_TYPE_ELEMENT && same_name(node_name(reader), "RecipeItems")) {
      // <RecipeItems/> holds no lines and has no end to leave the mode by.
      in_recipe_items = !empty;
    } else if (depth == 2 && type == XML_READER_TYPE_ELEMENT) {
      std::string_view name = node_name(reader);
      current_raw.clear();
      current_string = fields.field(*this, name);
      if (current_string == nullptr) {
        *delta_warning_log << unknown_element << name << "] in Product Delta" << std::endl;
      }
      if (empty) {
        current_string = nullptr;
      }
    } else if (depth == 2 && type == XML_READER_TYPE_END_ELEMENT) {
      current_string = nullptr;
    } else if (depth == 3 && is_text(type) && current_string) {
      current_raw += node_value(reader);
      *current_string = trimmed_text(current_raw);
    }
    return;
  }
  if (depth == 2 && type == XML_READER_TYPE_ELEMENT && same_name(node_name(reader), "RecipeItem")) {
    // <RecipeItem/> is a line without fields: nothing to add.
    if (!empty) {
      read_recipe_line(reader, depth);
    }
  } else if (depth == 1 && type == XML_READER_TYPE_END_ELEMENT &&
             same_name(node_name(reader), "RecipeItems")) {
    in_recipe_items = false;
  }
}

// Reads one recipe line, from the node after its start to its end (the end
// at the line's own depth). A document that breaks off drops the line.
void CDeltaProduct::read_recipe_line(_xmlTextReader* reader, int line_depth) {
  CDeltaRecipeItem line(static_cast<std::int64_t>(recipe_items.size()) + 1);
  const Cxml_field_table& line_fields = field_table_of(line);
  std::string* field = nullptr;
  std::string raw;
  while (xmlTextReaderRead(reader) == 1) {
    const int type = xmlTextReaderNodeType(reader);
    const int depth = xmlTextReaderDepth(reader);
    if (type == XML_READER_TYPE_END_ELEMENT && depth == line_depth) {
      recipe_items.push_back(std::move(line));
      return;
    }
    if (type == XML_READER_TYPE_ELEMENT) {
      std::string_view name = node_name(reader);
      raw.clear();
      field = line_fields.field(line, name);
      if (field == nullptr) {
        *delta_warning_log << "RECIPE PARSE " << unknown_element << name
                           << "] in delta type " << "(" << whichType() << ") " << whichTypeStr()
                           << std::endl;
      }
      if (xmlTextReaderIsEmptyElement(reader) == 1) {
        field = nullptr;
      }
    } else if (is_text(type)) {
      if (field) {
        // Recipe line values are kept exactly as sent.
        raw += node_value(reader);
        *field = raw;
      }
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      field = nullptr;
    }
  }
}

// ---- the response ----------------------------------------------------------

namespace {

constexpr int remembered_depths = 20;
constexpr int status_depth = 4;
constexpr int delta_depth = 5;
constexpr int field_depth = 6;

// What the parser keeps between the nodes of one document. Everything is
// cleared at the start of each document, and the per-delta values at the
// start of each delta, so no delta inherits another's fields.
struct response_parse_state {
  std::array<std::string, remembered_depths> element_names;
  bool in_delta = false;
  std::string* delta_field = nullptr;
  std::string delta_book;
  std::string delta_year;
  std::string delta_type;
  std::string delta_xml;
  std::string delta_sequence_id;
  std::string delta_date;
  std::string delta_action;

  void clear_delta() {
    delta_field = nullptr;
    delta_book.clear();
    delta_year.clear();
    delta_type.clear();
    delta_xml.clear();
    delta_sequence_id.clear();
    delta_date.clear();
    delta_action.clear();
  }
  void reset() {
    for (auto& name : element_names) {
      name.clear();
    }
    in_delta = false;
    clear_delta();
  }
  std::string* field_named(std::string_view name) {
    static constexpr std::pair<const char*, std::string response_parse_state::*> fields[] = {
        {"b:Book", &response_parse_state::delta_book},
        {"b:Year", &response_parse_state::delta_year},
        {"b:DeltaType", &response_parse_state::delta_type},
        {"b:DeltaXml", &response_parse_state::delta_xml},
        {"b:SequenceID", &response_parse_state::delta_sequence_id},
        {"b:Date", &response_parse_state::delta_date},
        {"b:Action", &response_parse_state::delta_action},
    };
    for (const auto& [field_name, member] : fields) {
      if (same_name(name, field_name)) {
        return &(this->*member);
      }
    }
    return nullptr;
  }
};

response_parse_state parse_state;

bool is_result_element(std::string_view name) {
  return same_name(name, "GetDirectoryDeltaUpdatesResult") ||
         same_name(name, "GetProductDeltaUpdatesResult");
}

bool at_status(int depth) {
  return depth == status_depth + 1 && same_name(parse_state.element_names[status_depth], "b:Status") &&
         is_result_element(parse_state.element_names[status_depth - 1]);
}

void finish_delta(CDeltaStore& store) {
  std::int64_t sequence = 0;
  if (!leading_integer(parse_state.delta_sequence_id, sequence)) {
    *delta_warning_log << "WARNING about b:SequenceID " << parse_state.delta_sequence_id
                       << " out of range" << std::endl;
  }
  if (sequence > 0) {
    auto record = CreateDelta(parse_state.delta_type, parse_state.delta_xml, sequence);
    if (record->whichType() == nDeltaProduct) {
      static_cast<CDeltaProduct&>(*record).action = parse_state.delta_action;
    }
    store.insert(sequence, std::move(record));
  }
  parse_state.in_delta = false;
  parse_state.clear_delta();
}

}  // namespace

void ProcessResponseNode(xmlTextReaderPtr reader, CDeltaStore& store) {
  const int type = xmlTextReaderNodeType(reader);
  const int depth = xmlTextReaderDepth(reader);
  const bool start = type == XML_READER_TYPE_ELEMENT;
  const bool end = type == XML_READER_TYPE_END_ELEMENT;
  const bool empty = start && xmlTextReaderIsEmptyElement(reader) == 1;
  const bool remembered = depth >= 0 && depth < remembered_depths;
  std::string_view name = (start || end) ? node_name(reader) : std::string_view();

  if (remembered && start) {
    parse_state.element_names[depth] = name;
  } else if (remembered && end) {
    parse_state.element_names[depth].clear();
  }

  if (start && depth == status_depth && same_name(name, "b:Status") &&
      is_result_element(parse_state.element_names[status_depth - 1])) {
    response_status = 0;  // an empty status element counts as 0
  } else if (type == XML_READER_TYPE_TEXT && at_status(depth)) {
    int status = 0;
    leading_integer(node_value(reader), status);
    response_status = status;
  }

  if (!parse_state.in_delta) {
    if (start && depth == delta_depth && (same_name(name, "b:Delta") || same_name(name, "b:ProductDelta"))) {
      parse_state.clear_delta();
      parse_state.in_delta = true;
      if (empty) {
        finish_delta(store);
      }
    }
  } else if (end && depth == delta_depth) {
    finish_delta(store);
  } else if (start && depth == field_depth) {
    parse_state.delta_field = parse_state.field_named(name);
    if (parse_state.delta_field) {
      parse_state.delta_field->clear();  // a repeated field element replaces the value
    } else {
      *delta_warning_log << "WARNING about " << name << std::endl;
    }
    if (empty) {
      parse_state.delta_field = nullptr;
    }
  } else if (end && depth == field_depth) {
    parse_state.delta_field = nullptr;
  } else if (is_text(type) && depth == field_depth + 1 && parse_state.delta_field) {
    *parse_state.delta_field += node_value(reader);
  }

  // A self-closing element is closed as soon as it is opened.
  if (remembered && empty) {
    parse_state.element_names[depth].clear();
  }
}

void ParseXMLFromReader(xmlTextReaderPtr raw_reader, CDeltaStore& store) {
  response_status = response_status_none;
  parse_state.reset();
  reader_handle reader(raw_reader);
  if (!reader) {
    return;
  }
  install_xml_error_handler(reader.get());
  int result;
  while ((result = xmlTextReaderRead(reader.get())) == 1) {
    ProcessResponseNode(reader.get(), store);
  }
  reader.reset();
  parse_state.reset();
  if (result != 0) {
    std::fputs("Fundamental XML parser failure\n", stdout);
  }
}

void ParseXMLFromString(CDeltaStore& store, std::string_view response) {
  xmlTextReaderPtr reader = nullptr;
  if (!response.empty() && response.size() <= static_cast<std::size_t>(INT_MAX)) {
    reader = xmlReaderForMemory(response.data(), static_cast<int>(response.size()), nullptr, nullptr,
                                delta_reader_options);
  }
  ParseXMLFromReader(reader, store);
}

void ParseXMLFromFile(CDeltaStore& store, const std::string& path) {
  // Never waits on a FIFO in a delta's place.
  int fd = open_regular_for_reading(path.c_str());
  if (fd < 0) {
    std::fprintf(stderr, xml_open_failure_format, path.c_str());
    program_exit(1);
  }
  struct fd_closer {
    int fd;
    ~fd_closer() { ::close(fd); }
  } closer{fd};
  // The path is the reader's base URL, so an error report names the file.
  xmlTextReaderPtr reader = xmlReaderForFd(fd, path.c_str(), nullptr, delta_reader_options);
  if (!reader) {
    std::fputs("xmlReaderForFd failed \n", stderr);
    program_exit(1);
  }
  ParseXMLFromReader(reader, store);
}

namespace {

template <class Kind>
std::unique_ptr<CDeltaBase> make_delta(std::int64_t sequence) {
  return std::make_unique<Kind>(sequence);
}

// The response's b:DeltaType names, in the order they are tried.
struct delta_kind {
  const char* name;
  std::unique_ptr<CDeltaBase> (*make)(std::int64_t sequence);
};
constexpr delta_kind delta_kinds[] = {
    {"Citys", make_delta<CDeltaCity>},
    {"Level", make_delta<CDeltaLevel>},
    {"Etext", make_delta<CDeltaEtext>},
    {"Zips", make_delta<CDeltaZip>},
    {"Lists", make_delta<CDeltaList>},
    {"Facls", make_delta<CDeltaFacl>},
    {"Shops", make_delta<CDeltaShop>},
    {"ProdMaster", make_delta<CDeltaProdMaster>},
    {"ProdArrang", make_delta<CDeltaProdArrangement>},
    {"ProdContai", make_delta<CDeltaProdContainer>},
    {"Product", make_delta<CDeltaProduct>},
};

}  // namespace

std::unique_ptr<CDeltaBase> CreateDelta(std::string_view delta_type, std::string_view inner_xml,
                                        std::int64_t sequence) {
  std::unique_ptr<CDeltaBase> record;
  for (const delta_kind& kind : delta_kinds) {
    if (same_name(delta_type, kind.name)) {
      record = kind.make(sequence);
      break;
    }
  }
  if (!record) {
    std::fputs("parse", stderr);
    std::fputs("Unknown deltaType ", stderr);
    std::fwrite(delta_type.data(), 1, delta_type.size(), stderr);
    program_exit(1);
  }
  record->parseInnerXml(inner_xml);
  return record;
}

void static_XmlErrorHandler(void*, const char* msg, xmlParserSeverities severity,
                            xmlTextReaderLocatorPtr locator) {
  std::fprintf(stderr, "xmlTextReaderRead() has failed with error message\n%s\n", msg ? msg : "");
  std::fprintf(stderr, "on xml input file line %d\n",
               locator ? xmlTextReaderLocatorLineNumber(locator) : 0);
  xmlChar* base = locator ? xmlTextReaderLocatorBaseURI(locator) : nullptr;
  std::fprintf(stderr, "while parsing Base URI %s\n", base ? reinterpret_cast<const char*>(base) : "");
  xmlFree(base);
  std::fprintf(stderr, "SEVERITY LEVEL IS %d\n", static_cast<int>(severity));
  std::fflush(stderr);
  program_exit(1);
}

void install_xml_error_handler(xmlTextReaderPtr reader) {
  static char dummy_argument[] = "Dummy void argument";
  xmlTextReaderSetErrorHandler(reader, static_XmlErrorHandler, dummy_argument);
}
