#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <utility>

namespace fs = std::filesystem;

namespace file_io {
namespace {

constexpr std::string_view kTemporaryMark = ".tmp";

Error system_error(int error) { return Error(std::strerror(error)); }

Error too_large(std::size_t max_bytes) {
  return Error("파일이 너무 큽니다(최대 " + std::to_string(max_bytes) + "바이트)");
}

// Tells this process's temporary files from those an earlier run left behind.
std::uint64_t process_tag() {
  static const std::uint64_t tag = std::random_device{}();
  return tag;
}

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

// "." + name + ".tmp{process tag}-{counter}": a name no other writer uses at the same time, hidden
// from the archive and the numbering.
fs::path temporary_sibling(const fs::path& path) {
  static std::atomic<std::uint64_t> counter{0};
  // Appended piece by piece: a string added to a literal trips a false -Wrestrict in optimised builds.
  std::string name = ".";
  name += path.filename().string();
  name += kTemporaryMark;
  name += hex(process_tag());
  name += '-';
  name += hex(counter.fetch_add(1));
  return path.parent_path() / name;
}

bool is_hex(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The process tag of a temporary name, when it is one.
std::optional<std::string_view> temporary_tag(std::string_view name) {
  if (!name.starts_with('.')) return std::nullopt;
  const std::size_t mark = name.rfind(kTemporaryMark);
  if (mark == std::string_view::npos || mark < 2) return std::nullopt;
  const std::string_view suffix = name.substr(mark + kTemporaryMark.size());
  const std::size_t dash = suffix.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view tag = suffix.substr(0, dash);
  if (!is_hex(tag) || !is_hex(suffix.substr(dash + 1))) return std::nullopt;
  return tag;
}

// Temporaries of this process belong to replaces that may be going on in another thread.
void remove_leftover_temporaries(const fs::path& folder) {
  const std::string own_tag = hex(process_tag());
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto tag = temporary_tag(name);
    if (!tag || *tag == own_tag) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

Result<void> write_all(const FileDescriptor& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<FileDescriptor> open_file(const fs::path& path, int flags) {
  FileDescriptor file(::open(path.c_str(), flags | O_CLOEXEC, 0666));
  if (!file.is_open()) return system_error(errno);
  return file;
}

// Writes and flushes to the disk, so that the rename never exposes a file whose data is missing.
Result<void> write_durably(const fs::path& path, std::string_view bytes) {
  auto file = open_file(path, O_WRONLY | O_CREAT | O_EXCL);
  if (!file) return std::move(file).error();
  if (auto written = write_all(*file, bytes); !written) return written;
  if (::fsync(file->get()) != 0) return system_error(errno);
  return file->close();
}

}  // namespace

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> FileDescriptor::close() {
  if (fd_ < 0) return {};
  // The descriptor is gone after close() whatever it returns; it must not be closed again.
  if (::close(std::exchange(fd_, -1)) != 0) return system_error(errno);
  return {};
}

namespace {

// Reads to the end, or fails once more than `max_bytes` came (a file may grow while it is read).
// Reads straight into the text, sized by `expected` when the size is known.
Result<std::string> read_all(const FileDescriptor& file, std::size_t max_bytes, std::size_t expected = 0) {
  constexpr std::size_t kChunk = 1 << 16;
  std::string bytes;
  std::size_t used = 0;
  for (;;) {
    if (bytes.size() - used < kChunk) bytes.resize(std::max(used + kChunk, std::min(expected + 1, max_bytes + 1)));
    const ssize_t got = ::read(file.get(), bytes.data() + used, bytes.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_error(errno);
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
    if (used > max_bytes) return too_large(max_bytes);
  }
  bytes.resize(used);
  return bytes;
}

}  // namespace

Result<std::string> read_file(const fs::path& path) {
  auto file = open_file(path, O_RDONLY);
  if (!file) return std::move(file).error();
  return read_all(*file, std::string().max_size());
}

Result<std::string> read_regular_file(const fs::path& path, std::size_t max_bytes) {
  // Non-blocking, so that opening a pipe does not wait for a writer; fstat then refuses it.
  auto file = open_file(path, O_RDONLY | O_NONBLOCK);
  if (!file) return std::move(file).error();
  struct stat status {};
  if (::fstat(file->get(), &status) != 0) return system_error(errno);
  if (!S_ISREG(status.st_mode)) return Error("일반 파일이 아닙니다");
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > max_bytes) return too_large(max_bytes);
  return read_all(*file, max_bytes, static_cast<std::size_t>(size));
}

Result<void> sync_folder(const fs::path& folder) {
  auto file = open_file(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY);
  if (!file) return std::move(file).error();
  // EINVAL: a file system that has nothing to sync for folders.
  if (::fsync(file->get()) != 0 && errno != EINVAL) return system_error(errno);
  return file->close();
}

Result<void> write_file(const fs::path& path, std::string_view bytes) {
  auto file = open_file(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!file) return std::move(file).error();
  if (auto written = write_all(*file, bytes); !written) return written;
  return file->close();
}

Result<void> replace_file(const fs::path& path, std::string_view bytes) {
  remove_leftover_temporaries(path.parent_path());
  const fs::path temporary = temporary_sibling(path);
  if (auto written = write_durably(temporary, bytes); !written) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return written;
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return Error(ec.message());
  }
  // The rename itself lives in the folder; without this a power cut could bring back the old file.
  if (auto synced = sync_folder(path.parent_path()); !synced) return synced;
  return {};
}

bool is_temporary_name(std::string_view name) { return temporary_tag(name).has_value(); }

}  // namespace file_io
