/*
 * Reads and sets access control lists and extended attributes of real files by packing and
 * unpacking the kernel's binary layout directly. An ACL value is a four-byte version followed by
 * eight bytes for each entry, all little-endian. WriteAcl builds that value and ReadAcl takes it
 * apart, fetching it through Attribute like any other extended attribute. GrantsAnythingTo then
 * judges a user's access from the entries, or from the mode bits where no ACL can be read.
 */
#include "tests/support/file_acl.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <fstream>
#include <system_error>

namespace cfgconv {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kAclVersion = 2;

// Lowest byte first whatever the host's byte order: 0x0102 with size 2 appends 02, then 01.
void PutLittle(std::string* bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) {
    bytes->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

std::uint32_t GetLittle(const std::string& bytes, std::size_t at,
                        std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i > 0; --i) {
    // The cast keeps a byte such as 0xFF from being sign-extended where char is signed, which
    // would set all the higher bits.
    value = value << 8 | static_cast<unsigned char>(bytes[at + i - 1]);
  }
  return value;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const AclEntry& entry) {
  switch (entry.tag) {
    case kUserObj:
    case kUser:
      out << "user:";
      break;
    case kGroupObj:
    case kGroup:
      out << "group:";
      break;
    case kMask:
      out << "mask:";
      break;
    case kOther:
      out << "other:";
      break;
    default:
      out << "tag" << entry.tag << ":";
  }
  if (entry.id != kNoId) out << entry.id;
  return out << ":" << ((entry.perm & 4) != 0 ? 'r' : '-')
             << ((entry.perm & 2) != 0 ? 'w' : '-')
             << ((entry.perm & 1) != 0 ? 'x' : '-');
}

int WriteAcl(const fs::path& path, const Acl& acl, const char* which) {
  std::string bytes;
  PutLittle(&bytes, kAclVersion, 4);
  for (const AclEntry& entry : acl) {
    // Tag, permissions and id take 2 + 2 + 4 bytes, so three entries make a value of 28 bytes.
    // They go out in the caller's order, neither sorted nor checked.
    PutLittle(&bytes, entry.tag, 2);
    PutLittle(&bytes, entry.perm, 2);
    PutLittle(&bytes, entry.id, 4);
  }
  return setxattr(path.c_str(), which, bytes.data(), bytes.size(), 0) == 0
             ? 0
             : errno;
}

std::optional<Acl> ReadAcl(const fs::path& path, const char* which) {
  const std::optional<std::string> bytes = Attribute(path, which);
  // The size is tested before 4 is taken from it, as the unsigned difference would wrap. A bare
  // header of 4 bytes passes and gives an empty list.
  if (!bytes || bytes->size() < 4 || (bytes->size() - 4) % 8 != 0 ||
      GetLittle(*bytes, 0, 4) != kAclVersion) {
    return std::nullopt;
  }
  Acl acl;
  for (std::size_t at = 4; at < bytes->size(); at += 8) {
    acl.push_back({static_cast<std::uint16_t>(GetLittle(*bytes, at, 2)),
                   static_cast<std::uint16_t>(GetLittle(*bytes, at + 2, 2)),
                   GetLittle(*bytes, at + 4, 4)});
  }
  return acl;
}

int SetAttribute(const fs::path& path, const std::string& name,
                 const std::string& value) {
  return lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) ==
                 0
             ? 0
             : errno;
}

std::optional<std::string> Attribute(const fs::path& path,
                                     const std::string& name) {
  // With no buffer the call only tells the value's size. The value may change before the second
  // call: a shorter one is cut to the length then delivered.
  const ssize_t size = lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
  if (size < 0) return std::nullopt;
  std::string value(static_cast<std::size_t>(size), '\0');
  const ssize_t got =
      lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
  if (got < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(got));
  return value;
}

bool GrantsAnythingTo(const fs::path& path, uid_t uid) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return false;
  const std::optional<Acl> acl = ReadAcl(path);
  if (!acl) return (status.st_mode & S_IRWXO) != 0;
  // Without a mask entry, 7 lets every permission through.
  std::uint16_t mask = 7;
  for (const AclEntry& entry : *acl) {
    if (entry.tag == kMask) mask = entry.perm;
  }
  for (const AclEntry& entry : *acl) {
    // The user's own entry settles the matter, even if "other" would grant more: rw- (6) under a
    // mask of r-- (4) leaves 4, under a mask of 0 nothing. "Other" below is not masked.
    if (entry.tag == kUser && entry.id == uid) return (entry.perm & mask) != 0;
  }
  // Named groups the user is not in count for nothing; then "other".
  for (const AclEntry& entry : *acl) {
    if (entry.tag == kOther) return entry.perm != 0;
  }
  return false;
}

bool HoldsTwoValues(const std::filesystem::path& directory,
                    const std::string& value) {
  const std::filesystem::path probe = directory / "probe";
  { std::ofstream make(probe); }
  // The first value stays set while the second is tried, so both must fit on the file together.
  const bool holds = SetAttribute(probe, "user.v1", value) == 0 &&
                     SetAttribute(probe, "user.v2", value) == 0;
  std::error_code ignored;
  std::filesystem::remove(probe, ignored);
  return holds;
}

}  // namespace cfgconv
