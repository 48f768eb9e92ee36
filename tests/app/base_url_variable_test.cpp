// The service address read from TANDEMO_URL arrives whole whatever script it is written in, and
// text that is not well formed counts as unset.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/base_url.h"
#include "base/utf8.h"
#include "environment.h"

namespace tandemo_helper {
namespace {

TEST(BaseUrlVariable, NonAsciiValuesArriveAsUtf8) {
  const char* values[] = {"http://h\xc3\xa9.example/", "https://\xe4\xb8\xad.example/\xe2\x82\xac",
                          "http://127.0.0.1:3031/\xf0\x9f\x98\x80"};
  for (const char* value : values) {
    test::set_environment("TANDEMO_URL", value);
    EXPECT_EQ(read_base_url_variable(), std::optional<std::string>(value));
  }
  test::unset_environment("TANDEMO_URL");
}

#if defined(_WIN32)
TEST(BaseUrlVariable, UnpairedSurrogateCountsAsUnset) {
  const std::u16string cases[] = {u"http://h\xd800.example/", u"http://h\xdc00.example/",
                                  u"http://h.example/\xd83d"};
  for (const std::u16string& value : cases) {
    test::set_environment_utf16("TANDEMO_URL", value);
    EXPECT_FALSE(read_base_url_variable());
  }
  test::unset_environment("TANDEMO_URL");
}
#endif

TEST(Utf16Text, ConvertsBothWaysAndRefusesUnpairedSurrogates) {
  struct Case {
    std::u16string utf16;
    std::optional<std::string> utf8;
  };
  const Case cases[] = {
      {u"", ""},
      {u"plain", "plain"},
      {u"h\u00e9\u20ac\u4e2d", "h\xc3\xa9\xe2\x82\xac\xe4\xb8\xad"},
      {u"\U0001F600!", "\xf0\x9f\x98\x80!"},
      {u"\uffff", "\xef\xbf\xbf"},
      {std::u16string(1, u'\xd83d'), std::nullopt},
      {std::u16string(1, u'\xde00'), std::nullopt},
      {std::u16string{u'\xde00', u'\xd83d'}, std::nullopt},
      {std::u16string{u'\xd83d', u'a'}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf16_to_utf8_strict(c.utf16), c.utf8);
    if (c.utf8) {
      EXPECT_EQ(utf8_to_utf16_strict(*c.utf8), c.utf16);
    }
  }
  EXPECT_EQ(utf8_to_utf16_strict("a\xff"), std::nullopt);
  EXPECT_EQ(utf8_to_utf16_strict("\xed\xa0\x80"), std::nullopt);  // an encoded surrogate
}

}  // namespace
}  // namespace tandemo_helper
