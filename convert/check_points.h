#ifndef CFGCONV_CONVERT_CHECK_POINTS_H_
#define CFGCONV_CONVERT_CHECK_POINTS_H_

#include "convert/error_report.h"

namespace cfgconv {

// The fixed report location of each check in a run. Segment 1 is the run,
// segment 2 the line loop. The offset is the number of the step in the run
// (3 open the input, 4 open the output, 6 close the input, 8 the rename,
// now the replacement in one step) or in the loop (1 the end test, 2 read a
// line, 6 write it); the run's step 7 has two checks, 0x71 for closing the
// output and 0x72 for the erase, now the check of everything an erase would
// meet, and what the replacement meets as an erase would. They stay as they
// are: users and their scripts see them.
inline constexpr ReportLocation kOpenInputCheck{0x0001, 0x0003};
inline constexpr ReportLocation kOpenOutputCheck{0x0001, 0x0004};
inline constexpr ReportLocation kEndTestCheck{0x0002, 0x0001};
inline constexpr ReportLocation kReadLineCheck{0x0002, 0x0002};
inline constexpr ReportLocation kWriteLineCheck{0x0002, 0x0006};
inline constexpr ReportLocation kCloseInputCheck{0x0001, 0x0006};
inline constexpr ReportLocation kCloseOutputCheck{0x0001, 0x0071};
inline constexpr ReportLocation kReplaceableCheck{0x0001, 0x0072};
inline constexpr ReportLocation kReplaceCheck{0x0001, 0x0008};

}  // namespace cfgconv

#endif  // CFGCONV_CONVERT_CHECK_POINTS_H_
