// Readers of the release's product catalogue XML:
//   <root>xml/<year>_<Book>_CPFProducts.xml   ProductList / Product / <field>text</field>
//   <root>xml/<year>_<Book>_CPFRecipes.xml    RecipeList / RecipeItem / <field>text</field>
// into cpf_product_map, keepsake_product_map and recipe_map.
//
// The files are read with libxml2's streaming reader, node by node, and only
// the three-level shape above is accepted: anything else (a comment, CDATA,
// an unknown element, a deeper level) stops the build with a report naming
// the node. The files are opened without network access and without DTD
// loading: the release is outside input.
#pragma once

#include <libxml/xmlreader.h>

#include <string>
#include <string_view>
#include <vector>

#include "delta/offcycle.h"
#include "dirfiles/product_model.h"

// A copy of text with every lower-case letter upper-cased (POSIX locale).
std::string upper_case_copy(std::string_view text);

// Clean-up applied to every text of a product read from the XML: the UTF-8
// right single quotation mark becomes an apostrophe, any other byte with its
// high bit set a blank, then trailing blanks go.
void clean_product_text(std::string& text);

// Cuts a " 20nn..." year off a category text. Returns true (and sets year to
// the text from the "2" on) when the first " 20" is followed by two digits;
// the category itself is cut only when that blank is not its first byte.
bool cut_category_year(std::string& category, std::string& year);

// What the two readers share: the element map, the open field element and
// the node rules. The derived readers say which names they accept and what
// happens when a record ends.
class Ccpf_xml_reader {
 public:
  Ccpf_xml_reader(const Ccpf_xml_reader&) = delete;
  Ccpf_xml_reader& operator=(const Ccpf_xml_reader&) = delete;
  virtual ~Ccpf_xml_reader();

  void read_xml_file(const std::string& path);
  void handle_xml_node();
  [[noreturn]] void fail_parse(int status, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

 protected:
  struct names {
    const char* list;           // depth-0 element
    const char* record;         // depth-1 element
    bool any_case;              // list and record names match in any case
    const char* parse_failure;  // "parse" / "recipe parse"
  };
  explicit Ccpf_xml_reader(const names& n) : names_(n) {}

  void register_element(const char* name, std::string* member);
  virtual void reset() = 0;
  virtual void file_record() = 0;
  // Opening failures and error reporting differ between the two files.
  virtual bool open_failed(const std::string& path) = 0;
  virtual void install_error_handler() {}
  virtual void fail_unknown_level1(const char* name) = 0;
  virtual void fail_depth3(const char* value) = 0;

 public:
  std::vector<std::string*> registered;
  xmlTextReaderPtr reader = nullptr;
  Cxml_map element_map;
  std::string* current_member = nullptr;
  xmlChar* current_tag = nullptr;

 private:
  bool name_is(const char* name, const char* wanted) const;
  names names_;
  std::string path_;  // of the file read, named by the failure report
};

class Cproduct_xml_reader : public Ccpf_xml_reader {
 public:
  Cproduct_xml_reader();
  void reset() override;
  void clean_texts();

  CExtendedProduct product;
  std::string category_year;

 protected:
  void file_record() override;
  bool open_failed(const std::string& path) override;
  void install_error_handler() override;
  void fail_unknown_level1(const char* name) override;
  void fail_depth3(const char* value) override;
};

class Crecipe_xml_reader : public Ccpf_xml_reader {
 public:
  Crecipe_xml_reader();
  void reset() override;

  CRecipeItem item;

 protected:
  void file_record() override;
  bool open_failed(const std::string& path) override;
  void fail_unknown_level1(const char* name) override;
  void fail_depth3(const char* value) override;
};

// <root>xml/<year>_<Book>_CPFProducts.xml (or _CPFRecipes.xml).
std::string cpf_xml_path(std::string_view root, std::string_view year, std::string_view book,
                         std::string_view which);

// Reads the products file (which must be there) and then the recipes file
// (which may be missing: the build goes on without recipes).
void read_cpf_xml(const std::string& root, const std::string& year, const std::string& book);

// Enters every product of cpf_product_map, in key order, into product_map and
// product_index (the builder's step right after read_cpf_xml).
void enter_cpf_products();
