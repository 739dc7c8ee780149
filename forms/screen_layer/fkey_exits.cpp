/*
 * Keeps rhp->CWMfkcs sorted by key: adding inserts in place, removing compacts in place and keeps
 * the order of the rest, and lookup is a binary search. Entries hold a key, an action and a field
 * number.
 */
#include "forms/screen_layer/fkey_exits.h"

#include "base/check.h"

void CWMfkey_add_exit(RHPS* rhp, const CWMfkey_control* entry) {
  CWMfkey_list& list = rhp->CWMfkcs;
  TNZ_ASSERT_MSG(list.count < CWM_FKEY_MAX, "rhp->CWMfkcs.count < 25");
  // The insert goes after every entry whose key is less than or equal to the new one, so a
  // repeated key lands behind earlier ones; for keys 3,5,5,9 and a new 5, at is 3.
  int at = 0;
  while (at < list.count && list.entries[at].key <= entry->key) ++at;
  for (int i = list.count; i > at; --i) list.entries[i] = list.entries[i - 1];
  list.entries[at] = *entry;
  ++list.count;
}

void CWMfkey_add_exits(RHPS* rhp, CWMfkey_action action, const PP16* keys) {
  for (; *keys; ++keys) {
    CWMfkey_control entry{};
    entry.key = *keys;
    entry.action = action;
    entry.fieldno = 0;
    CWMfkey_add_exit(rhp, &entry);
  }
}

void CWMfkey_remove_exit(RHPS* rhp, PP16 key) {
  CWMfkey_list& list = rhp->CWMfkcs;
  int kept = 0;
  for (int i = 0; i < list.count; ++i) {
    if (list.entries[i].key != key) list.entries[kept++] = list.entries[i];
  }
  list.count = static_cast<PP16>(kept);
}

void CWMfkey_clear_exits(RHPS* rhp) { rhp->CWMfkcs.count = 0; }

CWMfkey_control* CWMfkey_find(RHPS* rhp, PP16 key) {
  CWMfkey_list& list = rhp->CWMfkcs;
  int lo = 0, hi = list.count - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    // With repeated keys the search stops at whichever equal entry it reaches first, not
    // necessarily the first one added.
    if (list.entries[mid].key == key) return &list.entries[mid];
    if (list.entries[mid].key < key) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return nullptr;
}
