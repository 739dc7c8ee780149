/*
 * Defines the four directory ISAM files, each a data file of variable-length records whose indexes
 * are built from byte segments of the fixed part.
 */
#include "dirfiles/directory_files.h"

#include "dirfiles/records.h"

namespace {

using namespace record_offset;

constexpr short blank = ' ';

char flordat_name[64] = "flordat.qnl";
char citydat_name[64] = "citydat.qnl";
char zip_dat_name[64] = "zip_dat.qnl";
char fac_dat_name[64] = "fac_dat.qnl";

SEGDEF florist_code_segs[] = {{florist_orig_customer, 8, SEG_PLAIN}};
SEGDEF florist_name_segs[] = {{florist_sort_name, 60, SEG_UPPER}};
// A key's length is the sum of its segments, plus 4 for the record position when the index allows
// duplicates: 8 for the code key, and 60 + 4 = 64 for the name key.
IDXDEF florist_indexes[] = {
    {8, KEY_LEADING, 0, 1, blank, 1, florist_code_segs, nullptr},
    {64, KEY_BOTH, 1, 1, blank, 1, florist_name_segs, nullptr},
};

SEGDEF city_segs[] = {{city_state, 2, SEG_PLAIN}, {city_sort_name, 30, SEG_UPPER}};
// The city key is 2 + 30 + 4 = 36 bytes, because duplicates are allowed.
IDXDEF city_indexes[] = {{36, KEY_BOTH, 1, 0, blank, 2, city_segs, nullptr}};

// city_seq reversed: the little-endian count compares high byte first.
SEGDEF zip_segs[] = {{zip_code, 9, SEG_PLAIN}, {zip_city_seq, 2, SEG_REVERSE}};
// The zip key is 9 + 2 = 11 bytes; it is unique, so no record position is added.
IDXDEF zip_indexes[] = {{11, KEY_LEADING, 0, 0, blank, 2, zip_segs, nullptr}};

SEGDEF facility_number_segs[] = {{facility_number, 4, SEG_PLAIN}};
SEGDEF facility_name_segs[] = {{facility_name, 20, SEG_UPPER}, {facility_number, 4, SEG_PLAIN}};
SEGDEF facility_city_segs[] = {
    {facility_city_number, 4, SEG_PLAIN}, {facility_name, 20, SEG_UPPER}, {facility_number, 4, SEG_PLAIN}};
// All three facility keys are unique, at 4, 20 + 4 = 24 and 4 + 20 + 4 = 28 bytes. Appending the
// number to the name keys keeps two facilities with the same name distinct.
IDXDEF facility_indexes[] = {
    {4, KEY_PLAIN, 0, 0, blank, 1, facility_number_segs, nullptr},
    {24, KEY_LEADING, 0, 0, blank, 2, facility_name_segs, nullptr},
    {28, KEY_LEADING, 0, 0, blank, 3, facility_city_segs, nullptr},
};

constexpr std::int16_t data_mode = ISAM_SHARED | ISAM_VLENGTH;
constexpr std::int16_t index_mode = ISAM_SHARED;

}  // namespace

// The count after the data mode is the number of entries in the index array passed: 2, 1, 1 and 3
// here. It must be kept equal to that array's size.
IFIL flordat_ifil = {flordat_name, florist_file, florist_fixed_size, 0, data_mode, 2, 0, index_mode,
                     florist_indexes, nullptr, nullptr, -1};
IFIL citydat_ifil = {citydat_name, city_file, city_fixed_size, 0, data_mode, 1, 0, index_mode,
                     city_indexes, nullptr, nullptr, -1};
IFIL zip_dat_ifil = {zip_dat_name, zip_file, zip_fixed_size, 0, data_mode, 1, 0, index_mode,
                     zip_indexes, nullptr, nullptr, -1};
IFIL fac_dat_ifil = {fac_dat_name, facility_file, facility_fixed_size, 0, data_mode, 3, 0, index_mode,
                     facility_indexes, nullptr, nullptr, -1};
