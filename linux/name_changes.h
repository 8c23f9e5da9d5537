#ifndef CFGCONV_LINUX_NAME_CHANGES_H_
#define CFGCONV_LINUX_NAME_CHANGES_H_

#include "linux/scoped_fd.h"

namespace cfgconv {

// The changes to the names of one directory, in the order in which the
// kernel made them (inotify), from Watch on. Two renames that fall within
// one tick of the file system's clock leave the same change times; this
// order still tells which came first.
class NameChanges {
 public:
  // What came before and after an exchange of two names.
  struct AroundExchange {
    bool exchange_seen = false;  // the exchange itself was among the changes
    bool first_changed_before = false;  // the first name, before it
    bool second_changed_after = false;  // the second name, after it
  };

  // Starts to note the changes to the names in the directory open as
  // `directory`. False where the system cannot tell them (no inotify, no
  // /proc); Around then tells nothing.
  bool Watch(int directory);
  // Reads the changes noted so far, and tells what came around the first
  // exchange of `first` and `second` (renameat2 with RENAME_EXCHANGE, from
  // `first` to `second`) among them. Where the kernel dropped changes, or
  // none was noted, tells nothing.
  AroundExchange Around(const char* first, const char* second) const;

 private:
  ScopedFd fd_{-1};
};

}  // namespace cfgconv

#endif  // CFGCONV_LINUX_NAME_CHANGES_H_
