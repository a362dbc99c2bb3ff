// Carrying the file's security and times to its replacement, failing the
// run where the access list cannot follow. This file must not write a
// file's bytes or move anything.
#include "host/windows/identity.h"

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <string>

#include "host/errors.h"
#include "host/windows/open_file.h"

namespace zoruzi::host {

void TakeOverMetadata(const std::wstring& target, const std::wstring& temp,
                      const BY_HANDLE_FILE_INFORMATION& original, HANDLE file) {
  ::SetFileTime(file, &original.ftCreationTime, nullptr, nullptr);
  TakeOverSecurity(target, temp);
}

void TakeOverSecurity(const std::wstring& target, const std::wstring& temp) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL dacl = nullptr;
  const DWORD got = ::GetNamedSecurityInfoW(
      target.c_str(), SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
      &group, &dacl, nullptr, &descriptor);
  if (got == ERROR_NOT_SUPPORTED || got == ERROR_INVALID_FUNCTION) return;
  if (got != ERROR_SUCCESS) Fail(got, FileOp::kOpenForWriting);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  // A list that inherits from the directory goes on inheriting; its
  // inherited entries are then taken from the directory again.
  const SECURITY_INFORMATION protection = (control & SE_DACL_PROTECTED) != 0
                                              ? PROTECTED_DACL_SECURITY_INFORMATION
                                              : UNPROTECTED_DACL_SECURITY_INFORMATION;
  std::wstring name = temp;
  const DWORD set = ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION | protection, nullptr,
                                            nullptr, dacl, nullptr);
  if (set == ERROR_SUCCESS) {
    (void)::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                  OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, owner,
                                  group, nullptr, nullptr);
  }
  ::LocalFree(descriptor);
  if (set != ERROR_SUCCESS && set != ERROR_NOT_SUPPORTED && set != ERROR_INVALID_FUNCTION) {
    Fail(set, FileOp::kOpenForWriting);
  }
}

}  // namespace zoruzi::host
