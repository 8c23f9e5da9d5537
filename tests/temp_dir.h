#ifndef CFGCONV_TESTS_TEMP_DIR_H_
#define CFGCONV_TESTS_TEMP_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace cfgconv {

// A new, empty directory for one test, /tmp/cfgconv-STEM-XXXXXX; an empty
// path when none could be made.
inline std::filesystem::path NewTestDirectory(const char* stem) {
  std::string pattern = std::string("/tmp/cfgconv-") + stem + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace cfgconv

#endif  // CFGCONV_TESTS_TEMP_DIR_H_
