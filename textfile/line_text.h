#ifndef CFGCONV_TEXTFILE_LINE_TEXT_H_
#define CFGCONV_TEXTFILE_LINE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textfile/byte_scan.h"
#include "textfile/small_copy.h"

namespace cfgconv {

// A byte string of at most 255 bytes with an explicit length, held in place:
// it never allocates. Bytes are not interpreted; any value 0..255 may occur.
class LineText {
 public:
  static constexpr std::size_t kCapacity = 255;
  // Bytes from data() that a block copy or a scan may read or overwrite: a
  // block copy of the bytes from any offset up to kCapacity reaches at most
  // kBlockCopyReach past kCapacity, and a scan loads 16 bytes at a time.
  static constexpr std::size_t kStorage = kCapacity + kBlockCopyReach;
  static_assert(kBlockCopyReach >= 16, "a scan's last load stays in storage");

  // Only the first size() bytes are ever set or used.
  // cppcheck-suppress uninitMemberVar
  LineText() = default;
  // Keeps the first 255 bytes of `text`.
  explicit LineText(std::string_view text) { Append(text); }
  // Copies the bytes in use, in blocks.
  LineText(const LineText& other) : length_(other.length_) {
    CopyBlocks(bytes_, other.bytes_, length_);
  }
  LineText& operator=(const LineText& other) {
    if (this != &other) {
      length_ = other.length_;
      CopyBlocks(bytes_, other.bytes_, length_);
    }
    return *this;
  }

  // The `count` bytes from 0-based `start`; both must lie within size().
  LineText Part(std::size_t start, std::size_t count) const {
    LineText part;
    CopyBlocks(part.bytes_, bytes_ + start, count);
    part.length_ = static_cast<std::uint8_t>(count);
    return part;
  }

  // Appends as much of `text` as fits; the excess at the end is dropped.
  void Append(std::string_view text);
  void Append(const LineText& text) {
    const std::size_t count = text.length_ < room() ? text.length_ : room();
    CopyBlocks(bytes_ + length_, text.bytes_, count);
    length_ = static_cast<std::uint8_t>(length_ + count);
  }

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
  // 0-based index of the first `byte`, size() when there is none.
  std::size_t Find(unsigned char byte) const {
    return FindByte(bytes_, length_, kStorage, byte);
  }

  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes_), length_};
  }

  friend bool operator==(const LineText& a, const LineText& b) {
    return a.view() == b.view();
  }

 private:
  std::uint8_t length_ = 0;
  // Only the first length_ bytes are set; the rest is room that block copies
  // and scans may touch, from any offset up to kCapacity.
  unsigned char bytes_[kStorage];
};

// `a` followed by `b`, keeping at most 255 bytes.
LineText Join(const LineText& a, std::string_view b);
LineText Join(std::string_view a, const LineText& b);

}  // namespace cfgconv

#endif  // CFGCONV_TEXTFILE_LINE_TEXT_H_
