// Windows' file services on real files, under Wine where the tests run:
// whom a converted file's access list lets in while it is written, once it
// is given the original's, and once it is left behind; and which changes
// another program makes to the original keep it from being replaced.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which these need.
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "system/file_services.h"
#include "windows/file_services.h"

namespace cfgconv {
namespace {

// The string form (S-1-...) of `sid`.
std::wstring SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (ConvertSidToStringSidW(sid, &text) == 0) return L"?";
  std::wstring result(text);
  LocalFree(text);
  return result;
}

std::wstring UserSid() {
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) {
    return L"?";
  }
  alignas(8) unsigned char room[256];
  DWORD size = 0;
  const bool got =
      GetTokenInformation(token, TokenUser, room, sizeof room, &size) != 0;
  CloseHandle(token);
  return got ? SidText(reinterpret_cast<TOKEN_USER*>(room)->User.Sid) : L"?";
}

// Whom the DACL of the file `name` lets in: the SIDs of its entries that
// allow access; "no list" where it has none, which lets everyone in.
std::vector<std::wstring> AllowedSids(const std::filesystem::path& name) {
  HANDLE file =
      CreateFileW(name.c_str(), READ_CONTROL,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {L"cannot open"};
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error =
      GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, &list, nullptr, &descriptor);
  CloseHandle(file);
  if (error != ERROR_SUCCESS) return {L"cannot read"};
  std::vector<std::wstring> sids;
  if (list == nullptr) sids.push_back(L"no list");
  for (DWORD i = 0; list != nullptr && i < list->AceCount; ++i) {
    void* entry = nullptr;
    if (GetAce(list, i, &entry) == 0) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    sids.push_back(SidText(&allowed->SidStart));
  }
  LocalFree(descriptor);
  return sids;
}

// Whether the list lets in anyone but this user. Wine, which keeps a
// file's access as Unix permissions, also names LocalSystem (SY) in every
// list it tells; that counts as no one else.
bool OthersAllowed(const std::vector<std::wstring>& sids) {
  const std::wstring user = UserSid();
  for (const std::wstring& sid : sids) {
    if (sid != user && sid != L"S-1-5-18") return true;
  }
  return false;
}

// Gives the file `name` a DACL that lets this user in, and whom the SDDL
// entries `others` name.
bool SetAccessList(const std::filesystem::path& name, const wchar_t* others) {
  std::wstring text = L"D:(A;;FA;;;" + UserSid() + L")";
  if (*others != L'\0') text.append(others);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(
          text.c_str(), SDDL_REVISION_1, &descriptor, nullptr) == 0) {
    return false;
  }
  // Asking for no data, this open meets no share mode.
  HANDLE file =
      CreateFileW(name.c_str(), WRITE_DAC,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  const bool set =
      file != INVALID_HANDLE_VALUE &&
      SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, descriptor) != 0;
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  LocalFree(descriptor);
  return set;
}

bool OpenToEveryone(const std::filesystem::path& name) {
  return SetAccessList(name, L"(A;;FR;;;WD)");
}

bool CloseToOthers(const std::filesystem::path& name) {
  return SetAccessList(name, L"");
}

bool Hide(const std::filesystem::path& name) {
  const DWORD found = GetFileAttributesW(name.c_str());
  return found != INVALID_FILE_ATTRIBUTES &&
         SetFileAttributesW(name.c_str(), found | FILE_ATTRIBUTE_HIDDEN) != 0;
}

// Sets the last write time to what it is, as a program does that puts it
// back after a write.
bool PutBackWriteTime(const std::filesystem::path& name) {
  HANDLE file =
      CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILETIME written;
  const bool set = GetFileTime(file, nullptr, nullptr, &written) != 0 &&
                   SetFileTime(file, nullptr, nullptr, &written) != 0;
  CloseHandle(file);
  return set;
}

bool Delete(const std::filesystem::path& name) {
  return DeleteFileW(name.c_str()) != 0;
}

bool NoChange(const std::filesystem::path&) { return true; }

bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") !=
         nullptr;
}

class WindowsFileServicesTest : public testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("cfgconv-files-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(directory_);
    ASSERT_TRUE(std::filesystem::create_directories(directory_));
    original_ = directory_ / "app.CFG";
    temporary_ = directory_ / "app.$$$";
    std::ofstream(original_, std::ios::binary) << "1=a\r\n";
    ASSERT_TRUE(OpenToEveryone(original_));
    ASSERT_TRUE(OthersAllowed(AllowedSids(original_)));
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  std::filesystem::path directory_;
  std::filesystem::path original_;
  std::filesystem::path temporary_;
  WindowsFileServices files_;
};

TEST_F(WindowsFileServicesTest, TheConvertedFileIsItsOwnersUntilItIsGiven) {
  FileHandle input = -1;
  FileAttributes attributes;
  ASSERT_EQ(files_.OpenRead(original_.string().c_str(), &input), kNoError);
  ASSERT_EQ(files_.GetAttributes(input, &attributes), kNoError);
  FileHandle output = -1;
  FileHandle lock = -1;
  ASSERT_EQ(files_.OpenWrite(temporary_.string().c_str(), nullptr, &output),
            kNoError);
  ASSERT_EQ(files_.Lock(output, temporary_.string().c_str(), &lock), kNoError);
  // While it is written, no one else may read it, whatever the directory
  // would pass on.
  const std::vector<std::wstring> written = AllowedSids(temporary_);
  EXPECT_FALSE(OthersAllowed(written)) << written.size() << " entries";
  EXPECT_FALSE(written.empty());
  // At the close it lets in whom the original does.
  ASSERT_EQ(files_.SetAttributes(output, attributes), kNoError);
  EXPECT_TRUE(OthersAllowed(AllowedSids(temporary_)));
  EXPECT_EQ(files_.Close(output), kNoError);
  // A copy that stays behind is its owner's again.
  files_.MakePrivate(lock);
  const std::vector<std::wstring> left = AllowedSids(temporary_);
  EXPECT_FALSE(OthersAllowed(left)) << left.size() << " entries";
  EXPECT_FALSE(left.empty());
  files_.Unlock(lock);
  EXPECT_EQ(files_.Close(input), kNoError);
}

TEST_F(WindowsFileServicesTest, AChangeThatKeepsTheWriteTimeIsSeen) {
  struct Case {
    const char* title;
    bool (*change)(const std::filesystem::path&);
    ErrorNumber expected;
  };
  for (const Case& c : {
           Case{"no change", NoChange, kNoError},
           Case{"the hidden attribute", Hide, kAccessDenied},
           Case{"a reader taken off the access list", CloseToOthers,
                kAccessDenied},
           Case{"the write time put back", PutBackWriteTime, kAccessDenied},
           Case{"a delete", Delete, kAccessDenied},
       }) {
    SCOPED_TRACE(c.title);
    // Wine tells no delete pending on a file still open.
    if (c.change == Delete && UnderWine()) continue;
    std::ofstream(original_, std::ios::binary) << "1=a\r\n";
    ASSERT_TRUE(OpenToEveryone(original_));
    FileHandle input = -1;
    FileHandle lock = -1;
    FileAttributes attributes;
    ASSERT_EQ(files_.OpenRead(original_.string().c_str(), &input), kNoError);
    ASSERT_EQ(files_.GetAttributes(input, &attributes), kNoError);
    ASSERT_EQ(files_.Lock(input, original_.string().c_str(), &lock), kNoError);
    ASSERT_EQ(files_.Close(input), kNoError);
    // A change time a tick of the file system's clock after the last one.
    Sleep(30);
    ASSERT_TRUE(c.change(original_));
    EXPECT_EQ(files_.CheckReplace(original_.string().c_str(), attributes),
              c.expected);
    files_.Unlock(lock);
  }
}

}  // namespace
}  // namespace cfgconv
