// LinuxExtendedAttributes on real files: what a copy is given of the
// original's ACL and extended attributes, in the order SetAttributes gives
// them (the mode first).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "linux/extended_attributes.h"
#include "system/error_number.h"
#include "tests/support/file_acl.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace cfgconv {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kAlice = 12345;
constexpr uid_t kBob = 12346;
constexpr gid_t kStaff = 50;

const std::string kLargeValue(3000, 'v');

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd(const fs::path& path, int flags) : fd_(open(path.c_str(), flags)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

class LinuxExtendedAttributesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    original_ = dir_ / "app.CFG";
    copy_ = dir_ / "app.$$$";
  }

  // Takes from `original`, makes `copy` (its mode `final_mode`, as
  // SetAttributes leaves it), and gives it what was taken.
  static ErrorNumber Convert(const fs::path& original, const fs::path& copy,
                             mode_t final_mode, bool group_kept) {
    LinuxExtendedAttributes attributes;
    {
      const Fd in(original, O_RDONLY);
      EXPECT_GE(in.get(), 0);
      attributes.Take(in.get());
    }
    WriteFile(copy, kConverted, fs::perms(0600));
    const Fd out(copy, O_WRONLY);
    EXPECT_GE(out.get(), 0);
    EXPECT_EQ(fchmod(out.get(), final_mode), 0);
    return attributes.ApplyTo(out.get(), final_mode, group_kept);
  }

  ScopedTempDir temp_{"attributes"};
  const fs::path dir_ = temp_.path();
  fs::path original_;
  fs::path copy_;
};

struct AclCase {
  const char* title;
  Acl original;
  mode_t final_mode;
  bool group_kept;
  Acl expected;
};

const AclCase kAclCases[] = {
    {"copied entry for entry",
     {{kUserObj, 6},
      {kUser, 6, kAlice},
      {kUser, 4, kBob},
      {kGroupObj, 4},
      {kGroup, 2, kStaff},
      {kMask, 6},
      {kOther, 4}},
     0664,
     true,
     {{kUserObj, 6},
      {kUser, 6, kAlice},
      {kUser, 4, kBob},
      {kGroupObj, 4},
      {kGroup, 2, kStaff},
      {kMask, 6},
      {kOther, 4}}},
    {"the group not kept: its entry grants nothing, mask and named users stay",
     {{kUserObj, 6},
      {kUser, 6, kAlice},
      {kGroupObj, 6},
      {kMask, 6},
      {kOther, 0}},
     0600,
     false,
     {{kUserObj, 6},
      {kUser, 6, kAlice},
      {kGroupObj, 0},
      {kMask, 6},
      {kOther, 0}}},
    {"the owner's entry takes the final mode's owner bits",
     {{kUserObj, 4},
      {kUser, 6, kAlice},
      {kGroupObj, 4},
      {kMask, 6},
      {kOther, 4}},
     0664,
     true,
     {{kUserObj, 6},
      {kUser, 6, kAlice},
      {kGroupObj, 4},
      {kMask, 6},
      {kOther, 4}}},
};

TEST_F(LinuxExtendedAttributesTest, TheAccessAclIsCopiedAsTheModeWas) {
  for (const AclCase& c : kAclCases) {
    SCOPED_TRACE(c.title);
    fs::remove(original_);
    fs::remove(copy_);
    WriteFile(original_, kConfig, fs::perms(0600));
    if (WriteAcl(original_, c.original) != 0) GTEST_SKIP() << "no ACLs here";
    EXPECT_EQ(Convert(original_, copy_, c.final_mode, c.group_kept), kNoError);
    EXPECT_EQ(ReadAcl(copy_), c.expected);
  }
}

TEST_F(LinuxExtendedAttributesTest, NoAclOfItsOwnLeavesNoneInherited) {
  const fs::path shared = dir_ / "shared";
  fs::create_directory(shared);
  WriteFile(original_, kConfig, fs::perms(0640));
  const Acl bob_may_write = {
      {kUserObj, 7}, {kUser, 6, kBob}, {kGroupObj, 5}, {kMask, 7}, {kOther, 5}};
  if (WriteAcl(shared, bob_may_write, kDefaultAcl) != 0) {
    GTEST_SKIP() << "no ACLs here";
  }
  // What a file made there inherits; the conversion must not keep it.
  WriteFile(shared / "probe", "");
  ASSERT_TRUE(ReadAcl(shared / "probe").has_value());
  EXPECT_EQ(Convert(original_, shared / "app.$$$", 0640, true), kNoError);
  EXPECT_EQ(ReadAcl(shared / "app.$$$"), std::nullopt);
  EXPECT_EQ(ModeOf(shared / "app.$$$"), 0640u);
  EXPECT_FALSE(GrantsAnythingTo(shared / "app.$$$", kBob));
}

struct AttributeCase {
  const char* name;
  const char* value;
  bool needs_root;  // to set it on the original
  bool copied;
};

const AttributeCase kAttributeCases[] = {
    {"user.origin", "vendor", false, true},
    {"user.empty", "", false, true},
    {"security.cfgconv", "label", true, true},
    {"trusted.cfgconv", "kept out", true, false},
};

TEST_F(LinuxExtendedAttributesTest, UserAndSecurityAttributesAreCopied) {
  WriteFile(original_, kConfig, fs::perms(0644));
  for (const AttributeCase& c : kAttributeCases) {
    if (c.needs_root && geteuid() != 0) {
      std::cout << "skipped without root: " << c.name << "\n";
      continue;
    }
    if (SetAttribute(original_, c.name, c.value) != 0) {
      GTEST_SKIP() << "cannot set " << c.name << " here";
    }
  }
  ASSERT_EQ(Convert(original_, copy_, 0644, true), kNoError);
  for (const AttributeCase& c : kAttributeCases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && geteuid() != 0) continue;
    if (c.copied) {
      EXPECT_EQ(Attribute(copy_, c.name), std::string(c.value));
    } else {
      EXPECT_EQ(Attribute(copy_, c.name), std::nullopt);
    }
  }
}

// A directory on tmpfs, which holds larger attributes than ext4 does; empty
// when there is none.
class SharedMemoryDir {
 public:
  SharedMemoryDir() {
    std::string pattern = "/dev/shm/cfgconv-attributes-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  SharedMemoryDir(const SharedMemoryDir&) = delete;
  SharedMemoryDir& operator=(const SharedMemoryDir&) = delete;
  ~SharedMemoryDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Where a copy is refused, what was given of it must not open it to anyone:
// a default ACL's user reads it through the mode's group bits, the mask.
struct RefusalCase {
  const char* title;
  int values;                 // of kLargeValue on the original
  bool copy_beside_original;  // on tmpfs too, else in dir_ (ext4, say)
  ErrorNumber error;
  // The row needs a copy's file system that holds fewer than two such
  // values (ext4 does; XFS and tmpfs hold both).
  bool needs_small_store = false;
};

const RefusalCase kRefusalCases[] = {
    // More than the store holds: ERANGE's number.
    {"more than the store holds", 3, false, kGeneralFailure},
    {"more than the store holds, the copy on tmpfs too", 3, true,
     kGeneralFailure},
    // ext4 holds one such value in a file, not two.
    {"more than the copy's file system holds", 2, false, kDiskFull, true},
};

TEST_F(LinuxExtendedAttributesTest, ARefusedCopyIsLeftToItsOwner) {
  const SharedMemoryDir shared;
  if (shared.path().empty()) GTEST_SKIP() << "no /dev/shm";
  const Acl bob_may_write = {
      {kUserObj, 7}, {kUser, 6, kBob}, {kGroupObj, 5}, {kMask, 7}, {kOther, 5}};
  for (const RefusalCase& c : kRefusalCases) {
    SCOPED_TRACE(c.title);
    const fs::path original = shared.path() / "app.CFG";
    fs::remove(original);
    WriteFile(original, kConfig, fs::perms(0640));
    for (int i = 1; i <= c.values; ++i) {
      if (SetAttribute(original, "user.v" + std::to_string(i), kLargeValue) !=
          0) {
        GTEST_SKIP() << "tmpfs holds no large user.* attributes";
      }
    }
    const fs::path into = (c.copy_beside_original ? shared.path() : dir_) /
                          ("into" + std::to_string(&c - kRefusalCases));
    fs::create_directory(into);
    if (WriteAcl(into, bob_may_write, kDefaultAcl) != 0) {
      GTEST_SKIP() << "no ACLs here";
    }
    if (c.needs_small_store && HoldsTwoValues(into, kLargeValue)) {
      std::cout << "skipped, " << into << " holds two large values: " << c.title
                << "\n";
      continue;
    }
    const fs::path copy = into / "app.$$$";
    // Made in a directory with a default ACL, with the mode 0640 the copy
    // would let bob read it.
    EXPECT_EQ(Convert(original, copy, 0640, true), c.error);
    EXPECT_EQ(ModeOf(copy) & 077, 0u);
    EXPECT_FALSE(GrantsAnythingTo(copy, kBob));
    if (c.values == 3) {
      // Nothing of what did not fit is given.
      EXPECT_EQ(Attribute(copy, "user.v1"), std::nullopt);
    }
  }
}

}  // namespace
}  // namespace cfgconv
