#include "linux/extended_attributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "linux/error.h"

namespace cfgconv {
namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";

// The kernel's form of an ACL: a version, then entries of a tag, the
// permissions and an id, all little-endian.
constexpr std::uint32_t kAclVersion = 2;
constexpr std::size_t kAclHeaderSize = 4;
constexpr std::size_t kAclEntrySize = 8;
constexpr std::uint16_t kUserObj = 0x01;
constexpr std::uint16_t kGroupObj = 0x04;
constexpr std::uint16_t kMask = 0x10;
constexpr std::uint16_t kOtherEntry = 0x20;

// The size that marks a value gone between the listing and the read.
constexpr std::uint32_t kGone = 0xFFFFFFFF;
constexpr std::size_t kSizeField = sizeof(std::uint32_t);

std::uint32_t GetLittle(const unsigned char* bytes, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8U | bytes[i];
  return value;
}

void PutLittle16(unsigned char* bytes, std::uint16_t value) {
  bytes[0] = static_cast<unsigned char>(value & 0xFFU);
  bytes[1] = static_cast<unsigned char>(value >> 8U);
}

bool StartsWith(const char* name, const char* prefix) {
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// The attributes a converted file takes over; the ACL is taken on its own.
bool IsCopied(const char* name) {
  return StartsWith(name, "user.") || StartsWith(name, "security.");
}

// ENOTSUP is the same number on Linux.
bool NotSupported(int error) { return error == EOPNOTSUPP; }

// security.* attributes are set where the caller may; elsewhere they are
// left out.
bool RefusedSecurity(const char* name, int error) {
  return StartsWith(name, "security.") &&
         (error == EPERM || error == EACCES || NotSupported(error));
}

std::uint32_t SizeAt(const unsigned char* at) {
  std::uint32_t size = 0;
  std::memcpy(&size, at, sizeof size);
  return size;
}

// Whether `acl` is an ACL in the kernel's form.
bool WellFormed(const unsigned char* acl, std::size_t size) {
  return size >= kAclHeaderSize &&
         (size - kAclHeaderSize) % kAclEntrySize == 0 &&
         GetLittle(acl, 4) == kAclVersion;
}

// What the ACL grants the owning group: its entry's permissions within the
// mask's.
std::uint16_t OwningGroupGrant(const unsigned char* acl, std::size_t size) {
  std::uint16_t group = 0;
  std::uint16_t mask = 07;
  for (std::size_t at = kAclHeaderSize; at < size; at += kAclEntrySize) {
    const unsigned char* entry = acl + at;
    const auto tag = static_cast<std::uint16_t>(GetLittle(entry, 2));
    const auto perm = static_cast<std::uint16_t>(GetLittle(entry + 2, 2));
    if (tag == kGroupObj) group = perm;
    if (tag == kMask) mask = perm;
  }
  return static_cast<std::uint16_t>(group & mask & 07U);
}

// Adjusts an ACL in the kernel's form as the mode was adjusted; false when
// it is not in that form. Tells what the owning group may do through the
// mask in `*group_class`.
bool AdjustAcl(unsigned char* acl, std::size_t size, mode_t final_mode,
               bool group_kept, mode_t* group_class) {
  if (!WellFormed(acl, size)) return false;
  // Where the group is not kept, the original group's members count as
  // others on the copy: others get no more than that group had.
  const std::uint16_t group_had = OwningGroupGrant(acl, size);
  for (std::size_t at = kAclHeaderSize; at < size; at += kAclEntrySize) {
    unsigned char* entry = acl + at;
    const auto tag = static_cast<std::uint16_t>(GetLittle(entry, 2));
    const auto perm = static_cast<std::uint16_t>(GetLittle(entry + 2, 2));
    if (tag == kUserObj) {
      PutLittle16(entry + 2,
                  static_cast<std::uint16_t>((final_mode >> 6U) & 07U));
    } else if (tag == kGroupObj && !group_kept) {
      PutLittle16(entry + 2, 0);
    } else if (tag == kOtherEntry) {
      // As the mode's others, which may have had to give up more.
      const auto other = static_cast<std::uint16_t>(
          perm & (final_mode & 07U) & (group_kept ? 07U : group_had));
      PutLittle16(entry + 2, other);
    }
  }
  *group_class = static_cast<mode_t>(OwningGroupGrant(acl, size) << 3U);
  return true;
}

}  // namespace

void LinuxExtendedAttributes::Take(int fd) {
  acl_size_ = names_end_ = values_end_ = 0;
  has_acl_ = false;
  failure_ = TakeAcl(fd);
  names_end_ = values_end_ = acl_size_;
  if (failure_ == 0) failure_ = TakeNames(fd);
  values_end_ = names_end_;
  if (failure_ == 0) failure_ = TakeValues(fd);
}

int LinuxExtendedAttributes::TakeAcl(int fd) {
  // A value larger than the room left fails with ERANGE.
  const ssize_t acl = fgetxattr(fd, kAccessAcl, store_, kStoreSize);
  if (acl >= 0) {
    acl_size_ = static_cast<std::size_t>(acl);
    has_acl_ = true;
    return 0;
  }
  return errno == ENODATA || NotSupported(errno) ? 0 : errno;
}

int LinuxExtendedAttributes::TakeNames(int fd) {
  // Every name a file can have fits in the listing; only those copied count
  // against the store. Static, so that neither the stack nor the heap pays.
  static char listing[kListingSize];
  const ssize_t listed = flistxattr(fd, listing, sizeof listing);
  if (listed < 0) return NotSupported(errno) ? 0 : errno;
  const auto end = static_cast<std::size_t>(listed);
  char* const names = reinterpret_cast<char*>(store_ + acl_size_);
  const std::size_t room = kStoreSize - acl_size_;
  std::size_t kept = 0;
  for (std::size_t at = 0; at < end;) {
    const std::size_t length = strnlen(listing + at, end - at);
    if (at + length == end) break;  // no NUL
    if (IsCopied(listing + at)) {
      if (room - kept < length + 1) return ERANGE;
      std::memcpy(names + kept, listing + at, length + 1);
      kept += length + 1;
    }
    at += length + 1;
  }
  names_end_ = acl_size_ + kept;
  return 0;
}

int LinuxExtendedAttributes::TakeValues(int fd) {
  for (std::size_t at = acl_size_; at < names_end_;) {
    const char* const name = reinterpret_cast<const char*>(store_ + at);
    at += std::strlen(name) + 1;
    if (kStoreSize - values_end_ < kSizeField) return ERANGE;
    unsigned char* const value = store_ + values_end_ + kSizeField;
    const std::size_t capacity = kStoreSize - values_end_ - kSizeField;
    const ssize_t got = fgetxattr(fd, name, value, capacity);
    std::uint32_t size = kGone;
    if (got >= 0) {
      // With no room, the call tells the size instead of reading.
      if (static_cast<std::size_t>(got) > capacity) return ERANGE;
      size = static_cast<std::uint32_t>(got);
    } else if (errno != ENODATA && !RefusedSecurity(name, errno)) {
      return errno;
    }
    std::memcpy(store_ + values_end_, &size, sizeof size);
    values_end_ += kSizeField + (size == kGone ? 0 : size);
  }
  return 0;
}

int LinuxExtendedAttributes::SetValues(int fd) const {
  std::size_t value_at = names_end_;
  for (std::size_t at = acl_size_; at < names_end_;) {
    const char* const name = reinterpret_cast<const char*>(store_ + at);
    at += std::strlen(name) + 1;
    const std::uint32_t size = SizeAt(store_ + value_at);
    value_at += kSizeField;
    if (size == kGone) continue;
    if (fsetxattr(fd, name, store_ + value_at, size, 0) != 0) {
      // A file system may hold some kinds of attribute and not others.
      const int error = errno;
      if (!NotSupported(error) && !RefusedSecurity(name, error)) return error;
    }
    value_at += size;
  }
  return 0;
}

int LinuxExtendedAttributes::SetAcl(int fd, mode_t final_mode,
                                    bool group_kept) const {
  if (!has_acl_) return RemoveAccessAcl(fd);
  unsigned char acl[kStoreSize];
  std::memcpy(acl, store_, acl_size_);
  mode_t group_class = 0;
  if (!AdjustAcl(acl, acl_size_, final_mode, group_kept, &group_class)) {
    return EINVAL;
  }
  if (fsetxattr(fd, kAccessAcl, acl, acl_size_, 0) == 0) return 0;
  if (!NotSupported(errno)) return errno;
  // The mode alone: its group bits were the mask's.
  const mode_t mode =
      (final_mode & ~static_cast<mode_t>(S_IRWXG)) | group_class;
  if (mode == final_mode || fchmod(fd, mode) == 0 || errno == ENOSYS ||
      NotSupported(errno)) {
    return 0;
  }
  return errno;
}

mode_t LinuxExtendedAttributes::ModeBeforeAcl(mode_t final_mode,
                                              bool group_kept) const {
  // What was not taken in cannot be given: the copy stays its owner's.
  if (failure_ != 0) return final_mode & S_IRWXU;
  if (!has_acl_) return final_mode;
  if (!WellFormed(store_, acl_size_)) return final_mode & S_IRWXU;
  // Without its ACL, the mode's group bits would be the mask's, granted to
  // the owning group alone; until the ACL is set they grant it no more
  // than the ACL will.
  const mode_t group_had = OwningGroupGrant(store_, acl_size_);
  const mode_t group = group_kept ? group_had : 0;
  const mode_t other =
      group_kept ? (final_mode & S_IRWXO) : (final_mode & S_IRWXO & group_had);
  return (final_mode & ~static_cast<mode_t>(S_IRWXG | S_IRWXO)) | group << 3U |
         other;
}

ErrorNumber LinuxExtendedAttributes::ApplyTo(int fd, mode_t final_mode,
                                             bool group_kept) const {
  int error = failure_;
  if (error == 0) {
    // Setting a user.* attribute needs write permission, also for the
    // owner; it is lent for as long as they are set. The mode is set before
    // the ACL, whose mask a change of mode would rewrite.
    const mode_t before_acl = ModeBeforeAcl(final_mode, group_kept);
    const bool lend_write = names_end_ > acl_size_ &&
                            (before_acl & S_IWUSR) == 0 &&
                            fchmod(fd, before_acl | S_IWUSR) == 0;
    error = SetValues(fd);
    if (lend_write && fchmod(fd, before_acl) != 0 && error == 0) error = errno;
  }
  bool acl_refused = false;
  if (error == 0) {
    error = SetAcl(fd, final_mode, group_kept);
    // An ACL the copy cannot be given as it is, as one that names a user
    // this user namespace does not map: the copy cannot carry what the file
    // grants, and the file is not replaced.
    acl_refused = error == EINVAL;
  }
  if (error == 0) return kNoError;
  // Half given, the file could grant more than the original did, as through
  // an ACL inherited from its directory: it stays its owner's alone, and
  // writable, so that the next run may erase it.
  fchmod(fd, (final_mode & S_IRWXU) | S_IWUSR);
  if (acl_refused) return kAccessDenied;
  return ErrorNumberFromErrno(error, FailedCall::kOther, false);
}

int RemoveAccessAcl(int fd) {
  if (fremovexattr(fd, kAccessAcl) == 0 || errno == ENODATA ||
      NotSupported(errno)) {
    return 0;
  }
  return errno;
}

}  // namespace cfgconv
