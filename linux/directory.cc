/*
 * Splits a path at its last slash and keeps the directory part open, with its text as the key: the
 * same text again reuses the handle without a system call, while another text closes it before the
 * new open, so a failed open leaves none held.
 */
#include "linux/directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "linux/error.h"

namespace cfgconv {

LinuxDirectory::~LinuxDirectory() {
  if (fd_ >= 0) close(fd_);
}

ErrorNumber LinuxDirectory::Reach(const char* path, const char** leaf) {
  const std::string_view whole(path);
  const std::size_t slash = whole.rfind('/');
  *leaf = slash == std::string_view::npos ? path : path + slash + 1;
  // "/a" gives "/", "d/a" gives "d" and "a" gives ".".
  const std::string_view part = slash == std::string_view::npos
                                    ? std::string_view(".")
                                : slash == 0 ? std::string_view("/")
                                             : std::string_view(path, slash);
  // The closing NUL takes a byte, so 4095 characters is the longest; a longer part leaves the held
  // directory open.
  if (part.size() >= kCapacity) return kPathNotFound;
  if (fd_ >= 0 && part == std::string_view(path_)) return kNoError;
  if (fd_ >= 0) close(fd_);
  std::memcpy(path_, part.data(), part.size());
  path_[part.size()] = '\0';
  readable_ = true;
  const auto open_directory = [this](int access) {
    int fd;
    do {
      fd = open(path_, access | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
  };
  fd_ = open_directory(O_RDONLY);
  if (fd_ < 0 && (errno == EACCES || errno == EPERM)) {
    // Searchable but not readable: its names can still be reached.
    readable_ = false;
    fd_ = open_directory(O_PATH);
  }
  if (fd_ >= 0) return kNoError;
  const int error = errno;
  path_[0] = '\0';
  // ENOENT here means a directory is missing, so the flag turns kFileNotFound into kPathNotFound.
  return ErrorNumberFromErrno(error, FailedCall::kOther,
                              error == ENOENT || error == ENOTDIR);
}

}  // namespace cfgconv
