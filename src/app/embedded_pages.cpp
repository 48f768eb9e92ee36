#include "app/embedded_pages.h"

#include <brotli/decode.h>

namespace tandemo_helper {
namespace generated {
std::span<const EmbeddedFile> page_files();
}

std::span<const EmbeddedFile> embedded_pages() {
  return generated::page_files();
}

std::optional<std::string> load_embedded_page(std::string_view request_path) {
  for (const EmbeddedFile& page : embedded_pages()) {
    if (page.key != request_path)
      continue;
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!decoder)
      return std::nullopt;
    std::string out;
    const uint8_t* next_in = page.bytes.data();
    size_t available_in = page.bytes.size();
    BrotliDecoderResult result;
    do {
      uint8_t buffer[16384];
      uint8_t* next_out = buffer;
      size_t available_out = sizeof buffer;
      result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out,
                                             &next_out, nullptr);
      out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(decoder);
    // The table is made at build time, so a corrupt entry is a build fault; serve nothing.
    if (result != BROTLI_DECODER_RESULT_SUCCESS)
      return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::string_view embedded_page_mime_type(std::string_view request_path) {
  auto ends_with = [&](std::string_view suffix) { return request_path.ends_with(suffix); };
  if (ends_with(".html"))
    return "text/html";
  if (ends_with(".js"))
    return "text/javascript";
  if (ends_with(".css"))
    return "text/css";
  if (ends_with(".svg"))
    return "image/svg+xml";
  if (ends_with(".png"))
    return "image/png";
  return "application/octet-stream";
}

std::optional<AppPage> load_app_page(std::string_view request_path) {
  std::optional<std::string> page = load_embedded_page(request_path);
  if (!page)
    return std::nullopt;
  return AppPage{std::move(*page), std::string(embedded_page_mime_type(request_path))};
}

}  // namespace tandemo_helper
