#include "input/input_message.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace tandemo_helper {
namespace {

// Every member name that some kind defines. Anything else is ignored wherever it appears.
enum class Field : std::uint8_t {
  kT,
  kX,
  kY,
  kB,
  kDx,
  kDy,
  kCode,
  kDown,
  kS,
  kMods,
  kCount,
  kNone
};

Field field_for_name(std::string_view name) {
  static constexpr std::array<std::string_view, static_cast<std::size_t>(Field::kCount)> kNames{
      "t", "x", "y", "b", "dx", "dy", "code", "down", "s", "mods"};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name)
      return static_cast<Field>(i);
  }
  return Field::kNone;
}

enum class ModsField : std::uint8_t { kCtrl, kShift, kAlt, kMeta, kNone };

ModsField mods_field_for_name(std::string_view name) {
  if (name == "ctrl")
    return ModsField::kCtrl;
  if (name == "shift")
    return ModsField::kShift;
  if (name == "alt")
    return ModsField::kAlt;
  if (name == "meta")
    return ModsField::kMeta;
  return ModsField::kNone;
}

// A "mods" object as read: which flags were given, and whether any rule was broken (a flag twice
// or a flag that is not a boolean). Whether that matters depends on the kind, known only later.
struct ModsReading {
  Mods mods;
  std::array<int, 4> seen{};
  bool broken = false;

  void set(ModsField field, std::optional<bool> value) {
    const auto index = static_cast<std::size_t>(field);
    if (++seen[index] > 1 || !value) {
      broken = true;
      return;
    }
    bool* flags[] = {&mods.ctrl, &mods.shift, &mods.alt, &mods.meta};
    *flags[index] = *value;
  }
};

enum class ValueType : std::uint8_t { kNull, kBool, kInteger, kFraction, kString, kObject, kArray };

// The first value of one member of the top-level object. Integers keep their JSON form apart from
// fractions because "b", "dx" and "dy" accept integers only.
struct MemberValue {
  int count = 0;
  ValueType type = ValueType::kNull;
  bool boolean = false;
  std::int64_t integer = 0;  // saturated for integers beyond 64 bits signed
  double number = 0;
  std::string text;
  ModsReading mods;  // for an object given as "mods"

  bool is_number() const { return type == ValueType::kInteger || type == ValueType::kFraction; }
};

// SAX reader of one message. Only the top-level object's members of interest and the inside of a
// "mods" object are kept; everything else is walked over.
class MessageReader {
 public:
  using json = nlohmann::json;

  const MemberValue& member(Field field) const { return members_[static_cast<std::size_t>(field)]; }

  bool null() {
    return scalar(
        ValueType::kNull, [](MemberValue&) {}, std::nullopt);
  }
  bool boolean(bool value) {
    return scalar(
        ValueType::kBool, [&](MemberValue& m) { m.boolean = value; }, value);
  }
  bool number_integer(json::number_integer_t value) {
    return scalar(
        ValueType::kInteger,
        [&](MemberValue& m) {
          m.integer = value;
          m.number = static_cast<double>(value);
        },
        std::nullopt);
  }
  bool number_unsigned(json::number_unsigned_t value) {
    constexpr auto kMax =
        static_cast<json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max());
    return scalar(
        ValueType::kInteger,
        [&](MemberValue& m) {
          m.integer = value > kMax ? std::numeric_limits<std::int64_t>::max()
                                   : static_cast<std::int64_t>(value);
          m.number = static_cast<double>(value);
        },
        std::nullopt);
  }
  bool number_float(json::number_float_t value, const json::string_t&) {
    return scalar(
        ValueType::kFraction, [&](MemberValue& m) { m.number = value; }, std::nullopt);
  }
  bool string(json::string_t& value) {
    return scalar(
        ValueType::kString, [&](MemberValue& m) { m.text = std::move(value); }, std::nullopt);
  }
  bool binary(json::binary_t&) { return false; }  // not produced by the JSON reader

  bool start_object(std::size_t) {
    if (depth_ == 0) {  // the message itself
      depth_ = 1;
      return true;
    }
    if (depth_ == 1) {
      MemberValue* target = record_member(ValueType::kObject);
      if (current_ == Field::kMods) {
        reading_mods_ = true;
        mods_target_ = target ? &target->mods : &discarded_mods_;
        *mods_target_ = ModsReading{};
      }
    } else {
      nested_container();
    }
    ++depth_;
    return true;
  }
  bool end_object() {
    --depth_;
    if (depth_ == 1)
      reading_mods_ = false;
    return true;
  }
  bool start_array(std::size_t) {
    if (depth_ == 0)
      return false;  // a message is an object, never an array
    if (depth_ == 1) {
      record_member(ValueType::kArray);
    } else {
      nested_container();
    }
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool key(json::string_t& name) {
    if (depth_ == 1) {
      current_ = field_for_name(name);
    } else if (depth_ == 2 && reading_mods_) {
      mods_current_ = mods_field_for_name(name);
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  // A scalar value: a member of the message, a flag of "mods", or something nested and ignored.
  template <typename Store>
  bool scalar(ValueType type, Store&& store, std::optional<bool> as_flag) {
    if (depth_ == 0)
      return false;  // a bare scalar is not a message
    if (depth_ == 1) {
      if (MemberValue* target = record_member(type))
        store(*target);
    } else if (depth_ == 2 && reading_mods_ && mods_current_ != ModsField::kNone) {
      mods_target_->set(mods_current_, as_flag);
    }
    return true;
  }

  // Counts one occurrence of the current member; returns where to keep its value when it is the
  // first occurrence of a member of interest.
  MemberValue* record_member(ValueType type) {
    if (current_ == Field::kNone)
      return nullptr;
    MemberValue& m = members_[static_cast<std::size_t>(current_)];
    if (m.count++ > 0)
      return nullptr;
    m.type = type;
    return &m;
  }

  // An object or array inside a member's value; only matters when it is given as a mods flag.
  void nested_container() {
    if (depth_ == 2 && reading_mods_ && mods_current_ != ModsField::kNone) {
      mods_target_->set(mods_current_, std::nullopt);
    }
  }

  std::array<MemberValue, static_cast<std::size_t>(Field::kCount)> members_{};
  int depth_ = 0;
  Field current_ = Field::kNone;
  bool reading_mods_ = false;
  ModsField mods_current_ = ModsField::kNone;
  ModsReading* mods_target_ = nullptr;
  ModsReading discarded_mods_;
};

bool within_unit(double value) {
  return std::isfinite(value) && value >= 0.0 && value <= 1.0;
}

// Holds the members of one kind in a reading, applying the duplicate/required/type rules.
class KindMembers {
 public:
  explicit KindMembers(const MessageReader& reader) : reader_(reader) {}

  // The member's value if present exactly once; a repeated member breaks the message.
  const MemberValue* get(Field field) {
    const MemberValue& m = reader_.member(field);
    if (m.count > 1)
      valid_ = false;
    return m.count == 1 ? &m : nullptr;
  }
  const MemberValue* required(Field field, bool (*type_ok)(const MemberValue&)) {
    const MemberValue* m = get(field);
    if (!m || !type_ok(*m))
      valid_ = false;
    return m;
  }
  // An optional member that may also be null; returns it only when it holds a real value.
  const MemberValue* optional(Field field, bool (*type_ok)(const MemberValue&)) {
    const MemberValue* m = get(field);
    if (!m || m->type == ValueType::kNull)
      return nullptr;
    if (!type_ok(*m)) {
      valid_ = false;
      return nullptr;
    }
    return m;
  }
  std::optional<Mods> mods() {
    const MemberValue* m = optional(Field::kMods, [](const MemberValue& v) {
      return v.type == ValueType::kObject && !v.mods.broken;
    });
    if (!m)
      return std::nullopt;
    return m->mods.mods;
  }
  bool valid() const { return valid_; }

 private:
  const MessageReader& reader_;
  bool valid_ = true;
};

bool is_number(const MemberValue& m) {
  return m.is_number();
}
bool is_integer(const MemberValue& m) {
  return m.type == ValueType::kInteger;
}
bool is_string(const MemberValue& m) {
  return m.type == ValueType::kString;
}
bool is_bool(const MemberValue& m) {
  return m.type == ValueType::kBool;
}

// Text of a "text" message: 1 to 64 scalar values, none of them a C0 or C1 control or DEL. The
// JSON reader has already refused ill-formed UTF-8.
bool acceptable_text(std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80)
      continue;  // continuation byte
    ++chars;
    if (byte < 0x20 || byte == 0x7F)
      return false;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F)
        return false;  // U+0080..U+009F
    }
  }
  return chars >= 1 && chars <= kMaxInputTextChars;
}

std::optional<InputAction> convert_move(KindMembers& members) {
  const MemberValue* x = members.required(Field::kX, is_number);
  const MemberValue* y = members.required(Field::kY, is_number);
  const auto mods = members.mods();
  if (!members.valid() || !within_unit(x->number) || !within_unit(y->number))
    return std::nullopt;
  return MoveAction{{x->number, y->number}, mods};
}

std::optional<InputAction> convert_button(KindMembers& members, bool down) {
  const MemberValue* b = members.required(Field::kB, is_integer);
  const MemberValue* x = members.optional(Field::kX, is_number);
  const MemberValue* y = members.optional(Field::kY, is_number);
  const auto mods = members.mods();
  if (!members.valid() || b->integer < 0 || b->integer > 2)
    return std::nullopt;
  std::optional<Point> position;
  if (x && y && within_unit(x->number) && within_unit(y->number)) {
    position = Point{x->number, y->number};
  }
  return ButtonAction{position, down, static_cast<MouseButton>(b->integer), mods};
}

std::optional<InputAction> convert_wheel(KindMembers& members) {
  const MemberValue* dx = members.required(Field::kDx, is_integer);
  const MemberValue* dy = members.required(Field::kDy, is_integer);
  const auto mods = members.mods();
  if (!members.valid())
    return std::nullopt;
  // The notch limit is narrower than 32 bits, so one check covers both rules.
  const auto within = [](std::int64_t n) {
    return n >= -kMaxWheelNotches && n <= kMaxWheelNotches;
  };
  if (!within(dx->integer) || !within(dy->integer))
    return std::nullopt;
  return WheelAction{static_cast<std::int32_t>(dx->integer), static_cast<std::int32_t>(dy->integer),
                     mods};
}

std::optional<InputAction> convert_key(KindMembers& members) {
  const MemberValue* code = members.required(Field::kCode, is_string);
  const MemberValue* down = members.required(Field::kDown, is_bool);
  const auto mods = members.mods();
  if (!members.valid())
    return std::nullopt;
  const auto key = key_for_code(code->text);
  if (!key)
    return std::nullopt;
  return KeyAction{*key, down->boolean, mods};
}

std::optional<InputAction> convert_text(KindMembers& members) {
  const MemberValue* s = members.required(Field::kS, is_string);
  if (!members.valid() || !acceptable_text(s->text))
    return std::nullopt;
  return TextAction{s->text};
}

}  // namespace

const std::optional<Mods>& action_mods(const InputAction& action) {
  static const std::optional<Mods> kNoMods;
  return std::visit(
      [](const auto& a) -> const std::optional<Mods>& {
        if constexpr (requires { a.mods; }) {
          return a.mods;
        } else {
          return kNoMods;
        }
      },
      action);
}

std::optional<InputAction> parse_input_message(const InputItem& item) {
  if (!item)
    return ReleaseAllAction{};  // control ended
  return parse_input_message_text(*item);
}

std::optional<InputAction> parse_input_message_text(std::string_view text) {
  if (text.size() > kMaxInputMessageBytes)
    return std::nullopt;
  // The JSON reader would skip a byte-order mark and stop at a NUL byte as if the text ended
  // there; a message is the object and white space only, and no JSON text holds a raw NUL.
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }

  MessageReader reader;
  const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                                nlohmann::json::input_format_t::json,
                                                /*strict=*/true, /*ignore_comments=*/false);
  if (!parsed)
    return std::nullopt;

  KindMembers members(reader);
  const MemberValue* kind = members.required(Field::kT, is_string);
  if (!members.valid())
    return std::nullopt;
  const std::string& t = kind->text;
  if (t == "move")
    return convert_move(members);
  if (t == "down")
    return convert_button(members, true);
  if (t == "up")
    return convert_button(members, false);
  if (t == "wheel")
    return convert_wheel(members);
  if (t == "key")
    return convert_key(members);
  if (t == "text")
    return convert_text(members);
  if (t == "release")
    return ReleaseAllAction{};
  return std::nullopt;
}

}  // namespace tandemo_helper
