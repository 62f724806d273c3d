#include "os/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <system_error>

#include "os/io_error.hpp"

namespace corvale::os {
namespace {

constexpr std::size_t read_block_bytes = 64 * 1024;

constexpr int extract_flags = ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                              ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS;

struct FreeWriter {
  void operator()(archive* writer) const { archive_write_free(writer); }
};

Error archive_error(archive* handle) {
  const char* text = archive_error_string(handle);
  if (text != nullptr) return Error{text};
  return Error{describe_io_error(archive_errno(handle))};
}

// Rewrites a path of the archive to lie beneath the target. The writer resolves relative paths
// against the working directory, so every path is made absolute here; absolute paths in the
// archive are therefore refused here rather than by the writer.
bool place_beneath(const std::string& target, const char* path, std::string& placed) {
  if (path == nullptr || path[0] == '/') return false;
  placed = target + "/" + path;
  return true;
}

// Only folders, regular files and links are unpacked: a device, FIFO or socket has no place in
// a program's files. Set-id and sticky bits are dropped, since they would lend whoever starts
// a file the rights of its owner.
Status vet_entry(archive_entry* entry) {
  const auto type = archive_entry_filetype(entry);
  if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK &&
      archive_entry_hardlink(entry) == nullptr) {
    const char* path = archive_entry_pathname(entry);
    return Error{std::string("Entry is a device, FIFO or socket: ") + (path ? path : "")};
  }
  archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
  return ok_status();
}

Status place_entry(archive_entry* entry, const std::string& target) {
  std::string placed;
  if (!place_beneath(target, archive_entry_pathname(entry), placed)) {
    return Error{"Path is absolute"};
  }
  archive_entry_copy_pathname(entry, placed.c_str());
  if (const char* link = archive_entry_hardlink(entry); link != nullptr) {
    if (!place_beneath(target, link, placed)) return Error{"Hard link target is absolute"};
    archive_entry_copy_hardlink(entry, placed.c_str());
  }
  return ok_status();
}

Status copy_entry_data(archive* reader, archive* writer) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int read = archive_read_data_block(reader, &block, &size, &offset);
    if (read == ARCHIVE_EOF) return ok_status();
    if (read < ARCHIVE_WARN) return archive_error(reader);
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
      return archive_error(writer);
    }
  }
}

}  // namespace

void GzipTarStream::FreeReader::operator()(archive* reader) const { archive_read_free(reader); }

GzipTarStream::GzipTarStream(UniqueFd file, std::unique_ptr<archive, FreeReader> reader)
    : file_(std::move(file)), reader_(std::move(reader)) {}

Result<GzipTarStream> open_gzip_stream(UniqueFd file) {
  std::unique_ptr<archive, GzipTarStream::FreeReader> reader(archive_read_new());
  if (!reader) return Error{describe_io_error(ENOMEM)};
  // Gzip is required rather than detected, so that no other packing is accepted.
  if (archive_read_append_filter(reader.get(), ARCHIVE_FILTER_GZIP) != ARCHIVE_OK ||
      archive_read_support_format_tar(reader.get()) != ARCHIVE_OK ||
      archive_read_open_fd(reader.get(), file.get(), read_block_bytes) != ARCHIVE_OK) {
    return archive_error(reader.get());
  }
  return GzipTarStream(std::move(file), std::move(reader));
}

Status unpack_tar_archive(GzipTarStream& stream, const std::filesystem::path& target) {
  // The writer refuses to pass through any symbolic link, those above the target included,
  // so the target is named by its canonical path.
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::canonical(target, ec);
  if (ec) return Error{describe_io_error(ec.value())};

  std::unique_ptr<archive, FreeWriter> writer(archive_write_disk_new());
  if (!writer) return Error{describe_io_error(ENOMEM)};
  if (archive_write_disk_set_options(writer.get(), extract_flags) != ARCHIVE_OK) {
    return archive_error(writer.get());
  }
  archive* reader = stream.reader_.get();
  archive_entry* entry = nullptr;
  for (;;) {
    const int next = archive_read_next_header(reader, &entry);
    if (next == ARCHIVE_EOF) break;
    if (next < ARCHIVE_WARN) return archive_error(reader);
    if (auto vetted = vet_entry(entry); !vetted) return vetted;
    if (auto placed = place_entry(entry, base.string()); !placed) return placed;
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
      return archive_error(writer.get());
    if (auto copied = copy_entry_data(reader, writer.get()); !copied) return copied;
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) return archive_error(writer.get());
  }
  // Folder modes and times are applied last, when the writer closes.
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) return archive_error(writer.get());
  return ok_status();
}

}  // namespace corvale::os
