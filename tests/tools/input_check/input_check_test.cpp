/*
 * Pins the text form of input messages, first by calling describe_input_message directly and then
 * by running the command-line tool on a file of messages. Each message gives one line, and one
 * that cannot be understood gives "dropped" instead of an error. The tool test depends on the
 * built program and writes its input file into the build folder.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

#include "action_text.h"
#include "test_process.h"

namespace tandemo_helper {
namespace {

TEST(DescribeInputMessage, OneLinePerKind) {
  // Numbers are printed without an exponent, so 1e-7 becomes 0.0000001. "mods" set to null counts
  // as absent, while an empty object prints mods=none for a move but nothing for text and release.
  // Modifiers come in the fixed order ctrl, shift, alt, meta whatever their order in the message,
  // and false ones are left out. Code names are case-sensitive: "keya" is dropped.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"t":"move","x":0.5,"y":1})", "move 0.5 1"},
      {R"({"t":"move","x":1e-7,"y":0.1})", "move 0.0000001 0.1"},
      {R"({"t":"move","x":0,"y":0,"mods":null})", "move 0 0"},
      {R"({"t":"move","x":0,"y":0,"mods":{}})", "move 0 0 mods=none"},
      {R"({"t":"down","b":0,"x":0.1,"y":0.9,"mods":{"ctrl":true}})", "down 0 at 0.1 0.9 mods=ctrl"},
      {R"({"t":"up","b":2})", "up 2"},
      {R"({"t":"up","b":1,"x":2,"y":0})", "up 1"},
      {R"({"t":"wheel","dx":0,"dy":-3,"mods":{"meta":true,"shift":true,"alt":true,"ctrl":true}})",
       "wheel 0 -3 mods=ctrl,shift,alt,meta"},
      {R"({"t":"key","code":"KeyC","down":true,"mods":{"ctrl":false,"alt":true}})",
       "key 0x43 down mods=alt"},
      {R"({"t":"key","code":"Tab","down":false})", "key 0x09 up"},
      {R"({"t":"key","code":"F20","down":false})", "key 0x83 up"},
      {R"({"t":"text","s":"Ä \"q\" \\ €"})", R"(text "Ä \"q\" \\ €")"},
      {R"({"t":"text","s":"a","mods":{}})", R"(text "a")"},
      {R"({"t":"release","mods":{}})", "release"},
      {R"({"t":"key","code":"keya","down":true})", "dropped"},
      {"", "dropped"},
  };
  for (const auto& [message, expected] : cases) {
    EXPECT_EQ(describe_input_message(message), expected) << message;
  }
}

TEST(InputCheckTool, PrintsOneLinePerInputLine) {
  const std::string input = std::string(TANDEMO_BINARY_DIR) + "/input_check_test_input.txt";
  {
    // The inner block closes the stream, so the whole file is written before the tool reads it.
    // Binary mode keeps '\n' a single byte on Windows too.
    std::ofstream out(input, std::ios::binary);
    out << R"({"t":"wheel","dx":2,"dy":-1})" << '\n'
        << '\n'
        << "garbage" << '\n'
        << R"({"t":"release"})";  // last line without a line break
  }
  const test::ProcessResult result = test::run_process(
      {std::string(TANDEMO_BINARY_DIR) + "/tools/input_check/tandemo-input-check"}, input);
  // Dropped lines do not make the run fail.
  EXPECT_EQ(result.exit_code, 0);
#ifdef _WIN32
  // A Windows console program's text output ends its lines the Windows way.
  const std::string eol = "\r\n";
#else
  const std::string eol = "\n";
#endif
  // Four input lines, four output lines: the empty one counts as a message and is dropped, and the
  // last is handled without its line break.
  EXPECT_EQ(result.output,
            "wheel 2 -1" + eol + "dropped" + eol + "dropped" + eol + "release" + eol);
}

}  // namespace
}  // namespace tandemo_helper
