// Function-key exits: the list RHPS::CWMfkcs of keys that leave a field or a
// panel, sorted by key so that the editor's lookup (RHPS::fkeylookup) is a
// binary search. The list holds at most CWM_FKEY_MAX entries; entries of
// the same key keep the order they were added in.
#pragma once

#include "forms/state.h"

void CWMfkey_add_exit(RHPS* rhp, const CWMfkey_control* entry);
// keys: 0-terminated.
void CWMfkey_add_exits(RHPS* rhp, CWMfkey_action action, const PP16* keys);
void CWMfkey_remove_exit(RHPS* rhp, PP16 key);
void CWMfkey_clear_exits(RHPS* rhp);
// The entry of the key, or null.
CWMfkey_control* CWMfkey_find(RHPS* rhp, PP16 key);
