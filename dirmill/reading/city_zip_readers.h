// Cities from citymaster.txt and zip and postal codes from the two zipinfo
// files; zip_shared_stuff merges one code into zip_map (zip deltas use it too).
#pragma once

#include <string>

int read_citymaster(const std::string& root, const std::string& book);
void read_zipcodes(const std::string& root, const std::string& book);

// country 0: United States, 1: Canada. code is changed to the key the entry is
// kept under. context is printed by a fatal report; action "C" replaces the
// coordinates and state, any other action only fills what is missing.
void zip_shared_stuff(int country, std::string& code, double latitude, double longitude,
                      std::string state, std::string city, const std::string& context,
                      std::string action);

// "NT" (Northwest Territories) is kept as "NW" throughout the model.
std::string model_state(std::string state);
