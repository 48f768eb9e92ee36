// The virtual keyboard's keymap as a compositor and its applications read it: compiled by
// xkbcommon, keys pressed in an XKB state, the symbols and modifiers that result.

#include "backends/linux/input/virtual_keymap.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <vector>

#include "input/key_names.h"

namespace tandemo_helper {
namespace {

// Compiles a VirtualKeymap's text with xkbcommon and keeps one keyboard state on it. The text is
// read once, in the constructor, so keys lent to characters later are not seen here: the tests
// lend first and build this afterwards.
class Compiled {
 public:
  // A text that does not compile leaves keymap_ null, and the check keeps null away from
  // xkb_state_new(). The state is then null too, which is what ok() reports; the other methods
  // need ok() to be true.
  explicit Compiled(const VirtualKeymap& keymap)
      : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref),
        keymap_(xkb_keymap_new_from_string(context_.get(), keymap.text().c_str(),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS),
                xkb_keymap_unref),
        state_(keymap_ ? xkb_state_new(keymap_.get()) : nullptr, xkb_state_unref) {}

  bool ok() const { return state_ != nullptr; }
  // The code goes to xkbcommon with no offset added, so the codes a VirtualKeymap hands out have
  // to be XKB key codes.
  void press(std::uint32_t code) { xkb_state_update_key(state_.get(), code, XKB_KEY_DOWN); }
  void release(std::uint32_t code) { xkb_state_update_key(state_.get(), code, XKB_KEY_UP); }
  // The answer depends on the modifiers pressed so far, not on whether this key is down. A key
  // that gives no symbol, or several at once, reads as XKB_KEY_NoSymbol.
  xkb_keysym_t symbol(std::uint32_t code) const {
    return xkb_state_key_get_one_sym(state_.get(), code);
  }
  // xkbcommon answers 1 for active, 0 for inactive and -1 for a name the keymap lacks; comparing
  // with zero makes an unknown modifier count as inactive.
  bool active(const char* modifier) const {
    return xkb_state_mod_name_is_active(state_.get(), modifier, XKB_STATE_MODS_EFFECTIVE) > 0;
  }

 private:
  // Members are built in this order and destroyed in reverse: the keymap needs the context, and
  // the state needs the keymap.
  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context_;
  std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap_;
  std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state_;
};

// A missing key is recorded as a failure but does not stop the test: the caller goes on with code
// 0.
std::uint32_t code(const VirtualKeymap& keymap, VirtualKey key) {
  const std::optional<std::uint32_t> found = keymap.code_of_key(key);
  EXPECT_TRUE(found) << "virtual key " << key;
  return found.value_or(0);
}

TEST(VirtualKeymap, KeysTypeWhatAUsKeyboardTypesWithAndWithoutShift) {
  const VirtualKeymap keymap;
  Compiled compiled(keymap);
  ASSERT_TRUE(compiled.ok()) << keymap.text();
  struct Case {
    VirtualKey key;
    xkb_keysym_t plain;
    xkb_keysym_t shifted;
  };
  // Space, Return, keypad 7 and F13 have the same symbol in both columns, so Shift must not change
  // them.
  const Case cases[] = {
      {0x41, XKB_KEY_a, XKB_KEY_A},         {0x5A, XKB_KEY_z, XKB_KEY_Z},
      {0x31, XKB_KEY_1, XKB_KEY_exclam},    {0xBA, XKB_KEY_semicolon, XKB_KEY_colon},
      {0x20, XKB_KEY_space, XKB_KEY_space}, {0x0D, XKB_KEY_Return, XKB_KEY_Return},
      {0x67, XKB_KEY_KP_7, XKB_KEY_KP_7},   {0x7C, XKB_KEY_F13, XKB_KEY_F13},
  };
  const std::uint32_t shift = code(keymap, kVkLeftShift);
  for (const Case& c : cases) {
    EXPECT_EQ(compiled.symbol(code(keymap, c.key)), c.plain) << "key " << c.key;
    compiled.press(shift);
    EXPECT_EQ(compiled.symbol(code(keymap, c.key)), c.shifted) << "Shift+key " << c.key;
    // Without this release the next case would read its plain symbol with Shift still down.
    compiled.release(shift);
  }
  EXPECT_FALSE(keymap.code_of_key(0xFF)) << "a code of no key";
}

TEST(VirtualKeymap, ModifierKeysSetTheirModifiers) {
  const VirtualKeymap keymap;
  Compiled compiled(keymap);
  ASSERT_TRUE(compiled.ok());
  const struct {
    VirtualKey key;
    const char* modifier;
  } cases[] = {{kVkShift, XKB_MOD_NAME_SHIFT},  {kVkRightShift, XKB_MOD_NAME_SHIFT},
               {kVkControl, XKB_MOD_NAME_CTRL}, {kVkRightControl, XKB_MOD_NAME_CTRL},
               {kVkMenu, XKB_MOD_NAME_ALT},     {kVkLeftWin, XKB_MOD_NAME_LOGO}};
  for (const auto& c : cases) {
    compiled.press(code(keymap, c.key));
    EXPECT_TRUE(compiled.active(c.modifier)) << "key " << c.key;
    // Several keys share a modifier, so one left down would let the next case pass without doing
    // anything itself.
    compiled.release(code(keymap, c.key));
    EXPECT_FALSE(compiled.active(c.modifier)) << "key " << c.key;
  }
}

TEST(VirtualKeymap, CharactersGetKeysOfTheirOwnThatModifiersLeaveAlone) {
  VirtualKeymap keymap;
  const std::vector<std::uint32_t> text = {XKB_KEY_eacute, XKB_KEY_EuroSign, 0x1000394 /* Δ */};
  EXPECT_TRUE(keymap.lend_keys(text));
  EXPECT_FALSE(keymap.lend_keys(text)) << "nothing new to lend";
  // Built only after lending, so the compiled text already has the lent keys.
  Compiled compiled(keymap);
  ASSERT_TRUE(compiled.ok()) << keymap.text();
  // Shift and Control stay down for the whole loop: each lent key must still give its own
  // character, not a shifted one or none.
  compiled.press(code(keymap, kVkLeftShift));
  compiled.press(code(keymap, kVkControl));
  for (std::uint32_t symbol : text) {
    const std::optional<std::uint32_t> lent = keymap.code_of_symbol(symbol);
    ASSERT_TRUE(lent);
    EXPECT_EQ(compiled.symbol(*lent), symbol);
    EXPECT_FALSE(keymap.code_of_key(0x41) == lent) << "lent a virtual key's key";
  }
}

TEST(VirtualKeymap, KeysRunningOutGoToNewCharactersLongestUnusedFirst) {
  VirtualKeymap keymap;
  // More characters, one text at a time, than there are keys to lend.
  std::vector<std::uint32_t> all;
  // Each character is a text of its own, so an earlier text's key may be taken for a later one.
  for (std::uint32_t i = 0; i < 400; ++i) {
    const std::uint32_t symbol = 0x1000400 + i;
    keymap.lend_keys(std::vector<std::uint32_t>{symbol});
    all.push_back(symbol);
  }
  EXPECT_TRUE(keymap.code_of_symbol(all.back()));
  EXPECT_FALSE(keymap.code_of_symbol(all.front())) << "the longest unused one stayed";
  // One text needs all of its characters at once: none of them is given away for another of
  // the same text; those beyond the keys there are go without.
  std::vector<std::uint32_t> long_text;
  for (std::uint32_t i = 0; i < 400; ++i)
    long_text.push_back(0x1000800 + i);
  keymap.lend_keys(long_text);
  std::size_t lent = 0;
  for (std::uint32_t symbol : long_text)
    lent += keymap.code_of_symbol(symbol) ? 1 : 0;
  // The exact number of keys is left open: more than 100 of the 400 characters get one, but not
  // all.
  EXPECT_GT(lent, 100u);
  EXPECT_LT(lent, long_text.size());
  EXPECT_TRUE(keymap.code_of_symbol(long_text.front()));
  // After all this lending and taking back, the text must still be a valid keymap.
  Compiled compiled(keymap);
  EXPECT_TRUE(compiled.ok()) << "the keymap no longer compiles";
}

}  // namespace
}  // namespace tandemo_helper
