#ifndef CFGCONV_TEXTFILE_LINE_TEXT_H_
#define CFGCONV_TEXTFILE_LINE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textfile/small_copy.h"

namespace cfgconv {

// A byte string of at most 255 bytes with an explicit length, held in place:
// it never allocates. Bytes are not interpreted; any value 0..255 may occur.
class LineText {
 public:
  static constexpr std::size_t kCapacity = 255;

  // Only the first size() bytes are ever set or read.
  // cppcheck-suppress uninitMemberVar
  LineText() = default;
  // Keeps the first 255 bytes of `text`.
  explicit LineText(std::string_view text) { Append(text); }
  // Copies only the bytes in use.
  LineText(const LineText& other) : length_(other.length_) {
    CopySmall(bytes_, other.bytes_, length_);
  }
  LineText& operator=(const LineText& other) {
    if (this != &other) {
      length_ = other.length_;
      CopySmall(bytes_, other.bytes_, length_);
    }
    return *this;
  }

  // Appends as much of `text` as fits; the excess at the end is dropped.
  void Append(std::string_view text);
  // Appends one byte if there is room.
  void Append(unsigned char byte);

  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  const unsigned char* data() const { return bytes_; }
  unsigned char* data() { return bytes_; }
  // Byte at 0-based index `i`; `i` must be below size().
  unsigned char operator[](std::size_t i) const { return bytes_[i]; }
  // Sets the length after bytes were written through data(); at most 255.
  void set_size(std::size_t length) {
    length_ = static_cast<std::uint8_t>(length);
  }
  std::size_t room() const { return kCapacity - length_; }

  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes_), length_};
  }

  friend bool operator==(const LineText& a, const LineText& b) {
    return a.view() == b.view();
  }

 private:
  std::uint8_t length_ = 0;
  unsigned char bytes_[kCapacity];  // only the first length_ are set
};

// `a` followed by `b`, keeping at most 255 bytes.
LineText Join(const LineText& a, std::string_view b);
LineText Join(std::string_view a, const LineText& b);

}  // namespace cfgconv

#endif  // CFGCONV_TEXTFILE_LINE_TEXT_H_
