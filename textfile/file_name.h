#ifndef CFGCONV_TEXTFILE_FILE_NAME_H_
#define CFGCONV_TEXTFILE_FILE_NAME_H_

#include <cstddef>
#include <string_view>

namespace cfgconv {

// A file name held in place, NUL-terminated for the system. It takes every
// name a 255-byte base name and a 4-byte ending can make. A name is never cut:
// one that does not fit is marked too long, and opening it fails with 3.
class FileName {
 public:
  static constexpr std::size_t kCapacity = 259;

  FileName() = default;
  // `stem` followed by `ending`; a NUL byte in either ends the name there.
  explicit FileName(std::string_view stem, std::string_view ending = {});

  const char* c_str() const { return bytes_; }
  std::string_view view() const { return {bytes_, length_}; }
  bool too_long() const { return too_long_; }

 private:
  char bytes_[kCapacity + 1] = {};
  std::size_t length_ = 0;
  bool too_long_ = false;
};

}  // namespace cfgconv

#endif  // CFGCONV_TEXTFILE_FILE_NAME_H_
