/*
 * Streams the products and recipes XML files through libxml2's text reader one node at a time,
 * checking each node against a fixed shape. The list element sits at depth 0, one record element
 * per item at depth 1, field elements at depth 2, and their text at depth 3. The base reader maps
 * each upper-cased field name to the address of a string member of the derived reader's current
 * record, so a text node is written straight into that member. When a record element closes, the
 * derived file_record stores the record, and reset then empties it in place. read_cpf_xml runs the
 * products reader before the recipes reader; enter_cpf_products copies the products into the
 * catalogue afterwards.
 */
#include "dirmill/reading/product_xml.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "delta/parse.h"
#include "dirmill/directory_model.h"
#include "dirmill/reading/flatfile.h"
#include "dirmill/logs.h"
#include "dirmill/messages.h"
#include "dirmill/product_catalogue.h"

namespace {

// libxml2 node types the readers deal with.
constexpr int node_element = 1;
constexpr int node_text = 3;
constexpr int node_significant_whitespace = 14;
constexpr int node_element_end = 15;

// The product texts arrive as UTF-8; the catalogue is plain bytes.
constexpr std::string_view right_single_quote = "\xE2\x80\x99";

// These turn a null libxml2 string into printable text, so the checks and the failure report can
// use plain C strings.
const char* or_dashes(const xmlChar* text) {
  return text ? reinterpret_cast<const char*>(text) : "--";
}
const char* or_null(const xmlChar* text) {
  return text ? reinterpret_cast<const char*>(text) : "NULL";
}

}  // namespace

std::string upper_case_copy(std::string_view text) {
  std::string copy(text);
  for (char& c : copy) {
    // Bytes of 0x80 and above are left alone, so multi-byte UTF-8 sequences pass through
    // unchanged.
    const auto u = static_cast<unsigned char>(c);
    // Only ASCII: the readers run in the POSIX locale.
    if (u < 0x80 && std::islower(u)) c = static_cast<char>(std::toupper(u));
  }
  return copy;
}

void clean_product_text(std::string& text) {
  std::string::size_type at = 0;
  while ((at = text.find(right_single_quote, at)) != std::string::npos) {
    // The three-byte quote mark shrinks to one apostrophe, and the search resumes just past it. A
    // 10-byte text holding one such mark becomes 8 bytes.
    text.replace(at, right_single_quote.size(), 1, '\'');
    ++at;
  }
  for (char& c : text) {
    // This pass runs after the quote pass, so only other non-ASCII bytes remain. Each of them
    // becomes one blank, so a two-byte letter becomes two blanks.
    if (static_cast<unsigned char>(c) & 0x80) c = ' ';
  }
  const auto last = text.find_last_not_of(' ');
  // Trailing blanks go, including blanks made by the previous pass. An all-blank text becomes
  // empty, because find_last_not_of returns npos.
  text.erase(last == std::string::npos ? 0 : last + 1);
}

bool cut_category_year(std::string& category, std::string& year) {
  const auto at = category.find(" 20");
  // For "Roses 2024", at is 5 and at + 4 is 9, which is inside the 10-byte text; the digits at 8
  // and 9 pass, year becomes "2024", and the category becomes "Roses".
  if (at == std::string::npos || at + 4 >= category.size()) return false;
  const auto digit = [&](std::size_t i) {
    return std::isdigit(static_cast<unsigned char>(category[i])) != 0;
  };
  if (!digit(at + 3) || !digit(at + 4)) return false;
  year = category.substr(at + 1);
  // A text that starts with the blank, such as " 2024", sets year to "2024" but keeps the category
  // whole.
  if (at != 0) category.erase(at);
  return true;
}

// ---------------------------------------------------------------------------
// Shared node rules

Ccpf_xml_reader::~Ccpf_xml_reader() {
  // read_xml_file frees the reader and sets it to null itself, so the reader is freed here only
  // when a read stopped before that point; a field tag still open is freed too.
  if (current_tag) xmlFree(current_tag);
  if (reader) xmlFreeTextReader(reader);
}

void Ccpf_xml_reader::register_element(const char* name, std::string* member) {
  registered.push_back(member);
  // Field lookups upper-case the node name too, so ItemNumber, ITEMNUMBER and itemnumber all find
  // the same member; registered keeps the members in registration order for clean_texts.
  element_map.insert({upper_case_copy(name), member});
}

bool Ccpf_xml_reader::name_is(const char* name, const char* wanted) const {
  // The products reader passes true and so accepts productlist or PRODUCT; the recipes reader
  // passes false and needs the exact case.
  return names_.any_case ? strcasecmp(name, wanted) == 0 : std::strcmp(name, wanted) == 0;
}

void Ccpf_xml_reader::fail_parse(int status, const char* format, ...) {
  // The caller's message comes first, then the reader's depth, node type, name and value, then the
  // file and parser line. stderr is flushed before end_build so the whole report is written.
  std::fputc('\n', stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr,
               "\nUnable to complete %s due to problems at Depth:%d NodeType:%d name:%s value:%s "
               "IfEmpty:%d\n\n",
               names_.parse_failure, xmlTextReaderDepth(reader), xmlTextReaderNodeType(reader),
               or_null(xmlTextReaderConstName(reader)), or_null(xmlTextReaderConstValue(reader)),
               xmlTextReaderIsEmptyElement(reader));
  // Where: the report above says what the reader met, not in which file.
  std::fprintf(stderr, "File: %s Line: %d\n", path_.c_str(), xmlTextReaderGetParserLineNumber(reader));
  std::fflush(stderr);
  end_build(status);
}

void Ccpf_xml_reader::read_xml_file(const std::string& path) {
  // No network access and no DTD: the release is outside input and needs
  // neither.
  path_ = path;
  // A directory or FIFO in the file's place is a file that cannot be opened.
  if (release_file_kind_error(path) == 0)
    reader = xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_NONET);
  if (!reader) {
    // The recipes reader returns true here and the read is skipped; the products reader ends the
    // build.
    if (open_failed(path)) return;
  }
  install_error_handler();
  int status;
  while ((status = xmlTextReaderRead(reader)) == 1) handle_xml_node();
  xmlFreeTextReader(reader);
  reader = nullptr;
  if (status != 0) std::printf("%s : failed to parse\n", path.c_str());
}

void Ccpf_xml_reader::handle_xml_node() {
  const char* name = or_dashes(xmlTextReaderConstName(reader));
  const char* value = or_dashes(xmlTextReaderConstValue(reader));
  const int type = xmlTextReaderNodeType(reader);
  const int depth = xmlTextReaderDepth(reader);

  // Text at depths 0 to 2, such as the line breaks between elements, is dropped, and so is
  // significant whitespace at any depth; only depth-3 text is stored.
  if ((type == node_text && depth <= 2) || type == node_significant_whitespace) return;

  switch (depth) {
    case 0:
      if (!name_is(name, names_.list)) fail_parse(1, "Unknown Level 0 tag");
      if (type != node_element && type != node_element_end) {
        fail_parse(1, dirmill_text::unknown_xml_element);
      }
      return;
    case 1:
      if (!name_is(name, names_.record)) fail_unknown_level1(name);
      if (type != node_element && type != node_element_end) {
        fail_parse(1, dirmill_text::unknown_xml_element);
      }
      // A closing record element files the record, and both an opening and a closing one reach
      // reset, so every record starts empty.
      if (type == node_element_end) file_record();
      // A field tag still open at a record boundary means a field element never closed.
      if (current_tag) {
        fail_parse(1, "Last XML tag <%s> was not closed properly",
                   reinterpret_cast<const char*>(current_tag));
      }
      reset();
      return;
    case 2:
      if (type == node_element_end) {
        // The closing name must equal the open tag byte for byte, even for the products reader,
        // whose field lookup ignores case.
        if (!xmlStrEqual(xmlTextReaderConstName(reader), current_tag)) {
          fail_parse(1, "Mismatched XML tag");
        }
        current_member = nullptr;
        xmlFree(current_tag);
        current_tag = nullptr;
        return;
      }
      if (type != node_element) fail_parse(1, dirmill_text::unknown_xml_element);
      {
        const auto found = element_map.find(upper_case_copy(name));
        if (found == element_map.end()) fail_parse(1, "Unknown tag encountered");
        // A self-closing field has no end node: the next field replaces it.
        if (current_tag) xmlFree(current_tag);
        // The tag is copied with xmlStrdup and freed when the field closes, when the next field
        // replaces it, or in the destructor.
        current_tag = xmlStrdup(xmlTextReaderConstName(reader));
        current_member = found->second;
      }
      return;
    case 3:
      if (type != node_text) fail_depth3(value);
      if (!current_member) fail_parse(1, "TEXT NODE encountered outside of tag");
      if (std::strcmp(name, "#text") != 0) fail_parse(1, "Expecting name of #text");
      *current_member = value;
      return;
    default:
      fail_parse(1, "Unexpected depth in XML input");
  }
}

// ---------------------------------------------------------------------------
// Products

Cproduct_xml_reader::Cproduct_xml_reader()
    : Ccpf_xml_reader({"ProductList", "Product", true, "parse"}) {
  // Every field except CategoryYear is registered against a member of product; CategoryYear goes
  // to category_year, which file_record may then overwrite from the category text.
  CExtendedProduct& p = product;
  register_element("ItemNumber", &p.ItemNumber);
  register_element("ProductName", &p.ProductName);
  register_element("AbbrProductName", &p.AbbrProductName);
  register_element("AltProductName", &p.AltProductName);
  register_element("BaseItemNumber", &p.BaseItemNumber);
  register_element("VariantType", &p.VariantType);
  register_element("Occasion", &p.Occasion);
  register_element("FSGFlag", &p.FSGFlag);
  register_element("ExactReplacement", &p.ExactReplacement);
  register_element("FrenchProductName", &p.FrenchProductName);
  register_element("ItemSequence", &p.ItemSequence);
  register_element("ArrangementType", &p.ArrangementType);
  register_element("BouquetWidth", &p.BouquetWidth);
  register_element("BouquetHeight", &p.BouquetHeight);
  register_element("KeepsakeProduct", &p.KeepsakeProduct);
  register_element("Color", &p.Color);
  register_element("QuarnelleKeepsake", &p.QuarnelleKeepsake);
  register_element("LongDescription", &p.LongDescription);
  register_element("SuggestedRetailPrice", &p.SuggestedRetailPrice);
  register_element("CanadianRetailPrice", &p.CanadianRetailPrice);
  register_element("Category", &p.Category);
  register_element("CategoryYear", &category_year);
  register_element("ImageName", &p.ImageName);
  register_element("LegacyFlag", &p.LegacyFlag);
  register_element("DirectoryFlag", &p.DirectoryFlag);
  register_element("ProductOrder", &p.ProductOrder);
  register_element("URLID", &p.URLID);
  register_element("IsCPF", &p.IsCPF);
}

void Cproduct_xml_reader::reset() {
  // The members are registered by address: empty them in place.
  product = CExtendedProduct();
}

void Cproduct_xml_reader::clean_texts() {
  // category_year is registered as well, so it is cleaned along with the product's fields.
  for (std::string* text : registered) clean_product_text(*text);
}

void Cproduct_xml_reader::file_record() {
  clean_texts();
  // This runs after the clean-up, so trailing blanks are already gone. When the category carries a
  // year, that year replaces any CategoryYear field value.
  cut_category_year(product.Category, category_year);
  if (product.ItemNumber.empty()) {
    // It would enter the catalogue under an empty item number.
    release_log << "Product without an ItemNumber [" << product.ProductName
                << "] in the XML file; the product is skipped\n";
    return;
  }
  cpf_product_map.insert({product.ItemNumber, product});
  if (!product.KeepsakeProduct.empty()) {
    keepsake_product_map.insert({product.KeepsakeProduct, product});
  }
}

bool Cproduct_xml_reader::open_failed(const std::string& path) {
  // A products file that cannot be opened is reported on stderr with the shared format and ends
  // the build with status 1.
  std::fprintf(stderr, xml_open_failure_format, path.c_str());
  end_build(1);
}

void Cproduct_xml_reader::install_error_handler() {
  // Only the products reader installs the shared libxml2 error handler; the recipes reader keeps
  // the base class's empty one.
  install_xml_error_handler(reader);
}

void Cproduct_xml_reader::fail_unknown_level1(const char* name) {
  fail_parse(1, "Unknown Level 1 tag:%s\n", name);
}

void Cproduct_xml_reader::fail_depth3(const char*) {
  fail_parse(1, "Unexpected XML element at depth 3");
}

// ---------------------------------------------------------------------------
// Recipes

Crecipe_xml_reader::Crecipe_xml_reader()
    : Ccpf_xml_reader({"RecipeList", "RecipeItem", false, "recipe parse"}) {
  register_element("ItemNumber", &item.ItemNumber);
  register_element("Description", &item.Description);
  register_element("Quantity", &item.Quantity);
  register_element("Unit", &item.Unit);
  register_element("RecipePrice", &item.RecipePrice);
  register_element("CanadianRecipePrice", &item.CanadianRecipePrice);
}

void Crecipe_xml_reader::reset() { item = CRecipeItem(); }

// Items with the same ItemNumber are appended under it in file order, so one recipe collects all
// its items.
void Crecipe_xml_reader::file_record() { recipe_map[item.ItemNumber].push_back(item); }

bool Crecipe_xml_reader::open_failed(const std::string& path) {
  std::printf("Unable to open %s\n", path.c_str());
  // Returning true makes read_xml_file return without reading, so a missing recipes file adds no
  // recipes and the build goes on.
  return true;
}

void Crecipe_xml_reader::fail_unknown_level1(const char*) {
  fail_parse(1, "Unknown Level 1 tag");
}

void Crecipe_xml_reader::fail_depth3(const char* value) {
  fail_parse(1, "Unexpected XML element (%s) at depth 3", value);
}

// ---------------------------------------------------------------------------

std::string cpf_xml_path(std::string_view root, std::string_view year, std::string_view book,
                         std::string_view which) {
  // root is used exactly as given, so it must end with a separator. With root "/rel/", year
  // "2024", book "fma" and CPFProducts.xml, the result is "/rel/xml/2024_Fma_CPFProducts.xml"; an
  // empty book gives "2024__".
  std::string path(root);
  path += "xml/";
  path += year;
  path += '_';
  if (!book.empty()) {
    path += static_cast<char>(std::toupper(static_cast<unsigned char>(book[0])));
    path += book.substr(1);
  }
  path += '_';
  path += which;
  return path;
}

void read_cpf_xml(const std::string& root, const std::string& year, const std::string& book) {
  const std::string products = cpf_xml_path(root, year, book, "CPFProducts.xml");
  release_log << dirmill_text::reading_xml_file << products << '\n';
  {
    // The products reader lives in its own block, so it is destroyed before the recipes reader is
    // built.
    Cproduct_xml_reader reader;
    reader.read_xml_file(products);
  }
  release_log << "WE got " << cpf_product_map.size() << " products!";

  const std::string recipes = cpf_xml_path(root, year, book, "CPFRecipes.xml");
  release_log << dirmill_text::reading_xml_file << recipes << '\n';
  Crecipe_xml_reader reader;
  reader.read_xml_file(recipes);
}

void enter_cpf_products() {
  for (const auto& [item_number, product] : cpf_product_map) {
    // Each XML product enters under its AbbrProductName, with ItemSequence as its sort key; an
    // empty or non-numeric sequence gives 0. Flat-file arrangements use keys from 900000000000000
    // up, so they sort after these.
    add_product_entry(item_number, product.AbbrProductName,
                      std::strtoll(product.ItemSequence.c_str(), nullptr, 10));
  }
}
