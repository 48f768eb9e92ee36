#include "backends/linux/portal_restore_token.h"

#include "backends/linux/gvariant_ptr.h"

namespace tandemo_helper {
namespace {

constexpr std::uint32_t kFirstVersionWithTokens = 2;
// SelectDevices' persist_mode: keep the grant until the user revokes it.
constexpr std::uint32_t kPersistUntilRevoked = 2;

}  // namespace

const std::optional<std::string>& PortalRestoreToken::cached() const {
  if (!cache_)
    cache_ = file_.load();
  return *cache_;
}

bool PortalRestoreToken::kept() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return cached().has_value();
}

bool PortalRestoreToken::add_to_selection(GVariantBuilder* options, std::uint32_t version) {
  // The first version knows neither option; a portal may refuse a call with options it does not
  // know.
  if (version < kFirstVersionWithTokens)
    return false;
  g_variant_builder_add(options, "{sv}", "persist_mode",
                        g_variant_new_uint32(kPersistUntilRevoked));
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::optional<std::string>& token = cached();
  if (!token)
    return false;
  g_variant_builder_add(options, "{sv}", "restore_token", g_variant_new_string(token->c_str()));
  return true;
}

void PortalRestoreToken::take_from(GVariant* start_results) {
  const char* raw = nullptr;
  std::optional<std::string> token;
  if (g_variant_lookup(start_results, "restore_token", "&s", &raw) && plausible_restore_token(raw))
    token = raw;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (cache_ && *cache_ == token)
    return;  // the same token back: nothing to write
  // A token that cannot be written is not kept in memory either: the file is what the next run
  // reads, and this run asks as the next would.
  if (!token || !file_.store(*token)) {
    file_.drop();
    token.reset();
  }
  cache_ = std::move(token);
}

void PortalRestoreToken::forget() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (cache_ && !*cache_)
    return;
  file_.drop();
  cache_ = std::optional<std::string>();
}

}  // namespace tandemo_helper
