#include "input/input_message.h"

#include <gtest/gtest.h>

#include <string>

namespace tandemo_helper {
namespace {

constexpr Mods kCtrlOnly{.ctrl = true};
constexpr Mods kNoneDown{};

struct ParseCase {
  const char* name;
  std::string text;
  std::optional<InputAction> expected;
};

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += piece;
  return out;
}

// Pads a message with spaces after the object to exactly `size` bytes.
std::string padded(std::string text, std::size_t size) {
  text.resize(size, ' ');
  return text;
}

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.name;
}

class ParseInputMessage : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseInputMessage, GivesTheExpectedActionOrNothing) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(parse_input_message_text(c.text), c.expected) << c.text;
}

const ParseCase kCases[] = {
    // Moves: both ends of 0..1 included, integers and fractions alike.
    {"move", R"({"t":"move","x":0.5,"y":0.25})", MoveAction{{0.5, 0.25}, {}}},
    {"move_integer_ends", R"({"t":"move","x":1,"y":0})", MoveAction{{1, 0}, {}}},
    {"move_exponent", R"({"t":"move","x":5e-1,"y":1E0})", MoveAction{{0.5, 1}, {}}},
    {"move_just_above_one", R"({"t":"move","x":1.0000001,"y":0})", std::nullopt},
    {"move_negative", R"({"t":"move","x":-0.5,"y":0})", std::nullopt},
    {"move_without_y", R"({"t":"move","x":0.5})", std::nullopt},
    {"move_null_y", R"({"t":"move","x":0.5,"y":null})", std::nullopt},
    {"move_string_x", R"({"t":"move","x":"0.5","y":0})", std::nullopt},
    {"move_huge_exponent", R"({"t":"move","x":1e400,"y":0})", std::nullopt},
    {"move_t_last", R"({"x":0,"y":1,"t":"move"})", MoveAction{{0, 1}, {}}},
    {"move_with_mods", R"({"t":"move","x":0,"y":0,"mods":{"ctrl":true}})",
     MoveAction{{0, 0}, kCtrlOnly}},
    {"move_null_mods", R"({"t":"move","x":0,"y":0,"mods":null})", MoveAction{{0, 0}, {}}},
    {"move_empty_mods", R"({"t":"move","x":0,"y":0,"mods":{}})", MoveAction{{0, 0}, kNoneDown}},
    // Kinds are exact and case-sensitive.
    {"kind_capitalised", R"({"t":"Move","x":0,"y":0})", std::nullopt},
    {"kind_unknown", R"({"t":"click","x":0,"y":0})", std::nullopt},
    {"kind_missing", R"({"x":0,"y":0})", std::nullopt},
    {"kind_not_string", R"({"t":1})", std::nullopt},
    // Buttons.
    {"down_with_position", R"({"t":"down","b":0,"x":0.1,"y":0.9,"mods":{"ctrl":true}})",
     ButtonAction{Point{0.1, 0.9}, true, MouseButton::kLeft, kCtrlOnly}},
    {"up_without_position", R"({"t":"up","b":0})",
     ButtonAction{std::nullopt, false, MouseButton::kLeft, {}}},
    {"down_null_position", R"({"t":"down","b":1,"x":null,"y":null})",
     ButtonAction{std::nullopt, true, MouseButton::kMiddle, {}}},
    {"down_x_without_y", R"({"t":"down","b":2,"x":0.5})",
     ButtonAction{std::nullopt, true, MouseButton::kRight, {}}},
    {"down_position_out_of_range", R"({"t":"down","b":0,"x":-0.1,"y":0.5})",
     ButtonAction{std::nullopt, true, MouseButton::kLeft, {}}},
    {"down_position_wrong_type", R"({"t":"down","b":0,"x":"a","y":0.5})", std::nullopt},
    {"down_button_3", R"({"t":"down","b":3})", std::nullopt},
    {"down_button_fraction", R"({"t":"down","b":1.0})", std::nullopt},
    {"down_button_exponent", R"({"t":"down","b":1e0})", std::nullopt},
    {"down_button_negative", R"({"t":"down","b":-1})", std::nullopt},
    {"down_button_256", R"({"t":"down","b":256})", std::nullopt},
    {"down_button_beyond_64_bits", R"({"t":"down","b":99999999999999999999})", std::nullopt},
    {"down_without_button", R"({"t":"down","x":0,"y":0})", std::nullopt},
    // Wheel.
    {"wheel", R"({"t":"wheel","dx":0,"dy":-3})", WheelAction{0, -3, {}}},
    {"wheel_limits", R"({"t":"wheel","dx":-10,"dy":10})", WheelAction{-10, 10, {}}},
    {"wheel_zero", R"({"t":"wheel","dx":0,"dy":0})", WheelAction{0, 0, {}}},
    {"wheel_too_far", R"({"t":"wheel","dx":0,"dy":11})", std::nullopt},
    {"wheel_beyond_32_bits", R"({"t":"wheel","dx":0,"dy":4294967296})", std::nullopt},
    {"wheel_most_negative_64", R"({"t":"wheel","dx":-9223372036854775808,"dy":0})", std::nullopt},
    {"wheel_fraction", R"({"t":"wheel","dx":0.5,"dy":0})", std::nullopt},
    {"wheel_missing_dx", R"({"t":"wheel","dy":1})", std::nullopt},
    // Keys.
    {"key", R"({"t":"key","code":"KeyC","down":true,"mods":{"ctrl":true}})",
     KeyAction{0x43, true, kCtrlOnly}},
    {"key_up", R"({"t":"key","code":"ShiftLeft","down":false})", KeyAction{0xA0, false, {}}},
    {"key_without_down", R"({"t":"key","code":"KeyA"})", std::nullopt},
    {"key_unknown_name", R"({"t":"key","code":"keya","down":true})", std::nullopt},
    {"key_down_not_bool", R"({"t":"key","code":"KeyA","down":1})", std::nullopt},
    {"key_down_twice", R"({"t":"key","code":"KeyA","down":true,"down":true})", std::nullopt},
    {"key_mods_number", R"({"t":"key","code":"KeyA","down":true,"mods":{"ctrl":1}})", std::nullopt},
    {"key_mods_null_flag", R"({"t":"key","code":"KeyA","down":true,"mods":{"alt":null}})",
     std::nullopt},
    {"key_mods_flag_twice",
     R"({"t":"key","code":"KeyA","down":true,"mods":{"meta":false,"meta":false}})", std::nullopt},
    {"key_mods_flag_object", R"({"t":"key","code":"KeyA","down":true,"mods":{"shift":{"x":true}}})",
     std::nullopt},
    {"key_mods_array", R"({"t":"key","code":"KeyA","down":true,"mods":[true]})", std::nullopt},
    {"key_mods_extra_members",
     R"({"t":"key","code":"KeyA","down":true,"mods":{"ctrl":false,"x":1,"x":[{}],"shift":true,"alt":false,"meta":true}})",
     KeyAction{0x41, true, Mods{false, true, false, true}}},
    {"key_mods_twice", R"({"t":"key","code":"KeyA","down":true,"mods":null,"mods":null})",
     std::nullopt},
    // Text: scalar values, not bytes; no control characters at all.
    {"text", R"({"t":"text","s":"Grüße, café"})", TextAction{"Grüße, café"}},
    {"text_escapes", R"({"t":"text","s":"\u00c4\u20ac\ud83d\ude00"})",
     TextAction{"Ä€\xF0\x9F\x98\x80"}},
    {"text_empty", R"({"t":"text","s":""})", std::nullopt},
    {"text_64_chars", R"({"t":"text","s":")" + repeat("é", 64) + R"("})",
     TextAction{repeat("é", 64)}},
    {"text_65_chars", R"({"t":"text","s":")" + std::string(65, 'a') + R"("})", std::nullopt},
    {"text_line_break", R"({"t":"text","s":"a\nb"})", std::nullopt},
    {"text_tab", R"({"t":"text","s":"a\tb"})", std::nullopt},
    {"text_nul", R"({"t":"text","s":"a\u0000b"})", std::nullopt},
    {"text_delete", R"({"t":"text","s":"a\u007fb"})", std::nullopt},
    {"text_c1_control", R"({"t":"text","s":"a\u0085b"})", std::nullopt},
    {"text_just_after_c1", "{\"t\":\"text\",\"s\":\"\xC2\xA0\"}", TextAction{"\xC2\xA0"}},
    {"text_lone_surrogate", R"({"t":"text","s":"\ud800"})", std::nullopt},
    {"text_invalid_utf8", "{\"t\":\"text\",\"s\":\"\xC3\x28\"}", std::nullopt},
    {"text_mods_ignored", R"({"t":"text","s":"a","mods":{"ctrl":1,"ctrl":2}})", TextAction{"a"}},
    // Release, and members the kind does not define.
    {"release", R"({"t":"release"})", ReleaseAllAction{}},
    {"release_extra_member", R"({"t":"release","x":5})", ReleaseAllAction{}},
    {"release_repeated_foreign_member", R"({"t":"release","x":5,"x":"y","b":[1,2]})",
     ReleaseAllAction{}},
    {"unknown_member_repeats", R"({"t":"up","b":0,"z":1,"z":{"a":[null]}})",
     ButtonAction{std::nullopt, false, MouseButton::kLeft, {}}},
    {"kind_twice", R"({"t":"release","t":"release"})", std::nullopt},
    // Framing: one object, white space around it, nothing else.
    {"surrounding_white_space", " \t\r\n{\"t\":\"release\"}\n ", ReleaseAllAction{}},
    {"second_value", R"({"t":"release"} {"t":"release"})", std::nullopt},
    {"trailing_comma", R"({"t":"release",})", std::nullopt},
    {"trailing_garbage", R"({"t":"release"}x)", std::nullopt},
    {"array", R"(["release"])", std::nullopt},
    {"bare_string", R"("release")", std::nullopt},
    {"byte_order_mark", "\xEF\xBB\xBF{\"t\":\"release\"}", std::nullopt},
    {"comment", R"({"t":"release"/**/})", std::nullopt},
    {"trailing_nul", std::string("{\"t\":\"release\"}\0", 16), std::nullopt},
    {"nul_then_garbage", std::string("{\"t\":\"release\"}\0garbage", 23), std::nullopt},
    {"empty", "", std::nullopt},
    {"not_json", "hello", std::nullopt},
    {"exactly_300_bytes", padded(R"({"t":"move","x":0.5,"y":0.5})", 300),
     MoveAction{{0.5, 0.5}, {}}},
    {"301_bytes", padded(R"({"t":"move","x":0.5,"y":0.5})", 301), std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParseInputMessage, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ParseCase>& case_info) {
                           return std::string(case_info.param.name);
                         });

TEST(ParseInputMessageItem, NoMessageValueReleasesEverything) {
  EXPECT_EQ(parse_input_message(InputItem{}), InputAction{ReleaseAllAction{}});
  EXPECT_EQ(parse_input_message(InputItem{R"({"t":"up","b":2})"}),
            InputAction(ButtonAction{std::nullopt, false, MouseButton::kRight, {}}));
}

TEST(ParseInputMessageItem, DeepNestingInAnIgnoredMemberIsHarmless) {
  const std::string nested = std::string(130, '[') + std::string(130, ']');
  EXPECT_EQ(parse_input_message_text(R"({"t":"release","z":)" + nested + "}"),
            InputAction{ReleaseAllAction{}});
  EXPECT_EQ(parse_input_message_text(std::string(300, '[')), std::nullopt);
}

}  // namespace
}  // namespace tandemo_helper

namespace tandemo_helper {
namespace {

// Whatever the text, the result is nothing or an action inside the documented ranges.
void expect_within_rules(const InputAction& action) {
  const auto in_unit = [](double v) { return v >= 0 && v <= 1; };
  if (const auto* move = std::get_if<MoveAction>(&action)) {
    EXPECT_TRUE(in_unit(move->to.x) && in_unit(move->to.y));
  } else if (const auto* button = std::get_if<ButtonAction>(&action)) {
    EXPECT_LE(static_cast<int>(button->button), 2);
    if (button->position) {
      EXPECT_TRUE(in_unit(button->position->x) && in_unit(button->position->y));
    }
  } else if (const auto* wheel = std::get_if<WheelAction>(&action)) {
    EXPECT_TRUE(wheel->dx >= -10 && wheel->dx <= 10 && wheel->dy >= -10 && wheel->dy <= 10);
  } else if (const auto* text = std::get_if<TextAction>(&action)) {
    EXPECT_FALSE(text->text.empty());
    EXPECT_LE(text->text.size(), 64u * 4);
  }
}

TEST(ParseInputMessageRobustness, ArbitraryBytesAndMutatedMessagesNeverBreakTheRules) {
  const std::string seeds[] = {
      R"({"t":"move","x":0.5,"y":0.25,"mods":{"ctrl":true}})",
      R"({"t":"down","b":0,"x":0.1,"y":0.9})",
      R"({"t":"wheel","dx":-3,"dy":2})",
      R"({"t":"key","code":"ShiftLeft","down":true,"mods":{"shift":true}})",
      R"({"t":"text","s":"Grüße \u20ac"})",
      R"({"t":"release"})",
  };
  std::uint32_t state = 12345;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  int valid = 0;
  for (int round = 0; round < 30000; ++round) {
    std::string text;
    if (round % 3 == 0) {
      text.resize(next() % 400);
      for (char& c : text)
        c = static_cast<char>(next());
    } else {
      text = seeds[next() % std::size(seeds)];
      const int edits = 1 + static_cast<int>(next() % 4);
      for (int e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t at = next() % text.size();
        switch (next() % 3) {
          case 0:
            text[at] = static_cast<char>(next());
            break;
          case 1:
            text.erase(at, 1);
            break;
          default:
            text.insert(at, 1, "{}[]\",:0-.e\\u"[next() % 14]);
            break;
        }
      }
    }
    const auto action = parse_input_message_text(text);
    if (action) {
      ++valid;
      expect_within_rules(*action);
    }
  }
  EXPECT_GT(valid, 0);  // the mutations do keep some messages valid
}

}  // namespace
}  // namespace tandemo_helper
