#ifndef CFGCONV_LINUX_EXTENDED_ATTRIBUTES_H_
#define CFGCONV_LINUX_EXTENDED_ATTRIBUTES_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "system/error_number.h"

namespace cfgconv {

// Removes the access ACL of the file open as `fd`, as a file made in a
// directory with a default ACL inherits; 0 or an errno. A file without one,
// or a file system without ACLs, is no failure.
int RemoveAccessAcl(int fd);

// What a file carries beyond its owner, group and mode, taken from one file
// and given to another: its access ACL, its user.* attributes and, where the
// caller may set them, its security.* ones. trusted.* and the other system.*
// attributes stay with the file they are on.
//
// The names and values copied are held in a store of fixed size; a file
// that carries more of them, or whose attributes cannot be read, is told by
// ApplyTo, not by Take.
class LinuxExtendedAttributes {
 public:
  static constexpr std::size_t kStoreSize = 8192;
  // The most a file's list of names can take (the kernel's limit).
  static constexpr std::size_t kListingSize = 65536;

  // Takes in what the file open as `fd` carries, in place of what was taken
  // before. A file system without ACLs or extended attributes carries none.
  void Take(int fd);

  // Gives the file open as `fd`, whose owner, group and mode are already
  // set, what Take took: every attribute, then the access ACL, or, where
  // the original had none, removes the one `fd` inherited from its
  // directory. The ACL is changed as the mode was: the owner's entry takes
  // `final_mode`'s owner bits, and where the file could not be given the
  // original's group (`group_kept` false) the owning group's entry grants
  // nothing; the mask and the named entries stay. Where the ACL cannot be
  // held, the mode's group bits keep only what the owning group's entry
  // and the mask both allowed. Returns 0, or the error number of what was
  // not taken in or could not be set, 5 for an ACL the file cannot be given
  // as it is (one naming a user that this user namespace does not map);
  // the file is then left to its owner alone.
  ErrorNumber ApplyTo(int fd, mode_t final_mode, bool group_kept) const;

  // The mode to give a file before ApplyTo: `final_mode`, except that where
  // the original had an ACL, the owning group and others get no more than
  // the ACL will give them (the mode's group bits would otherwise grant the
  // owning group what the mask grants named users).
  mode_t ModeBeforeAcl(mode_t final_mode, bool group_kept) const;

 private:
  // Each returns 0 or an errno. Take's steps: the access ACL to the front
  // of the store, then the names that are copied, then their values.
  int TakeAcl(int fd);
  int TakeNames(int fd);
  int TakeValues(int fd);
  int SetValues(int fd) const;
  int SetAcl(int fd, mode_t final_mode, bool group_kept) const;

  // The ACL first, then the names kept, each ending in a NUL, then for each
  // name in turn its size (kGone: it went while it was read) and value.
  unsigned char store_[kStoreSize] = {};
  std::size_t acl_size_ = 0;
  bool has_acl_ = false;
  std::size_t names_end_ = 0;
  std::size_t values_end_ = 0;
  int failure_ = 0;  // the errno that stopped Take, or 0
};

}  // namespace cfgconv

#endif  // CFGCONV_LINUX_EXTENDED_ATTRIBUTES_H_
