#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tandemo_helper::dev_service {

// Text made safe to place inside HTML elements and quoted attributes.
std::string html_escape(std::string_view text);

// Replaces each {{NAME}} of the template with its value; values must already be escaped.
std::string fill_template(std::string_view page,
                          std::initializer_list<std::pair<std::string_view, std::string>> values);

}  // namespace tandemo_helper::dev_service
