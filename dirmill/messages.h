// dirmill's log and error texts that more than one place writes. The shop's
// operators search the logs for them: keep them exact.
#pragma once

#include <string>

namespace dirmill_text {
// A release or delta record that names a city, zip or code not known.
inline constexpr char shopmaster_record_for[] = "**** shopmaster record for ";
inline constexpr char facilitymaster_record_for[] = "**** facilitymaster record for ";
inline constexpr char has_city_number[] = " has city number of ";
inline constexpr char not_in_city_database[] = " which is not in city database";
inline constexpr char not_in_zip_database[] = " which is not in zipcode database ";
inline constexpr char zip_code_of[] = "has zip/postalcode code: ";
inline constexpr char bad_minimum_code[] = "Invalid Quarnelle Minimum Code letters [";

// Why a release record naming a city not known is rejected: "has city
// number of <n> which is not in city database".
inline std::string unknown_city_reason(int number) {
  return std::string(has_city_number + 1) + std::to_string(number) + not_in_city_database;
}

// A release file that the build cannot do without, holding no record:
// "The release file <path> holds no records".
inline constexpr char release_file[] = "The release file ";
inline constexpr char holds_no_records[] = " holds no records";
// One whose every record the build rejected, or rejected and skipped by
// the release's own rules, at least one rejected: "The release file <path>
// has no record the build can use: " and no_usable_record_reason.
inline constexpr char holds_no_usable_record[] = " has no record the build can use: ";

// Why, counted: "all <n> of its records were rejected; the first, on line
// <line>, <reason>"; "its only record was rejected; that record, on line
// <line>, <reason>"; "of its <n> records <m> were rejected and the others
// skipped by the release's rules; the first rejected, on line <line>,
// <reason>" ("1 was rejected ...; the one rejected, ..." for one).
inline std::string no_usable_record_reason(std::size_t records, std::size_t rejected, int line,
                                           const std::string& reason) {
  std::string text;
  if (rejected == records && records == 1) {
    text = "its only record was rejected; that record";
  } else if (rejected == records) {
    text = "all " + std::to_string(records) + " of its records were rejected; the first";
  } else {
    text = "of its " + std::to_string(records) + " records " + std::to_string(rejected) +
           (rejected == 1 ? " was rejected" : " were rejected") +
           " and the others skipped by the release's rules; " + (rejected == 1 ? "the one" : "the first") +
           " rejected";
  }
  return text + ", on line " + std::to_string(line) + ", " + reason;
}

// The service records written after the cities and facilities.
inline constexpr char not_in_city_records[] = " has not already been written in city records";
inline constexpr char duplicate_entries[] = " has duplicate entries";

// The product files.
inline constexpr char reading_xml_file[] = "Attempting to read xml file: ";
inline constexpr char unknown_xml_element[] = "Unknown XML element type";
inline constexpr char unable_to_write_products[] = "Unable to write products.qnl";

// Publishing a build.
inline constexpr char unable_to_write_publish_record[] = "Unable to write the publish record";
inline constexpr char unable_to_move_into_place[] = "Unable to move the new file into place:";
inline constexpr char unable_to_take_publish_lock[] = "Unable to take the publish lock ";
// "Unable to write the publish record <path>: another file took its place":
// the record renamed into place is not the one written.
inline constexpr char publish_record_replaced[] = ": another file took its place";
// "Unable to carry the build's log lines over to <path>: <system's text>".
inline constexpr char log_not_carried_over[] = "Unable to carry the build's log lines over to";
// "<name> was not made by dirmill: it is kept as <name>.kept": a link,
// a FIFO or another user's folder found under a name of dirmill's own.
inline constexpr char not_made_by_dirmill[] = " was not made by dirmill: it is kept as ";
// "<path>: its mode 0600 is left as it is, ...": the publish lock, a file
// of the builder's that is not readable by all, has another name or holds
// data, and may be another file than the lock.
inline constexpr char lock_mode_left[] =
    " is left as it is (a file with another name, a hard link, or with data in it may be another's file "
    "than the lock): the lookups of users who cannot read it do not wait for a publish; give it the mode "
    "0644 (chmod 644)";
// The staging folder's name no longer leads to the folder the build was
// made in (another member renamed it, and may have put something else
// there): "The staging folder <path> was replaced while dirmill ran: <what
// stands there now, whose> stands there now, and the build's files are in
// <where its folder is now>; nothing was published: run dirmill again".
// Nothing there: "nothing stands there now"; no path to the build's folder
// any more: where its files are is not told.
inline std::string staging_folder_replaced(const std::string& path, const std::string& found,
                                           const std::string& build_now) {
  std::string text = "The staging folder " + path + " was replaced while dirmill ran: " +
                     (found.empty() ? std::string("nothing") : found) + " stands there now";
  if (!build_now.empty()) text += ", and the build's files are in " + build_now;
  return text + "; nothing was published: run dirmill again";
}
// A name of the staging folder that does not lead to the file the build
// made under it: "The staging folder's file <path> was replaced while
// dirmill ran: <what stands there now, whose> stands there now, not the
// file dirmill built (someone else could write into the staging folder
// while dirmill ran: its owner or mode was changed); nothing was published:
// run dirmill again" ("nothing stands there now" for none). One that the
// build made nothing under, or was to make its own folder under: "The
// staging folder's name <path> was taken while dirmill ran: <...> stands
// there now, not one dirmill made (...); nothing was ...".
inline std::string built_file_replaced(const std::string& path, const std::string& found, bool built = true) {
  return std::string(built ? "The staging folder's file " : "The staging folder's name ") + path +
         (built ? " was replaced" : " was taken") + " while dirmill ran: " +
         (found.empty() ? std::string("nothing") : found) + " stands there now" +
         (built ? ", not the file dirmill built" : ", not one dirmill made") +
         " (someone else could write into the staging folder while dirmill ran: its owner or mode was changed); "
         "nothing was published: run dirmill again";
}
// A published file that cannot be kept as the previous one because it is
// another user's: the system lets no one but its owner give it a second
// name (protected hard links).
inline std::string previous_file_not_linked(const std::string& path, const std::string& found) {
  return "Unable to keep the previous file " + path + ": Operation not permitted: " + found +
         " stands there, and the system lets only its owner give it a second name; nothing was published: run "
         "dirmill as that user, or give the published files to the user who builds (chown)";
}
// "The staging folder <path>" and this: its owner or mode changed, so that
// others may write into it.
inline constexpr char staging_folder_opened[] =
    " is no longer its builder's alone (its owner or mode was changed while dirmill ran); nothing was published: "
    "run dirmill again";
inline constexpr char published_unsynced[] =
    "Warning: the new directory is published, but a system crash may still lose part of it: unable to sync ";
}  // namespace dirmill_text
