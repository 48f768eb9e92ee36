#include "update_test_hooks.h"

#include <chrono>
#include <cstdlib>

namespace tandemo_helper {
namespace {

std::optional<std::chrono::milliseconds> test_milliseconds(const char* name) {
  std::optional<std::string> text = test_variable(name);
  if (!text)
    return std::nullopt;
  return std::chrono::milliseconds(std::strtoll(text->c_str(), nullptr, 10));
}

}  // namespace

std::optional<std::string> test_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr)
    return std::nullopt;
  return std::string(value);
}

void apply_update_server_test_hooks(UpdaterInputs& inputs, UpdateSchedule& schedule) {
  if (auto endpoint = test_variable("TANDEMO_TEST_UPDATE_ENDPOINT"))
    inputs.settings.endpoints = {*endpoint};
  if (auto pubkey = test_variable("TANDEMO_TEST_UPDATE_PUBKEY"))
    inputs.settings.pubkey = *pubkey;
  if (auto ca_file = test_variable("TANDEMO_TEST_UPDATE_CA_FILE"))
    inputs.ca_file = *ca_file;
  if (auto type = test_variable("TANDEMO_TEST_INSTALLER_TYPE"))
    inputs.identity.installer_type = *type;
  if (auto delay = test_milliseconds("TANDEMO_TEST_UPDATE_FIRST_DELAY_MS"))
    schedule.first_delay = *delay;
  if (auto interval = test_milliseconds("TANDEMO_TEST_UPDATE_INTERVAL_MS"))
    schedule.interval = *interval;
}

}  // namespace tandemo_helper
