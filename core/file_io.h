// Whole-file access: reading a file, writing a new one, and replacing one atomically. Descriptors
// are owned by `FileDescriptor`, so every path out of a function closes them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error.h"

namespace file_io {

// Owns one open descriptor; closes it on destruction unless it was closed explicitly.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  bool is_open() const { return fd_ >= 0; }
  int get() const { return fd_; }
  // Closes now, reporting the failure a buffered write may only show here.
  Result<void> close();

 private:
  int fd_ = -1;
};

// The bytes of a whole file; the error is the system's message.
Result<std::string> read_file(const std::filesystem::path& path);

// The bytes of a regular file of at most `max_bytes`. Anything else (a folder, a device, a pipe) is
// refused without reading from it, and the open never waits for a writer.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// Creates or truncates the file and writes the bytes.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

// Replaces a file's contents through a temporary file in the same folder, flushed to the disk
// before the rename, so that a reader (or a crash) meets either the old or the new file, never
// part of one. Temporary files that an interrupted replace of an earlier run left in the folder
// are removed first.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

// Flushes a folder's entries to the disk, so that a rename inside it survives a power cut.
Result<void> sync_folder(const std::filesystem::path& folder);

// Whether a file name is one of replace_file's temporary names (hidden from folder listings).
bool is_temporary_name(std::string_view name);

}  // namespace file_io
