#include "update/semver.h"

#include <gtest/gtest.h>

namespace tandemo_helper {
namespace {

SemVer v(const char* text) {
  auto parsed = SemVer::parse(text);
  EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.ok() ? "" : parsed.error().message);
  return parsed.ok() ? *parsed : SemVer{};
}

TEST(SemVer, OrderingTable) {
  // Each row: lower < higher.
  const std::pair<const char*, const char*> ascending[] = {
      {"1.4.15", "1.4.16"},
      {"1.4.15", "1.5.0"},
      {"1.4.15", "2.0.0"},
      {"1.4.9", "1.4.10"},
      {"1.4.15", "1.4.16-beta.1"},
      {"1.4.16-beta.1", "1.4.16"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta", "1.0.0-beta.2"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-beta.11", "1.0.0-rc.1"},
      {"1.0.0-rc.1", "1.0.0"},
      {"1.0.0-1", "1.0.0-a"},
      {"1.0.0", "1.0.0+build.1"},
      {"1.0.0+build.1", "1.0.0+build.2"},
      {"1.0.0+2", "1.0.0+10"},
      {"1.0.0+10", "1.0.0+a"},
  };
  for (const auto& [lower, higher] : ascending) {
    EXPECT_LT(v(lower), v(higher)) << lower << " < " << higher;
    EXPECT_GT(v(higher), v(lower)) << higher << " > " << lower;
    EXPECT_NE(v(lower), v(higher));
  }
  EXPECT_EQ(v("1.4.15"), v("1.4.15"));
  EXPECT_EQ(v("1.4.15-rc.1+b"), v("1.4.15-rc.1+b"));
}

TEST(SemVer, LeadingVsAreRemovedOnlyByTheLenientParse) {
  auto lenient = SemVer::parse_lenient("vv1.4.15");
  ASSERT_TRUE(lenient.ok());
  EXPECT_EQ(lenient->to_string(), "1.4.15");
  EXPECT_FALSE(SemVer::parse("v1.4.15").ok());
}

TEST(SemVer, WritesEveryPartBack) {
  EXPECT_EQ(v("1.4.16-beta.1+sha.5114f85").to_string(), "1.4.16-beta.1+sha.5114f85");
  EXPECT_EQ(v("0.0.0").to_string(), "0.0.0");
}

TEST(SemVer, RejectsMalformedVersions) {
  for (const char* text : {"", "1", "1.4", "1.4.15.1", "01.4.15", "1.04.15", "1.4.x", "1.4.15-",
                           "1.4.15+", "1.4.15-beta..1", "1.4.15-01", "1.4.15-be_ta", " 1.4.15",
                           "1.4.15 ", "18446744073709551616.0.0", "-1.0.0", "v"}) {
    auto parsed = SemVer::parse_lenient(text);
    EXPECT_FALSE(parsed.ok()) << '"' << text << '"';
    if (!parsed.ok()) {
      EXPECT_FALSE(parsed.error().message.empty());
    }
  }
  // Leading zeros are allowed in build metadata.
  EXPECT_TRUE(SemVer::parse("1.4.15+001").ok());
}

}  // namespace
}  // namespace tandemo_helper
