// The directory a name is reached through, on real directories.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "linux/directory.h"
#include "tests/support/temp_dir.h"

namespace cfgconv {
namespace {

namespace fs = std::filesystem;

// Whether `fd` is the directory `path` names.
bool IsDirectory(int fd, const fs::path& path) {
  // Device and inode together identify a directory, so the answer holds however the path is
  // spelled. It is false if either lookup fails.
  struct stat held;
  struct stat named;
  return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

TEST(LinuxDirectoryTest, ReachesTheDirectoryPartOfEachKindOfName) {
  const ScopedTempDir temp("directory");
  // With an empty path the names below would be relative, and the directories would be made in the
  // working directory.
  ASSERT_FALSE(temp.path().empty());
  const std::string top = temp.path().string();
  fs::create_directories(temp.path() / "a" / "b");
  std::ofstream(temp.path() / "file") << "x";
  struct NameCase {
    std::string name;
    ErrorNumber error;
    fs::path directory;
    std::string leaf;
  };
  for (const NameCase& c : {
           NameCase{"x.CFG", kNoError, ".", "x.CFG"},
           NameCase{"/x.CFG", kNoError, "/", "x.CFG"},
           NameCase{top + "/a//b///c.CFG", kNoError, top + "/a/b", "c.CFG"},
           NameCase{top + "/a/b/../b/c.CFG", kNoError, top + "/a/b", "c.CFG"},
           NameCase{top + "/missing/x.CFG", kPathNotFound, "", ""},
           NameCase{top + "/file/x.CFG", kPathNotFound, "", ""},
       }) {
    SCOPED_TRACE(c.name);
    // A new object for each row, so that no directory held from the row before can answer for this
    // one.
    LinuxDirectory directory;
    const char* leaf = nullptr;
    ASSERT_EQ(directory.Reach(c.name.c_str(), &leaf), c.error);
    // The failing rows leave the directory and leaf empty; they are not looked at.
    if (c.error != kNoError) continue;
    EXPECT_EQ(std::string(leaf), c.leaf);
    EXPECT_TRUE(IsDirectory(directory.fd(), c.directory));
    EXPECT_TRUE(directory.readable());
  }
}

TEST(LinuxDirectoryTest, KeepsItsDirectoryForNamesInItAndMovesOnForOthers) {
  const ScopedTempDir temp("directory");
  ASSERT_FALSE(temp.path().empty());
  fs::create_directories(temp.path() / "a");
  fs::create_directories(temp.path() / "b");
  LinuxDirectory directory;
  const char* leaf = nullptr;
  const std::string a = (temp.path() / "a").string();
  ASSERT_EQ(directory.Reach((a + "/x.CFG").c_str(), &leaf), kNoError);
  const int held = directory.fd();
  // Moved away, the directory is still the one held for its names.
  fs::rename(temp.path() / "a", temp.path() / "moved");
  // The old path now names a different directory, so looking it up again would reach this new one
  // instead of the one held.
  fs::create_directories(temp.path() / "a");
  ASSERT_EQ(directory.Reach((a + "/x.$$$").c_str(), &leaf), kNoError);
  // An equal descriptor alone would not prove the point, since a number can be reused after a
  // close. The identity check shows that it still refers to the directory that was moved.
  EXPECT_EQ(directory.fd(), held);
  EXPECT_TRUE(IsDirectory(directory.fd(), temp.path() / "moved"));
  const std::string b = (temp.path() / "b").string();
  // A different directory part must replace the held directory. Only its identity is checked, as
  // the new descriptor may have any number.
  ASSERT_EQ(directory.Reach((b + "/y.CFG").c_str(), &leaf), kNoError);
  EXPECT_TRUE(IsDirectory(directory.fd(), temp.path() / "b"));
}

}  // namespace
}  // namespace cfgconv
