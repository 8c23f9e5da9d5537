#ifndef CFGCONV_TESTS_SUPPORT_TEMP_DIR_H_
#define CFGCONV_TESTS_SUPPORT_TEMP_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace cfgconv {

// A new, empty directory for one test, /tmp/cfgconv-STEM-XXXXXX, that anyone
// may enter and read, since tests run as root hand some of their files to
// other users. It goes, with everything in it, when this goes out of scope.
class ScopedTempDir {
 public:
  explicit ScopedTempDir(const char* stem) {
    std::string pattern = std::string("/tmp/cfgconv-") + stem + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms(0755), ignored);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  ~ScopedTempDir() {
    if (path_.empty()) return;
    // Read-only files go too: the directory itself is made writable.
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms(0755), ignored);
    std::filesystem::remove_all(path_, ignored);
  }

  // Empty when no directory could be made.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace cfgconv

#endif  // CFGCONV_TESTS_SUPPORT_TEMP_DIR_H_
