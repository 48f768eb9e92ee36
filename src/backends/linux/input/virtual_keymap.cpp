#include "backends/linux/input/virtual_keymap.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <memory>

#include "backends/linux/input/vk_key_positions.h"
#include "backends/linux/input/vk_keysyms.h"

namespace tandemo_helper {
namespace {

// XKB key codes of the PC keys run from 9 (Escape) to 255; a code above 255 would not reach the
// compositor's X applications.
constexpr std::uint32_t kFirstCode = 9;
constexpr std::uint32_t kLastCode = 255;

struct ContextDeleter {
  void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
  void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

// The system's US layout, where it can be compiled (null otherwise).
std::unique_ptr<xkb_keymap, KeymapDeleter> us_layout(xkb_context* context) {
  if (context == nullptr)
    return nullptr;
  const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  return std::unique_ptr<xkb_keymap, KeymapDeleter>(
      xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

// The first two levels the US layout gives key `code`.
std::vector<std::uint32_t> us_symbols(xkb_keymap* us, std::uint32_t code) {
  std::vector<std::uint32_t> symbols;
  if (us == nullptr)
    return symbols;
  const xkb_level_index_t levels =
      std::min<xkb_level_index_t>(xkb_keymap_num_levels_for_key(us, code, 0), 2);
  for (xkb_level_index_t level = 0; level < levels; ++level) {
    const xkb_keysym_t* found = nullptr;
    if (xkb_keymap_key_get_syms_by_level(us, code, 0, level, &found) < 1)
      break;
    symbols.push_back(found[0]);
  }
  return symbols;
}

std::string symbol_name(std::uint32_t symbol) {
  char name[64];
  if (xkb_keysym_get_name(symbol, name, sizeof name) < 0)
    return "NoSymbol";
  return name;
}

// Which real modifier each modifier key sets, as the PC layouts have it.
struct ModifierKeys {
  const char* modifier;
  std::initializer_list<std::uint32_t> symbols;
};
const ModifierKeys kModifierKeys[] = {
    {"Shift", {XKB_KEY_Shift_L, XKB_KEY_Shift_R}},
    {"Lock", {XKB_KEY_Caps_Lock}},
    {"Control", {XKB_KEY_Control_L, XKB_KEY_Control_R}},
    {"Mod1", {XKB_KEY_Alt_L, XKB_KEY_Alt_R, XKB_KEY_Meta_L, XKB_KEY_Meta_R}},
    {"Mod2", {XKB_KEY_Num_Lock}},
    {"Mod4", {XKB_KEY_Super_L, XKB_KEY_Super_R}},
    {"Mod5", {XKB_KEY_ISO_Level3_Shift}},
};

}  // namespace

VirtualKeymap::VirtualKeymap() {
  const std::unique_ptr<xkb_context, ContextDeleter> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  const auto us = us_layout(context.get());
  for (VirtualKey key = 0; key < 0x100; ++key) {
    const std::optional<int> code = x_keycode_of_virtual_key(key);
    if (!code || *code < static_cast<int>(kFirstCode) || *code > static_cast<int>(kLastCode))
      continue;
    const auto at_code = [&](const Key& k) { return k.code == static_cast<std::uint32_t>(*code); };
    if (std::ranges::any_of(keys_, at_code))
      continue;  // the generic and the left modifier codes share their key
    Key entry{static_cast<std::uint32_t>(*code), {}};
    const KeyPlacement placement = placement_of_virtual_key(key);
    // Keypad digits type their digit whatever Num Lock says, and the keys beyond F12 the symbol
    // of their name (the US layout puts media functions there).
    if (placement == KeyPlacement::kLetter || placement == KeyPlacement::kPhysical)
      entry.symbols = us_symbols(us.get(), entry.code);
    if (entry.symbols.empty() && keysym_for_virtual_key(key) != 0)
      entry.symbols.push_back(static_cast<std::uint32_t>(keysym_for_virtual_key(key)));
    if (!entry.symbols.empty())
      keys_.push_back(std::move(entry));
  }
  std::ranges::sort(keys_, {}, &Key::code);
  for (std::uint32_t code = kFirstCode; code <= kLastCode; ++code) {
    if (std::ranges::none_of(keys_, [code](const Key& k) { return k.code == code; }))
      spare_codes_.push_back(code);
  }
  write_text();
}

std::optional<std::uint32_t> VirtualKeymap::code_of_key(VirtualKey key) const {
  const std::optional<int> code = x_keycode_of_virtual_key(key);
  if (!code)
    return std::nullopt;
  const auto found = std::ranges::find(keys_, static_cast<std::uint32_t>(*code), &Key::code);
  if (found == keys_.end())
    return std::nullopt;
  return found->code;
}

std::optional<std::uint32_t> VirtualKeymap::code_of_symbol(std::uint32_t symbol) const {
  const auto found = std::ranges::find(lent_, symbol, &LentKey::symbol);
  if (found == lent_.end())
    return std::nullopt;
  return found->code;
}

bool VirtualKeymap::lend_keys(std::span<const std::uint32_t> symbols) {
  const std::uint64_t now = ++uses_;
  bool changed = false;
  for (std::uint32_t symbol : symbols) {
    if (auto lent = std::ranges::find(lent_, symbol, &LentKey::symbol); lent != lent_.end()) {
      lent->last_use = now;
      continue;
    }
    if (lent_.size() < spare_codes_.size()) {
      lent_.push_back({spare_codes_[lent_.size()], symbol, now});
      changed = true;
      continue;
    }
    // All keys are lent: the longest unused one goes to this symbol, unless every one serves
    // this same text.
    const auto oldest = std::ranges::min_element(lent_, {}, &LentKey::last_use);
    if (oldest == lent_.end() || oldest->last_use == now)
      continue;
    oldest->symbol = symbol;
    oldest->last_use = now;
    changed = true;
  }
  if (changed)
    write_text();
  return changed;
}

void VirtualKeymap::write_text() {
  std::vector<Key> all = keys_;
  for (const LentKey& lent : lent_)
    all.push_back({lent.code, {lent.symbol}});
  std::string codes;
  std::string symbols;
  for (const Key& key : all) {
    const std::string name = "<K" + std::to_string(key.code) + ">";
    codes += "    " + name + " = " + std::to_string(key.code) + ";\n";
    symbols += "    key " + name + " { [";
    for (std::size_t level = 0; level < key.symbols.size(); ++level)
      symbols += (level == 0 ? " " : ", ") + symbol_name(key.symbols[level]);
    symbols += " ] };\n";
  }
  for (const ModifierKeys& modifier : kModifierKeys) {
    std::string members;
    for (std::uint32_t symbol : modifier.symbols) {
      const bool present = std::ranges::any_of(keys_, [symbol](const Key& k) {
        return std::ranges::find(k.symbols, symbol) != k.symbols.end();
      });
      if (present)
        members += (members.empty() ? "" : ", ") + symbol_name(symbol);
    }
    if (!members.empty())
      symbols += std::string("    modifier_map ") + modifier.modifier + " { " + members + " };\n";
  }
  text_ = "xkb_keymap {\n  xkb_keycodes \"tandemo\" {\n    minimum = 8;\n    maximum = 255;\n" +
          codes +
          "  };\n  xkb_types \"tandemo\" { include \"complete\" };\n"
          "  xkb_compatibility \"tandemo\" { include \"complete\" };\n"
          "  xkb_symbols \"tandemo\" {\n" +
          symbols + "  };\n};\n";
}

}  // namespace tandemo_helper
