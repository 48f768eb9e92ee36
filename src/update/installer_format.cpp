/*
 * Recognises an installer by its leading bytes or, inside a Zip archive, by the name of the first
 * entry ending in .exe or .msi, which it can also unpack into memory with libzip.
 * recognise_installer tests the signatures and hands Zip data on to recognise_archive; a bare
 * installer is only classified, not copied. The caller's buffer is read in place and must stay
 * unchanged during the call.
 */
#include "update/installer_format.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/handle.h"

namespace tandemo_helper {
namespace {

constexpr std::array<uint8_t, 8> kMsiMagic = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Deflate makes at most 1032 bytes of one input byte: no entry of an archive can hold more.
constexpr zip_uint64_t kMaxInflateRatio = 1032;

// The size test has to come first, as std::equal would read past the end of a shorter input.
bool starts_with(std::span<const uint8_t> bytes, std::span<const uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// An ar archive whose first member is "debian-binary"; ar pads a member name with spaces, and
// GNU ar may end it with a slash.
bool is_debian_package(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kArchive[] = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
  static constexpr uint8_t kFirstMember[] = {'d', 'e', 'b', 'i', 'a', 'n', '-',
                                             'b', 'i', 'n', 'a', 'r', 'y'};
  if (!starts_with(bytes, kArchive))
    return false;
  // The first member's header follows the archive signature directly and begins with the member's
  // name.
  const auto member = bytes.subspan(sizeof kArchive);
  // One byte beyond the name must exist, because it is read next.
  if (!starts_with(member, kFirstMember) || member.size() <= sizeof kFirstMember)
    return false;
  // Without this test a longer name such as "debian-binary2" would pass too.
  const uint8_t after = member[sizeof kFirstMember];
  return after == ' ' || after == '/';
}

// An archive without entries counts as a Zip as well; it fails later, when no installer is found
// in it.
bool is_zip(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kLocal[] = {'P', 'K', 3, 4};
  static constexpr uint8_t kEmpty[] = {'P', 'K', 5, 6};
  static constexpr uint8_t kSpanned[] = {'P', 'K', 7, 8};
  static constexpr uint8_t kSpannedMarker[] = {'P', 'K', '0', '0', 'P', 'K', 3, 4};
  return starts_with(bytes, kLocal) || starts_with(bytes, kEmpty) || starts_with(bytes, kSpanned) ||
         starts_with(bytes, kSpannedMarker);
}

// Keeps archives that need a feature libzip lacks, such as a compression method, apart from
// damaged ones.
Error zip_failure(zip_error_t* error) {
  const int code = zip_error_code_zip(error);
  // Copied, because the text belongs to the error object and goes away with zip_error_fini.
  const std::string detail = zip_error_strerror(error);
  const bool unsupported = code == ZIP_ER_COMPNOTSUPP || code == ZIP_ER_ENCRNOTSUPP ||
                           code == ZIP_ER_MULTIDISK || code == ZIP_ER_NOPASSWD ||
                           code == ZIP_ER_OPNOTSUPP;
  return make_error((unsupported ? "unsupported Zip archive: " : "invalid Zip archive: ") + detail);
}

std::string extension_of(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  // A leading dot does not start an extension: "bin/.exe" gives "", and so does "a.b/setup", whose
  // folder was cut off above. Letter case is kept.
  if (dot == std::string::npos || dot == 0)
    return "";
  return base.substr(dot + 1);
}

Result<RecognisedInstaller> recognise_archive(std::span<const uint8_t> bytes, bool extract) {
  zip_error_t error;
  zip_error_init(&error);
  // The source reads the caller's buffer in place; it must not free it.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    Error failure = zip_failure(&error);
    zip_error_fini(&error);
    return failure;
  }
  // An opened archive owns the source and frees it. If opening fails, the source still belongs to
  // this function and is freed below. zip_discard closes the archive without writing anything.
  Handle<zip_t, zip_discard> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);
    Error failure = zip_failure(&error);
    zip_error_fini(&error);
    return failure;
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  // The first matching entry in archive order wins; later ones are not looked at.
  for (zip_int64_t index = 0; index < count; ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
      return zip_failure(zip_get_error(archive.get()));
    }
    // libzip marks the fields it filled in; the name may be read only when its bit is set.
    if ((stat.valid & ZIP_STAT_NAME) == 0)
      continue;
    const std::string name = stat.name;
    const std::string extension = extension_of(name);
    if (extension != "exe" && extension != "msi")
      continue;

    RecognisedInstaller found{
        extension == "exe" ? InstallerKind::kNsis : InstallerKind::kMsi, true, name, {}};
    // Without extraction the name alone decides: the entry's data is not read and archive_bytes
    // stays empty.
    if (!extract)
      return found;
    // Declared after the archive, so the entry is closed before it on every return.
    Handle<zip_file_t, zip_fclose> file(
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
    if (!file)
      return zip_failure(zip_get_error(archive.get()));
    std::vector<uint8_t> data;
    // The size an entry claims is only reserved when the archive could really hold it: a few
    // hundred bytes claiming four gigabytes must not get them before a byte is inflated.
    if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size <= (zip_uint64_t{1} << 32) &&
        stat.size <= zip_uint64_t{bytes.size()} * kMaxInflateRatio) {
      // At the ratio above, an archive of 300 bytes can reserve at most 309600. This is only a
      // hint, as the loop reads to the real end.
      data.reserve(static_cast<size_t>(stat.size));
    }
    std::array<uint8_t, 64 * 1024> chunk;
    while (true) {
      // A checksum mismatch also shows up as a failed read, so a damaged entry is not returned.
      const zip_int64_t read = zip_fread(file.get(), chunk.data(), chunk.size());
      if (read < 0)
        return zip_failure(zip_file_get_error(file.get()));
      if (read == 0)
        break;
      data.insert(data.end(), chunk.begin(), chunk.begin() + read);
    }
    found.archive_bytes = std::move(data);
    return found;
  }
  return make_error("binary for the current target not found in the archive");
}

}  // namespace

const char* installer_kind_name(InstallerKind kind) {
  switch (kind) {
    case InstallerKind::kNsis:
      return "nsis";
    case InstallerKind::kMsi:
      return "msi";
    case InstallerKind::kDeb:
      return "deb";
  }
  // A value that matches no case gets an empty name.
  return "";
}

// The signatures differ in their first byte, so at most one test can succeed and their order does
// not matter. Empty input matches none and ends in the error.
Result<RecognisedInstaller> recognise_installer(std::span<const uint8_t> bytes, bool extract) {
  static constexpr uint8_t kMz[] = {'M', 'Z'};
  if (starts_with(bytes, kMz))
    return RecognisedInstaller{InstallerKind::kNsis, false, "", {}};
  if (starts_with(bytes, kMsiMagic))
    return RecognisedInstaller{InstallerKind::kMsi, false, "", {}};
  if (is_zip(bytes))
    return recognise_archive(bytes, extract);
  if (is_debian_package(bytes))
    return RecognisedInstaller{InstallerKind::kDeb, false, "", {}};
  return make_error("invalid updater binary format");
}

}  // namespace tandemo_helper
