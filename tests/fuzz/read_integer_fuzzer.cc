// ReadInteger against the reference, for any text of up to 255 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "convert/key_rules.h"
#include "tests/fuzz/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // Cut to 255 bytes because a LineText keeps no more; the reference would otherwise judge a
  // longer text.
  const std::string text(reinterpret_cast<const char*>(data),
                         size < 255 ? size : 255);
  const cfgconv::IntegerReading got =
      cfgconv::ReadInteger(cfgconv::LineText(text));
  const cfgconv::reference::Integer want =
      cfgconv::reference::ReadInteger(text);
  // The positions must agree too. A failed reference reading has the value 0, so the real one must
  // also give 0 beside its error position.
  if (got.value != want.value || got.error_position != want.error_position) {
    std::fprintf(stderr,
                 "ReadInteger gave %d at %u, the reference %lld at %u\n",
                 got.value, got.error_position,
                 static_cast<long long>(want.value), want.error_position);
    std::abort();
  }
  return 0;
}
