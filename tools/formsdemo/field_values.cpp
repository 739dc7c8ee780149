// The values of a panel's input fields as formsdemo writes them to its
// output file (formsdemo edit and formsdemo panel).
#include "tools/formsdemo/field_values.h"

#include <cctype>
#include <vector>

#include "base/panel_convert.h"
#include "forms/forms.h"

// An input field's name: the text of the display field before it, upper
// case, every run of other characters than letters and digits one '_'.
std::string field_name(panfcb** fields, int k) {
  std::string label;
  if (k > 1 && !(fields[k - 1]->flags & FLD_INPUT)) fld_getstring(label, fields[k - 1]);
  std::string name;
  bool gap = false;
  for (char c : label) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      if (gap && !name.empty()) name += '_';
      name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      gap = false;
    } else {
      gap = true;
    }
  }
  return name.empty() ? "FIELD" + std::to_string(k) : name;
}

std::string trimmed(const std::string& s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The field's value as the file shows it: its rows' texts joined by a
// blank; stars for a password, the masked form of a card number.
std::string field_value(panfcb* f) {
  ifcb b{};
  pa_ifcb_from_panfcb(g_rhps, &b, f);
  std::string value;
  std::vector<char> row(static_cast<std::size_t>(f->datawidth) + 1);
  for (int r = 0; r < f->dataheight; ++r) {
    b.lcury = static_cast<PP16>(r);
    b.lvoff = 0;
    int n = pa_ifield_get_text(&b, row.data(), 0);
    std::string text = trimmed(std::string(row.data(), static_cast<std::size_t>(n)));
    if (text.empty()) continue;
    if (!value.empty()) value += ' ';
    value += text;
  }
  if (f->type == 2) return std::string(value.size(), '*');
  if (f->valid == CARD_VALIDATOR && !value.empty()) {
    char masked[100];
    card_display_mask(masked, sizeof masked, value.c_str());
    return trimmed(masked);
  }
  return value;
}


std::vector<std::string> field_value_lines(panfcb** fields) {
  std::vector<std::string> lines;
  for (int k = 1; fields[k]; ++k) {
    if (fields[k]->flags & FLD_INPUT) lines.push_back(field_name(fields, k) + "=" + field_value(fields[k]));
  }
  return lines;
}
