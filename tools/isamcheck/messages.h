// isamcheck's problem texts that more than one check reports.
#pragma once

namespace isamcheck_text {
inline constexpr char entries_overrun[] = "entries overrun bytes used";
inline constexpr char shorter_than_logical_end[] = ": file shorter than its logical end";
inline constexpr char free_space_key_for[] = ": free-space key for ";
inline constexpr char definition_says[] = "; the definition says ";
inline constexpr char made_for_another_data_file[] = ": made for another data file (pair stamp ";
}  // namespace isamcheck_text
