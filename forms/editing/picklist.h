// The pick-list pop-up of a field with a value list, and the list window
// that runs it.
//
// pa_enum_popup is editor routine 3 (F4 in a field): a double-framed box
// beside the field holding a scrollable list of the field's values and the
// caption "ESC=Cancel"; the picked value replaces the field's text.
#pragma once

#include <cstdint>

#include "forms/state.h"

// List window options (palist::wopts) used by the pick list.
inline constexpr std::uint64_t LIST_SHOW_FIELD = 0x1;    // show the bordered list field first
inline constexpr std::uint64_t LIST_HIDE_FIELD = 0x2;    // remove it again at the end
inline constexpr std::uint64_t LIST_SELECT_ATT = 0x10;   // current item in wselatt
inline constexpr std::uint64_t LIST_SCROLL_BAR = 0x40;   // vertical bar in the last column
inline constexpr std::uint64_t LIST_CHOICE = 0x100;      // accept ends with the current item
inline constexpr std::uint64_t LIST_HOT_LETTERS = 0x400; // first capital letter selects

// Item state bit: a separator line, never painted or chosen as an item.
inline constexpr std::uint8_t LIST_ITEM_SEPARATOR = 0x10;

// List window descriptor (a zeroed local of its user).
struct palist {
  panfcb* wfield;        // field block of the list: its window shows the items
  char** witems;         // item texts
  std::int32_t wcount;   // item pointers offered
  std::uint64_t wopts;   // option bits above
  std::int32_t wselatt;  // attribute of the current item
  std::uint64_t wrepeat; // least centiseconds between two handled held-mouse events
  ifcb* wifcb;           // input block of the list field (pa_list_open)
  std::int32_t wnum;     // items up to the first null text, at most wcount
  std::uint8_t* wlen;    // per item: text length, at most 255
  std::uint8_t* wstate;  // per item: state bits
  PP16* whotkey;         // per item: hot-letter key code (pa_char_key), 0 = none
  std::uint8_t* whotpos; // per item: hot letter's position, 255 = none
  std::int32_t wlongest; // longest item
  std::int32_t wshift;   // text columns scrolled out to the left
  std::int32_t wcur;     // current item
  std::int32_t wlast;    // last item that may become current
  std::int32_t wrow;     // window row of the current item
  std::int32_t wgapabove;
  std::int32_t wgapbelow;
  std::int32_t wvbar;    // 1 when the vertical scroll bar is shown
  std::int32_t wbarcol;
  std::int32_t wbartop;
  std::int32_t wbarbottom;
  std::int32_t wbefore;  // track cells above the thumb
  std::int32_t wthumb;
  std::int32_t wafter;
  std::int32_t wbarpos;  // track cell of the last mouse pick on the bar (from 1)
  PP16 wkey;             // last key read
};

// Editor routine 3: 0 a value was picked, 1 nothing happened (no value list,
// or cancelled), -1 failure.
int pa_enum_popup(RHPS* rh, ifcb* f);
// Key handler while the pop-up runs: a mouse pick on the caption is escape.
int pa_popup_mouse_key(RHPS* rh, PP16* key);
// 0, -1 when the list field cannot take items, -2 when memory runs out.
int pa_list_open(RHPS* rh, palist* l);
void pa_list_close(palist* l);
// Number of the chosen item (from 1), 0 when cancelled, -2 when the list
// field cannot be shown.
int pa_list_run(RHPS* rh, palist* l);
