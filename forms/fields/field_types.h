// Field types and validator tables.
//
// A field's type (panfcb::type) selects its keystroke test (keychk, type
// with the card bit 0x20 cleared) and its cursor-key filter (keyfilt, type
// with the card bit kept, so a card field gets entry 0); its validator
// number (panfcb::valid) selects the check run when it is left (validtab).
// An index above a table's highest index selects entry 0; with SF_TYPE_MOD16
// the numbers are taken modulo 16.
//
// | type | keystroke test               | cursor-key filter    |
// |------|------------------------------|----------------------|
// | 0    | default character test       | pa_keyfilt_default   |
// | 1    | character-set test           | pa_keyfilt_default   |
// | 2    | password test (echoes '*')   | pa_keyfilt_default   |
// | 3    | RHPacv03 class-mask test     | class-mask filter    |
// | 4    | digit test                   | pa_keyfilt_default   |
// | 5    | yes/no test                  | yes/no filter        |
// | 6    | comma/point test             | pa_keyfilt_default   |
// | 7    | word-wrap test               | word-wrap filter     |
// | 8    | enumeration test             | enumeration filter   |
// | 9,10 | default character test       | pa_keyfilt_date      |
// | else | refuse-all                   | refuse-all           |
//
// validtab: 0 pa_valid_default, 2 pa_valid_list, 10-16 pa_valid_date, the
// rest refuse-all (which as a validator means accept and repaint); the
// screen layer puts its standard validators into 8-15. exittab: 0
// pa_exit_mouse. editops: five empty entries.
#pragma once

#include "forms/state.h"

// Keystroke test results (plus PA_KEY_REPAINT when the field changed and
// must be repainted first).
inline constexpr int PA_KEY_ACCEPT = 0;
inline constexpr int PA_KEY_REFUSE = 1;
inline constexpr int PA_KEY_CONSUMED = 2;
inline constexpr int PA_KEY_REPAINT = 16;

// Table sizes and the field types with routines of their own.
inline constexpr int PA_FIELD_TYPE_CARD = 0x20;
inline constexpr int PA_TYPE_CHARSET = 1;
inline constexpr int PA_TYPE_PASSWORD = 2;
inline constexpr int PA_TYPE_CLASSMASK = 3;
inline constexpr int PA_TYPE_YESNO = 5;
inline constexpr int PA_TYPE_WORDWRAP = 7;
inline constexpr int PA_TYPE_ENUM = 8;
inline constexpr int PA_TYPE_DATE_DAY = 10;

// The character sets of RHPS.
inline constexpr const char PA_ALPHASET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr const char PA_NUMSET[] = " 0123456789-.";

// Allocates and fills the four routine tables, editops, the character sets
// and the two numeric format records; 0, or -1 when memory runs out.
int pa_init_validators(RHPS* rhp);
void pa_free_validators(RHPS* rhp);

// The routine of a table for a type or validator number (entry 0 above the
// highest index).
pa_fieldfn pa_keychk_for(RHPS* rhp, int type);
pa_fieldfn pa_keyfilt_for(RHPS* rhp, int type);
pa_fieldfn pa_valid_for(RHPS* rhp, int valid);

// The keystroke tests of types 0-8.
int pa_keychk_default(RHPS* rhp, ifcb* ifp);
int pa_keychk_charset(RHPS* rhp, ifcb* ifp);
int pa_keychk_password(RHPS* rhp, ifcb* ifp);
int RHPacv03(RHPS* rhp, ifcb* ifp);
int pa_keychk_digit(RHPS* rhp, ifcb* ifp);
int pa_keychk_yesno(RHPS* rhp, ifcb* ifp);
int pa_keychk_point(RHPS* rhp, ifcb* ifp);
int pa_keychk_wrap(RHPS* rhp, ifcb* ifp);
int pa_keychk_enum(RHPS* rhp, ifcb* ifp);
// The cursor-key filters of types 3, 5, 7 and 8 (key in lexit).
int pa_keyfilt_classmask(RHPS* rhp, ifcb* ifp);
int pa_keyfilt_yesno(RHPS* rhp, ifcb* ifp);
int pa_keyfilt_wrap(RHPS* rhp, ifcb* ifp);
int pa_keyfilt_enum(RHPS* rhp, ifcb* ifp);
// Refuses everything (1); as a validator: accept and repaint.
int pa_refuse_all(RHPS* rhp, ifcb* ifp);

// Blanks a panel field to its empty form (lmode = mode); the block is copied
// back only for numeric fields.
int pa_field_clear(RHPS* rhp, panfcb* f, int mode);
// Blanks an input field's data (fill characters, mask literals kept); no
// repaint. 0.
int pa_ifield_clear(RHPS* rhp, ifcb* ifp);
// Every byte of the data area becomes lfill, then the rows are ended.
void pa_ifield_fill(ifcb* ifp);
// A NUL into the last byte of every row, when the field is not full width
// and its window is narrower than its data.
void pa_ifield_end_rows(ifcb* ifp);
