// The phases of the dirmill program, in the order main runs them.
//
// Nothing in the working directory changes until the last phase: the build
// happens in a staging folder (staging.h) and the finished files replace the
// live directory together at the end. Phases that fail report and return
// false (or end the program through the fatal ISAM reports).
#pragma once

#include <string>

#include "dirmill/options.h"
#include "dirmill/writing/staging.h"
#include "dirmill/writing/writer.h"

// The release's book folder must be there, and the US and Canadian category
// description files of the release must be regular files holding the same
// bytes, the US file's kept in us_bytes; false after a report (for files
// that differ, the four lines).
bool check_category_files(const Cdirmill_options& options, std::string& us_bytes);

// Clears and enters the staging folder; false after a report.
bool enter_staging(Cstaging_folder& staging);

// The US category description file, as checked, as us-cdifcatm.txt.
void copy_category_file(const Cdirmill_options& options, const std::string& us_bytes);

// The working folder that dirmill was started in as the working directory
// again, through the descriptor staging holds, for the phases that read the
// release and the deltas by the paths given: a relative one is read from
// that folder wherever it is by then, never through a path made of its
// path, which whoever may write the folder above can give another folder
// meanwhile. false after a report.
bool read_in_working_folder(Cstaging_folder& staging);

// The staging folder as the working directory again for the phases that
// write; false after a report.
bool write_in_staging_folder(Cstaging_folder& staging);

// Phase 6: products XML, product flat files, cities, expanded texts, shops,
// facilities, weights, zips, florist products, served-by records.
void read_release(const Cdirmill_options& options);

// Phase 7: loads the book's delta repository and applies it to the model;
// returns the newest delta date ("" when none) for the control file.
std::string apply_deltas(const Cdirmill_options& options);

// Phase 8: listings without coordinates take those of their zip.
void link_florist_latlongs();

// Phases 9 to 12: control.qnl, the name files, weights.qnl and the product
// files; false after a report when a file cannot be written.
bool write_side_files(const Cdirmill_options& options, const std::string& latest_delta_date);

// Phases 13 to 15: the four ISAM files, created afresh in the staging folder.
// The program releases the places as they are written (writer.h); a caller
// that writes the model again keeps them.
void write_directory(written_places after = written_places::kept);

// Moves the finished files into the working directory; false after a report.
// A published directory whose folder could not be synced is a warning.
bool publish_directory(Cstaging_folder& staging);

// Messages of the program's own phases, in one place.
namespace program_text {
inline constexpr const char* categories_differ[] = {
    "These two USA and Canadian descriptions files from quarnelle are DIFFERENT.",
    "Hand edit them so that they both are same and contain ALL the categories",
};
inline constexpr const char* unable_to_write = "Unable to write file ";
// "The release folder <book folder> is missing".
inline constexpr const char* release_folder = "The release folder ";
inline constexpr const char* is_missing = " is missing";
}  // namespace program_text
