// The interactive florist search (search types FloristByCity, FloristByZip
// and none given).
#include "base/hooks.h"
#include "shopseek/lookup.h"

int shopseek_interactive() {
  // Not in this build yet: a clear answer to the caller instead of a screen
  // that cannot search.
  fatal_message(1, "%s", "The interactive florist search is not part of this build");
}
