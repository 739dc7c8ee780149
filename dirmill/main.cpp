// dirmill: builds the directory database of one directory book from its
// release and the deltas downloaded since, in the working directory.
#include <cstdio>

#include "base/help_option.h"
#include "dirmill/program.h"

int main(int argc, char** argv) {
  // Before anything else: the staging folder and the logs are the build's.
  if (help_requested(argc, argv)) return std::fputs(dirmill_text::help, stdout) < 0 ? 1 : 0;
  Cdirmill_options options;
  Coptions_result parsed = parse_command_line(argc, argv, options);
  if (!parsed.proceed) return parsed.status;
  std::string us_categories;
  if (!check_category_files(options, us_categories)) return 1;

  Cstaging_folder staging;
  if (!enter_staging(staging)) return 1;
  copy_category_file(options, us_categories);
  if (!read_in_working_folder(staging)) return 1;
  read_release(options);
  std::string latest_delta_date = apply_deltas(options);
  if (!write_in_staging_folder(staging)) return 1;
  link_florist_latlongs();
  if (!write_side_files(options, latest_delta_date)) return 1;
  write_directory(written_places::released);
  if (!publish_directory(staging)) return 1;
  return 0;
}
