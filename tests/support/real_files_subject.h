/*
 * Gives tests of the file services a scratch directory of real files. The constructor makes it,
 * the helpers prepare and inspect files there through the standard library instead of the services
 * being tested, and the destructor removes it. Helpers take leaf names, while Name gives the full
 * path to hand to the services. The services object is owned here, so a reference from files()
 * must not outlive the subject.
 */
#ifndef CFGCONV_TESTS_SUPPORT_REAL_FILES_SUBJECT_H_
#define CFGCONV_TESTS_SUPPORT_REAL_FILES_SUBJECT_H_

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "tests/support/file_services_subject.h"

namespace cfgconv {

// The system's own file services on real files, in a new directory under
// the system's temporary one that goes, with what is in it, at the end.
class RealFilesSubject final : public FileServicesSubject {
 public:
  // Its directory is named after `process`, the process's id, so that
  // tests run side by side keep apart; `device` names a character device
  // of the system's.
  RealFilesSubject(std::unique_ptr<FileServices> files, bool posix_modes,
                   long process, std::string device)
      : files_(std::move(files)),
        posix_modes_(posix_modes),
        device_(std::move(device)) {
    // Shared by all subjects in the process and atomic, so threads get different numbers: process
    // 42 makes cfgconv-contract-42-0, then cfgconv-contract-42-1.
    static std::atomic<int> made{0};
    directory_ = std::filesystem::temp_directory_path() /
                 ("cfgconv-contract-" + std::to_string(process) + "-" +
                  std::to_string(made++));
    std::error_code ignored;
    // An earlier process with the same id may have left a directory of this name; its files must
    // not show up in a new test.
    std::filesystem::remove_all(directory_, ignored);
    std::filesystem::create_directories(directory_, ignored);
  }
  RealFilesSubject(const RealFilesSubject&) = delete;
  RealFilesSubject& operator=(const RealFilesSubject&) = delete;
  ~RealFilesSubject() override {
    files_.reset();  // its handles first, which Windows would keep
    std::error_code ignored;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(directory_, ignored)) {
      // Write permission comes back first, because a read-only file can resist deletion on
      // Windows.
      std::filesystem::permissions(entry.path(),
                                   std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(directory_, ignored);
  }

  FileServices& files() override { return *files_; }
  std::string Name(const std::string& leaf) const override {
    return (directory_ / leaf).string();
  }
  bool posix_modes() const override { return posix_modes_; }

  void Put(const std::string& leaf, const std::string& bytes) override {
    // The stream closes at the end of the statement, before the mode is set. An existing file is
    // replaced, and the mode becomes 0644 whatever the umask.
    std::ofstream(directory_ / leaf, std::ios::binary) << bytes;
    std::error_code ignored;
    std::filesystem::permissions(directory_ / leaf,
                                 std::filesystem::perms(0644), ignored);
  }
  bool Exists(const std::string& leaf) const override {
    std::error_code ignored;
    return std::filesystem::exists(directory_ / leaf, ignored);
  }
  std::string Bytes(const std::string& leaf) const override {
    // A missing file reads as empty, so Exists is needed to tell the two apart.
    std::ifstream in(directory_ / leaf, std::ios::binary);
    return {std::istreambuf_iterator<char>(in),
            std::istreambuf_iterator<char>()};
  }
  void MakeDirectory(const std::string& leaf) override {
    std::error_code ignored;
    std::filesystem::create_directory(directory_ / leaf, ignored);
  }
  void MakeReadOnly(const std::string& leaf) override {
    std::error_code ignored;
    // Just the write bits go: 0644 becomes 0444.
    std::filesystem::permissions(directory_ / leaf,
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove,
                                 ignored);
  }
  void Append(const std::string& leaf, const std::string& bytes) override {
    // Makes the file if it is missing, but unlike Put leaves the mode alone.
    std::ofstream(directory_ / leaf, std::ios::binary | std::ios::app) << bytes;
  }
  std::string CharacterDevice() override { return device_; }

 private:
  std::unique_ptr<FileServices> files_;
  bool posix_modes_;
  std::string device_;
  std::filesystem::path directory_;
};

}  // namespace cfgconv

#endif  // CFGCONV_TESTS_SUPPORT_REAL_FILES_SUBJECT_H_
