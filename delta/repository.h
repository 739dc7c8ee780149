// The delta repository of one directory book: a directory of responses
// exactly as received, one file per response, named
//   <year><book>DeltaDirectory<first>_<last>.xml
//   <year><book>DeltaProduct<first>_<last>.xml
// with first and last the lowest and highest sequence number stored from it,
// 20 digits each with leading zeros. A file is written as <name>.tmp and then
// renamed, so a scan sees a whole file or none.
#pragma once

#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "delta/offcycle.h"
#include "delta/store.h"

// The book code must be three letters and the year four digits: both end up
// in the repository's path and in every delta file's name, so anything else
// (a "/" or "..") could put files outside it.
bool valid_book(const std::string& book);
bool valid_year(const std::string& year);
inline constexpr const char* bad_book_message = "The book must be three letters, not: ";
inline constexpr const char* bad_year_message = "The year must be four digits, not: ";

// Highest last sequence number of the directory files, then of the product
// files (0 for a kind without files).
using highest_sequences = std::pair<std::int64_t, std::int64_t>;

// Lists the repository's delta files of the year and book (sorted by their
// sequence range) and returns the highest sequences. A directory that cannot
// be opened ends the program with status 1.
highest_sequences ScanRepository(std::vector<std::string>& directory_files,
                                 std::vector<std::string>& product_files, const char* path, int year,
                                 std::string_view book);
highest_sequences FindHighestSequences(const std::string& path, int year, std::string_view book);

// Points both delta logs at log, then parses every directory file and then
// every product file of the repository into the store.
void LoadXMLFromRepository(CDeltaStore& store, const std::string& path, int year,
                           std::string_view book, std::ostream& log);

// The record's CreateDate (m/d/yyyy, maybe followed by a time) as yyyymmdd,
// or -1.
int create_date_number(const CDeltaBase& record);
// "Mar 05, 2013" for the newest dated record of the store, or "".
std::string LatestDeltaDate(const CDeltaStore& store);

// Installs a response as prefix + first + "_" + last + ".xml", prefix being
// <repository>/<year><book>Delta<Kind>. A store without deltas instead writes
// prefix + yyyymmddhhmmss + "XMLPayloadError.xml" (the request with its
// password masked, then the response) and ends the program with status 1.
// Every failure ends the program; returns true.
bool InstallDeltaFile(std::string_view response, std::string_view request, std::string_view prefix,
                      const CDeltaStore& store);

// Clock of the error file name; tests pin it.
using delta_clock_fn = std::time_t (*)();
void set_delta_clock(delta_clock_fn clock);
