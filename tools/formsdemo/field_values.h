// The values of a panel's input fields as formsdemo writes them to its
// output file: NAME=VALUE, NAME from the label before the field.
#pragma once

#include <string>
#include <vector>

#include "forms/forms.h"

// An input field's name: the text of the display field before it, upper
// case, every run of other characters than letters and digits one '_'.
std::string field_name(panfcb** fields, int k);
std::string trimmed(const std::string& s);
// The field's rows joined by a blank; stars for a password, the masked form
// of a card number.
std::string field_value(panfcb* f);
// One NAME=VALUE line per input field of a list (entry 0 empty), in order.
std::vector<std::string> field_value_lines(panfcb** fields);
