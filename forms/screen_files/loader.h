// Screen file loader: builds the field lists of a program's panels from its
// screen file <name>.scr (format in forms/screen_files/screen_file.h).
//
// The loader owns the loaded body (initial data rows and extension texts
// are used in place), every field list it built and every extension block
// it allocated; panels built on them must be destroyed before it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/panel_records.h"
#include "forms/screen_files/screen_file.h"

// The loader's fatal reports (through fatal_message, exit status 1); %s is
// the name without ".scr". A file not found is reported with where it was
// looked for and where it comes from after the text.
inline constexpr char scr_msg_not_found[] = "Screen file %s not found";
inline constexpr char scr_msg_too_small[] = "Screen file %s is too small";
inline constexpr char scr_msg_revision[] =
    "Screen file %s revision errors, check software installation.";
inline constexpr char scr_msg_read_errors[] = "Screen file %s read errors.";

class plg_base {
 public:
  // Loads "<name>.scr" (opened through ct_open): a name without a folder
  // from the working directory or, for an installed program, its data
  // folder (base/data_files.h). A missing, short, corrupt or wrong-revision
  // file ends the program through fatal_message.
  plg_base(const char* name, int revision);
  // The same checks on a file image already in memory.
  plg_base(const char* name, int revision, std::string_view file);
  plg_base(const plg_base&) = delete;
  plg_base& operator=(const plg_base&) = delete;
  virtual ~plg_base();

  // The field list of the next panel in file order: entry 0 and entry N + 1
  // null, entries 1..N the panel's fields. Asking past the last panel is a
  // read error of the file (the program expects more panels than it holds).
  virtual panfcb** next_panel();
  // Releases every list and extension block built so far.
  virtual void free_panels();

  // Number of panels in the file.
  int panel_count() const { return static_cast<int>(image_.panels.size()); }

 protected:
  char* scrptr = nullptr;  // the loaded body
  std::size_t readpos = 0;  // index of the next panel to build

 private:
  void load(std::string_view file);
  [[noreturn]] void fail(const char* format) const;
  [[noreturn]] void fail_not_found(const std::vector<std::string>& places, const std::string& found) const;

  std::string name_;
  int revision_;
  std::vector<char> body_;
  scr_image image_;
  std::vector<std::unique_ptr<unsigned char[]>> lists_;
  std::vector<std::unique_ptr<panxa>> extensions_;
  std::vector<std::unique_ptr<char[]>> own_data_;
};

// The length a panel takes with a field list: N + 2.
int field_list_length(panfcb* const* list);
