#ifndef CFGCONV_TEXTFILE_TEXT_BUFFER_H_
#define CFGCONV_TEXTFILE_TEXT_BUFFER_H_

#include <cstddef>

namespace cfgconv {

// The size of a text file's buffer, and so of most of the reads and writes a
// text file asks of the file services.
inline constexpr std::size_t kTextBufferSize = 128;

}  // namespace cfgconv

#endif  // CFGCONV_TEXTFILE_TEXT_BUFFER_H_
