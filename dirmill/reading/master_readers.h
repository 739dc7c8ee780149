// Facilities from facilitymaster.txt, level weights from directoryweight.txt,
// and the served-by records of directorymaster.txt.
#pragma once

#include <string>

int read_facilitymaster(const std::string& root, const std::string& book);
int read_directoryweight(const std::string& root, const std::string& book);
int read_directorymaster(const std::string& root, const std::string& book);
