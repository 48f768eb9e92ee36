#include "html_text.h"

namespace tandemo_helper::dev_service {

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string fill_template(std::string_view page,
                          std::initializer_list<std::pair<std::string_view, std::string>> values) {
  // One pass over the template, so that text inside an inserted value is never read as a marker.
  std::string out;
  out.reserve(page.size());
  size_t at = 0;
  while (at < page.size()) {
    const size_t open = page.find("{{", at);
    const size_t close = open == std::string_view::npos ? open : page.find("}}", open + 2);
    if (close == std::string_view::npos)
      break;
    out.append(page.substr(at, open - at));
    const std::string_view name = page.substr(open + 2, close - open - 2);
    const auto* value = static_cast<const std::pair<std::string_view, std::string>*>(nullptr);
    for (const auto& entry : values) {
      if (entry.first == name)
        value = &entry;
    }
    if (value) {
      out += value->second;
    } else {
      out.append(page.substr(open, close + 2 - open));
    }
    at = close + 2;
  }
  if (at < page.size())
    out.append(page.substr(at));
  return out;
}

}  // namespace tandemo_helper::dev_service
