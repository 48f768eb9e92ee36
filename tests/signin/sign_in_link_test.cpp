#include "signin/sign_in_link.h"

#include <gtest/gtest.h>

#include <string>

namespace tandemo_helper {
namespace {

TEST(SignInLink, TicketFromQuery) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"ticket=abc", "abc"},
      {"ticket=first&ticket=second", "first"},
      {"a=1&ticket=abc&b=2", "abc"},
      {"&&ticket=abc&&", "abc"},
      {"ticket", ""},
      {"ticket=", ""},
      {"ticket=a=b", "a=b"},
      {"tick%65t=abc", "abc"},
      {"ticket=a+b", "a b"},
      {"ticket=%41%42c", "ABc"},
      {"ticket=%4", "%4"},
      {"ticket=%zz", "%zz"},
      {"ticket=%", "%"},
      {"ticket=%FF", "\uFFFD"},
      {"ticket=%C3%A9", "\u00e9"},
      {"Ticket=abc", std::nullopt},
      {"tickets=abc", std::nullopt},
      {"ticket%3Dabc", std::nullopt},
      {"x=ticket", std::nullopt},
      {"", std::nullopt},
      {"&", std::nullopt},
      {"ticket=abc#frag", "abc#frag"},
  };
  for (const auto& [query, expected] : cases)
    EXPECT_EQ(ticket_from_query(query), expected) << query;
}

TEST(SignInLink, TicketShape) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"abcXYZ019-_", true},
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {"a.b", false},
      {"a b", false},
      {"a+b", false},
      {"a%2Eb", false},
      {"\u00e9", false},
      {"a/b", false},
      {"a=b", false},
      {std::string(1, '\0'), false},
  };
  for (const auto& [ticket, expected] : cases)
    EXPECT_EQ(is_well_formed_ticket(ticket), expected) << ticket;
}

TEST(SignInLink, FormEncodeLeavesTheTicketAlphabetAlone) {
  EXPECT_EQ(form_encode("AZaz09-_"), "AZaz09-_");
  EXPECT_EQ(form_encode("a b&c=d/é"), "a+b%26c%3Dd%2F%C3%A9");
}

}  // namespace
}  // namespace tandemo_helper
