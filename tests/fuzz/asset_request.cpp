// A request URL of the built-in origin (up to the first NUL) mapped to a page file, with the
// bytes after the NUL as the Brotli stream of one more page file.
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/page_files.hpp"
#include "platform/core/asset_protocol.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using corvale::config::PageFile;
using corvale::config::PageFileTable;

Bytes compress(std::string_view text) {
  Bytes out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                             text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                             out.data())) {
    std::abort();
  }
  out.resize(size);
  return out;
}

// The plain bytes of a stream, or none when it does not decode. A tiny stream can expand to
// gigabytes, which the compiled-in page never does: `too_big` tells of such a stream.
std::optional<Bytes> bounded_decode(std::span<const std::uint8_t> stream, bool& too_big) {
  constexpr std::size_t kBound = 1 << 20;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::size_t in_left = stream.size();
  const std::uint8_t* in = stream.data();
  Bytes out;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT && out.size() <= kBound) {
    std::array<std::uint8_t, 4096> piece;
    std::size_t out_left = piece.size();
    std::uint8_t* next = piece.data();
    result = BrotliDecoderDecompressStream(state, &in_left, &in, &out_left, &next, nullptr);
    out.insert(out.end(), piece.data(), next);
  }
  BrotliDecoderDestroyInstance(state);
  too_big = out.size() > kBound;
  if (result != BROTLI_DECODER_RESULT_SUCCESS || in_left != 0 || too_big) return std::nullopt;
  return out;
}

struct Page {
  const char* key;
  const char* text;
};
constexpr std::array<Page, 4> kPages{{
    {"/index.html", "<!doctype html><title>index</title>"},
    {"/assets/app.js", "console.log('app')"},
    {"/a b/index.html", "<p>a b</p>"},
    {"/caf\xC3\xA9.css", "body{}"},
}};

class Reader final : public corvale::platform::AssetReader {
 public:
  explicit Reader(const PageFileTable& table) : table_(table) {}
  std::optional<Bytes> get(std::string_view key) const override {
    return corvale::config::read_page_file(table_, key);
  }

 private:
  const PageFileTable& table_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<Bytes> streams = [] {
    std::vector<Bytes> all;
    for (const Page& page : kPages) all.push_back(compress(page.text));
    return all;
  }();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view url = input.substr(0, nul);
  const std::span<const std::uint8_t> extra = nul == input.npos
                                                  ? std::span<const std::uint8_t>()
                                                  : std::span(data + nul + 1, size - nul - 1);
  bool too_big = false;
  const std::optional<Bytes> extra_plain = bounded_decode(extra, too_big);
  if (too_big) return -1;

  std::vector<PageFile> files;
  for (std::size_t i = 0; i < kPages.size(); ++i) files.push_back({kPages[i].key, streams[i]});
  files.push_back({"/extra.html", extra});
  PageFileTable table{};
  table.files = files;

  const corvale::platform::AssetResponse response = serve_app_asset(Reader(table), url);
  // Every request finds a file, "/index.html" at the least.
  if (response.status != 200) std::abort();
  bool known = extra_plain && response.body == *extra_plain;
  for (const Page& page : kPages) {
    known =
        known || response.body == Bytes(page.text, page.text + std::string_view(page.text).size());
  }
  if (!known) std::abort();
  return 0;
}
