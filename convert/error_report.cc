/*
 * Overwrites the zeros of a ready-made message with fixed-width digits, so its length and
 * punctuation never change.
 */
#include "convert/error_report.h"

namespace cfgconv {
namespace {

// Without the terminating null, sizeof gives the first digit's index, here 14.
constexpr std::size_t kNumberAt = sizeof("Runtime error ") - 1;
constexpr std::size_t kSegmentAt = sizeof("Runtime error 000 at ") - 1;
constexpr std::size_t kOffsetAt = kSegmentAt + 5;

// Fills exactly four places from the right and adds no null: 0x71 gives "0071".
void PutHex(char* at, std::uint16_t word) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = 3; i >= 0; --i) {
    at[i] = kDigits[word & 0xF];
    word = static_cast<std::uint16_t>(word >> 4);
  }
}

}  // namespace

ErrorReport::ErrorReport(ErrorNumber error, ReportLocation location) {
  // Error numbers have three digits; any larger one keeps its last three.
  unsigned number = static_cast<unsigned>(error);
  // Lowest digit first, so 5 becomes "005".
  for (int i = 2; i >= 0; --i) {
    bytes_[kNumberAt + static_cast<std::size_t>(i)] =
        static_cast<char>('0' + number % 10);
    number /= 10;
  }
  PutHex(bytes_ + kSegmentAt, location.segment);
  PutHex(bytes_ + kOffsetAt, location.offset);
}

}  // namespace cfgconv
