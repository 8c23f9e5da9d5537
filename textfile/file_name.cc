#include "textfile/file_name.h"

namespace cfgconv {

FileName::FileName(std::string_view stem, std::string_view ending) {
  // Appends `part`; false once the name has ended, at a NUL byte or full.
  const auto append = [this](std::string_view part) {
    for (char byte : part) {
      if (byte == '\0') return false;
      if (length_ == kCapacity) {
        too_long_ = true;
        return false;
      }
      bytes_[length_++] = byte;
    }
    return true;
  };
  if (append(stem)) append(ending);
  bytes_[length_] = '\0';
}

}  // namespace cfgconv
