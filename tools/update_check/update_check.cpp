// tandemo-update-check: lets a release engineer check a signed release exactly as the helper
// will, before it is published. The last line printed is the outcome, or "error: " and the
// helper's own error text.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/identity.h"
#include "app/updater_defaults.h"
#include "update/installer_format.h"
#include "update/updater.h"
#include "update/verified_installer.h"

namespace tandemo_helper {
namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  tandemo-update-check verify --pubkey FILE --signature FILE --version V\n"
    "                              [--require-signed-version] INSTALLER\n"
    "  tandemo-update-check check --pubkey FILE --manifest FILE_OR_HTTPS_URL\n"
    "                             [--current 1.4.15] [--target windows] [--arch x86_64]\n"
    "                             [--installer-type nsis] [--system-release deb13]\n"
    "                             [--require-signed-version]\n"
    "                             [--allow-downgrades] [--download] [--ca-file PEM]\n"
    "\n"
    "FILE holds the setting's text: base64 of the whole minisign file.\n"
    "--ca-file trusts a private certificate authority (a staging or test server).\n";

int fail(const std::string& message) {
  std::cout << "error: " << message << "\n";
  return 1;
}

int usage_error(const std::string& message) {
  std::cerr << kUsage;
  return fail(message);
}

std::optional<std::string> read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// A setting kept in a file usually ends with a line feed that is not part of the base64 text.
std::string trim(std::string text) {
  const char* space = " \t\r\n";
  text.erase(0, text.find_first_not_of(space) == std::string::npos ? text.size()
                                                                   : text.find_first_not_of(space));
  text.erase(text.find_last_not_of(space) + 1);
  return text;
}

struct Arguments {
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  std::vector<std::string> positional;
};

Result<Arguments> parse_arguments(int argc, char** argv, const std::set<std::string>& value_options,
                                  const std::set<std::string>& flag_options) {
  Arguments parsed;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (value_options.count(arg) != 0) {
      if (i + 1 >= argc)
        return make_error(arg + " needs a value");
      parsed.values[arg] = argv[++i];
    } else if (flag_options.count(arg) != 0) {
      parsed.flags.insert(arg);
    } else if (arg.rfind("--", 0) == 0) {
      return make_error("unknown option " + arg);
    } else {
      parsed.positional.push_back(arg);
    }
  }
  return parsed;
}

Result<std::string> setting_from_file(const Arguments& args, const std::string& option) {
  const auto it = args.values.find(option);
  if (it == args.values.end())
    return make_error(option + " is required");
  auto text = read_whole_file(it->second);
  if (!text)
    return make_error("cannot read " + it->second);
  return trim(*text);
}

void print_kind(const VerifiedInstaller& installer, int& status) {
  auto recognised = recognise_installer(installer.bytes(), false);
  if (recognised) {
    std::cout << installer_kind_name(recognised->kind) << "\n";
  } else {
    status = fail(recognised.error().message);
  }
}

int run_verify(int argc, char** argv) {
  auto args = parse_arguments(argc, argv, {"--pubkey", "--signature", "--version"},
                              {"--require-signed-version"});
  if (!args)
    return usage_error(args.error().message);
  if (args->positional.size() != 1)
    return usage_error("one INSTALLER file is required");
  if (args->values.count("--version") == 0)
    return usage_error("--version is required");
  auto pubkey = setting_from_file(*args, "--pubkey");
  if (!pubkey)
    return usage_error(pubkey.error().message);
  auto signature = setting_from_file(*args, "--signature");
  if (!signature)
    return usage_error(signature.error().message);
  auto bytes = read_whole_file(args->positional[0]);
  if (!bytes)
    return fail("cannot read " + args->positional[0]);

  auto verified =
      verify_installer(std::vector<uint8_t>(bytes->begin(), bytes->end()),
                       VerificationRules{*pubkey, *signature, args->values["--version"],
                                         args->flags.count("--require-signed-version") != 0});
  if (!verified)
    return fail(verified.error().message);
  std::cout << "verified\n";
  int status = 0;
  print_kind(*verified, status);
  return status;
}

int run_check(int argc, char** argv) {
  auto args = parse_arguments(argc, argv,
                              {"--pubkey", "--manifest", "--current", "--target", "--arch",
                               "--installer-type", "--system-release", "--ca-file"},
                              {"--require-signed-version", "--allow-downgrades", "--download"});
  if (!args)
    return usage_error(args.error().message);
  if (!args->positional.empty())
    return usage_error("unexpected argument " + args->positional[0]);
  auto pubkey = setting_from_file(*args, "--pubkey");
  if (!pubkey)
    return usage_error(pubkey.error().message);
  if (args->values.count("--manifest") == 0)
    return usage_error("--manifest is required");
  const std::string manifest = args->values["--manifest"];
  const bool from_server = manifest.find("://") != std::string::npos;

  auto settings = default_updater_settings();
  if (!settings)
    return fail(settings.error().message);
  UpdaterInputs inputs;
  inputs.settings = std::move(*settings);
  inputs.settings.pubkey = *pubkey;
  inputs.settings.require_signed_version = args->flags.count("--require-signed-version") != 0;
  inputs.settings.allow_downgrades = args->flags.count("--allow-downgrades") != 0;
  if (from_server)
    inputs.settings.endpoints = {manifest};
  inputs.current_version =
      args->values.count("--current") ? args->values["--current"] : std::string(identity::kVersion);
  inputs.app_name = identity::kProductName;
  inputs.args = {"tandemo-helper"};
  // The check stands in for the helper, whose executable the installer would replace.
  inputs.executable = "tandemo-helper";
  inputs.identity = this_build_identity();
  if (args->values.count("--target"))
    inputs.identity.target = args->values["--target"];
  if (args->values.count("--arch"))
    inputs.identity.arch = args->values["--arch"];
  if (args->values.count("--installer-type")) {
    inputs.identity.installer_type = args->values["--installer-type"];
  }
  if (args->values.count("--system-release"))
    inputs.identity.system_release = args->values["--system-release"];
  if (args->values.count("--ca-file"))
    inputs.ca_file = args->values["--ca-file"];

  auto updater = Updater::build(inputs);
  if (!updater)
    return fail(updater.error().message);

  Result<std::optional<UpdateDescription>> checked = std::optional<UpdateDescription>();
  if (from_server) {
    checked = updater->check();
  } else {
    auto body = read_whole_file(manifest);
    if (!body)
      return fail("cannot read " + manifest);
    checked = updater->check_manifest_body(*body);
  }
  if (!checked)
    return fail(checked.error().message);
  if (!*checked) {
    std::cout << "no update\n";
    return 0;
  }
  const UpdateDescription& update = **checked;
  std::cout << "update " << update.version << " " << update.download_url << "\n";
  if (args->flags.count("--download") == 0)
    return 0;

  auto verified = updater->download(update);
  if (!verified)
    return fail(verified.error().message);
  std::cout << "verified\n";
  auto recognised = recognise_installer(verified->bytes(), false);
  if (!recognised)
    return fail(recognised.error().message);
  // The folder name is chosen when the helper installs; the X's stand for its random part.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       (update.app_name + "-" + update.version + "-updater-XXXXXX");
  auto command = updater->install_command(
      *verified, (folder / installer_file_name(update, *recognised)).string());
  if (!command)
    return fail(command.error().message);
  std::cout << "command:\n" << command->program << "\n";
  for (const std::string& arg : command->arguments)
    std::cout << arg << "\n";
  return 0;
}

}  // namespace
}  // namespace tandemo_helper

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "verify")
    return tandemo_helper::run_verify(argc, argv);
  if (command == "check")
    return tandemo_helper::run_check(argc, argv);
  if (command == "--help" || command == "-h") {
    std::cout << tandemo_helper::kUsage;
    return 0;
  }
  return tandemo_helper::usage_error(command.empty() ? "a command is required"
                                                     : "unknown command " + command);
}
