#ifndef CFGCONV_TESTS_SUPPORT_FILE_ACL_H_
#define CFGCONV_TESTS_SUPPORT_FILE_ACL_H_

// Access control lists and extended attributes of real files, read and set
// through the xattr calls in the kernel's own format, so the tests need
// neither libacl nor its tools.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cfgconv {

// An entry's tag, as the kernel numbers them.
inline constexpr std::uint16_t kUserObj = 0x01;
inline constexpr std::uint16_t kUser = 0x02;
inline constexpr std::uint16_t kGroupObj = 0x04;
inline constexpr std::uint16_t kGroup = 0x08;
inline constexpr std::uint16_t kMask = 0x10;
inline constexpr std::uint16_t kOther = 0x20;
// The id the kernel tells for entries that name no one.
inline constexpr std::uint32_t kNoId = 0xFFFFFFFF;

inline constexpr char kAccessAcl[] = "system.posix_acl_access";
inline constexpr char kDefaultAcl[] = "system.posix_acl_default";

struct AclEntry {
  std::uint16_t tag;
  std::uint16_t perm;  // 4 read, 2 write, 1 execute
  std::uint32_t id = kNoId;
  friend bool operator==(const AclEntry&, const AclEntry&) = default;
};
using Acl = std::vector<AclEntry>;

// As getfacl writes an entry: "user:12345:rw-", "mask::r--".
std::ostream& operator<<(std::ostream& out, const AclEntry& entry);

// Sets the ACL `which` (kAccessAcl or kDefaultAcl) of `path`; errno or 0.
int WriteAcl(const std::filesystem::path& path, const Acl& acl,
             const char* which = kAccessAcl);
// The ACL `which` of `path`; nothing where it has none.
std::optional<Acl> ReadAcl(const std::filesystem::path& path,
                           const char* which = kAccessAcl);

// Sets an extended attribute of `path` (a link is not followed); errno or 0.
int SetAttribute(const std::filesystem::path& path, const std::string& name,
                 const std::string& value);
// The value of an extended attribute; nothing where the file has none.
std::optional<std::string> Attribute(const std::filesystem::path& path,
                                     const std::string& name);

// Whether a file in `directory` holds two user.* attributes of `value`,
// tried on a file of its own made there and removed.
bool HoldsTwoValues(const std::filesystem::path& directory,
                    const std::string& value);

// Whether the file at `path` lets user `uid`, who does not own it and is in
// none of its groups, do anything at all with it.
bool GrantsAnythingTo(const std::filesystem::path& path, uid_t uid);

}  // namespace cfgconv

#endif  // CFGCONV_TESTS_SUPPORT_FILE_ACL_H_
