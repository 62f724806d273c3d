#include "page_files.hpp"

#include <brotli/decode.h>

#include <memory>

namespace corvale::config {

std::optional<std::vector<std::uint8_t>> read_page_file(const PageFileTable& table,
                                                        std::string_view key) {
  const PageFile* file = nullptr;
  for (const PageFile& entry : table.files) {
    if (entry.key == key) {
      file = &entry;
      break;
    }
  }
  if (file == nullptr) return std::nullopt;

  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  constexpr std::size_t kPiece = 4096;
  std::vector<std::uint8_t> out;
  std::size_t available_in = file->brotli.size();
  const std::uint8_t* next_in = file->brotli.data();
  for (;;) {
    const std::size_t used = out.size();
    out.resize(used + kPiece);
    std::size_t available_out = kPiece;
    std::uint8_t* next_out = out.data() + used;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.resize(used + (kPiece - available_out));
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the entry is not one clean stream.
      if (available_in != 0) return std::nullopt;
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or the stream ends early
  }
}

}  // namespace corvale::config
