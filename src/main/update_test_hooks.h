#pragma once

// The update hooks of the test builds, shared by the Linux and Windows entry points. Nothing a
// page can reach: they read environment variables once, at startup.

#include <optional>
#include <string>

#include "update/update_checker.h"
#include "update/updater.h"

namespace tandemo_helper {

// A test variable's value, when it is set.
std::optional<std::string> test_variable(const char* name);

// TANDEMO_TEST_UPDATE_ENDPOINT, _PUBKEY and _CA_FILE: the test's update server and its trust;
// TANDEMO_TEST_INSTALLER_TYPE: the installer type a packaged build records;
// TANDEMO_TEST_UPDATE_FIRST_DELAY_MS and _INTERVAL_MS: shorter update-checker waits.
void apply_update_server_test_hooks(UpdaterInputs& inputs, UpdateSchedule& schedule);

}  // namespace tandemo_helper
