// Prompts and message boxes of the screen layer: the one-line dialogues on
// the bottom rows, the questions, and the classification of engine key
// codes.
#pragma once

#include "forms/state.h"

// --- keys ------------------------------------------------------------------------

int is_accept_key(PP16 key);    // 1, 200, 257
int is_forward_key(PP16 key);   // 1, 7, 13, 257, a pasted line break (EXIT_PASTED_LINE)
int is_backward_key(PP16 key);  // 4, 6, 237
int is_escape_key(PP16 key);    // 2
int ifcb_exit_accept(const ifcb* ifp);
int ifcb_exit_forward(const ifcb* ifp);
int ifcb_exit_backward(const ifcb* ifp);
// -1 when the field was left with accept while the panel accepts, else 0.
int ifcb_accepting(const ifcb* ifp);
// code = low byte, letter = high byte (upper-cased for a plain character);
// an accept key becomes code 1. Returns the key.
PP16 decode_key(PP16 key, int* code, int* letter);
PP16 read_decoded_key(int* code, int* letter);
void flush_keys();
void sound_bell();

// --- prompts on row 24 -----------------------------------------------------------

int prompt_for_keys(const PP16* keys, int count, const char* prompt);
int prompt_for_key_string(const char* keys, const char* prompt);
int wait_for_keys(const char* keys);
// "Press <ENTER> to continue " and two line bytes and '>'.
extern const char standard_prompt[];

// --- message boxes on rows 21 to 24 ------------------------------------------------

signed char message_box_prompt(const char* keys, const char* text, int bell, const char* prompt);
// The message_box hook's work.
int screen_message_box(const char* keys, const char* text, int bell);
int message_box_keys(const PP16* keys, int count, const char* text, int bell, const char* prompt);
int message_box_keys(const PP16* keys, int count, const char* text, int bell);

// --- questions ---------------------------------------------------------------------

// A question answered Y or N in the field after it. Keys typed before it
// shows are dropped, as by a prompt or a box: a key typed once it is on the
// terminal answers it. True for Y; the answer, or a blank for Enter alone,
// is left in answer.
bool ask_yes_no(int col, int row, const char* prompt, char* answer);
// The same question asked until it is answered Y or N: Enter alone asks
// again, and the keys typed once it first showed answer it.
bool ask_yes_or_no(int col, int row, const char* prompt);
// The ask_abort_print and escape_pending hooks' work.
int screen_ask_abort_print(int row);
int screen_escape_pending();
int edit_field(panfcb* f, int mode);
int edit_field_hooked(panfcb* f, pa_fieldfn routine, int mode);
using field_number_check = int (*)(ifcb*);
// "ENTER FIELD TO CHANGE": a number from lowest to highest, 0 to go on, -1
// for escape. Keys typed before it shows are dropped, as for ask_yes_no.
int ask_field_number(int lowest, int highest, const char* picture, field_number_check check);
int ask_field_number(int lowest, int highest);
int ask_field_number(int lowest, int highest, field_number_check check);

// --- input blocks ------------------------------------------------------------------

void clear_ifield(ifcb* ifp);
void clear_field(panfcb* f);
