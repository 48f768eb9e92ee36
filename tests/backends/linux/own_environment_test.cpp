// The variables the program sets for WebKit in its own environment, and the user's that it leaves
// alone: the programs it starts must see exactly the user's environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "backends/linux/own_environment.h"

namespace tandemo_helper {
namespace {

constexpr const char* kRenderer = "WEBKIT_DISABLE_DMABUF_RENDERER";

class OwnEnvironment : public testing::Test {
 protected:
  void TearDown() override {
    clear_own_environment();
    ::unsetenv(kRenderer);
  }
};

TEST_F(OwnEnvironment, SetWhereTheUserSetsNothingAndTakenBackWhole) {
  ::unsetenv(kRenderer);
  set_own_environment();
  ASSERT_NE(std::getenv(kRenderer), nullptr);
  EXPECT_STREQ(std::getenv(kRenderer), "1");
  ASSERT_EQ(own_variables().size(), 1u);
  EXPECT_STREQ(own_variables()[0], kRenderer);

  EXPECT_TRUE(is_own_environment_entry("WEBKIT_DISABLE_DMABUF_RENDERER=1"));
  for (const char* other : {"WEBKIT_DISABLE_DMABUF_RENDERER=0", "WEBKIT_DISABLE_DMABUF_RENDERER",
                            "WEBKIT_DISABLE_DMABUF_RENDERER_X=1", "PATH=/usr/bin", ""}) {
    EXPECT_FALSE(is_own_environment_entry(other)) << other;
  }

  clear_own_environment();
  EXPECT_EQ(std::getenv(kRenderer), nullptr);
  EXPECT_TRUE(own_variables().empty());
  EXPECT_FALSE(is_own_environment_entry("WEBKIT_DISABLE_DMABUF_RENDERER=1"));
}

TEST_F(OwnEnvironment, TheUsersOwnValueStaysAndTravelsOn) {
  // Whatever the user chose, even the program's own value, is the user's to pass on.
  for (const char* value : {"0", "1", ""}) {
    ::setenv(kRenderer, value, 1);
    set_own_environment();
    ASSERT_NE(std::getenv(kRenderer), nullptr) << value;
    EXPECT_EQ(std::string(std::getenv(kRenderer)), value);
    EXPECT_TRUE(own_variables().empty()) << value;
    EXPECT_FALSE(is_own_environment_entry(std::string(kRenderer) + "=" + value)) << value;
    clear_own_environment();
    ASSERT_NE(std::getenv(kRenderer), nullptr) << value;
    EXPECT_EQ(std::string(std::getenv(kRenderer)), value);
  }
}

}  // namespace
}  // namespace tandemo_helper
