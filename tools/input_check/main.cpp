// tandemo-input-check: reads input messages from standard input, one per line, and prints what
// the program would do with each, one line per message.

#include <iostream>
#include <string>

#include "action_text.h"

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << tandemo_helper::describe_input_message(line) << '\n';
  }
  std::cout.flush();
  return 0;
}
