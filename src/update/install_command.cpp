#include "update/install_command.h"

#include "base/windows_command_line.h"

namespace tandemo_helper {
namespace {

// The program is always asked to start again after the installation.
constexpr bool kRelaunch = true;

}  // namespace

InstallCommand build_install_command(const InstallCommandInputs& inputs) {
  InstallCommand command;
  if (inputs.kind == InstallerKind::kDeb) {
    // The platform's launcher adds what it needs to run this as root.
    command.program = "dpkg";
    command.arguments = {"--install", inputs.installer_path};
    return command;
  }
  if (inputs.kind == InstallerKind::kNsis) {
    command.program = inputs.installer_path;
    auto& args = command.arguments;
    if (inputs.mode == InstallMode::kPassive)
      args.push_back("/P");
    if (inputs.mode == InstallMode::kQuiet)
      args.push_back("/S");
    args.push_back("/UPDATE");
    if (kRelaunch && inputs.mode != InstallMode::kBasicUi)
      args.push_back("/R");
    args.push_back("/ARGS");
    for (const std::string& arg : inputs.forwarded_args)
      args.push_back(quote_windows_argument(arg));
    args.insert(args.end(), inputs.installer_args.begin(), inputs.installer_args.end());
    return command;
  }

  command.program =
      inputs.system_root ? *inputs.system_root + "\\System32\\msiexec.exe" : "msiexec.exe";
  auto& args = command.arguments;
  args.push_back("/i");
  // The arguments are joined by spaces, and the temporary folder lies under the user's profile,
  // whose name may well contain one.
  args.push_back(quote_windows_argument(inputs.installer_path));
  switch (inputs.mode) {
    case InstallMode::kPassive:
      args.push_back("/passive");
      break;
    case InstallMode::kQuiet:
      args.push_back("/quiet");
      break;
    case InstallMode::kBasicUi:
      args.push_back("/qb+");
      break;
  }
  args.push_back("/promptrestart");
  args.insert(args.end(), inputs.installer_args.begin(), inputs.installer_args.end());
  if (kRelaunch) {
    args.push_back("AUTOLAUNCHAPP=True");
    std::string joined;
    for (const std::string& arg : inputs.forwarded_args) {
      if (!joined.empty())
        joined += ' ';
      joined += quote_windows_argument(arg);
    }
    // Inside an MSI property value a literal quote is written twice.
    std::string value;
    for (char c : joined) {
      value += c;
      if (c == '"')
        value += '"';
    }
    args.push_back("LAUNCHAPPARGS=\"" + value + "\"");
  }
  return command;
}

}  // namespace tandemo_helper
