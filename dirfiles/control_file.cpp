/*
 * Turns the fixed set of control lines into file text and back; reading always fills every slot.
 */
#include "dirfiles/control_file.h"

#include <sstream>

#include "shared_folders/shared_files.h"

std::string control_file_text(const Ccontrol_lines& lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).append(1, '\n');
  return text;
}

bool read_control_file(const std::string& path, Ccontrol_lines& lines) {
  std::string text;
  if (!read_regular_file(path.c_str(), text)) return false;
  std::istringstream in(text);
  for (std::string& line : lines) {
    // A line missing from the file becomes empty, and a carriage return before the line feed is
    // dropped.
    if (!std::getline(in, line)) line.clear();
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return true;
}
