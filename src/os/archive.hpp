#pragma once

#include <filesystem>
#include <memory>

#include "os/result.hpp"
#include "os/unique_fd.hpp"

struct archive;

namespace corvale::os {

// A gzip-compressed tar stream read from an open file; owns the file and closes it when dropped.
class GzipTarStream {
 public:
  GzipTarStream(GzipTarStream&&) noexcept = default;
  GzipTarStream& operator=(GzipTarStream&&) noexcept = default;

 private:
  friend Result<GzipTarStream> open_gzip_stream(UniqueFd file);
  friend Status unpack_tar_archive(GzipTarStream& stream, const std::filesystem::path& target);
  struct FreeReader {
    void operator()(archive* reader) const;
  };
  GzipTarStream(UniqueFd file, std::unique_ptr<archive, FreeReader> reader);

  // Declared in this order so that the reader is freed before its file is closed.
  UniqueFd file_;
  std::unique_ptr<archive, FreeReader> reader_;
};

// Starts reading the file as gzip data holding a tar archive. Fails with the decoder's text.
Result<GzipTarStream> open_gzip_stream(UniqueFd file);

// Extracts every entry beneath the target folder, which must exist: permission bits restored
// exactly (no umask) but never a set-user-id, set-group-id or sticky bit, modification times
// restored, existing files overwritten, neither owners nor extended attributes restored.
// Entries that name an absolute path, climb out with "..", or pass through a symbolic link are
// refused, hard links included, and so are devices, FIFOs and sockets. Stops at the archive's
// end marker. Fails with the reader's or writer's text.
Status unpack_tar_archive(GzipTarStream& stream, const std::filesystem::path& target);

}  // namespace corvale::os
