/*
 * Checks two parts of the host setup: how the address of the update manifest is chosen, and which
 * paths the embedded page table answers. An explicit endpoint replaces the one derived from the
 * origin and keeps its `{{target}}` placeholder untouched. Pages are looked up by path and come
 * back as decompressed HTML, or as nullopt when the path is unknown.
 */
#include "app/host_config.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/embedded_pages.h"
#include "update/base64.h"
#include "update/minisign.h"

namespace tandemo_helper {
namespace {

TEST(HostConfig, TheUpdateEndpointIsTheProductionOriginsManifestUnlessSetExplicitly) {
  const struct {
    const char* origin;
    const char* explicit_endpoint;
    const char* expected;
  } cases[] = {
      {"https://tandemo.app", "", "https://tandemo.app/downloads/latest.json"},
      {"https://tandemo.example:8443", "", "https://tandemo.example:8443/downloads/latest.json"},
      {"https://tandemo.example/", "", "https://tandemo.example/downloads/latest.json"},
      {"https://tandemo.app", "https://updates.example/{{target}}/latest.json",
       "https://updates.example/{{target}}/latest.json"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(update_endpoint(c.origin, c.explicit_endpoint), c.expected) << c.origin;
}

TEST(EmbeddedPages, FourPagesDecompressToHtml) {
  auto pages = embedded_pages();
  ASSERT_EQ(pages.size(), 4u);
  for (const char* path : {"/index.html", "/ask.html", "/banner.html", "/border.html"}) {
    std::optional<std::string> page = load_embedded_page(path);
    ASSERT_TRUE(page.has_value()) << path;
    EXPECT_NE(page->find("<html"), std::string::npos) << path;
    EXPECT_EQ(embedded_page_mime_type(path), "text/html");
  }
}

TEST(EmbeddedPages, UnknownPathsAreNotFound) {
  // The lookup is exact: the leading slash is required, case matters, a trailing slash is not
  // dropped, and `/` does not stand for `/index.html`.
  for (const char* path : {"/", "", "/missing.html", "index.html", "/ASK.HTML", "/ask.html/"}) {
    EXPECT_FALSE(load_embedded_page(path).has_value()) << path;
  }
}

}  // namespace
}  // namespace tandemo_helper
