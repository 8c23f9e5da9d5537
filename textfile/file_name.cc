#include "textfile/file_name.h"

#include <cstring>

namespace cfgconv {

FileName::FileName(std::string_view stem, std::string_view ending) {
  bool ended = false;
  for (std::string_view part : {stem, ending}) {
    for (char byte : part) {
      if (byte == '\0') {
        ended = true;
        break;
      }
      if (length_ == kCapacity) {
        too_long_ = true;
        ended = true;
        break;
      }
      bytes_[length_++] = byte;
    }
    if (ended) break;
  }
  bytes_[length_] = '\0';
}

}  // namespace cfgconv
