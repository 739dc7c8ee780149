// The screen forms engine's state records.
//
// The field records every panel is made of (panfcb, ifcb, panxa, PANXASS and
// the field flags) live in base/panel_records.h, shared with the base
// library's panel conversions. This header adds what only the engine holds:
// the screen state RHPS, the keyboard record keysrc, the terminal record, the
// screen-save slot, the configuration entry and the function-key exit list.
//
// Every engine routine is a free function named pa_... that takes the screen
// state first. RHPS is allocated zeroed by pa_init and freed by pa_term; what
// it points to belongs to the engine. Screen positions are 0-based; "last
// column" and "last row" members hold the size minus one.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <ctime>

#include "base/panel_records.h"

struct RHPS;

// ---------------------------------------------------------------------------
// Routine types.

// Keystroke tests, cursor-key filters, validators, the exit routine and the
// editor routines all take the state and the field's input block.
using pa_fieldfn = int (*)(RHPS*, ifcb*);
// Key handler: may change the key in place; non-zero consumes it.
using pa_keyhandler = int (*)(RHPS*, PP16* key);
// Key feed asked before the keyboard is read (the screen layer's key ring).
using pa_keyfeed = PP16 (*)(RHPS*);
// Panel validation callback, run when a field is left.
using pa_validcb = int (*)(ifcb*);
// Routine of a function-key exit entry with action 2.
using pa_fkroutine = int (*)(ifcb*);
struct CWMfkey_control;
// Function-key lookup: key -> exit entry, or null.
using pa_fkeylookup = CWMfkey_control* (*)(PP16 key);
// An editor hook routine slot. The slots hold routines of different types
// (slot 9 is the numeric check, int(RHPS*, ifcb*, int)); whoever calls a slot
// casts it back to its own routine type.
using pa_hook_routine = void (*)();
// The five optional hooks (help box, help key, field repaint, two editor word
// hooks); nothing installs them, they stay null.
using pa_opt_hook = int (*)(RHPS*, ifcb*);

// ---------------------------------------------------------------------------
// State flags (RHPS::sflags).
inline constexpr std::uint64_t SF_PRIMARY = 0x1;          // owns the terminal
inline constexpr std::uint64_t SF_TTY_SAVED = 0x2;        // line settings changed
inline constexpr std::uint64_t SF_KEEP_CONFIG = 0x4;      // keep cfgtab after start
inline constexpr std::uint64_t SF_CLOSING = 0x8;          // pa_term under way
inline constexpr std::uint64_t SF_KEYBOARD = 0x20;        // keysrc built
inline constexpr std::uint64_t SF_DRIVER_A = 0x200;       // set when the driver starts
inline constexpr std::uint64_t SF_DRIVER_B = 0x8000;      // set when the driver starts
inline constexpr std::uint64_t SF_TYPE_MOD16 = 0x10000;   // never set here
inline constexpr std::uint64_t SF_CREATED = 0x20000;      // set at creation
inline constexpr std::uint64_t SF_SILENT = 0x40000;       // no bell
inline constexpr std::uint64_t SF_FKEYS_END = 0x80000;    // never set here
inline constexpr std::uint64_t SF_CFG_REFERENCED = 0x200000;
inline constexpr std::uint64_t SF_TABLES_FIXED = 0x400000;

// Start flags of pa_init.
inline constexpr int PA_START_OWNERS = 0x10;      // make the cell owner map
inline constexpr int PA_START_KEEP_CONFIG = 0x20;
inline constexpr int PA_START_NO_UPDATE = 0x40;   // updmode = 0
inline constexpr int PA_START_RETURN = 0x100;     // a failed start returns its code

// Keyboard mode bit: a list window or scrolling list waits for a key.
inline constexpr PP16 KB_LIST_WAIT = 0x0100;

// Configuration sections.
inline constexpr int CFG_FUNC = 1;
inline constexpr int CFG_ATTR = 2;
inline constexpr int CFG_KEYS = 3;
inline constexpr int CFG_KEYN = 4;
inline constexpr int CFG_USER = 5;
inline constexpr int CFG_SUMMARY = 6;
inline constexpr int CFG_MAX_PRIMARY = 512;

// ---------------------------------------------------------------------------
// Function-key exits.

// What a function-key exit does; programs pass these to CWMfkey_add_exits.
enum CWMfkey_action : std::int32_t {
  FKEY_LEAVE_VALID = 0,  // leave the panel when the field validates
  FKEY_LEAVE_NOW = 1,    // leave at once
  FKEY_ROUTINE = 2,      // call fkroutine with the input block (key consumed)
  FKEY_LEAVE_FIELD = 3,  // leave when the current field is fieldno and it validates
};

// 16 bytes as the list stores them.
struct CWMfkey_control {
  PP16 key;
  CWMfkey_action action;
  union {
    PP16 fieldno;
    pa_fkroutine fkroutine;
  };
};
static_assert(sizeof(CWMfkey_control) == 8 + sizeof(void*),
              "an exit entry is key, action and one 8-byte member");

inline constexpr int CWM_FKEY_MAX = 25;

// The function-key exit list, sorted by key (RHPS::CWMfkcs).
struct CWMfkey_list {
  PP16 count;
  CWMfkey_control entries[CWM_FKEY_MAX];
};

// ---------------------------------------------------------------------------
// Keyboard record (RHPS::keysrc), one per terminal; a child state shares
// its parent's.
inline constexpr int KEY_HANDLER_STACK = 8;
inline constexpr int KEY_SEQ_SLOTS = 128;
// Keys read past the one being read: at most the bytes of a cut-off end
// mark's rest given back (four), the key that broke it, and one more.
inline constexpr int KEY_AHEAD_MAX = 8;

// KEYS slot layout in seqtab: byte 0 engine key code, byte 1 sequence length
// (0 = free slot), bytes 2.. the sequence.
struct keysrc {
  std::int32_t kbinit;
  std::uint8_t* seqtab;
  std::int32_t seqused;
  std::int32_t seqtablen;
  std::int32_t seqsize;
  std::int64_t keytime;    // centiseconds of pa_clock
  std::int32_t mouseon;
  std::uint32_t mousecol;
  std::uint32_t mouserow;
  std::int32_t lastkey;    // last library key read, before translation
  std::int32_t ahead[KEY_AHEAD_MAX];  // library keys read ahead, the next first
  std::int32_t aheadcount;
  std::int32_t pasting;    // inside a bracketed paste: its start read, not its end
  std::int32_t pasterang;  // the paste under way has rung its one bell
  std::int32_t pastecr;    // the paste's last byte was a CR (an LF after it is the same line break)
  std::int32_t pastemark;  // bytes of its end mark read as a paste was cut off: the rest is no key
  std::int32_t markheld;   // of them, the last ones held back as they came after the cut-off
  std::int64_t marktime;   // centiseconds of pa_clock: the last byte held back came
  std::int32_t burstdone;  // the burst of the last key read was dropped to its pause
  pa_keyhandler keyhook;
  pa_keyfeed keyfeed;
  pa_keyhandler hookstack[KEY_HANDLER_STACK];
  std::int32_t hookcount;
};

// ---------------------------------------------------------------------------
// Terminal record (RHPS::atttab), the primary state's, shared with a child.
struct pa_termrec {
  std::uint8_t* attpairs;   // foreground, background per attribute (0..15)
  std::int32_t attcfg;      // highest ATTR entry; 0 = no colour configuration
  std::int32_t acsmode;     // line drawing on for the cells being painted
  std::int32_t echonext;    // next painted character refreshed at once
  std::uint8_t* xlat;       // FUNC 36: length byte, then (from, to) pairs
  std::int32_t mono;        // attributes are monochrome classes
};

// ---------------------------------------------------------------------------
// Screen-save slot (one entry of RHPS::saveslots).
struct pa_saveslot {
  std::int8_t svtag;        // the caller's tag (a field's group, 0 included)
  std::uint8_t svcol;
  std::uint8_t svrow;
  std::uint8_t svwidth;
  std::uint8_t svheight;
  // In use. Kept apart from the tag: a pop-up of field group 0 saves under
  // tag 0, and a slot that read as free then could not be restored.
  std::uint8_t svused;
  PP16* svowners;           // owner numbers row by row, null without a map
  PP16* svcells;            // cells row by row
};
inline constexpr int SAVE_SLOTS_DEFAULT = 16;
inline constexpr int SAVE_SLOTS_MAX = 127;

// ---------------------------------------------------------------------------
// Configuration entry, one allocation each: section, number, data length,
// data bytes. The summary entry (section 6, number 0) holds the highest entry
// number of FUNC, ATTR, KEYS, KEYN and USER.
struct pa_cfgentry {
  std::uint8_t section;
  std::uint8_t number;
  std::uint8_t length;
  std::uint8_t data[1];     // length bytes (the allocation holds them all)
};

// A cell of the virtual screen: character byte first, attribute byte second.
inline constexpr PP16 pa_cell(std::uint8_t ch, std::uint8_t att) {
  return static_cast<PP16>(ch | (att << 8));
}
inline constexpr std::uint8_t pa_cell_char(PP16 cell) { return cell & 0xFF; }
inline constexpr std::uint8_t pa_cell_att(PP16 cell) { return cell >> 8; }

// Field tables.
inline constexpr int PA_TABLE_ENTRIES = 20;
inline constexpr int PA_EDITOPS = 5;
// The entries of RHPS::editops that the program may install for one panel
// input: its own help (F1 in a field without a help box) and the pick list
// (F4).
inline constexpr int EDITOP_HELP = 2;
inline constexpr int EDITOP_PICK = 3;
inline constexpr int PA_HOOKS = 9;
inline constexpr int PA_NAME_ENTRIES = 99;
inline constexpr int PA_NAME_SIZE = 36;
inline constexpr int PA_KEY_RING = 4;
inline constexpr int PA_CARDBUF = 548;

// ---------------------------------------------------------------------------
// The screen state.
struct RHPS {
  RHPS* parent;
  RHPS* child;
  std::uint64_t sflags;
  PP16 drvtype;             // 9 once the curses driver started
  char termname[10];        // blank-padded
  std::int16_t termcols, termrows;
  std::int16_t viewcols, viewrows;
  std::int16_t scrcols, scrrows;
  std::int16_t viewx, viewy;
  std::int16_t viewposx, viewposy;
  std::int16_t viewdx, viewdy;
  std::int16_t dirtyfirst, dirtylast;   // clean: 9999, -1
  std::int16_t* dirtyfrom;
  std::int16_t* dirtyto;
  PP16 updmode;
  struct keysrc* keysrc;
  pa_termrec* atttab;
  PP16 cfgmax;
  pa_cfgentry** cfgtab;
  // Entries whose table start-up released: the driver and keyboard may hold
  // pointers into them; pa_term frees them.
  pa_cfgentry** cfgkept;
  PP16 attcount;
  PP16 curatt;
  PP16 outcol, outrow;
  PP16 kbmode;
  std::int16_t sentatt;     // -1: nothing sent yet
  PP16* vscreen;            // (scrrows + 1) * (scrcols + 1) cells
  PP16* vattr;              // owner map, parallel to vscreen, or null
  PP16 vsize;               // cell count of the allocation
  pa_saveslot* saveslots;
  PP16 saveslotcount;
  PP16 savedcount;
  const std::uint8_t* boxsets[4];   // 9-byte box and scroll-bar sets
  PP16 showlimit;
  PP16 orgcol, orgrow;
  std::int16_t grouplo, grouphi;
  PP16 curfield;
  PP16 busy;
  std::int16_t startfield;
  PP16 lastfield;
  PP16 drvword;
  PP16 insmode;
  PP16 selatt;
  PP16 keyreading;          // restore the cursor after each key handler
  char* skipmap;
  PP16 helprow;
  PP16 helpbox;             // help box state
  char* helpmsg;            // 254-byte message buffer
  char* helpwork;           // 80-byte work buffer
  panfcb* helptpl[3];       // message line, help message, help box
  PP16 helpstate;
  std::uint8_t helparea[86];
  pa_fieldfn* keychk;
  pa_fieldfn* keyfilt;
  pa_fieldfn* validtab;
  pa_fieldfn* exittab;
  pa_fieldfn* editops;
  std::int16_t keychkmax, keyfiltmax, validmax, exitmax;
  std::int16_t editopsn;
  char* alphaset;
  char* numset;
  char* letkeys;
  std::int16_t tablen1, tablen2;
  void** table1;
  void** table2;
  void* numfmt;             // numeric format records (numeric fields' own type)
  void* numfmt2;
  pa_hook_routine hooks[PA_HOOKS];
  std::uint8_t drvarea[40];
  void* curlist;            // list window being run
  PP16 popcols;
  std::int16_t poprow;
  PP16 listkey;
  std::int32_t solofield;
  pa_validcb validcb;
  std::int32_t acceptflag;
  std::uint8_t cardbuf[PA_CARDBUF];
  std::time_t created;
  char nametab[PA_NAME_ENTRIES][PA_NAME_SIZE];
  std::int32_t namecount;
  CWMfkey_list CWMfkcs;
  pa_fkeylookup fkeylookup;
  pa_opt_hook helpboxhook;
  pa_opt_hook helpkeyhook;
  pa_opt_hook repainthook;
  pa_opt_hook wordhook1;
  pa_opt_hook wordhook2;
  std::jmp_buf escjmp;
  PP16 keyring[PA_KEY_RING];
  std::int32_t ringin, ringout;
};
