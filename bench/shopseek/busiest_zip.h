// The zip record with the most served-by entries of a directory: the
// heaviest florist list a clerk can ask for, which the shopseek benches time.
#pragma once

#include <memory>
#include <vector>

#include "dirfiles/records.h"

// Walks every zip record of the open zip file (zip_dat_ifil) in key order
// and returns the first with the most served-by entries; with `all`, every
// record is kept there too. A read or decode failure ends the run with a
// message.
std::unique_ptr<Dzip> busiest_zip(std::vector<std::unique_ptr<Dzip>>* all = nullptr);
