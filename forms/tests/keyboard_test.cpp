// Key translation on the fake backend.
#include "forms/terminal/keyboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "forms/terminal/vscreen.h"
#include "forms/testing/fake_engine.h"

namespace {

constexpr int G = pa_fake_backend::gap;
constexpr int ESC = 27;

std::vector<PP16> read_keys(fake_engine& eng, int n) {
  std::vector<PP16> out;
  for (int i = 0; i < n; ++i) out.push_back(pa_read_key(eng.rhp));
  return out;
}

TEST(KeyTranslation, ShippedConfiguration) {
  struct Row {
    const char* name;
    std::vector<int> keys;
    std::vector<PP16> want;
  } rows[] = {
      {"a A space", {'a', 'A', ' '}, {24832, 16640, 8192}},
      {"Enter is accept", {13}, {KEY_ACCEPT}},
      {"lone ESC after its delay", {ESC, G, 'a'}, {KEY_ESCAPE, 24832}},
      {"Alt+x", {ESC, 'x', G}, {224}},
      {"Alt+X", {ESC, 'X', G}, {224}},
      {"Alt+0 Alt+5 Alt+1", {ESC, '0', G, ESC, '5', G, ESC, '1', G}, {236, 231, 227}},
      {"Tab", {9}, {KEY_TAB}},
      {"Ctrl+N is a character", {14}, {pa_char_key(14)}},
      {"Backspace bytes", {8, 127, PA_LIB_KEY_BACKSPACE}, {3, 3, 3}},
      {"back tab as its sequence, then a key", {ESC, '[', 'Z', 'q', G}, {KEY_BACKTAB, pa_char_key('q')}},
      {"function keys",
       {PA_LIB_KEY_F1, PA_LIB_KEY_F1 + 9, PA_LIB_KEY_F1 + 11, PA_LIB_KEY_F1 + 12,
        PA_LIB_KEY_F1 + 30},
       {16, 25, 27, 40, 201}},
      {"cursor keys",
       {PA_LIB_KEY_LEFT, PA_LIB_KEY_RIGHT, PA_LIB_KEY_UP, PA_LIB_KEY_DOWN, PA_LIB_KEY_HOME,
        PA_LIB_KEY_END, PA_LIB_KEY_NPAGE, PA_LIB_KEY_PPAGE, PA_LIB_KEY_IC, PA_LIB_KEY_EIC,
        PA_LIB_KEY_DC, PA_LIB_KEY_BTAB},
       {4, 5, 6, 7, 15, 8, 11, 12, 9, 9, 10, 237}},
      {"shifted keys",
       {PA_LIB_KEY_SNEXT, PA_LIB_KEY_IL, PA_LIB_KEY_SPREVIOUS, PA_LIB_KEY_DL, PA_LIB_KEY_SLEFT,
        PA_LIB_KEY_SRIGHT, PA_LIB_KEY_SHOME, PA_LIB_KEY_SEND},
       {188, 188, 189, 189, 190, 191, 194, 195}},
      {"dropped function keys", {PA_LIB_KEY_RESIZE, PA_LIB_KEY_F1 + 25, 'z'}, {pa_char_key('z')}},
      {"byte 251 is a letter, u circumflex", {251}, {pa_char_key(0xFB)}},
      {"a high byte is a character", {0xE9}, {pa_char_key(0xE9)}},
  };
  for (const auto& r : rows) {
    fake_engine eng;
    ASSERT_EQ(eng.init_result, 0) << r.name;
    for (int k : r.keys) eng.fake.push_key(k);
    EXPECT_EQ(read_keys(eng, static_cast<int>(r.want.size())), r.want) << r.name;
  }
}

// Ctrl+Left and kin come from the terminal description, whatever numbers
// the library gives them; the fixed numbers of one terminal mean nothing.
TEST(KeyTranslation, ExtendedKeysResolvedPerTerminal) {
  struct Row {
    const char* terminal;
    int left, next, prev, right;
  } rows[] = {{"xterm", 550, 555, 560, 565}, {"tmux-256color", 553, 558, 563, 568}};
  for (const auto& r : rows) {
    fake_engine eng(fake_engine::shipped_config(), PA_START_RETURN, 80, 25, false);
    eng.fake.ext_keys[PA_EXT_CLEFT] = r.left;
    eng.fake.ext_keys[PA_EXT_CNEXT] = r.next;
    eng.fake.ext_keys[PA_EXT_CPREV] = r.prev;
    eng.fake.ext_keys[PA_EXT_CRIGHT] = r.right;
    ASSERT_EQ(eng.start(), 0) << r.terminal;
    // 540 and 545 are the numbers of one old terminal: nothing here.
    for (int k : {r.left, r.next, r.prev, r.right, 540, 545}) eng.fake.push_key(k);
    eng.fake.push_key('q');
    std::vector<PP16> want = {190, 188, 189, 191, pa_char_key('q')};
    EXPECT_EQ(read_keys(eng, 5), want) << r.terminal;
  }
}

// Home, End, Delete and Insert with Ctrl or Alt, as the terminal
// description names them, are those keys.
TEST(KeyTranslation, ModifiedEditingKeysByTheirCapabilities) {
  fake_engine eng(fake_engine::shipped_config(), PA_START_RETURN, 80, 25, false);
  eng.fake.key_numbers = {{"kHOM5", 530}, {"kEND5", 531}, {"kDC5", 532}, {"kIC3", 533}, {"kEND3", 534}};
  ASSERT_EQ(eng.start(), 0);
  for (int k : {530, 531, 532, 533, 534, 535, int{'q'}}) eng.fake.push_key(k);
  // 535 is no key the description names: dropped.
  std::vector<PP16> want = {KEY_HOME, KEY_END, KEY_DELETE, KEY_INSERT, KEY_END, pa_char_key('q')};
  EXPECT_EQ(read_keys(eng, 6), want);
}

// The numeric keypad in keypad mode types what is printed on its keys, as
// the main keyboard types it: by the bytes ESC O and a letter, or by the
// library's number for the terminal description's keypad key.
TEST(KeyTranslation, NumericKeypad) {
  auto ss3 = [](const std::string& letters) {
    std::vector<int> keys;
    for (char c : letters) keys.insert(keys.end(), {ESC, 'O', c, G});
    return keys;
  };
  auto chars = [](const std::string& text) {
    std::vector<PP16> codes;
    for (unsigned char c : text) codes.push_back(pa_char_key(c));
    return codes;
  };
  struct Row {
    const char* name;
    std::map<std::string, int> numbers;   // key_number's answers
    std::vector<int> keys;
    std::vector<PP16> want;
  } rows[] = {
      {"digits", {}, ss3("pqrstuvwxy"), chars("0123456789")},
      {"signs", {}, ss3("nlkmjoX"), chars(".,+-*/=")},
      {"Enter is the main Enter", {}, ss3("M"), {KEY_ACCEPT}},
      {"typed fast, one burst",
       {},
       {ESC, 'O', 'q', ESC, 'O', 'r', ESC, 'O', 'M', 'z', G},
       {pa_char_key('1'), pa_char_key('2'), KEY_ACCEPT, pa_char_key('z')}},
      {"ESC O alone is still Alt+O", {}, {ESC, 'O', G}, {'O' + 136}},
      {"another ESC O letter names no key: nothing", {}, {ESC, 'O', 'a', G, 'z'}, {pa_char_key('z')}},
      {"the terminal description's keys",
       {{"ka1", 348}, {"kb2", 350}, {"kc3", 352}, {"kent", 343}, {"kpADD", 600}, {"kpZRO", 601}},
       {348, 350, 352, 343, 600, 601},
       {pa_char_key('7'), pa_char_key('5'), pa_char_key('3'), KEY_ACCEPT, pa_char_key('+'),
        pa_char_key('0')}},
      {"a keypad key that is also End stays End",
       {{"kc1", PA_LIB_KEY_END}},
       {PA_LIB_KEY_END},
       {KEY_END}},
  };
  for (const auto& r : rows) {
    fake_engine eng(fake_engine::shipped_config(), PA_START_RETURN, 80, 25, false);
    eng.fake.key_numbers = r.numbers;
    ASSERT_EQ(eng.start(), 0) << r.name;
    for (int k : r.keys) eng.fake.push_key(k);
    EXPECT_EQ(read_keys(eng, static_cast<int>(r.want.size())), r.want) << r.name;
  }
}

// A row of bytes the terminal sends, the keys they must read as and the
// bells they must ring on the way.
struct typed_row {
  const char* name;
  std::vector<int> keys;
  std::vector<PP16> want;
  int beeps;
};

// The bytes of a text as the backend hands them on, ESC as the engine's
// escape and, with `escape_wait`, a pause (G) after the last.
std::vector<int> typed_bytes(const std::string& text, bool escape_wait) {
  std::vector<int> keys;
  for (unsigned char c : text) keys.push_back(escape_wait && c == 0x1B ? ESC : c);
  if (escape_wait) keys.push_back(G);
  return keys;
}

void expect_typed(const std::vector<typed_row>& rows, bool utf8) {
  for (const auto& r : rows) {
    fake_engine eng;
    ASSERT_EQ(eng.init_result, 0) << r.name;
    eng.fake.utf8 = utf8;
    for (int k : r.keys) eng.fake.push_key(k);
    // More keys than any row reads, after a pause: a read that swallows
    // keys reads these, not the terminal lost.
    eng.fake.push_key(G);
    eng.fake.push_text("~~~~~~~~~~~~~~~~");
    const int beeps = eng.fake.beeps;
    EXPECT_EQ(read_keys(eng, static_cast<int>(r.want.size())), r.want) << r.name;
    EXPECT_EQ(eng.fake.beeps - beeps, r.beeps) << r.name;
  }
}

// The editing and function keys in the encodings terminals send them in
// are those keys whatever the terminal description names; a sequence that
// names no key is read whole and dropped with the bell, never escape.
TEST(KeyTranslation, EscapeSequencesReadWhole) {
  auto bytes = [](const std::string& text) { return typed_bytes(text, true); };
  const std::vector<typed_row> rows = {
      {"CSI 1~ to 8~", bytes("\e[1~\e[2~\e[3~\e[4~\e[5~\e[6~\e[7~\e[8~"),
       {KEY_HOME, KEY_INSERT, KEY_DELETE, KEY_END, KEY_PGUP, KEY_PGDN, KEY_HOME, KEY_END}, 0},
      {"CSI H F, SS3 H F", bytes("\e[H\e[F\eOH\eOF"), {KEY_HOME, KEY_END, KEY_HOME, KEY_END}, 0},
      {"cursor keys and back tab", bytes("\e[A\e[B\e[C\e[D\eOA\e[Z"),
       {KEY_UP, KEY_DOWN, KEY_RIGHT, KEY_LEFT, KEY_UP, KEY_BACKTAB}, 0},
      {"Ctrl: the key, or the engine's shifted code",
       bytes("\e[1;5H\e[1;5F\e[3;5~\e[1;5D\e[1;5C\e[5;5~\e[6;5~"),
       {KEY_HOME, KEY_END, KEY_DELETE, KEY_SHIFT_LEFT, KEY_SHIFT_RIGHT, KEY_SHIFT_PGUP, KEY_SHIFT_PGDN}, 0},
      {"Shift", bytes("\e[1;2H\e[1;2F\e[5;2~\e[6;2~\e[1;2A"),
       {KEY_SHIFT_HOME, KEY_SHIFT_END, KEY_SHIFT_PGUP, KEY_SHIFT_PGDN, KEY_UP}, 0},
      {"function keys", bytes("\e[11~\e[15~\e[17~\e[21~\e[24~\eOP\eOS\e[[A\e[[E"),
       {KEY_F1, KEY_F5, KEY_F6, KEY_F10, KEY_F12, KEY_F1, KEY_F4, KEY_F1, KEY_F5}, 0},
      {"typed fast, one burst", bytes("\e[1~\e[4~x"), {KEY_HOME, KEY_END, pa_char_key('x')}, 0},
      {"unknown: nothing, the bell", bytes("\e[99~z"), {pa_char_key('z')}, 1},
      {"a report: nothing, the bell", bytes("\e[?1;2cz"), {pa_char_key('z')}, 1},
      {"a shifted function key: nothing, the bell", bytes("\e[1;2Pz"), {pa_char_key('z')}, 1},
      {"CSI 0~: nothing, the bell", bytes("\e[~z"), {pa_char_key('z')}, 1},
      {"a lone ESC is still escape", {ESC, G, 'z'}, {KEY_ESCAPE, pa_char_key('z')}, 0},
  };
  expect_typed(rows, false);
}

// A key ends where its own bytes do, and the keys after it in the same read
// (typed ahead, or joined by a slow link) are the keys they are: ESC and a
// letter is Alt with the letter; an escape sequence takes its own bytes to
// its final one, however many, and one cut by another key names none (the
// bell) and leaves that key whole.
TEST(KeyTranslation, AKeyTakesNoKeyTypedAfterIt) {
  auto bytes = [](const std::string& text) { return typed_bytes(text, true); };
  const PP16 alt_p = pa_alt_key('p'), alt_b = pa_alt_key('b'), alt_x = pa_alt_key('x');
  const std::vector<typed_row> rows = {
      {"Alt+P then x", bytes("\epx"), {alt_p, pa_char_key('x')}, 0},
      {"Alt+P then Down as the library's key", {ESC, 'p', PA_LIB_KEY_DOWN, G}, {alt_p, KEY_DOWN}, 0},
      {"Alt+B then Down as its sequence", bytes("\eb\e[B"), {alt_b, KEY_DOWN}, 0},
      {"Alt+X then F2 as its sequence, then a", bytes("\ex\eOQa"), {alt_x, KEY_F2, pa_char_key('a')}, 0},
      {"Alt+1 then 2", bytes("\e12"), {KEY_ALT_1, pa_char_key('2')}, 0},
      {"ESC twice, then Down", bytes("\e\e[B"), {KEY_ESCAPE, KEY_DOWN}, 0},
      {"the forms demo's keys in one write",
       {ESC, 'x', 0xC3, 0xA9, PA_LIB_KEY_F1 + 1, 127, 'a', PA_LIB_KEY_LEFT, PA_LIB_KEY_LEFT, 'x', PA_LIB_KEY_DOWN, 13,
        '0', '1', '~', '[', G},
       {alt_x, pa_char_key(0xE9), KEY_F2, KEY_BACKSPACE, pa_char_key('a'), KEY_LEFT, KEY_LEFT, pa_char_key('x'),
        KEY_DOWN, KEY_ACCEPT, pa_char_key('0'), pa_char_key('1'), pa_char_key('~'), pa_char_key('[')},
       0},
      {"a sequence cut by a key the library named", {ESC, '[', '2', PA_LIB_KEY_F1 + 9, G}, {KEY_F10}, 1},
      {"a sequence cut by an accented letter", bytes("\e[2\xc3\xa9"), {pa_char_key(0xE9)}, 1},
      {"a sequence longer than a burst, then z", bytes("\e[1;2;3;4;5;6;7;8;9~z"), {pa_char_key('z')}, 1},
  };
  expect_typed(rows, true);
}

// Only letters and digits have Alt codes: ESC and any other key in the same
// read is Escape, then that key, as when they come apart.
TEST(KeyTranslation, EscapeThenAKeyWithNoAltForm) {
  auto bytes = [](const std::string& text) { return typed_bytes(text, true); };
  const PP16 z = pa_char_key('z');
  const std::vector<typed_row> rows = {
      {"a, Escape, Enter, z", bytes("a\e\rz"), {pa_char_key('a'), KEY_ESCAPE, KEY_ACCEPT, z}, 0},
      {"Escape, Tab", bytes("\e\tz"), {KEY_ESCAPE, KEY_TAB, z}, 0},
      {"Escape, space", bytes("\e z"), {KEY_ESCAPE, pa_char_key(' '), z}, 0},
      {"Escape, full stop", bytes("\e.z"), {KEY_ESCAPE, pa_char_key('.'), z}, 0},
      {"Escape, hyphen", bytes("\e-z"), {KEY_ESCAPE, pa_char_key('-'), z}, 0},
      {"Escape, Ctrl+A", bytes("\e\x01z"), {KEY_ESCAPE, pa_char_key(1), z}, 0},
      {"Escape, Backspace as 08", bytes("\e\bz"), {KEY_ESCAPE, KEY_BACKSPACE, z}, 0},
      {"Escape, Backspace as 7F", bytes("\e\x7fz"), {KEY_ESCAPE, KEY_BACKSPACE, z}, 0},
      {"Escape, line feed", bytes("\e\nz"), {KEY_ESCAPE, pa_char_key('\n'), z}, 0},
      {"Escape, e acute", bytes("\e\xc3\xa9z"), {KEY_ESCAPE, pa_char_key(0xE9), z}, 0},
      {"Escape, Enter, Escape, Enter", bytes("\e\r\e\r"), {KEY_ESCAPE, KEY_ACCEPT, KEY_ESCAPE, KEY_ACCEPT}, 0},
      {"a letter and a digit keep their Alt form", bytes("\ek\e7z"), {pa_alt_key('k'), static_cast<PP16>('7' + 178), z}, 0},
  };
  expect_typed(rows, true);
}

// A KEYS sequence of ESC and a sign is still read whole, typed fast (as
// every KEYS sequence after ESC, it reads as escape); ESC and a byte that no
// sequence goes on with is escape, and that byte its own key.
TEST(KeyTranslation, KeysSequenceOfEscapeAndASign) {
  fake_engine eng(std::string("[ansi-KEYS]\n1 '^M'\n2 E\n61 E '.'\n"));
  ASSERT_EQ(eng.init_result, 0);
  for (int k : {ESC, int{'.'}, ESC, int{'\r'}, int{'z'}, G}) eng.fake.push_key(k);
  eng.fake.push_text("~~~~");
  const std::vector<PP16> want = {2, 2, 1, pa_char_key('z')};
  EXPECT_EQ(read_keys(eng, 4), want);
}

// In a UTF-8 locale a typed character comes as its UTF-8 bytes: one of
// Latin-1's is its Latin-1 byte, any other is nothing with the bell.
TEST(KeyTranslation, Utf8TypedCharacters) {
  auto bytes = [](const std::string& text) { return typed_bytes(text, false); };
  auto pause_of = [](int milliseconds) { return pa_fake_backend::pause_of(milliseconds); };
  const std::vector<typed_row> rows = {
      {"e acute", bytes("\xc3\xa9"), {pa_char_key(0xE9)}, 0},
      {"Quebec with its e acute", bytes("Qu\xc3\xa9" "bec"),
       {pa_char_key('Q'), pa_char_key('u'), pa_char_key(0xE9), pa_char_key('b'), pa_char_key('e'), pa_char_key('c')}, 0},
      {"y diaeresis, no-break space, u circumflex", bytes("\xc3\xbf\xc2\xa0\xc3\xbb"),
       {pa_char_key(0xFF), pa_char_key(0xA0), pa_char_key(0xFB)}, 0},
      {"euro sign: the bell", bytes("\xe2\x82\xacz"), {pa_char_key('z')}, 1},
      {"a four-byte character: the bell", bytes("\xf0\x9f\x8c\xb9z"), {pa_char_key('z')}, 1},
      {"a C1 control: the bell", bytes("\xc2\x85z"), {pa_char_key('z')}, 1},
      {"a stray continuation byte: the bell", bytes("\xa9z"), {pa_char_key('z')}, 1},
      {"a cut character: the bell, the next key kept", bytes("\xc3z"), {pa_char_key('z')}, 1},
      // A link may part a character's bytes: the rest is waited for.
      {"e acute in two reads 50 ms apart", {0xC3, pause_of(50), 0xA9}, {pa_char_key(0xE9)}, 0},
      {"a euro sign in three reads: dropped whole, one bell", {0xE2, pause_of(50), 0x82, pause_of(50), 0xAC, 'z'},
       {pa_char_key('z')}, 1},
      {"a first byte whose rest never comes: dropped whole", {0xC3, G, 'z'}, {pa_char_key('z')}, 1},
      {"the rest past the wait: no byte of text, a bell each", {0xC3, pause_of(PA_PASTE_CUT_OFF_MS), 0xA9, 'z'},
       {pa_char_key('z')}, 2},
      {"a longer form of e acute is no character", bytes("\xe0\x83\xa9z"), {pa_char_key('z')}, 1},
      // A window resized between the two reads: the letter whole, then A.
      {"1, e acute parted by a resize, A", {'1', 0xC3, PA_LIB_KEY_RESIZE, pause_of(50), 0xA9, 'A'},
       {pa_char_key('1'), pa_char_key(0xE9), pa_char_key('A')}, 0},
  };
  expect_typed(rows, true);
}

// A window resized among a key's bytes is no byte of it: the key is read
// whole and the resize taken after it (the repaint comes before the next
// key). The library's wait for the rest of a key that starts with ESC ends
// at the resize: the rest is waited for as long again, no longer. ESC and a
// letter within that wait is Alt with the letter, as typed; ESC and a key
// with no Alt form, or a letter past the wait, is Escape, then that key. A
// character's rest is waited for as long as ever.
TEST(KeyTranslation, AResizeAmongAKeysBytes) {
  const int W = -1;   // the window resized there
  const int P = pa_fake_backend::pause_of(4);
  const int past = pa_fake_backend::pause_of(PA_ESCAPE_DELAY_MS);
  struct Row {
    const char* name;
    std::vector<int> keys;
    std::vector<PP16> want;   // the key the resize was in first
  } rows[] = {
      {"ESC [, a resize, B", {ESC, '[', W, P, 'B'}, {KEY_DOWN}},
      {"ESC O, a resize, B", {ESC, 'O', W, P, 'B'}, {KEY_DOWN}},
      {"ESC [ 2 1, a resize, ~", {ESC, '[', '2', '1', W, P, '~'}, {KEY_F10}},
      {"ESC, a resize, [ B", {ESC, W, P, '[', 'B'}, {KEY_DOWN}},
      {"ESC, a resize, x", {ESC, W, P, 'x'}, {pa_alt_key('x')}},
      {"ESC, a resize, x past the wait", {ESC, W, past, 'x'}, {KEY_ESCAPE, pa_char_key('x')}},
      {"ESC O, a resize, B past the wait", {ESC, 'O', W, past, 'B'}, {pa_alt_key('o'), pa_char_key('B')}},
      {"ESC, a resize, Enter", {ESC, W, P, '\r'}, {KEY_ESCAPE, KEY_ACCEPT}},
      {"e acute, a resize, its rest 500 ms later", {0xC3, W, pa_fake_backend::pause_of(500), 0xA9},
       {pa_char_key(0xE9)}},
  };
  for (const Row& r : rows) {
    fake_engine eng;
    ASSERT_EQ(eng.init_result, 0) << r.name;
    eng.fake.utf8 = true;
    for (int k : r.keys) {
      if (k == W) {
        eng.fake.push_window(81, 25);
      } else {
        eng.fake.push_key(k);
      }
    }
    eng.fake.push_key(G);
    eng.fake.push_text("z");
    const int beeps = eng.fake.beeps, clears = eng.fake.clears;
    EXPECT_EQ(pa_read_key(eng.rhp), r.want[0]) << r.name;
    EXPECT_EQ(eng.fake.clears, clears) << r.name << ": repainted before the key was whole";
    std::vector<PP16> rest(r.want.begin() + 1, r.want.end());
    rest.push_back(pa_char_key('z'));
    EXPECT_EQ(read_keys(eng, static_cast<int>(rest.size())), rest) << r.name;
    EXPECT_GT(eng.fake.clears, clears) << r.name << ": the resize was lost";
    EXPECT_EQ(eng.fake.beeps, beeps) << r.name;
  }
}

// Bytes given outside the keyboard (the command line) read as the same
// bytes typed: in a UTF-8 locale each character decoded as the keyboard
// decodes it, one beyond Latin-1 left out as its key is refused; bytes
// that make no UTF-8 character, and every byte in a locale of one byte per
// character, taken as they are.
TEST(KeyTranslation, TextGivenReadsAsTheSameBytesTyped) {
  struct Row {
    const char* name;
    bool utf8;
    const char* bytes;
    const char* text;   // Latin-1
    bool as_typed;      // typing the bytes gives the same characters
  } rows[] = {
      {"montreal with its e acute", true, "montr\xc3\xa9" "al", "montr\xe9" "al", true},
      {"e acute alone", true, "\xc3\xa9", "\xe9", true},
      {"the euro sign left out", true, "Caf\xc3\xa9\xe2\x82\xacx", "Caf\xe9x", true},
      {"y diaeresis, no-break space", true, "\xc3\xbf\xc2\xa0", "\xff\xa0", true},
      {"Latin-1 bytes, no UTF-8: as they are", true, "caf\xe9 \xe9t\xe9", "caf\xe9 \xe9t\xe9", false},
      {"a character cut at the end: as it is", true, "caf\xc3", "caf\xc3", false},
      {"a longer form of e acute: as it is", true, "\xe0\x83\xa9", "\xe0\x83\xa9", false},
      {"a locale of one byte per character: each byte", false, "montr\xc3\xa9" "al", "montr\xc3\xa9" "al", true},
  };
  for (const auto& r : rows) {
    fake_engine eng;
    ASSERT_EQ(eng.init_result, 0) << r.name;
    eng.fake.utf8 = r.utf8;
    EXPECT_EQ(pa_typed_text(r.bytes), r.text) << r.name;
    if (!r.as_typed) continue;
    eng.fake.push_text(r.bytes);
    eng.fake.push_key(G);
    std::string typed;
    for (PP16 key : read_keys(eng, static_cast<int>(std::strlen(r.text)))) typed += static_cast<char>(pa_key_char(key));
    EXPECT_EQ(typed, r.text) << r.name << ": typed";
  }
}

TEST(KeyTranslation, KeysTableBindingsAndRemoval) {
  struct Row {
    const char* name;
    const char* keys;   // the KEYS section
    std::vector<int> input;
    std::vector<PP16> want;
  } rows[] = {
      {"ESC alone bound", "1 '^M'\n2 E\n", {ESC, G, 13}, {2, 1}},
      {"ESC sequence bound, ESC alone not", "60 E 'x' 'y'\n", {ESC, G, ESC, 'x', 'y', G}, {2, 2}},
      {"no sequence starts with ESC", "1 '^M'\n", {ESC, G}, {pa_char_key(27)}},
      {"two bindings removed by an empty entry", "14 'a'\n14 'b'\n1 '^M'\n14\n",
       {1, 13}, {256, 1}},
      {"two bytes for one code", "14 '^A'\n14 '^B'\n", {1, 2}, {14, 14}},
      {"multi-byte without ESC never matches", "70 '^A' '^B'\n", {1, 2}, {0, pa_char_key(2)}},
  };
  for (const auto& r : rows) {
    std::string cfg = std::string("[ansi-KEYS]\n") + r.keys;
    fake_engine eng(cfg);
    ASSERT_EQ(eng.init_result, 0) << r.name;
    for (int k : r.input) eng.fake.push_key(k);
    EXPECT_EQ(read_keys(eng, static_cast<int>(r.want.size())), r.want) << r.name;
  }
}

TEST(KeyTranslation, MouseEventLeavesItsPosition) {
  fake_engine eng;
  eng.fake.set_mouse(12, 7);
  eng.fake.push_key(PA_LIB_KEY_MOUSE);
  EXPECT_EQ(pa_read_key(eng.rhp), KEY_MOUSE_PICK);
  EXPECT_EQ(eng.rhp->keysrc->mousecol, 12u);
  EXPECT_EQ(eng.rhp->keysrc->mouserow, 7u);
}

int g_calls;
int swallow_x(RHPS*, PP16* key) {
  ++g_calls;
  return *key == pa_char_key('x');
}
int upper_y(RHPS*, PP16* key) {
  if (*key == pa_char_key('y')) *key = pa_char_key('Y');
  return 0;
}
int never(RHPS*, PP16*) { return 0; }

TEST(KeyHandlers, StackDispatchesTopDown) {
  fake_engine eng;
  pa_push_key_handler(eng.rhp, swallow_x);
  pa_push_key_handler(eng.rhp, upper_y);
  EXPECT_EQ(eng.rhp->keysrc->hookcount, 3);   // the default handler at the bottom
  eng.fake.push_text("xyz");
  g_calls = 0;
  EXPECT_EQ(pa_read_key(eng.rhp), pa_char_key('Y'));   // x swallowed, y changed
  EXPECT_EQ(pa_read_key(eng.rhp), pa_char_key('z'));
  EXPECT_EQ(g_calls, 3);
  pa_pop_key_handler(eng.rhp);
  pa_pop_key_handler(eng.rhp);
  EXPECT_EQ(eng.rhp->keysrc->hookcount, 0);
  EXPECT_NE(eng.rhp->keysrc->keyhook, nullptr);   // the default again
  pa_pop_key_handler(eng.rhp);
  EXPECT_EQ(eng.rhp->keysrc->keyhook, nullptr);
}

TEST(KeyHandlers, NinthPushIsDropped) {
  fake_engine eng;
  for (int i = 0; i < 7; ++i) pa_push_key_handler(eng.rhp, never);
  EXPECT_EQ(eng.rhp->keysrc->hookcount, 8);
  pa_push_key_handler(eng.rhp, swallow_x);
  EXPECT_EQ(eng.rhp->keysrc->hookcount, 8);
  EXPECT_NE(eng.rhp->keysrc->hookstack[7], swallow_x);
}

// A handler that moved the output position and set the key-reading flag
// gets the cursor and the list-wait bit put back.
int wanders(RHPS* rhp, PP16* key) {
  pa_cursor_move(rhp, 40, 20);
  rhp->kbmode |= KB_LIST_WAIT;
  rhp->keyreading = 1;
  return *key == pa_char_key('x');
}

TEST(KeyHandlers, KeyReadingFlagRestoresTheCursor) {
  fake_engine eng;
  pa_push_key_handler(eng.rhp, wanders);
  pa_cursor_move(eng.rhp, 3, 4);
  eng.fake.push_text("xy");
  EXPECT_EQ(pa_read_key(eng.rhp), pa_char_key('y'));
  EXPECT_EQ(eng.rhp->outcol, 3);
  EXPECT_EQ(eng.rhp->outrow, 4);
  EXPECT_EQ(eng.rhp->kbmode & KB_LIST_WAIT, 0);
  eng.rhp->keyreading = 0;
}

PP16 g_feed[3];
int g_feed_at;
PP16 feed(RHPS*) { return g_feed_at < 3 ? g_feed[g_feed_at++] : 0; }

TEST(KeyHandlers, FeedComesFirst) {
  fake_engine eng;
  g_feed[0] = 25;
  g_feed[1] = 0;
  g_feed_at = 0;
  eng.rhp->keysrc->keyfeed = feed;
  eng.fake.push_text("k");
  EXPECT_EQ(pa_read_key(eng.rhp), 25);
  EXPECT_EQ(pa_read_key(eng.rhp), pa_char_key('k'));
}

TEST(KeyWaiting, TakenAheadDeliveredOnce) {
  fake_engine eng;
  EXPECT_EQ(pa_key_waiting(eng.rhp), 0);
  eng.fake.push_text("ab");
  EXPECT_EQ(pa_key_waiting(eng.rhp), 1);
  EXPECT_EQ(pa_key_waiting(eng.rhp), 1);
  EXPECT_EQ(pa_read_key(eng.rhp), pa_char_key('a'));
  EXPECT_EQ(pa_read_key(eng.rhp), pa_char_key('b'));
  eng.rhp->ringin = 1;
  EXPECT_EQ(pa_key_waiting(eng.rhp), 1);
  eng.rhp->ringin = 0;
}

// The terminal is brought up to date once per key read, just before the
// wait, for everything drawn since the last: drawing, polls for keys typed
// ahead and a key already taken ahead send nothing.
TEST(KeyWaiting, OneRefreshPerKeyRead) {
  struct Row {
    const char* name;
    std::vector<int> keys;
    int draws;             // pa_put_string calls before each read
    bool poll_first;       // a poll takes the first key ahead
    int want_refreshes;    // after reading every key
  } rows[] = {
      {"one key, nothing drawn", {'a'}, 0, false, 1},
      {"three keys, four draws before each", {'a', 'b', 'c'}, 4, false, 3},
      {"a key taken ahead is read without a refresh", {'a', 'b'}, 2, true, 1},
  };
  for (const auto& r : rows) {
    fake_engine eng;
    ASSERT_EQ(eng.init_result, 0) << r.name;
    for (int k : r.keys) eng.fake.push_key(k);
    const int start = eng.fake.refreshes;
    int read = 0;
    for (int k : r.keys) {
      for (int d = 0; d < r.draws; ++d) {
        pa_cursor_move(eng.rhp, d, 2);
        pa_put_string(eng.rhp, "xy");
      }
      if (read == 0 && r.poll_first) {
        EXPECT_EQ(pa_key_waiting(eng.rhp), 1) << r.name;
      }
      EXPECT_EQ(eng.fake.refreshes - start, read - (r.poll_first && read > 0 ? 1 : 0)) << r.name << ": drawing refreshed";
      EXPECT_EQ(pa_read_key(eng.rhp), pa_char_key(k)) << r.name;
      ++read;
    }
    EXPECT_EQ(eng.fake.refreshes - start, r.want_refreshes) << r.name;
  }
}

// Keys typed ahead are dropped, the one taken ahead too, without a bell for
// the bytes that name no key; a key that comes after them (past the gap) is
// read; a window change among them still repaints; the program's key ring
// keeps its keys.
TEST(KeyWaiting, TypeaheadDiscarded) {
  struct Row {
    const char* name;
    bool take_ahead;
    bool window_change;
    bool ring_key;
  } rows[] = {
      {"keys waiting", false, false, false},
      {"one taken ahead, more waiting", true, false, false},
      {"a window change among them", false, true, false},
      {"a key of the ring", false, false, true},
  };
  for (const auto& r : rows) {
    fake_engine eng;
    ASSERT_EQ(eng.init_result, 0) << r.name;
    eng.fake.utf8 = true;
    eng.fake.push_text("ab");
    eng.fake.push_key(ESC);
    eng.fake.push_text("[B");
    if (r.window_change) eng.fake.push_window(100, 30);
    eng.fake.push_text("\xc3\xa9\xe2\x82\xac" "c");
    eng.fake.push_key(G);
    eng.fake.push_text("d");
    if (r.take_ahead) {
      EXPECT_EQ(pa_key_waiting(eng.rhp), 1) << r.name;
    }
    if (r.ring_key) eng.rhp->keyring[eng.rhp->ringin++] = KEY_F5;
    const int beeps = eng.fake.beeps, clears = eng.fake.clears;
    pa_discard_typeahead(eng.rhp);
    EXPECT_EQ(eng.fake.beeps, beeps) << r.name << ": a dropped key rang";
    EXPECT_EQ(eng.rhp->ringin - eng.rhp->ringout, r.ring_key ? 1 : 0) << r.name << ": the ring";
    eng.rhp->ringin = eng.rhp->ringout = 0;
    EXPECT_EQ(pa_read_key(eng.rhp), pa_char_key('d')) << r.name;
    EXPECT_EQ(eng.fake.clears > clears, r.window_change) << r.name << ": the repaint";
  }
}

// Bracketed paste's marks as the terminal sends them.
const std::vector<int> kStart = {ESC, '[', '2', '0', '0', '~'};
const std::vector<int> kEnd = {ESC, '[', '2', '0', '1', '~'};
std::vector<int> keys_of(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
std::vector<int> pause(int ms) { return {pa_fake_backend::pause_of(ms)}; }
// The bytes of a text as the terminal sends them (bytes from 128 up too).
std::vector<int> text(const char* t) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(t);
  return std::vector<int>(bytes, bytes + std::strlen(t));
}

// A key as a reader gets it: its code, and whether it came inside a paste.
struct read_as {
  PP16 key;
  bool pasted;
  bool operator==(const read_as&) const = default;
};
std::ostream& operator<<(std::ostream& out, const read_as& r) {
  return out << r.key << (r.pasted ? " pasted" : " typed");
}
std::vector<read_as> read_text_keys(fake_engine& eng, int n) {
  std::vector<read_as> out;
  for (int i = 0; i < n; ++i) {
    bool pasted = false;
    const PP16 key = pa_read_text_key(eng.rhp, pasted);
    out.push_back({key, pasted});
  }
  return out;
}
std::vector<read_as> pasted(const std::string& t) {
  std::vector<read_as> out;
  for (unsigned char c : t) out.push_back({pa_char_key(c), true});
  return out;
}
std::vector<read_as> reads_of(std::initializer_list<std::vector<read_as>> parts) {
  std::vector<read_as> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
const read_as kTypedZ = {pa_char_key('z'), false};

// A paste is text: a field's reader gets each of its keys marked as pasted,
// a line break (CR, LF, CR LF as one) as accept whatever the KEYS section
// binds, and an ESC that makes no sequence with the bytes after it alone:
// it swallows neither them nor the paste's end mark. The marks themselves
// name no key, whatever comes without its pair, and nothing rings; an end
// mark whose rest comes past the paste's cut-off is no key either, and the
// paste is over.
TEST(KeyTranslation, PastedKeysComeMarkedAsText) {
  const read_as line_break = {KEY_ACCEPT, true}, escape = {KEY_ESCAPE, true};
  struct Row {
    const char* name;
    std::vector<int> keys;
    std::vector<read_as> want;
    int beeps;
    bool utf8;
  } rows[] = {
      {"typed keys on either side", keys_of({text("a"), kStart, text("b"), kEnd, text("c")}),
       {{pa_char_key('a'), false}, {pa_char_key('b'), true}, {pa_char_key('c'), false}}, 0, false},
      {"an end with no start", keys_of({text("a"), kEnd, text("b"), kEnd, text("c")}),
       {{pa_char_key('a'), false}, {pa_char_key('b'), false}, {pa_char_key('c'), false}}, 0, false},
      {"a start with no end", keys_of({text("a"), kStart, text("b"), kStart, text("c")}),
       {{pa_char_key('a'), false}, {pa_char_key('b'), true}, {pa_char_key('c'), true}}, 0, false},
      {"CR, LF, CR LF, LF LF", keys_of({kStart, text("a\rb\nc\r\nd\n\ne"), kEnd, text("z")}),
       reads_of({pasted("a"), {line_break}, pasted("b"), {line_break}, pasted("c"), {line_break}, pasted("d"),
                 {line_break, line_break}, pasted("e"), {kTypedZ}}),
       0, false},
      {"Note B, ESC, CR", keys_of({kStart, text("Note B\x1b\r"), kEnd, text("z")}),
       reads_of({pasted("Note B"), {escape, line_break, kTypedZ}}), 0, false},
      {"Hello ESC World", keys_of({kStart, text("Hello\x1bWorld"), kEnd, text("z")}),
       reads_of({pasted("Hello"), {escape}, pasted("World"), {kTypedZ}}), 0, false},
      {"an ESC and a letter: no Alt key", keys_of({kStart, text("\x1bx"), kEnd, text("z")}),
       reads_of({{escape}, pasted("x"), {kTypedZ}}), 0, false},
      {"an ESC just before the end mark", keys_of({kStart, text("a\x1b"), kEnd, text("z")}),
       reads_of({pasted("a"), {escape, kTypedZ}}), 0, false},
      {"the end mark in pieces a moment apart",
       keys_of({kStart, text("ab"), {ESC}, pause(300), text("[2"), pause(300), text("01~z")}),
       reads_of({pasted("ab"), {kTypedZ}}), 0, false},
      {"the end mark parted by a resize", keys_of({kStart, text("ab\x1b[2"), {PA_LIB_KEY_RESIZE}, text("01~z")}),
       reads_of({pasted("ab"), {kTypedZ}}), 0, false},
      {"F10 as its sequence parted by a resize", keys_of({kStart, text("\x1b[2"), {PA_LIB_KEY_RESIZE}, text("1~"), kEnd, text("z")}),
       {{KEY_F10, true}, kTypedZ}, 0, false},
      {"the end mark's rest past the cut-off", keys_of({kStart, text("ab"), {ESC, G}, text("[201~z")}),
       reads_of({pasted("ab"), {kTypedZ}}), 0, false},
      {"the end mark's last bytes past the cut-off", keys_of({kStart, text("ab\x1b[2"), {G}, text("01~z")}),
       reads_of({pasted("ab"), {kTypedZ}}), 0, false},
      {"a key, not the end mark's rest, past the cut-off", keys_of({kStart, text("ab"), {ESC, G}, text("z")}),
       reads_of({pasted("ab"), {kTypedZ}}), 0, false},
      {"F10 as its sequence, then CR", keys_of({kStart, text("\x1b[21~\r"), kEnd, text("z")}),
       {{KEY_F10, true}, line_break, kTypedZ}, 0, false},
      {"F10 and Up as the library's keys", keys_of({kStart, {PA_LIB_KEY_F1 + 9, PA_LIB_KEY_UP}, kEnd, text("z")}),
       {{KEY_F10, true}, {KEY_UP, true}, kTypedZ}, 0, false},
      {"a sequence cut by the end mark: the bell", keys_of({kStart, text("\x1b[2"), kEnd, text("z")}),
       {kTypedZ}, 1, false},
      {"Tab, Ctrl+A, Ctrl+L and Ctrl+P are bytes of the text",
       keys_of({kStart, text("\t\x01\x0c\x10"), kEnd, text("z")}),
       {{KEY_TAB, true}, {pa_char_key(1), true}, {pa_char_key(12), true}, {pa_char_key(16), true}, kTypedZ}, 0,
       false},
      {"e acute in UTF-8", keys_of({kStart, text("\xc3\xa9"), kEnd, text("z")}), {{pa_char_key(0xE9), true}, kTypedZ},
       0, true},
  };
  for (const auto& r : rows) {
    fake_engine eng;
    ASSERT_EQ(eng.init_result, 0) << r.name;
    eng.fake.utf8 = r.utf8;
    for (int k : r.keys) eng.fake.push_key(k);
    EXPECT_EQ(read_text_keys(eng, static_cast<int>(r.want.size())), r.want) << r.name;
    EXPECT_EQ(eng.fake.beeps, r.beeps) << r.name;
    EXPECT_EQ(eng.rhp->keysrc->pasting != 0, std::string(r.name) == "a start with no end") << r.name;
  }
}

// A reader of keys alone (a list, a question, a message box) is left as it
// was by a paste: the paste is dropped whole, its line breaks and function
// keys too, with one bell per paste however much of it rings; the keys
// typed after it are read. A poll gives no key for a paste.
TEST(KeyTranslation, APasteIsNoKeyForAReaderOfKeys) {
  struct Row {
    const char* name;
    std::vector<int> keys;
    PP16 (*read)(RHPS*);
    PP16 want;
    int beeps;
  } rows[] = {
      {"Enter and 45", keys_of({kStart, text("\r45"), kEnd, {G}, text("z")}), pa_read_key, pa_char_key('z'), 1},
      {"F10, Escape, bytes that name no key",
       keys_of({kStart, text("\x1b[21~\x1b\r\x1b[99~\x1b[2"), kEnd, {G}, text("z")}), pa_read_key, pa_char_key('z'),
       1},
      {"two pastes", keys_of({kStart, text("a"), kEnd, kStart, text("b"), kEnd, text("z")}), pa_read_key,
       pa_char_key('z'), 2},
      {"a typed key before the paste", keys_of({text("y"), kStart, text("b"), kEnd, text("z")}), pa_read_key,
       pa_char_key('y'), 0},
      {"a poll over a paste", keys_of({kStart, text("\r45"), kEnd, {G}, text("z")}), pa_poll_key, KEY_NONE, 1},
      {"a poll over a typed key", keys_of({text("y"), {G}, text("z")}), pa_poll_key, pa_char_key('y'), 0},
      {"a poll with nothing there", keys_of({{G}, text("z")}), pa_poll_key, KEY_NONE, 0},
  };
  for (const auto& r : rows) {
    fake_engine eng;
    ASSERT_EQ(eng.init_result, 0) << r.name;
    for (int k : r.keys) eng.fake.push_key(k);
    EXPECT_EQ(r.read(eng.rhp), r.want) << r.name;
    EXPECT_EQ(eng.fake.beeps, r.beeps) << r.name;
  }
}

std::vector<PP16> char_keys(const char* t) {
  std::vector<PP16> out;
  for (int c : text(t)) out.push_back(pa_char_key(static_cast<unsigned char>(c)));
  return out;
}

// A paste ("ab") cut off in its end mark: the mark's first bytes, then
// nothing by the paste's cut-off. Only the mark's exact rest is no key,
// however late it comes: the keys that continue it are held back, and a key
// that does not, or the cut-off passing after the last of them, gives them
// back in order as typed, ahead of that key. A resize is no byte of the
// mark. A field, a list and a question's poll read alike, and nothing of
// the mark rings.
TEST(KeyTranslation, AnEndMarkCutOffDropsItsRestAlone) {
  const int cut_off = PA_PASTE_CUT_OFF_MS;
  const std::vector<int> esc = {ESC}, esc_bracket = {ESC, '['}, esc_bracket_20 = {ESC, '[', '2', '0'};
  const PP16 f10 = KEY_F10;
  struct Row {
    const char* name;
    std::vector<int> mark;   // the end mark's bytes before the cut-off
    std::vector<int> keys;   // the clerk's keys after it
    std::vector<PP16> want;  // read as typed
    bool cut_off_passes;     // the row's pause is the cut-off after the keys held back
  } rows[] = {
      {"2019 after ESC [", esc_bracket, text("2019"), char_keys("2019"), false},
      {"1234 after ESC [ 2 0", esc_bracket_20, text("1234"), char_keys("1234"), false},
      {"[2019 after ESC", esc, text("[2019"), char_keys("[2019"), false},
      {"the exact rest late, then x", esc_bracket, keys_of({{G}, text("201~x")}), char_keys("x"), false},
      {"the exact rest in pieces within the cut-off, then x", esc_bracket,
       keys_of({text("2"), pause(cut_off / 2), text("01~x")}), char_keys("x"), false},
      {"20, the cut-off, then 1~", esc_bracket, keys_of({text("20"), pause(cut_off), text("1~")}), char_keys("201~"),
       true},
      {"the rest with a resize in it, then x", esc_bracket, keys_of({text("20"), {PA_LIB_KEY_RESIZE}, text("1~x")}),
       char_keys("x"), false},
      {"20, a resize, 19", esc_bracket, keys_of({text("20"), {PA_LIB_KEY_RESIZE}, text("19")}), char_keys("2019"),
       false},
      {"20, then an arrow key as its sequence", esc_bracket, text("20\x1b[A"),
       {pa_char_key('2'), pa_char_key('0'), KEY_UP}, false},
      {"an arrow key as its sequence at once", esc_bracket, text("\x1b[Ax"), {KEY_UP, pa_char_key('x')}, false},
      {"20, then F10 as the library's key", esc_bracket, keys_of({text("20"), {PA_LIB_KEY_F1 + 9}}),
       {pa_char_key('2'), pa_char_key('0'), f10}, false},
  };
  enum class reader { field, list, question };
  for (const Row& r : rows) {
    for (reader rd : {reader::field, reader::list, reader::question}) {
      const std::string name = std::string(r.name) +
                               (rd == reader::field ? ", in a field" : rd == reader::list ? ", on a list" : ", polled");
      fake_engine eng;
      ASSERT_EQ(eng.init_result, 0) << name;
      // More z than any row reads: a reader that drops too much reads z.
      for (int k : keys_of({kStart, text("ab"), r.mark, {G}, r.keys, {G}, text("zzzzzzzz")})) eng.fake.push_key(k);
      auto read = [&]() -> read_as {
        bool pasted = false;
        if (rd == reader::field) {
          const PP16 key = pa_read_text_key(eng.rhp, pasted);
          return {key, pasted};
        }
        if (rd == reader::list) return {pa_read_key(eng.rhp), false};
        // A question polls until a key comes. The fake backend's polls pass
        // no time: where the cut-off passes, the keys held back are dated
        // back by it.
        for (int polls = 0; polls < 4; ++polls) {
          if (const PP16 key = pa_poll_key(eng.rhp); key != KEY_NONE) return {key, false};
          if (r.cut_off_passes) eng.rhp->keysrc->marktime -= cut_off / 10;
        }
        return {KEY_NONE, false};
      };
      std::vector<read_as> want = rd == reader::field ? pasted("ab") : std::vector<read_as>{};
      for (PP16 key : r.want) want.push_back({key, false});
      want.push_back(kTypedZ);
      std::vector<read_as> got;
      for (std::size_t i = 0; i < want.size(); ++i) got.push_back(read());
      EXPECT_EQ(got, want) << name;
      // A field takes the paste; the others drop it with its one bell.
      EXPECT_EQ(eng.fake.beeps, rd == reader::field ? 0 : 1) << name << ": the bells";
    }
  }
}

// The bell inside a paste rings once, whatever asks for it; the next paste
// rings again, and so does each bell once the paste is over.
TEST(KeyTranslation, APasteRingsOnce) {
  fake_engine eng;
  ASSERT_EQ(eng.init_result, 0);
  for (int k : keys_of({kStart, text("ab"), kEnd, kStart, text("c"), kEnd, text("z")})) eng.fake.push_key(k);
  const std::vector<int> bells_at = {3, 1, 2};   // after 'a', 'c' and 'z'
  std::vector<int> rang;
  for (int bells : bells_at) {
    bool pasted = false;
    PP16 key;
    do {
      key = pa_read_text_key(eng.rhp, pasted);
    } while (key == pa_char_key('b'));
    const int before = eng.fake.beeps;
    for (int i = 0; i < bells; ++i) pa_control(eng.rhp, CTL_BELL);
    rang.push_back(eng.fake.beeps - before);
  }
  EXPECT_EQ(rang, (std::vector<int>{1, 1, 2}));
}

// A box closes on the last key read: what the discard then drops. A burst's
// keys are dropped while they keep coming (pieces of a paste a short pause
// apart), a paste's to its end mark whatever the pauses in it, with one bell,
// and a paste cut off ends at a long pause; the clerk's key after the pause
// that ends the drop is read. (A pasted key closes no box: '!' inside a
// paste stands for the key a box closed on while a paste came, read here as
// a field reads it.)
TEST(KeyWaiting, TypeaheadDroppedAsABoxCloses) {
  const int quiet = PA_TYPEAHEAD_QUIET_MS, cut_off = PA_PASTE_CUT_OFF_MS;
  struct Row {
    const char* name;
    std::vector<int> keys;   // read up to the closing key '!', then dropped
    int bells;
  } rows[] = {
      {"a burst in pieces", keys_of({text("!ab"), pause(quiet / 2), text("cd"), pause(quiet / 2), text("e")}), 0},
      {"the closing key waited for, nothing after it", keys_of({{G}, text("!")}), 0},
      {"a paste with pauses in it", keys_of({kStart, text("x!ab"), pause(cut_off / 2), text("cd"), kEnd}), 1},
      {"a paste's end mark in pieces", keys_of({kStart, text("!ab"), {ESC, '['}, pause(quiet * 2), text("201~")}), 1},
      {"a paste that starts in the burst", keys_of({text("!a"), kStart, text("b"), pause(quiet * 2), text("c"), kEnd}), 1},
      {"a paste closed on its last key", keys_of({kStart, text("ab!"), kEnd}), 0},
      {"a paste cut off", keys_of({kStart, text("!ab"), pause(cut_off)}), 1},
      {"a paste cut off in its end mark", keys_of({kStart, text("!ab"), {ESC}, pause(cut_off), text("[201~")}), 1},
      {"a paste's end, then more of the burst", keys_of({kStart, text("!a"), kEnd, pause(quiet / 2), text("b")}), 1},
  };
  for (const auto& r : rows) {
    fake_engine eng;
    ASSERT_EQ(eng.init_result, 0) << r.name;
    for (int k : r.keys) eng.fake.push_key(k);
    eng.fake.push_key(G);
    eng.fake.push_text("z");
    for (bool pasted = false; pa_read_text_key(eng.rhp, pasted) != pa_char_key('!');) {
    }
    pa_discard_typeahead(eng.rhp);
    EXPECT_EQ(eng.fake.beeps, r.bells) << r.name;
    EXPECT_EQ(pa_read_key(eng.rhp), pa_char_key('z')) << r.name;
    EXPECT_EQ(eng.rhp->keysrc->pasting, 0) << r.name << ": still in a paste";
  }
}

// A box closes inside a paste cut off in its end mark, and a second
// rectangle behind it takes the keys the terminal holds then: those that
// continue the mark are dropped as typed ahead, and the mark's rest is
// still no key; the clerk's keys after them are read, given back as typed
// where they do not finish the mark.
TEST(KeyWaiting, AnEndMarkCutOffAsABoxCloses) {
  struct Row {
    const char* name;
    const char* ahead;   // held by the terminal as the second rectangle goes
    const char* after;   // typed after that
    std::vector<PP16> want;
  } rows[] = {
      {"20 ahead, 19 after", "20", "19", char_keys("19z")},
      {"2 ahead, the rest after", "2", "01~x", char_keys("xz")},
      {"the rest ahead, x after", "201~", "x", char_keys("xz")},
      {"2 ahead, 9 after", "2", "9", char_keys("9z")},
  };
  for (const Row& r : rows) {
    fake_engine eng;
    ASSERT_EQ(eng.init_result, 0) << r.name;
    for (int k : keys_of({kStart, text("!ab"), {ESC, '['}, pause(PA_PASTE_CUT_OFF_MS), text(r.ahead), {G},
                          text(r.after), {G}, text("zzzz")})) {
      eng.fake.push_key(k);
    }
    for (bool pasted = false; pa_read_text_key(eng.rhp, pasted) != pa_char_key('!');) {
    }
    pa_discard_typeahead(eng.rhp);
    pa_discard_typeahead(eng.rhp);
    EXPECT_EQ(eng.fake.beeps, 1) << r.name << ": the paste's bell";
    EXPECT_EQ(read_keys(eng, static_cast<int>(r.want.size())), r.want) << r.name;
  }
}

// A key that closes a box puts back several rectangles (the box, the list
// under it): its burst is waited out at the first, and the others take
// only what the terminal holds, without waiting for a pause again.
TEST(KeyWaiting, ABurstIsWaitedOutOncePerKey) {
  const int quiet = PA_TYPEAHEAD_QUIET_MS;
  fake_engine eng;
  ASSERT_EQ(eng.init_result, 0);
  for (int k : keys_of({text("!ab"), pause(quiet * 2), {G}, text("z")})) eng.fake.push_key(k);
  ASSERT_EQ(pa_read_key(eng.rhp), pa_char_key('!'));
  pa_discard_typeahead(eng.rhp);
  const int waits = eng.fake.timed_reads;
  pa_discard_typeahead(eng.rhp);
  EXPECT_EQ(eng.fake.timed_reads, waits) << "a later rectangle of the same key waited for a pause";
  EXPECT_EQ(pa_read_key(eng.rhp), pa_char_key('z'));
}

// Before a question reads its answer only the keys there already go: the
// question may be on the terminal, and what follows a short pause is the
// answer. As a box closes the rest of the burst goes too.
TEST(KeyWaiting, WaitingKeysDroppedAloneBeforeAQuestion) {
  struct Row {
    const char* name;
    void (*discard)(RHPS*);
    PP16 next;
  } rows[] = {
      {"before a question", pa_discard_waiting_keys, pa_char_key('y')},
      {"a box closing", pa_discard_typeahead, pa_char_key('z')},
  };
  for (const auto& r : rows) {
    fake_engine eng;
    ASSERT_EQ(eng.init_result, 0) << r.name;
    for (int k : keys_of({text("!ab"), pause(PA_TYPEAHEAD_QUIET_MS / 2), text("y"), {G}, text("z")})) eng.fake.push_key(k);
    EXPECT_EQ(pa_read_key(eng.rhp), pa_char_key('!')) << r.name;
    r.discard(eng.rhp);
    EXPECT_EQ(pa_read_key(eng.rhp), r.next) << r.name;
  }
}

TEST(KeyClock, CentisecondsSinceMidnight) {
  std::time_t created = 0;
  std::int64_t a = pa_clock(&created);
  std::int64_t b = pa_clock(nullptr);
  EXPECT_GE(b, a);
  EXPECT_LT(a, 100LL * 86400 * 2);
}

}  // namespace
