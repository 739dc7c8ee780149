// File definitions of the four directory ISAM files.
//
// Every data file holds variable-length records (data mode 5: shared,
// variable length; index mode 1: shared; extensions 0). Key types: 0 plain,
// 4 leading-character compression, 12 leading and trailing-NUL compression.
// Segment modes: 0 bytes as stored, 1 bytes reversed, 2 upper-cased (a..z
// and Latin-1's accented small letters, base/text_utils.h latin1_upper). Key
// lengths of indexes with duplicates include the 4-byte record position.
//
// | data file    | file | fixed | key | len | type | dup | null key | segments (offset,length,mode) |
// |--------------|------|-------|-----|-----|------|-----|----------|-------------------------------|
// | flordat.qnl  | 61   | 668   | 62  | 8   | 4    | no  | blank    | (0,8,0)                       |
// |              |      |       | 63  | 64  | 12   | yes | blank    | (10,60,2)                     |
// | citydat.qnl  | 64   | 262   | 65  | 36  | 12   | yes | no       | (0,2,0) (4,30,2)              |
// | zip_dat.qnl  | 68   | 108   | 69  | 11  | 4    | no  | no       | (0,9,0) (10,2,1)              |
// | fac_dat.qnl  | 88   | 352   | 89  | 4   | 0    | no  | no       | (62,4,0)                      |
// |              |      |       | 90  | 24  | 4    | no  | no       | (0,20,2) (62,4,0)             |
// |              |      |       | 91  | 28  | 4    | no  | no       | (66,4,0) (0,20,2) (62,4,0)    |
//
// The index file of each is the data file's name with "idx" for "dat".
// The lookup reads keys 62, 63, 65, 69 and 89 to 91.
#pragma once

#include "isam/isam.h"

inline constexpr short florist_file = 61;
inline constexpr short florist_code_key = 62;
inline constexpr short florist_name_key = 63;
inline constexpr short city_file = 64;
inline constexpr short city_key = 65;
inline constexpr short zip_file = 68;
inline constexpr short zip_key = 69;
inline constexpr short facility_file = 88;
inline constexpr short facility_number_key = 89;
inline constexpr short facility_name_key = 90;
inline constexpr short facility_city_key = 91;

// The definitions themselves (their names are changeable copies: the lookup
// switches the florist, city and zip files to the FTD names).
extern IFIL flordat_ifil;
extern IFIL citydat_ifil;
extern IFIL zip_dat_ifil;
extern IFIL fac_dat_ifil;

// In the order the builder creates and writes them.
inline IFIL* const directory_ifils[] = {&flordat_ifil, &citydat_ifil, &zip_dat_ifil, &fac_dat_ifil};
