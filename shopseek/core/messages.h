// The lookup's texts that more than one place gives: what was being done
// when a directory file failed, as its fatal report names it.
#pragma once

namespace shopseek_text {
inline constexpr char reading_florist[] = "Reading Dflorist file";
inline constexpr char traversing_florist_names[] = "Traversing florist data by name key fields";
inline constexpr char locating_city[] = "Locating city record";
// A printf format: the two letters of the state follow.
inline constexpr char no_start_city[] = "Unable to find start city in state %.2s";
inline constexpr char reading_zip_first[] = "Reading zip database:FRSSET";
inline constexpr char reading_zip_next[] = "Reading zip database:NXTSET";
inline constexpr char reading_facility[] = "Reading facility by number";
inline constexpr char facility_list_complete[] = "facility_scroll_element::set_to_complete()";
}  // namespace shopseek_text
