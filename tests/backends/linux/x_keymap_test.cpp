// Which X key types what, from keyboard mappings written out here (no X server): the key a virtual
// key is pressed on in several layouts, the keystrokes of a text, the spare codes lent to the
// characters a layout lacks, and the pace of mapping changes.

// Google Test first: Xlib defines macros (None, Bool) that clash with its templates.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/keysym.h>

#include <array>
#include <chrono>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backends/linux/input/text_code_rounds.h"
#include "backends/linux/input/x_keymap.h"

namespace tandemo_helper {
namespace {

using namespace std::chrono_literals;
using Key = std::pair<int, std::array<unsigned long, 2>>;

// A mapping of codes `min`..`max` with two columns, empty but for `keys`.
XKeymap keymap(std::initializer_list<Key> keys, int min = 8, int max = 255) {
  // One row of two symbols per key code, starting at `min`: codes 8 to 255 give 248 rows and 496
  // entries, and NoSymbol marks an empty one.
  std::vector<unsigned long> table(static_cast<std::size_t>(max - min + 1) * 2, NoSymbol);
  for (const auto& [code, symbols] : keys) {
    // With `min` 8, code 38 fills entries 60 and 61: its unshifted symbol, then its shifted one.
    for (std::size_t c = 0; c < 2; ++c)
      table[static_cast<std::size_t>(code - min) * 2 + c] = symbols[c];
  }
  return XKeymap::from_table(min, max, 2, std::move(table));
}

// X key codes of a PC keyboard (evdev + 8).
constexpr int kCodeEsc = 9;
constexpr int kCode1 = 10;
constexpr int kCodeQ = 24;
constexpr int kCodeA = 38;
constexpr int kCodeShiftL = 50;
constexpr int kCodeKp1 = 87;
constexpr int kCodeKpDecimal = 91;

// The keypad keys have their cursor symbol in the first column and the digit or decimal sign in
// the second, so a plain press of code 87 gives XK_KP_End, not a 1.
const XKeymap kUs = keymap({{kCodeEsc, {XK_Escape, NoSymbol}},
                            {kCode1, {XK_1, XK_exclam}},
                            {kCodeQ, {XK_q, XK_Q}},
                            {kCodeA, {XK_a, XK_A}},
                            {kCodeShiftL, {XK_Shift_L, NoSymbol}},
                            {kCodeKp1, {XK_KP_End, XK_KP_1}},
                            {kCodeKpDecimal, {XK_KP_Delete, XK_KP_Decimal}}});

TEST(XKeymap, SpareCodesAreThoseWithoutAnySymbolHighestFirst) {
  // Code 11 has a symbol only in its second column, which is enough to make it a real key. Of
  // codes 8 to 12 that leaves 8, 10 and 12 spare.
  const XKeymap map = keymap({{9, {XK_Escape, NoSymbol}}, {11, {NoSymbol, XK_A}}}, 8, 12);
  EXPECT_EQ(map.spare_codes, (std::vector<unsigned char>{12, 10, 8}));
  EXPECT_TRUE(map.has_key(11));
  EXPECT_FALSE(map.has_key(10));
  // A code beyond the table's last one is simply no key.
  EXPECT_FALSE(map.has_key(300));
  // The unshifted key wins where any column will do.
  const XKeymap both = keymap({{20, {XK_A, NoSymbol}}, {30, {XK_a, XK_A}}});
  // Code 20 gives XK_A in its first column, code 30 only in its second. Asking for column 1, as
  // below, picks 30 instead.
  EXPECT_EQ(both.code_for(XK_A, std::nullopt), 20);
  EXPECT_EQ(both.code_for(XK_A, 1), 30);
  // 0 stands for "not found"; X key codes start at 8, so it cannot be mistaken for a key.
  EXPECT_EQ(both.code_for(XK_b, std::nullopt), 0);
}

// A choice is either a key code of the layout or, with code 0, the symbol to put on a spare code.
// Letters go by symbol and digits by position: on AZERTY, 'A' lands on code 24, which types a,
// while '1' stays on code 10 although its plain symbol is an ampersand.
TEST(ChooseKey, EachPlacementInEachLayout) {
  const XKeymap azerty =
      keymap({{kCode1, {XK_ampersand, XK_1}}, {kCodeQ, {XK_a, XK_A}}, {kCodeA, {XK_q, XK_Q}}});
  const XKeymap cyrillic = keymap({{kCodeA, {XK_Cyrillic_ef, XK_Cyrillic_EF}}});
  const XKeymap moved_escape = keymap({{100, {XK_Escape, NoSymbol}}});
  const XKeymap german_keypad = keymap({{kCodeKpDecimal, {XK_KP_Delete, XK_KP_Separator}}});
  // Both keys carry XK_KP_1, but only code 200 gives it without Shift, so that one is expected.
  const XKeymap first_level_kp1 =
      keymap({{kCodeKp1, {XK_KP_End, XK_KP_1}}, {200, {XK_KP_1, NoSymbol}}});
  const XKeymap with_f13 = keymap({{191, {XK_F13, NoSymbol}}});
  const XKeymap empty = keymap({});
  struct Case {
    const char* name;
    // Only a reference is kept, so each map has to be a named object that outlives the table of
    // cases.
    const XKeymap& map;
    VirtualKey key;
    unsigned char code;
    unsigned long spare_symbol;
  };
  const Case cases[] = {
      {"a US letter on its key", kUs, 'A', kCodeA, 0},
      {"an AZERTY letter where the layout has it", azerty, 'A', kCodeQ, 0},
      {"an AZERTY digit on its physical key", azerty, '1', kCode1, 0},
      {"a layout without Latin letters: the US position", cyrillic, 'A', kCodeA, 0},
      {"a letter the layout lacks, with no key at its position", empty, 'A', 0, XK_a},
      {"a physical key found by its symbol elsewhere", moved_escape, 0x1B, 100, 0},
      {"a physical key the layout lacks", empty, 0x1B, 0, XK_Escape},
      {"a keypad digit given on no first level: a spare code", kUs, 0x61, 0, XK_KP_1},
      {"a keypad digit on a key giving it on its first level", first_level_kp1, 0x61, 200, 0},
      {"the decimal key types the layout's separator", german_keypad, 0x6E, 0, XK_KP_Separator},
      {"F13 on a keyboard without it: a spare code", kUs, 0x7C, 0, XK_F13},
      {"F13 where the layout has it", with_f13, 0x7C, 191, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyChoice choice = choose_key(c.key, c.map);
    EXPECT_EQ(choice.code, c.code);
    EXPECT_EQ(choice.spare_symbol, c.spare_symbol);
  }
}

TEST(PlanKeystrokes, LayoutKeysOnlyInAPlainStateAndNeverAHeldOne) {
  // No key here carries Shift_L, so the A in the second column of code 38 cannot be reached by a
  // keystroke.
  const XKeymap no_shift = keymap({{kCodeA, {XK_a, XK_A}}});
  const auto none_held = [](unsigned char) { return false; };
  // Both a and A sit on code 38, so holding it sends both characters to spare codes.
  const auto a_held = [](unsigned char code) { return code == kCodeA; };
  struct Case {
    const char* name;
    std::u32string text;
    const XKeymap& map;
    bool plain;
    std::function<bool(unsigned char)> held;
    std::vector<Keystroke> strokes;
  };
  // A stroke is a key code, whether Shift is needed, and a symbol. Code 0 with a symbol asks for a
  // spare code; a real code goes with NoSymbol. Latin-1 characters are their own keysyms (0xE9),
  // while others are 0x01000000 plus the code point, so U+20AC becomes 0x010020AC.
  const std::vector<Case> cases = {
      {"a first-level character", U"a", kUs, true, none_held, {{kCodeA, false, NoSymbol}}},
      {"a second-level character, with Shift",
       U"A",
       kUs,
       true,
       none_held,
       {{kCodeA, true, NoSymbol}}},
      {"Shift or Caps Lock in effect: every character on a spare code",
       U"aA",
       kUs,
       false,
       none_held,
       {{0, false, XK_a}, {0, false, XK_A}}},
      {"a held key's character on a spare code",
       U"aA",
       kUs,
       true,
       a_held,
       {{0, false, XK_a}, {0, false, XK_A}}},
      {"no Shift key: a second-level character on a spare code",
       U"A",
       no_shift,
       true,
       none_held,
       {{0, false, XK_A}}},
      {"Latin-1 and beyond",
       U"\u00e9\u20ac",
       kUs,
       true,
       none_held,
       {{0, false, 0xE9}, {0, false, 0x010020AC}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan_keystrokes(c.text, c.map, c.plain, c.held), c.strokes);
  }
}

// A keystroke still without a key code, to be given one by TextCodeRounds.
Keystroke spare(unsigned long symbol) {
  return Keystroke{0, false, symbol};
}

// Serves as either predicate of TextCodeRounds: the third argument names codes lent to keys, the
// fourth codes held down.
const auto kNoCode = [](unsigned char) { return false; };

TEST(TextCodeRounds, NewCharactersTakeFreeCodesHighestFirstInOneRound) {
  // Twelve spare codes (9 to 20), four of which stay for keys the layout lacks.
  const XKeymap map = keymap({{8, {XK_a, XK_A}}}, 8, 20);
  TextCodes lent;
  TextCodeRounds rounds(map, lent, kNoCode, kNoCode);
  const std::vector<Keystroke> strokes = {spare(0xE9), {8, false, NoSymbol}, spare(0xDF)};
  // The second argument is the stroke to start at, and `end` is one past the last stroke the round
  // covers, so it can be passed in as the next start.
  const TextRound round = rounds.next(strokes, 0);
  EXPECT_EQ(round.end, 3u);
  // One code per stroke, in order. The layout's own key 8 passes through unchanged between the two
  // lent codes and needs no mapping change.
  EXPECT_EQ(round.codes, (std::vector<unsigned char>{20, 8, 19}));
  EXPECT_EQ(round.changes, (std::map<unsigned char, unsigned long>{{20, 0xE9}, {19, 0xDF}}));
  EXPECT_FALSE(round.short_of_codes);
  // next() records its loans in the caller's table, which is how later rounds know them.
  EXPECT_EQ(lent.size(), 2u);
  EXPECT_EQ(lent.at(20).keysym, 0xE9u);
}

TEST(TextCodeRounds, ACodeLentBeforeIsReusedWhileTheMappingStillShowsIt) {
  const XKeymap map = keymap({{19, {0xE9, 0xE9}}}, 8, 20);
  // The table claims 0xDF for code 20, but the map shows nothing there. That record must not
  // count, so 0xDF needs a mapping change again, while 0xE9 on 19 needs none.
  TextCodes lent = {{19, {0xE9, {}}}, {20, {0xDF, {}}}};  // 20 was remapped since
  TextCodeRounds rounds(map, lent, kNoCode, kNoCode);
  const TextRound round = rounds.next({spare(0xE9), spare(0xDF)}, 0);
  EXPECT_EQ(round.codes[0], 19);
  EXPECT_FALSE(round.changes.contains(19));
  EXPECT_NE(round.codes[1], 19);
  EXPECT_EQ(round.changes.at(round.codes[1]), 0xDFu);
  // `used` lists reused codes as well as newly mapped ones.
  EXPECT_EQ(std::set<unsigned char>(round.used.begin(), round.used.end()),
            (std::set<unsigned char>{19, round.codes[1]}));
}

TEST(TextCodeRounds, WithoutFreeCodesTheCodeUsedLongestAgoAndNotHeldIsTakenOver) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  // Codes 8 to 10: 8 and 9 lent to texts, 10 the last spare.
  const XKeymap map = keymap({{8, {0xE0, 0xE0}}, {9, {0xE8, 0xE8}}}, 8, 10);
  struct Case {
    const char* name;
    std::function<bool(unsigned char)> held;
    unsigned char taken_over;
    std::chrono::steady_clock::time_point last_used;
  };
  // 0xDF takes the empty code 10, then 0xF8 needs a lent one. Code 9 was last used at t0 + 1s and
  // code 8 at t0 + 2s, so 9 goes first, and 8 only while 9 is held.
  const std::vector<Case> cases = {
      {"the oldest", kNoCode, 9, t0 + 1s},
      {"the oldest is held: the next", [](unsigned char code) { return code == 9; }, 8, t0 + 2s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made afresh for each case, because next() overwrites the entry it takes over.
    TextCodes lent = {{8, {0xE0, t0 + 2s}}, {9, {0xE8, t0 + 1s}}};
    TextCodeRounds rounds(map, lent, kNoCode, c.held);
    const TextRound round = rounds.next({spare(0xDF), spare(0xF8)}, 0);
    ASSERT_EQ(round.end, 2u);
    EXPECT_EQ(round.codes[0], 10);  // the free code first
    EXPECT_EQ(round.codes[1], c.taken_over);
    // The round reports when the code it took over was last used.
    EXPECT_EQ(round.newest_evicted, c.last_used);
    EXPECT_EQ(lent.at(c.taken_over).keysym, 0xF8u);
  }
}

TEST(TextCodeRounds, ARoundEndsWhereEveryCodeIsInUseOrAtTheBurstOfChanges) {
  // One spare code (10), one lent code (9): the third character waits for the next round.
  const XKeymap small = keymap({{8, {XK_a, XK_A}}, {9, {0xE9, 0xE9}}}, 8, 10);
  TextCodes lent = {{9, {0xE9, {}}}};
  TextCodeRounds rounds(small, lent, kNoCode, kNoCode);
  const std::vector<Keystroke> strokes = {spare(0xE9), spare(0xDF), spare(0xF8)};
  // 0xE9 is found on code 9 and 0xDF takes code 10. Taking either over for 0xF8 would spoil a
  // stroke of this same round, so the round stops at 2.
  const TextRound first = rounds.next(strokes, 0);
  EXPECT_EQ(first.end, 2u);
  // In a new round the earlier codes may be taken over, at the cost of one mapping change.
  const TextRound second = rounds.next(strokes, first.end);
  EXPECT_EQ(second.end, 3u);
  EXPECT_EQ(second.changes.size(), 1u);

  // Plenty of codes: at most a burst of changes per round.
  const XKeymap large = keymap({}, 8, 100);
  TextCodes none;
  TextCodeRounds many(large, none, kNoCode, kNoCode);
  std::vector<Keystroke> new_characters;
  // Ten characters, U+0100 to U+0109, against 93 empty codes: codes cannot run out, so only the
  // limit on changes can end the round.
  for (unsigned long symbol = 0x100; symbol < 0x10A; ++symbol)
    new_characters.push_back(spare(0x01000000 | symbol));
  const TextRound burst = many.next(new_characters, 0);
  EXPECT_EQ(burst.end, kCodeChangesAtOnce);
  EXPECT_EQ(burst.changes.size(), kCodeChangesAtOnce);
  // The second round has to finish the rest, so this test only holds while kCodeChangesAtOnce is
  // between 5 and 10.
  EXPECT_EQ(many.next(new_characters, burst.end).end, new_characters.size());
}

TEST(TextCodeRounds, CodesLentToKeysAndTheLastSpareCodesAreLeftAlone) {
  // Two spare codes (9, 10), one lent to a held key: nothing is left to lend.
  const XKeymap map = keymap({{8, {XK_a, XK_A}}}, 8, 10);
  TextCodes lent;
  // The predicate claims code 10 for a key, so 0xE9 gets code 9 although higher codes are normally
  // taken first.
  TextCodeRounds rounds(
      map, lent, [](unsigned char code) { return code == 10; }, kNoCode);
  const TextRound round = rounds.next({spare(0xE9), {8, false, NoSymbol}}, 0);
  EXPECT_EQ(round.end, 2u);
  EXPECT_EQ(round.codes, (std::vector<unsigned char>{9, 8}));

  // No code is empty here. `lent` is carried over from the round above, but this map shows XK_b on
  // code 9, so a loan recorded there gives no right to it.
  const XKeymap full = keymap({{8, {XK_a, XK_A}}, {9, {XK_b, XK_B}}}, 8, 9);
  TextCodeRounds none(full, lent, kNoCode, kNoCode);
  const TextRound refused = none.next({spare(0xE9)}, 0);
  // Code 0 marks a stroke that got no key; the shortage is flagged and the mapping is left
  // untouched.
  EXPECT_EQ(refused.codes, (std::vector<unsigned char>{0}));
  EXPECT_TRUE(refused.short_of_codes);
  EXPECT_TRUE(refused.changes.empty());
}

// spend() returns how long to wait before making the changes. The time is passed in, so the test
// needs no sleeping.
TEST(CodeChangeBudget, ABurstAtOnceThenSixteenASecond) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  CodeChangeBudget budget;
  EXPECT_EQ(budget.spend(kCodeChangesAtOnce, t0), std::chrono::steady_clock::duration{});
  // The burst is used up, so two more changes at sixteen a second cost 2/16 s, or 125 ms.
  EXPECT_EQ(duration_cast<milliseconds>(budget.spend(2, t0)), milliseconds(125));
  // Idle for long enough, the whole burst is back, and no more than it.
  EXPECT_EQ(budget.spend(kCodeChangesAtOnce, t0 + 10s), std::chrono::steady_clock::duration{});
  // Ten idle seconds would earn 160 changes, but only the burst was there and it has just been
  // spent. One more costs 1/16 s, 62.5 ms, which the cast cuts to 62.
  EXPECT_EQ(duration_cast<milliseconds>(budget.spend(1, t0 + 10s)), milliseconds(62));
}

}  // namespace
}  // namespace tandemo_helper
