#ifndef CFGCONV_TESTS_SUPPORT_FILE_SERVICES_SUBJECT_H_
#define CFGCONV_TESTS_SUPPORT_FILE_SERVICES_SUBJECT_H_

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "system/file_services.h"

namespace cfgconv {

// One implementation of FileServices, with a directory of its own and the
// means to make and look at files in it as another program would: what a
// test of what every FileServices must do needs of each.
class FileServicesSubject {
 public:
  virtual ~FileServicesSubject() = default;

  virtual FileServices& files() = 0;
  // The name by which files() reaches `leaf` in the subject's directory.
  virtual std::string Name(const std::string& leaf) const = 0;
  // Whether FileAttributes::mode holds POSIX permission bits.
  virtual bool posix_modes() const = 0;

  // A regular file holding `bytes`, that its owner may read and write and
  // others read (0644), made by another program.
  virtual void Put(const std::string& leaf, const std::string& bytes) = 0;
  virtual bool Exists(const std::string& leaf) const = 0;
  // The file's bytes; empty for a file that is not there.
  virtual std::string Bytes(const std::string& leaf) const = 0;
  virtual void MakeDirectory(const std::string& leaf) = 0;
  // Takes every write permission off the file (Windows' read-only
  // attribute).
  virtual void MakeReadOnly(const std::string& leaf) = 0;
  // Another program adds `bytes` to the end of the file.
  virtual void Append(const std::string& leaf, const std::string& bytes) = 0;
  // The name by which files() reaches a character device, made where the
  // subject makes one; empty where it knows none.
  virtual std::string CharacterDevice() = 0;
};

// Makes a new subject, with an empty directory, for one test.
struct SubjectMaker {
  const char* name;  // a GoogleTest name: letters and digits
  std::function<std::unique_ptr<FileServicesSubject>()> make;
};

// How GoogleTest names a SubjectMaker in its messages.
inline void PrintTo(const SubjectMaker& maker, std::ostream* out) {
  *out << maker.name;
}

}  // namespace cfgconv

#endif  // CFGCONV_TESTS_SUPPORT_FILE_SERVICES_SUBJECT_H_
