/*
 * Adapts the in-memory fake to the interface through which tests put any FileServices
 * implementation to the same questions. The subject owns one fake; the calls that play another
 * program change its files directly, so they leave no entry in the fake's log of calls.
 */
#ifndef CFGCONV_TESTS_SUPPORT_FAKE_FILES_SUBJECT_H_
#define CFGCONV_TESTS_SUPPORT_FAKE_FILES_SUBJECT_H_

#include <string>

#include "tests/support/fake_file_services.h"
#include "tests/support/file_services_subject.h"

namespace cfgconv {

// The in-memory fake, its files made and looked at through its own calls.
class FakeFilesSubject final : public FileServicesSubject {
 public:
  FileServices& files() override { return fake_; }
  std::string Name(const std::string& leaf) const override { return leaf; }
  bool posix_modes() const override { return true; }

  void Put(const std::string& leaf, const std::string& bytes) override {
    fake_.Put(leaf, bytes);
  }
  bool Exists(const std::string& leaf) const override {
    return fake_.Exists(leaf);
  }
  std::string Bytes(const std::string& leaf) const override {
    // Asks first, because the fake's Bytes needs a file that is there.
    return fake_.Exists(leaf) ? fake_.Bytes(leaf) : std::string();
  }
  void MakeDirectory(const std::string& leaf) override {
    fake_.PutDirectory(leaf);
  }
  void MakeReadOnly(const std::string& leaf) override {
    // Clears the three write bits, so 0644 becomes 0444.
    fake_.Get(leaf).attributes.mode &= ~0222u;
  }
  void Append(const std::string& leaf, const std::string& bytes) override {
    fake_.Get(leaf).bytes += bytes;
    // Counts as a write, so that the change shows as a newer modification time would.
    ++fake_.Get(leaf).writes;
  }
  std::string CharacterDevice() override {
    fake_.Put("CON", "");
    fake_.Get("CON").character_device = true;
    return "CON";
  }

 private:
  FakeFileServices fake_;
};

}  // namespace cfgconv

#endif  // CFGCONV_TESTS_SUPPORT_FAKE_FILES_SUBJECT_H_
