#ifndef CFGCONV_WINDOWS_REPLACE_ORDER_H_
#define CFGCONV_WINDOWS_REPLACE_ORDER_H_

namespace cfgconv {

// The Windows calls by which the converted file takes the old one's place,
// in the order ReplaceInOneStep makes them; a test's fake stands in for
// them. Each returns a Windows error code, 0 for success.
class ReplaceSteps {
 public:
  virtual ~ReplaceSteps() = default;
  // Renames the converted file, through the handle this run holds of it,
  // over the old one while this run still holds that open too
  // (FileRenameInfoEx with POSIX semantics).
  virtual unsigned long RenameOverOpenFile() = 0;
  // Ends the run's lock on the old file, which keeps it open.
  virtual void ReleaseOriginal() = 0;
  // Renames the converted file, through the handle this run holds of it,
  // over the old one, which no handle of this run holds any more
  // (FileRenameInfo, replacing it).
  virtual unsigned long RenameOverClosedFile() = 0;
  // Lets go of the converted file and, once its name still reaches the file
  // this run wrote, moves it by that name over the old one (MoveFileEx,
  // replacing it).
  virtual unsigned long MoveOverClosedFile() = 0;
};

// Takes the old file's place in one step, by the first way Windows offers:
// the rename over the open file, so the locks hold to its end; where that
// is not offered (older Windows, FAT, Wine), the old file's lock ends before
// the rename through the converted file's handle, and only where no rename
// by handle is offered at all does the move go by name. Nothing is retried.
// Returns the first failure's code, 0 for success; the old file's lock has
// ended either way.
unsigned long ReplaceInOneStep(ReplaceSteps& steps);

// Whether a call failed because Windows or the file system does not offer
// it: ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION,
// ERROR_INVALID_LEVEL.
bool Unsupported(unsigned long error);

// Whether a file on a volume keeps an access list, from what
// GetVolumeInformationByHandleW told: its flags (FILE_PERSISTENT_ACLS)
// where it `told` them, else its error. A volume that cannot tell its
// flags at all keeps none. Returns the error of any other failure, with
// `*kept` false; 0 otherwise.
unsigned long KeepsAccessLists(bool told, unsigned long flags,
                               unsigned long error, bool* kept);

// The SECURITY_INFORMATION with which a copied access list (DACL) is set:
// protected from the directory's inheritable entries where the original's
// was, open to them where it was not.
unsigned long AccessListInformation(bool original_protected);

}  // namespace cfgconv

#endif  // CFGCONV_WINDOWS_REPLACE_ORDER_H_
