#include "backends/linux/input/xkb_key_chords.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "base/handle.h"

namespace tandemo_helper {
namespace {

using XkbContext = Handle<xkb_context, xkb_context_unref>;
using XkbKeymap = Handle<xkb_keymap, xkb_keymap_unref>;
using XkbState = Handle<xkb_state, xkb_state_unref>;

// X and XKB number keys from 8: evdev code = XKB key code - 8.
constexpr xkb_keycode_t kEvdevOffset = 8;

// The last key code of X's core protocol, past which only keyboards' extra keys lie.
constexpr xkb_keycode_t kLastMainKey = 255;

// The keys that choose a key's level, in the order a chord presses them.
constexpr std::array<xkb_keysym_t, 3> kLevelKeys = {XKB_KEY_Shift_L, XKB_KEY_ISO_Level3_Shift,
                                                    XKB_KEY_ISO_Level5_Shift};
// Another key of the same kind where the first is missing.
constexpr std::array<xkb_keysym_t, 3> kOtherLevelKeys = {XKB_KEY_Shift_R, XKB_KEY_Mode_switch,
                                                         XKB_KEY_NoSymbol};

// Where a PC keyboard has its level keys. A keymap may give the same symbol to a key that no
// keyboard has (XKB's <LVL3>), which a desktop might not pass on.
constexpr std::array<xkb_keycode_t, 3> kUsualLevelKeys = {
    KEY_LEFTSHIFT + kEvdevOffset, KEY_RIGHTSHIFT + kEvdevOffset, KEY_RIGHTALT + kEvdevOffset};

bool first_level_is(xkb_keymap* keymap, xkb_layout_index_t group, xkb_keycode_t code,
                    xkb_keysym_t keysym) {
  const xkb_keysym_t* symbols = nullptr;
  return xkb_keymap_key_get_syms_by_level(keymap, code, group, 0, &symbols) == 1 &&
         symbols[0] == keysym;
}

// A key whose first level in `group` is `keysym`: a keyboard's usual one first, then the lowest.
std::optional<xkb_keycode_t> key_with_symbol(xkb_keymap* keymap, xkb_layout_index_t group,
                                             xkb_keysym_t keysym) {
  for (xkb_keycode_t code : kUsualLevelKeys) {
    if (first_level_is(keymap, group, code, keysym))
      return code;
  }
  for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap);
       ++code) {
    if (first_level_is(keymap, group, code, keysym))
      return code;
  }
  return std::nullopt;
}

XkbState state_in_group(xkb_keymap* keymap, xkb_layout_index_t group) {
  XkbState state(xkb_state_new(keymap));
  if (state)
    xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, group);
  return state;
}

}  // namespace

Result<XkbKeyChords> XkbKeyChords::from_text(std::string_view keymap) {
  XkbContext context(xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES));
  if (!context)
    return make_error("no XKB context");
  // The text as a C string: a desktop's copy may end in NUL, and XKB reads up to the first one.
  const std::string text(keymap.substr(0, keymap.find('\0')));
  XkbKeymap compiled(xkb_keymap_new_from_string(
      context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!compiled)
    return make_error("the desktop's keymap could not be read");
  XkbKeyChords chords;
  for (xkb_layout_index_t group = 0; group < xkb_keymap_num_layouts(compiled.get()); ++group) {
    // The level keys this group has, each with its own evdev code.
    std::vector<xkb_keycode_t> level_keys;
    for (std::size_t kind = 0; kind < kLevelKeys.size(); ++kind) {
      std::optional<xkb_keycode_t> code = key_with_symbol(compiled.get(), group, kLevelKeys[kind]);
      if (!code && kOtherLevelKeys[kind] != XKB_KEY_NoSymbol)
        code = key_with_symbol(compiled.get(), group, kOtherLevelKeys[kind]);
      if (code)
        level_keys.push_back(*code);
    }
    // Every combination of them, fewest keys first: a symbol keeps the first chord found.
    std::vector<std::vector<xkb_keycode_t>> combinations{{}};
    for (std::size_t size = 1; size <= level_keys.size(); ++size) {
      for (unsigned mask = 1; mask < (1u << level_keys.size()); ++mask) {
        if (static_cast<std::size_t>(__builtin_popcount(mask)) != size)
          continue;
        std::vector<xkb_keycode_t> combination;
        for (std::size_t i = 0; i < level_keys.size(); ++i) {
          if ((mask & (1u << i)) != 0)
            combination.push_back(level_keys[i]);
        }
        combinations.push_back(std::move(combination));
      }
    }
    // The keys of a PC keyboard's main block come before the extra keys some keyboards have
    // (a Euro key, media keys), whatever the levels: a desktop passes those on less surely.
    const xkb_keycode_t first = std::max(xkb_keymap_min_keycode(compiled.get()), kEvdevOffset);
    const xkb_keycode_t last = xkb_keymap_max_keycode(compiled.get());
    const std::array<std::pair<xkb_keycode_t, xkb_keycode_t>, 2> ranges = {
        {{first, std::min(last, kLastMainKey)}, {std::max(first, kLastMainKey + 1), last}}};
    std::unordered_map<std::uint32_t, KeyChord> table;
    for (const auto& [low, high] : ranges) {
      for (const std::vector<xkb_keycode_t>& held : combinations) {
        XkbState state = state_in_group(compiled.get(), group);
        if (!state)
          return make_error("no XKB state");
        std::vector<std::uint32_t> modifiers;
        for (xkb_keycode_t code : held) {
          xkb_state_update_key(state.get(), code, XKB_KEY_DOWN);
          modifiers.push_back(code - kEvdevOffset);
        }
        for (xkb_keycode_t code = low; code <= high; ++code) {
          if (std::ranges::find(level_keys, code) != level_keys.end())
            continue;
          const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state.get(), code);
          if (keysym != XKB_KEY_NoSymbol)
            table.try_emplace(keysym, KeyChord{code - kEvdevOffset, modifiers});
        }
      }
    }
    chords.groups_.push_back(std::move(table));
  }
  if (chords.groups_.empty())
    return make_error("the desktop's keymap has no layout");
  return chords;
}

Result<XkbKeyChords> XkbKeyChords::from_layouts(const std::string& layouts,
                                                const std::string& variants) {
  XkbContext context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
  if (!context)
    return make_error("no XKB context");
  const xkb_rule_names names{"evdev", "pc105", layouts.c_str(), variants.c_str(), nullptr};
  XkbKeymap keymap(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap)
    return make_error("no XKB keymap for the layouts " + layouts);
  Handle<char, std::free> text(xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1));
  if (!text)
    return make_error("no text of the keymap");
  return from_text(text.get());
}

std::optional<KeyChord> XkbKeyChords::chord_for(std::uint32_t keysym, std::uint32_t group) const {
  const auto& table = groups_[group < groups_.size() ? group : 0];
  const auto found = table.find(keysym);
  if (found == table.end())
    return std::nullopt;
  return found->second;
}

std::uint32_t keysym_for_code_point(char32_t code_point) {
  return xkb_utf32_to_keysym(static_cast<std::uint32_t>(code_point));
}

}  // namespace tandemo_helper
