#ifndef CFGCONV_TESTS_SUPPORT_HAND_WRITTEN_TRACE_H_
#define CFGCONV_TESTS_SUPPORT_HAND_WRITTEN_TRACE_H_

namespace cfgconv {

// Hand-written runs, as strace would show them without -yy, in the
// directory /d, started there.
inline constexpr char kHandDir[] = "/d";

// The start they share: the directory opened, NAME.CFG opened and locked,
// NAME.$$$ made and written.
inline constexpr char kHandStart[] =
    "openat(AT_FDCWD, \".\", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = 3\n"
    "openat(3, \"app.CFG\", O_RDONLY|O_CLOEXEC) = 4\n"
    "flock(4, LOCK_EX|LOCK_NB) = 0\n"
    "openat(3, \"app.$$$\", O_WRONLY|O_CREAT|O_EXCL|O_CLOEXEC, 0600) = 5\n"
    "write(5, \"1=red,1\\r\\n\", 9) = 9\n";

}  // namespace cfgconv

#endif  // CFGCONV_TESTS_SUPPORT_HAND_WRITTEN_TRACE_H_
