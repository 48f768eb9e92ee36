// The keys that type a symbol in a desktop's XKB keymap, for the system's own layouts.

#include "backends/linux/input/xkb_key_chords.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tandemo_helper {
namespace {

TEST(XkbKeyChords, TypesEachSymbolWithTheKeysOfTheLayout) {
  struct Case {
    const char* layouts;
    std::uint32_t group;
    char32_t character;
    std::optional<KeyChord> chord;
  };
  const Case cases[] = {
      {"us", 0, U'a', KeyChord{KEY_A, {}}},
      {"us", 0, U'A', KeyChord{KEY_A, {KEY_LEFTSHIFT}}},
      {"us", 0, U'!', KeyChord{KEY_1, {KEY_LEFTSHIFT}}},
      {"us", 0, U' ', KeyChord{KEY_SPACE, {}}},
      {"us", 0, U'\u00e9', std::nullopt},
      // German: Y and Z change places, AltGr (the right Alt key) gives the third level.
      {"de", 0, U'z', KeyChord{KEY_Y, {}}},
      {"de", 0, U'Z', KeyChord{KEY_Y, {KEY_LEFTSHIFT}}},
      {"de", 0, U'@', KeyChord{KEY_Q, {KEY_RIGHTALT}}},
      {"de", 0, U'\u20ac', KeyChord{KEY_E, {KEY_RIGHTALT}}},
      {"de", 0, U'\u00c4', KeyChord{KEY_APOSTROPHE, {KEY_LEFTSHIFT}}},
      // French: A where a US keyboard has Q.
      {"fr", 0, U'a', KeyChord{KEY_Q, {}}},
      // Two layouts: each group its own keys; a group the keymap lacks is its first.
      {"us,de", 0, U'z', KeyChord{KEY_Z, {}}},
      {"us,de", 1, U'z', KeyChord{KEY_Y, {}}},
      {"us,de", 1, U'\u00e4', KeyChord{KEY_APOSTROPHE, {}}},
      {"us,de", 0, U'\u00e4', std::nullopt},
      {"us,de", 7, U'z', KeyChord{KEY_Z, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.layouts << " group " << c.group << " U+" << std::hex
                                    << static_cast<std::uint32_t>(c.character));
    Result<XkbKeyChords> chords = XkbKeyChords::from_layouts(c.layouts);
    ASSERT_TRUE(chords) << chords.error().message;
    EXPECT_EQ(chords->chord_for(keysym_for_code_point(c.character), c.group), c.chord);
  }
}

TEST(XkbKeyChords, ReadsTheKeymapTextADesktopHandsOverAndRefusesOthers) {
  // A desktop's copy of its keymap, with the NUL that ends it in shared memory.
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  ASSERT_NE(context, nullptr);
  const xkb_rule_names names{"evdev", "pc105", "de", "", nullptr};
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  ASSERT_NE(keymap, nullptr);
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  std::string shared(text);
  shared.push_back('\0');
  std::free(text);
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);

  Result<XkbKeyChords> chords = XkbKeyChords::from_text(shared);
  ASSERT_TRUE(chords) << chords.error().message;
  EXPECT_EQ(chords->chord_for(keysym_for_code_point(U'y'), 0), (KeyChord{KEY_Z, {}}));

  for (const char* broken : {"", "xkb_keymap { nonsense", "\0xkb_keymap {};"})
    EXPECT_FALSE(XkbKeyChords::from_text(broken)) << broken;
}

}  // namespace
}  // namespace tandemo_helper
