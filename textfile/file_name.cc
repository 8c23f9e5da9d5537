#include "textfile/file_name.h"

#include <algorithm>
#include <cstring>

namespace cfgconv {
namespace {

// `text` up to its first NUL byte.
std::string_view UpToNul(std::string_view text) {
  return {text.data(), std::min(text.find('\0'), text.size())};
}

}  // namespace

FileName::FileName(std::string_view stem, std::string_view ending) {
  // A NUL byte ends the name: nothing after it counts, the ending included.
  const std::string_view head = UpToNul(stem);
  const std::string_view tail =
      head.size() < stem.size() ? std::string_view() : UpToNul(ending);
  too_long_ = head.size() + tail.size() > kCapacity;
  const std::size_t head_count = std::min(head.size(), kCapacity);
  const std::size_t tail_count = std::min(tail.size(), kCapacity - head_count);
  if (head_count > 0) std::memcpy(bytes_, head.data(), head_count);
  if (tail_count > 0) std::memcpy(bytes_ + head_count, tail.data(), tail_count);
  length_ = head_count + tail_count;
  bytes_[length_] = '\0';
}

}  // namespace cfgconv
