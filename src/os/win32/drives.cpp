// The fixed local disks of a Windows system: each fixed drive's root, "C:\" and so on, in drive
// order, then each fixed volume that has no drive letter but is mounted in a folder. A folder
// a volume is mounted in is a reparse point, which no walk enters, so every volume is walked
// once, from its own root. Windows has no pseudo file systems to keep walks out of.
#include <algorithm>

#include "os/os.hpp"
#include "os/win32/wide.hpp"

namespace quorvel::os {

namespace {

// Every path the volume is mounted at ("C:\", "D:\data\disk\"), each ending in a separator.
std::vector<std::wstring> mountPathsOf(const std::wstring& volume) {
  std::wstring names(MAX_PATH, L'\0');
  DWORD needed = 0;
  while (!::GetVolumePathNamesForVolumeNameW(volume.c_str(), names.data(),
                                             static_cast<DWORD>(names.size()), &needed)) {
    if (::GetLastError() != ERROR_MORE_DATA || needed <= names.size()) return {};
    names.resize(needed);
  }
  std::vector<std::wstring> paths;
  for (const wchar_t* p = names.c_str(); *p != L'\0'; p += std::wcslen(p) + 1)
    paths.emplace_back(p);
  return paths;
}

bool isDriveRoot(const std::wstring& path) {
  return path.size() == 3 && path[1] == L':' && path[2] == L'\\';
}

}  // namespace

FixedRoots fixedRoots() {
  FixedRoots result;
  const DWORD drives = ::GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if ((drives & (1u << i)) == 0) continue;
    const wchar_t root[] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', L'\0'};
    if (::GetDriveTypeW(root) == DRIVE_FIXED) result.roots.push_back(win32::narrow(root));
  }

  // Volumes reached only through a folder: their first such folder is their root.
  wchar_t volume[MAX_PATH];
  HANDLE find = ::FindFirstVolumeW(volume, MAX_PATH);
  if (find == INVALID_HANDLE_VALUE) return result;
  do {
    if (::GetDriveTypeW(volume) != DRIVE_FIXED) continue;
    const auto paths = mountPathsOf(volume);
    if (paths.empty() || std::any_of(paths.begin(), paths.end(), isDriveRoot)) continue;
    std::wstring folder = paths.front();
    if (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
    result.roots.push_back(win32::narrow(folder));
  } while (::FindNextVolumeW(find, volume, MAX_PATH));
  ::FindVolumeClose(find);
  return result;
}

}  // namespace quorvel::os
