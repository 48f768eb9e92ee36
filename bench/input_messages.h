#pragma once

// A realistic stream of input messages as a controlling page sends them: mostly pointer moves,
// with clicks, wheel turns, key strokes, a little text and the odd invalid message.

#include <string>
#include <vector>

namespace tandemo_helper {

inline std::vector<std::string> realistic_input_messages() {
  std::vector<std::string> messages;
  const char* mods = R"({"ctrl":false,"shift":false,"alt":false,"meta":false})";
  for (int i = 0; i < 100; ++i) {
    const std::string x = std::to_string((i * 37 % 1000) / 1000.0);
    const std::string y = std::to_string((i * 61 % 1000) / 1000.0);
    messages.push_back(R"({"t":"move","x":)" + x + R"(,"y":)" + y + R"(,"mods":)" + mods + "}");
    if (i % 10 == 3) {
      messages.push_back(R"({"t":"down","b":0,"x":)" + x + R"(,"y":)" + y + R"(,"mods":)" + mods +
                         "}");
      messages.push_back(R"({"t":"up","b":0,"x":)" + x + R"(,"y":)" + y + R"(,"mods":)" + mods +
                         "}");
    }
    if (i % 10 == 5)
      messages.push_back(R"({"t":"wheel","dx":0,"dy":-1,"mods":)" + std::string(mods) + "}");
    if (i % 10 == 7) {
      messages.push_back(R"({"t":"key","code":"KeyE","down":true,"mods":)" + std::string(mods) +
                         "}");
      messages.push_back(R"({"t":"key","code":"KeyE","down":false,"mods":)" + std::string(mods) +
                         "}");
    }
    if (i % 25 == 9)
      messages.push_back(R"({"t":"text","s":"Schöne Grüße aus Köln"})");
    if (i % 50 == 11)
      messages.push_back(R"({"t":"mouse","x":0.5})");
  }
  return messages;
}

}  // namespace tandemo_helper
