#ifndef CFGCONV_CONVERT_ERROR_REPORT_H_
#define CFGCONV_CONVERT_ERROR_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "system/error_number.h"

namespace cfgconv {

// Where in the run a check failed, shown as two groups of four hex digits.
struct ReportLocation {
  std::uint16_t segment;
  std::uint16_t offset;
};

// "Runtime error NNN at SSSS:OOOO." and CR LF, built in place.
class ErrorReport {
 public:
  ErrorReport(ErrorNumber error, ReportLocation location);
  std::string_view text() const { return {bytes_, kLength}; }

 private:
  static constexpr std::size_t kLength =
      sizeof("Runtime error 000 at 0000:0000.\r\n") - 1;
  char bytes_[kLength + 1] = "Runtime error 000 at 0000:0000.\r\n";
};

}  // namespace cfgconv

#endif  // CFGCONV_CONVERT_ERROR_REPORT_H_
