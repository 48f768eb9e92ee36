#include "bridge/invoke_request.h"

#include <gtest/gtest.h>

#include <string>

namespace tandemo_helper {
namespace {

using namespace std::string_literals;

std::string nested_arrays(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

std::string request_with_args_value(const std::string& value) {
  return R"({"command":"set_close_to_tray","args":{"on":)" + value + "}}";
}

TEST(InvokeRequest, ReadsTheCommandAndMovesTheArguments) {
  Result<InvokeRequest> got =
      parse_invoke_request(R"({"id":3,"command":"set_close_to_tray","args":{"on":true}})");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->command, "set_close_to_tray");
  EXPECT_EQ(got->args, (nlohmann::json{{"on", true}}));
}

TEST(InvokeRequest, AbsentOrNullArgumentsAreNull) {
  for (const char* text : {R"({"command":"x"})", R"({"command":"x","args":null})"}) {
    Result<InvokeRequest> got = parse_invoke_request(text);
    ASSERT_TRUE(got) << text;
    EXPECT_TRUE(got->args.is_null()) << text;
  }
}

struct RefusedCase {
  std::string text;
  std::string message;
};

class RefusedRequest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedRequest, SaysWhy) {
  Result<InvokeRequest> got = parse_invoke_request(GetParam().text);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "invalid invoke payload: " + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRequest,
    ::testing::Values(
        RefusedCase{"{not json", "expected a JSON object"},
        RefusedCase{"[1,2]", "expected a JSON object"}, RefusedCase{"", "expected a JSON object"},
        RefusedCase{R"({"command":5})", "missing command name"},
        RefusedCase{R"({"args":{}})", "missing command name"},
        RefusedCase{R"({"command":"x","args":[1]})", "args must be an object"},
        // The request is the whole text: a NUL never hides what follows it.
        RefusedCase{R"({"command":"set_close_to_tray","args":{"on":true}})"s + '\0' + "garbage",
                    "embedded NUL character"},
        RefusedCase{R"({"command":"x","args":{"t":")"s + '\0' + R"("}})", "embedded NUL character"},
        RefusedCase{request_with_args_value(nested_arrays(30000)), "nested too deeply"},
        RefusedCase{nested_arrays(kMaxInvokeNesting + 1), "nested too deeply"},
        // Depth is refused while parsing, before the rest of the text is judged.
        RefusedCase{request_with_args_value(std::string(60000, '[')), "nested too deeply"}));

TEST(InvokeRequest, NestingUpToTheLimitIsAccepted) {
  // The request object and its args object take two levels.
  const std::string deepest = nested_arrays(kMaxInvokeNesting - 2);
  Result<InvokeRequest> got = parse_invoke_request(request_with_args_value(deepest));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_FALSE(parse_invoke_request(request_with_args_value(nested_arrays(kMaxInvokeNesting - 1))));
}

}  // namespace
}  // namespace tandemo_helper
