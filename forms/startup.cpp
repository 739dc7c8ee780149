// Engine start-up and shutdown.
#include "forms/startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/clock.h"
#include "base/hooks.h"
#include "base/stop_signals.h"
#include "forms/fields/field_types.h"
#include "forms/screen_files/config.h"
#include "forms/terminal/keyboard.h"
#include "forms/terminal/save_slots.h"
#include "forms/terminal/vscreen.h"

namespace {

// The one primary state; no second may be made while it lives.
RHPS* g_primary = nullptr;

// The help message buffer holds 254 bytes, matching the message line template's width and data
// width; the work buffer holds 80.
constexpr int kHelpMsgSize = 254;
constexpr int kHelpWorkSize = 80;

// The panfcb members that pa_help_alloc copies into each of the three help fields; the other
// members of each field are fixed there or left zero.
struct help_template {
  std::uint8_t sl, rows, group;
  PP16 flags;
  std::uint8_t datawidth;
};
// Order matters: pa_help_alloc stores entry i in helptpl[i], and entry 0 alone gets the message
// buffer as its data.
constexpr help_template kHelpTemplates[3] = {
    {254, 1, 0, FLD_FULL_WIDTH, 254},   // message line, data = the message buffer
    {80, 1, 0, 0, 132},                 // help message
    {1, 1, 1, FLD_BORDER, 1},           // help box
};

// Each slot's own storage is freed before the slot array; with no slot array the loop does nothing
// and only pa_slots_free runs.
void free_slots(RHPS* rhp) {
  for (int i = 0; rhp->saveslots && i < rhp->saveslotcount; ++i) pa_save_free(rhp, i);
  pa_slots_free(rhp);
}

// Whatever way the program ends (a fatal report, exit from a hook), a
// primary state still holding the terminal gives it back.
void restore_at_exit() {
  // Registered with atexit by the first primary start; end_state clears g_primary, so a state
  // already ended is not touched here.
  if (g_primary && (g_primary->sflags & SF_TTY_SAVED)) pa_terminal_restore(g_primary);
}

// Everything a state holds, and the state itself.
void end_state(RHPS* rhp) {
  // SF_TABLES_FIXED is cleared first because pa_size_tables returns at once while it is set, and
  // the tables would then stay allocated.
  pa_free_validators(rhp);
  rhp->sflags &= ~SF_TABLES_FIXED;
  pa_size_tables(rhp, 0, 0);
  pa_help_free(rhp);
  pa_keys_free(rhp);
  pa_set_skipmap(rhp, 0);
  free_slots(rhp);
  // Only a primary state restores the terminal and frees the configuration; a child shares its
  // parent's.
  if (!rhp->parent) {
    pa_terminal_restore(rhp);
    rhp->sflags &= ~SF_CFG_REFERENCED;
    pa_free_config(rhp);
  }
  pa_driver_free(rhp);
  // Unlinking hands this state's own child to the parent, so the chain stays connected.
  if (rhp->parent && rhp->parent->child == rhp) rhp->parent->child = rhp->child;
  if (g_primary == rhp) g_primary = nullptr;
  std::free(rhp);
}

// The primary test is taken before end_state frees rhp, and *state is cleared so the caller is not
// left holding the freed record.
int failed_start(RHPS** state, RHPS* rhp, int flags, int code) {
  bool primary = !rhp->parent;
  *state = nullptr;
  end_state(rhp);
  // A child start, or any start with PA_START_RETURN, reports its code; a failed primary start
  // otherwise prints the failure text and ends the program with status 1.
  if (!primary || (flags & PA_START_RETURN)) return code;
  std::fputs(PA_INIT_FAILED_TEXT, stdout);
  // Without its settings the engine cannot start: the report says which
  // file to put where.
  if (const std::string& missing = pa_config_missing(); !missing.empty()) {
    std::printf("%s\n", missing.c_str());
  }
  std::fflush(stdout);
  program_exit(1);
}

}  // namespace

// Every call answers 5, whatever the field and mode.
int pa_hook_placeholder(RHPS*, ifcb*, int) { return 5; }

void pa_install_placeholder_hooks(RHPS* rhp) {
  // All nine slots get the same routine, cast to the generic slot type; a caller casts it back to
  // its own type.
  for (auto& h : rhp->hooks) h = reinterpret_cast<pa_hook_routine>(&pa_hook_placeholder);
}

int pa_size_tables(RHPS* rhp, int len1, int len2) {
  if (rhp->sflags & SF_TABLES_FIXED) return 0;
  // The rules per table: a size of zero or less frees it; the same size only zeroes it; any other
  // size takes a new zeroed table, and the old one is freed only after the new calloc succeeds, so
  // a failure keeps the old table and length.
  auto size = [](void**& table, std::int16_t& len, int want) {
    if (want <= 0) {
      std::free(table);
      table = nullptr;
      len = 0;
      return true;
    }
    if (table && want == len) {
      std::memset(table, 0, sizeof(void*) * want);
      return true;
    }
    void** t = static_cast<void**>(std::calloc(want, sizeof(void*)));
    if (!t) return false;
    std::free(table);
    table = t;
    len = static_cast<std::int16_t>(want);
    return true;
  };
  bool ok = size(rhp->table1, rhp->tablen1, len1);
  // The second table is sized even when the first one failed, because the call comes before the &&
  // ok.
  ok = size(rhp->table2, rhp->tablen2, len2) && ok;
  return ok ? 0 : -1;
}

int pa_set_skipmap(RHPS* rhp, int n) {
  // The old map is always freed first, so a failed calloc leaves skipmap null.
  std::free(rhp->skipmap);
  rhp->skipmap = nullptr;
  if (n <= 0) return 0;
  rhp->skipmap = static_cast<char*>(std::calloc(n, 1));
  return rhp->skipmap ? 0 : 1;
}

int pa_help_alloc(RHPS* rhp) {
  rhp->helpmsg = static_cast<char*>(std::calloc(kHelpMsgSize, 1));
  rhp->helpwork = static_cast<char*>(std::calloc(kHelpWorkSize, 1));
  // A -1 here can leave some buffers or templates allocated; pa_help_free frees whatever is
  // non-null.
  if (!rhp->helpmsg || !rhp->helpwork) return -1;
  for (int i = 0; i < 3; ++i) {
    auto* f = static_cast<panfcb*>(std::calloc(1, sizeof(panfcb)));
    if (!f) return -1;
    const help_template& t = kHelpTemplates[i];
    f->sl = t.sl;
    f->rows = t.rows;
    f->fill = ' ';
    f->group = t.group;
    f->flags = t.flags;
    f->att = 1;
    f->datawidth = t.datawidth;
    f->dataheight = 1;
    rhp->helptpl[i] = f;
  }
  rhp->helptpl[0]->data = rhp->helpmsg;
  return 0;
}

void pa_help_free(RHPS* rhp) {
  for (auto& f : rhp->helptpl) {
    std::free(f);
    f = nullptr;
  }
  std::free(rhp->helpmsg);
  std::free(rhp->helpwork);
  rhp->helpmsg = rhp->helpwork = nullptr;
}

int pa_init(RHPS** state, RHPS* parent, int flags) {
  RHPS* rhp = *state;
  if (!rhp) {
    // Creation rules: the first state must have no parent, and every later one needs a parent that
    // has no child yet. For example, with a primary alive, pa_init(&s, nullptr, 0) returns
    // PA_INIT_NO_PARENT. A non-null *state skips creation and only runs the start steps again.
    if (parent && parent->child) return PA_INIT_HAS_CHILD;
    if (!g_primary && parent) return PA_INIT_PARENT_GIVEN;
    if (g_primary && !parent) return PA_INIT_NO_PARENT;
    rhp = static_cast<RHPS*>(std::calloc(1, sizeof(RHPS)));
    if (!rhp) return PA_INIT_NO_MEMORY;
    if (!g_primary) {
      rhp->sflags = SF_PRIMARY;
      rhp->cfgmax = CFG_MAX_PRIMARY;
      g_primary = rhp;
    } else {
      rhp->termcols = parent->termcols;
      rhp->termrows = parent->termrows;
      parent->child = rhp;
      rhp->parent = parent;
    }
    rhp->grouphi = 1;
    rhp->updmode = 0x0FFF;
    pa_default_termname(rhp);
    rhp->sflags |= SF_CREATED;
    rhp->created = clock_now();
    if (flags & PA_START_NO_UPDATE) rhp->updmode = 0;
    *state = rhp;
  }
  rhp->busy = (flags & PA_START_OWNERS) ? 1 : 0;
  bool primary = !rhp->parent;
  if (primary) {
    if (pa_read_config(rhp, nullptr) != 0) return failed_start(state, rhp, flags, PA_INIT_CONFIG);
    static bool at_exit = false;
    // Registration runs once per process and is tried again only if atexit failed.
    if (!at_exit) at_exit = std::atexit(restore_at_exit) == 0;
    // Before the terminal library starts: it puts handlers of its own on
    // the signals that have none, which end the program where it stands.
    // A crash gives the terminal back too.
    catch_stop_signals();
    catch_crash_signals();
    pa_tty_raw(rhp);
    rhp->sflags |= SF_TTY_SAVED;
  }
  if (pa_init_validators(rhp) != 0) {
    return failed_start(state, rhp, flags, PA_INIT_TABLES);
  }
  pa_install_placeholder_hooks(rhp);
  if (pa_size_tables(rhp, 0, 0) != 0) return failed_start(state, rhp, flags, PA_INIT_HOOKS);
  if (RHPainit(rhp) != 0) return failed_start(state, rhp, flags, PA_INIT_DRIVER);
  if (pa_help_alloc(rhp) != 0) return failed_start(state, rhp, flags, PA_INIT_HELP);
  if (pa_keys_init(rhp) != 0) return failed_start(state, rhp, flags, PA_INIT_KEYBOARD);
  if (pa_screen_alloc(rhp) != 0) return failed_start(state, rhp, flags, PA_INIT_VSCREEN);
  if (primary) {
    pa_control(rhp, CTL_REFRESH);
    if (!(flags & PA_START_KEEP_CONFIG) && !(rhp->sflags & SF_KEEP_CONFIG)) {
      // The entries stay: the keyboard and driver may point into them.
      std::free(rhp->cfgkept);
      rhp->cfgkept = rhp->cfgtab;
      rhp->cfgtab = nullptr;
    }
  }
  pa_control(rhp, CTL_CLEAR);
  rhp->busy = 0;
  return PA_INIT_OK;
}

int pa_term(RHPS** state) {
  if (!state || !*state) return 0;
  RHPS* rhp = *state;
  bool primary = !rhp->parent;
  // A primary start marks itself closing, so its child is always ended; a child ends its own child
  // only when it is closing too.
  if (primary) rhp->sflags |= SF_CLOSING;
  if (rhp->child && (primary || (rhp->sflags & SF_CLOSING))) {
    RHPS* child = rhp->child;
    child->sflags |= SF_CLOSING;
    pa_term(&child);
  }
  if (!primary) {
    // The parent is read before end_state frees the state; it is then updated with UPD_ALL, and
    // with 0x80 as well unless the whole chain is closing.
    RHPS* parent = rhp->parent;
    bool closing = (rhp->sflags & SF_CLOSING) != 0;
    end_state(rhp);
    pa_update(parent, UPD_ALL);
    if (!closing) pa_update(parent, 0x80);
  } else {
    end_state(rhp);
  }
  *state = nullptr;
  return 0;
}

int pa_redraw(RHPS* rhp) {
  pa_control(rhp, CTL_CLEAR);
  return rhp->savedcount;
}
