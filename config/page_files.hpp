#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace corvale::config {

// One file of the built sidebar page: its key ("/index.html", "/assets/...") and one
// complete Brotli stream of its bytes.
struct PageFile {
  std::string_view key;
  std::span<const std::uint8_t> brotli;
};

// An HTML page's key and the hash expressions of its inline scripts and styles.
struct PageHashes {
  std::string_view key;
  std::span<const std::string_view> hashes;
};

// The sidebar page as compiled into the program: read-only for the whole run.
struct PageFileTable {
  std::span<const PageFile> files;
  // Content-security-policy source expressions of the script files ('sha256-<base64>').
  std::span<const std::string_view> script_hashes;
  std::span<const PageHashes> page_hashes;
};

// Generated at build time from frontend/dist.
extern const PageFileTable page_file_table;

// The plain bytes of the file with exactly this key, decompressed anew on every call; nothing
// when no file has the key or its stream does not decompress.
std::optional<std::vector<std::uint8_t>> read_page_file(const PageFileTable& table,
                                                        std::string_view key);

}  // namespace corvale::config
