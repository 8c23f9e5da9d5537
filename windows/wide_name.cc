/*
 * Converts names between UTF-8 and UTF-16 in fixed-size buffers; the file calls build a WideName
 * on the stack and reach Windows only if it is ok().
 */
#include "windows/wide_name.h"

namespace cfgconv {

WideName::WideName(const char* name) {
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1,
                                        text_, static_cast<int>(kCapacity));
  ok_ = units > 0;
  if (ok_) {
    // The length -1 makes the count include the NUL: "a.txt" gives 6 units, so size_ is 5.
    size_ = static_cast<std::size_t>(units) - 1;
  } else {
    // A failed conversion may leave part of the name behind.
    text_[0] = L'\0';
    SetLastError(ERROR_INVALID_NAME);
  }
}

std::optional<std::string_view> Utf8FromWide(const wchar_t* text, char* room,
                                             std::size_t capacity) {
  const int bytes =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, room,
                          static_cast<int>(capacity), nullptr, nullptr);
  if (bytes <= 0) return std::nullopt;
  // The view points into room, so it lasts no longer than that buffer.
  return std::string_view(room, static_cast<std::size_t>(bytes) - 1);
}

HANDLE CreateFileUtf8(const char* name, DWORD access, DWORD share,
                      DWORD disposition, DWORD flags,
                      SECURITY_ATTRIBUTES* security) {
  const WideName wide(name);
  // CreateFileW's own failure value, with the last error already set by WideName.
  if (!wide.ok()) return INVALID_HANDLE_VALUE;
  return CreateFileW(wide.get(), access, share, security, disposition, flags,
                     nullptr);
}

DWORD GetFileAttributesUtf8(const char* name) {
  const WideName wide(name);
  if (!wide.ok()) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(wide.get());
}

}  // namespace cfgconv
