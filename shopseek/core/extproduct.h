// A product's extended entry (texts and recipe) read on demand from
// extproducts.qnl, and the word wrap of its long description into a
// multi-row field.
#pragma once

#include <string_view>
#include <vector>

#include "base/panel_records.h"
#include "dirfiles/product_model.h"
#include "dirfiles/records.h"

// The extended-products file while the product browser runs; -1 otherwise.
extern int extproduct_fd;

// Reads the product's whole entry (texts and recipe lines) from
// extproduct_fd, or ends the program with the message that names the
// failing part ("In <caller>: ..."). caller names the reader in messages.
void read_extproduct_and_recipes_or_terminate(CExtendedProduct& product, std::vector<CRecipeItem>& recipe,
                                              const Dproduct& dp, const char* caller);

// The character rows of a multi-row field: height rows of width bytes, the
// first width - 1 of each for characters.
struct wrap_area {
  char* data;
  int width;
  int height;
};

// Word wrap at blanks, commas, semicolons and carriage returns (a CR
// starts a new row); a word longer than a row is cut into pieces of
// width - 3; text beyond the last row is dropped; the rest of the rows are
// blanked.
void wrap_text_into_area(wrap_area area, std::string_view text);
void wrap_text_into_field(panfcb* field, std::string_view text);
