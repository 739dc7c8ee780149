// shopseek's run options, read once from the command line.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>

#include "base/numeric_fields.h"

// The latitude or longitude the lookup holds when a place has none (the
// caller gave none, or 0,0). Anything above 180 reads as none.
inline constexpr double no_coordinate = 1000.0;

enum search_types {
  NoSearchType = 0,
  FloristByCity = 1,
  FloristByZip = 2,
  FloristByFlstcd = 3,
  Facility = 4,
  Product = 5,
};

class Coptions {
 public:
  Coptions();

  int search_type = NoSearchType;
  int wireserv = 0;  // 0 none given, 1 own directory, 2 FTD
  std::string city;
  std::string state;
  std::string postcd;
  bool usa = false;
  bool canada = false;
  double latitude = no_coordinate;
  double longitude = no_coordinate;
  std::string latlongaddr;
  char deliveryday = ' ';
  ctmoney minimum;
  std::string productcd;
  ctint4u facility_number;
  std::string facility_name;
  std::string flstcd;
  std::string output_filename;
  char facility_type = 0;
};

extern Coptions options;
// The rotation trace named by --davlog; null when none.
extern FILE* davlog_stream;

extern const char* const delivery_day_letters;

int read_options(Coptions& opts, int argc, char** argv);
void print_usage(std::ostream& out);
