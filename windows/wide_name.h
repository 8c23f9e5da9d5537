#ifndef CFGCONV_WINDOWS_WIDE_NAME_H_
#define CFGCONV_WINDOWS_WIDE_NAME_H_

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace cfgconv {

// The program holds names in UTF-8; Windows' own calls (the W ones) take
// them in UTF-16. Each of these converts the name into storage of its own
// and makes the call; a name that is not valid UTF-8 or does not fit fails
// the call with ERROR_INVALID_NAME, as a name Windows cannot hold.
HANDLE CreateFileUtf8(const char* name, DWORD access, DWORD share,
                      DWORD disposition, DWORD flags,
                      SECURITY_ATTRIBUTES* security = nullptr);
DWORD GetFileAttributesUtf8(const char* name);

// `text`, UTF-16 ending in a NUL, in UTF-8 in `room` (of `capacity` bytes);
// none where it is not valid UTF-16 (an unpaired surrogate) or does not
// fit, so that no other name ever stands in its place.
std::optional<std::string_view> Utf8FromWide(const wchar_t* text, char* room,
                                             std::size_t capacity);

// A UTF-8 name in UTF-16. Names of a run stay far below the room.
class WideName {
 public:
  static constexpr std::size_t kCapacity = 1024;

  explicit WideName(const char* name);
  WideName(const WideName&) = delete;
  WideName& operator=(const WideName&) = delete;

  // False when the name could not be converted; GetLastError then tells
  // ERROR_INVALID_NAME.
  bool ok() const { return ok_; }
  const wchar_t* get() const { return text_; }
  // The length in UTF-16 units, without the NUL at the end.
  std::size_t size() const { return size_; }

 private:
  wchar_t text_[kCapacity] = {};
  std::size_t size_ = 0;
  bool ok_ = false;
};

}  // namespace cfgconv

#endif  // CFGCONV_WINDOWS_WIDE_NAME_H_
