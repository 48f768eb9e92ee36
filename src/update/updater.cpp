/*
 * Carries an update from endpoint query to started installer. build() refuses unusable inputs,
 * check() takes the first usable manifest and lets decide() compare versions and choose the
 * platform entry, and download() fetches that entry's file and passes it through verify().
 * install() then recognises the format, writes the installer into a new private folder and
 * launches it. The methods are const and work from the inputs fixed at build time; what one step
 * learns reaches the next through UpdateDescription and VerifiedInstaller.
 */
#include "update/updater.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "update/manifest.h"
#include "url/url.h"

namespace tandemo_helper {
namespace {

// `from` must not be empty, or the search would match at every position and not end; the callers
// pass fixed placeholders.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos)) {
    text.replace(pos, from.size(), to);
    // Continues after the inserted text, so a replacement that contains `from` is not replaced
    // again.
    pos += to.size();
  }
}

// Control characters and "+" would change what the server reads in a query.
std::string percent_encode_version(std::string_view version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : version) {
    // Where char is signed, a byte from 0x80 up is negative and would index kHex out of range
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte >= 0x80 || c == '+') {
      out += '%';
      // The high four bits come first: '+' is 0x2B, so it becomes "%2B" and "1.2.0+5" becomes
      // "1.2.0%2B5".
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string quoted_key_list(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0)
      out += ", ";
    out += "\"" + keys[i] + "\"";
  }
  return out + "]";
}

bool is_supported_arch(const std::string& arch) {
  return arch == "x86" || arch == "x86_64" || arch == "arm" || arch == "aarch64";
}

Result<void> write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // "x": fail rather than write through anything already at the path.
  std::FILE* file = std::fopen(path.string().c_str(), "wbx");
  if (file == nullptr)
    return make_error(std::strerror(errno));
  // An empty vector may hand out a null data pointer, so the write is skipped and zero counts as
  // complete.
  const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
  // fclose may overwrite errno, so the write's own reason is kept before closing.
  const int saved = errno;
  const bool closed = std::fclose(file) == 0;
  if (written != bytes.size())
    return make_error(std::strerror(saved));
  // Buffered bytes may reach the disk only at close, so a full disk can show up here after a write
  // that seemed complete.
  if (!closed)
    return make_error(std::strerror(errno));
  std::error_code ignored;
  // Gives the owner read, write and execute and everyone else nothing; a failure here does not
  // fail the write.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ignored);
  return {};
}

// A new folder only this user can enter, named `prefix` plus six random characters.
std::optional<std::filesystem::path> make_private_folder(const std::filesystem::path& parent,
                                                         const std::string& prefix) {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  // The array's size counts the closing NUL: 62 characters make 63 bytes, so the last valid index
  // is 61, and both ends of the range can be drawn.
  std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i)
      name += kAlphabet[pick(random)];
    const std::filesystem::path folder = parent / name;
    std::error_code error;
    // Returns false without an error when a folder of that name already exists. Only a folder
    // created by this very call is accepted, so another one's contents are not reused.
    if (std::filesystem::create_directory(folder, error)) {
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, error);
      // A folder whose permissions could not be narrowed is removed rather than used.
      if (error) {
        std::filesystem::remove(folder, error);
        return std::nullopt;
      }
      return folder;
    }
    // A taken name leads to another attempt with new random characters; any other error, such as a
    // parent that cannot be written, would repeat and ends the search at once.
    if (error && error != std::errc::file_exists)
      return std::nullopt;
  }
  return std::nullopt;
}

// Only the last component of an archive entry's name is used, so an entry named "../x.exe"
// cannot leave the temporary folder.
std::string entry_file_name(const std::string& entry) {
  // Cuts at either kind of slash on every platform, so "a/b\x.exe" gives "x.exe".
  const size_t slash = entry.find_last_of("/\\");
  return slash == std::string::npos ? entry : entry.substr(slash + 1);
}

}  // namespace

std::string fill_endpoint_placeholders(std::string endpoint, std::string_view current_version,
                                       const BuildIdentity& identity) {
  const std::string version = percent_encode_version(current_version);
  // An empty bundle type would leave a gap in the URL, so the server sees "unknown" instead.
  const std::string bundle = identity.installer_type.empty() ? "unknown" : identity.installer_type;
  // "%7B%7B" and "%7D%7D" are the encoded double braces, as they appear in an endpoint that has
  // already been through a URL encoder. Only the version is percent-encoded on insertion; target,
  // arch and bundle type go in as they are.
  replace_all(endpoint, "%7B%7Bcurrent_version%7D%7D", version);
  replace_all(endpoint, "%7B%7Btarget%7D%7D", identity.target);
  replace_all(endpoint, "%7B%7Barch%7D%7D", identity.arch);
  replace_all(endpoint, "%7B%7Bbundle_type%7D%7D", bundle);
  replace_all(endpoint, "{{current_version}}", version);
  replace_all(endpoint, "{{target}}", identity.target);
  replace_all(endpoint, "{{arch}}", identity.arch);
  replace_all(endpoint, "{{bundle_type}}", bundle);
  return endpoint;
}

std::string installer_file_name(const UpdateDescription& update,
                                const RecognisedInstaller& recognised) {
  // An archived installer keeps its own file name and extension; the other branch builds a name
  // such as "App-1.2.0-installer.msi".
  if (recognised.from_archive)
    return entry_file_name(recognised.archive_entry);
  const char* extension = recognised.kind == InstallerKind::kNsis  ? ".exe"
                          : recognised.kind == InstallerKind::kMsi ? ".msi"
                                                                   : ".deb";
  return update.app_name + "-" + update.version + "-installer" + extension;
}

namespace {

bool running_executable_known() {
#ifdef _WIN32
  // The C runtime records the program's full path at start-up.
  return _pgmptr != nullptr && _pgmptr[0] != '\0';
#else
  std::error_code error;
  // read_symlink returns an empty path on failure, which counts as unknown.
  return !std::filesystem::read_symlink("/proc/self/exe", error).empty() && !error;
#endif
}

}  // namespace

// The constructor is private, so callers get their updater through these checks, and the other
// methods can rely on at least one endpoint and a supported architecture.
Result<Updater> Updater::build(UpdaterInputs inputs) {
  if (auto settings_ok = check_updater_settings(inputs.settings); !settings_ok) {
    return settings_ok.error();
  }
  if (inputs.settings.endpoints.empty()) {
    return make_error("Updater does not have any endpoints set.");
  }
  if (!is_supported_arch(inputs.identity.arch)) {
    return make_error(
        "Unsupported application architecture, expected one of `x86`, `x86_64`, `arm` or "
        "`aarch64`.");
  }
  // The installer replaces the running executable, so its location must be known.
  if (!running_executable_known())
    return make_error("Failed to determine updater package extract path.");
  return Updater(std::move(inputs));
}

// Shared by the manifest request and the installer download, so both follow the same certificate,
// plain-HTTP and stall rules.
HttpOptions Updater::http_options() const {
  HttpOptions options;
  options.allow_plain_http = inputs_.settings.dangerous_insecure_transport_protocol;
  options.accept_invalid_certs = inputs_.settings.dangerous_accept_invalid_certs;
  options.accept_invalid_hostnames = inputs_.settings.dangerous_accept_invalid_hostnames;
  options.ca_file = inputs_.ca_file;
  options.user_agent = inputs_.settings.user_agent;
  options.stall_limit = inputs_.stall_limit;
  return options;
}

Result<std::optional<UpdateDescription>> Updater::check() const {
  std::optional<Error> last_error;
  std::optional<ReleaseManifest> manifest;
  // Endpoints are tried in order. A failed request, a status outside 2xx or a manifest_error moves
  // on to the next one; a malformed URL, a broken body or a parse error ends the check at once.
  for (const std::string& endpoint : inputs_.settings.endpoints) {
    const std::string filled =
        fill_endpoint_placeholders(endpoint, inputs_.current_version, inputs_.identity);
    auto url = Url::parse(filled);
    if (!url)
      return url.error();

    auto response = http_get(url->href(), "application/json", http_options());
    if (!response) {
      last_error = response.error();
      continue;
    }
    if (response->status < 200 || response->status > 299)
      continue;
    // 204 is the server's answer that there is nothing newer, so later endpoints are not asked.
    if (response->status == 204)
      return std::optional<UpdateDescription>();
    if (response->body_error)
      return *response->body_error;

    const std::string_view body(reinterpret_cast<const char*>(response->body.data()),
                                response->body.size());
    auto parsed = parse_release_manifest(body);
    if (!parsed)
      return parsed.error();
    if (parsed->manifest_error) {
      last_error = parsed->manifest_error;
      continue;
    }
    manifest = std::move(parsed->manifest);
    // Drops the failure of an earlier endpoint; otherwise a good manifest from the second endpoint
    // would still be reported as the first one's error.
    last_error.reset();
    break;
  }
  if (last_error)
    return *last_error;
  // Reached when every endpoint answered with a status outside 2xx, since that records no error of
  // its own.
  if (!manifest)
    return make_error("Could not fetch a valid release JSON from the remote");
  return decide(*manifest);
}

Result<std::optional<UpdateDescription>> Updater::check_manifest_body(std::string_view body) const {
  auto parsed = parse_release_manifest(body);
  if (!parsed)
    return parsed.error();
  if (parsed->manifest_error)
    return *parsed->manifest_error;
  return decide(*parsed->manifest);
}

Result<std::optional<UpdateDescription>> Updater::decide(const ReleaseManifest& manifest) const {
  auto current = SemVer::parse_lenient(inputs_.current_version);
  if (!current)
    return current.error();
  // With downgrades allowed, any different version counts: running 1.4.0 accepts a manifest for
  // 1.3.0. Otherwise only a higher one does.
  const bool newer = inputs_.settings.allow_downgrades ? manifest.version != *current
                                                       : manifest.version > *current;

  // The entry is chosen even for an old release, so a manifest without this platform fails.
  const ManifestEntry* entry = nullptr;
  // Declared out here because `entry` may point to it after the branch that fills it has ended.
  ManifestEntry top_level;
  if (manifest.platforms) {
    const auto keys = inputs_.identity.entry_keys();
    // The order of the keys is the order of preference: the first one the manifest contains wins.
    for (const std::string& key : keys) {
      if (auto it = manifest.platforms->find(key); it != manifest.platforms->end()) {
        entry = &it->second;
        break;
      }
    }
    if (entry == nullptr) {
      if (inputs_.identity.custom_target) {
        return make_error("the platform `" + keys.front() +
                          "` was not found in the response `platforms` object");
      }
      return make_error("None of the fallback platforms `" + quoted_key_list(keys) +
                        "` were found in the response `platforms` object");
    }
  } else {
    // A manifest without a `platforms` object describes one installer at its top level, which is
    // used whatever the platform.
    top_level = ManifestEntry{manifest.url.value_or(""), manifest.signature.value_or("")};
    entry = &top_level;
  }
  if (!newer)
    return std::optional<UpdateDescription>();

  UpdateDescription update;
  update.version = manifest.version.to_string();
  update.notes = manifest.notes;
  update.pub_date = manifest.pub_date;
  update.download_url = entry->url;
  update.signature = entry->signature;
  update.current_version = inputs_.current_version;
  update.app_name = inputs_.app_name;
  return std::optional<UpdateDescription>(std::move(update));
}

Result<VerifiedInstaller> Updater::download(const UpdateDescription& update,
                                            const DownloadProgress& progress) const {
  HttpOptions options = http_options();
  options.on_chunk = progress.on_chunk;
  auto response = http_get(update.download_url, "application/octet-stream", options);
  if (!response)
    return response.error();
  if (response->status < 200 || response->status > 299) {
    return make_error(
        "`Download request failed with status: " + http_status_text(response->status) + "`");
  }
  if (response->body_error)
    return *response->body_error;
  // Runs before verification, so it reports the end of the transfer and not that the installer was
  // accepted.
  if (progress.on_finished)
    progress.on_finished();
  return verify(std::move(response->body), update);
}

Result<VerifiedInstaller> Updater::verify(std::vector<uint8_t> bytes,
                                          const UpdateDescription& update) const {
  // The public key comes from the local settings, while the signature and version come from the
  // manifest, so a server cannot supply the key it is checked against.
  return verify_installer(
      std::move(bytes), VerificationRules{inputs_.settings.pubkey, update.signature, update.version,
                                          inputs_.settings.require_signed_version});
}

InstallCommandInputs Updater::command_inputs(InstallerKind kind, const std::string& path) const {
  InstallCommandInputs command;
  command.kind = kind;
  command.installer_path = path;
  command.mode = inputs_.settings.install_mode;
  command.installer_args = inputs_.settings.installer_args;
  // The first argument is the program itself and is left out: {"app", "--quiet"} forwards only
  // "--quiet". The size test also keeps begin() + 1 valid for an empty list.
  if (inputs_.args.size() > 1) {
    command.forwarded_args.assign(inputs_.args.begin() + 1, inputs_.args.end());
  }
  // getenv returns null for an unset variable, and a string must not be built from that.
  if (const char* root = std::getenv("SYSTEMROOT"))
    command.system_root = std::string(root);
  return command;
}

Result<void> Updater::check_installable(const VerifiedInstaller& installer,
                                        const InstallerLauncher& launcher) const {
  // Makes the same two tests as install(), with the same flag, so an update refused there for its
  // format or kind is refused here first.
  auto recognised = recognise_installer(installer.bytes(), true);
  if (!recognised)
    return recognised.error();
  return launcher.can_launch(recognised->kind);
}

Result<InstallCommand> Updater::install_command(const VerifiedInstaller& installer,
                                                const std::string& installer_path) const {
  // Only the kind is needed to build the command, so this passes false, unlike install(), which
  // goes on to use the archive's contents.
  auto recognised = recognise_installer(installer.bytes(), false);
  if (!recognised)
    return recognised.error();
  return build_install_command(command_inputs(recognised->kind, installer_path));
}

Result<void> Updater::install(const UpdateDescription& update, const VerifiedInstaller& installer,
                              InstallerLauncher& launcher,
                              const std::function<void()>& before_exit) const {
  // Recognition and the launcher's check come before any disk access, so an unsupported installer
  // leaves no folder behind.
  auto recognised = recognise_installer(installer.bytes(), true);
  if (!recognised)
    return recognised.error();
  if (auto supported = launcher.can_launch(recognised->kind); !supported) {
    return supported.error();
  }

  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error)
    return make_error("failed to create temporary directory");
  const std::optional<std::filesystem::path> created =
      make_private_folder(temp, update.app_name + "-" + update.version + "-updater-");
  if (!created)
    return make_error("failed to create temporary directory");
  const std::filesystem::path folder = *created;

  const std::filesystem::path installer_path = folder / installer_file_name(update, *recognised);
  // For an archive, the installer found inside it is written, matching the name chosen above.
  const std::vector<uint8_t>& bytes =
      recognised->from_archive ? recognised->archive_bytes : installer.bytes();
  if (auto written = write_file(installer_path, bytes); !written) {
    return written.error();
  }

  // Runs only once the file is in place, so a failed preparation does not trigger it, and before
  // the launch, because a successful launch on Windows does not return.
  if (before_exit)
    before_exit();
  return launcher.launch(
      build_install_command(command_inputs(recognised->kind, installer_path.string())));
}

}  // namespace tandemo_helper
