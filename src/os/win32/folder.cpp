// Listing folders on Windows: FindFirstFileExW by path, with the large fetch and without short
// names. An open folder is a path and a handle held on the folder itself; the handle tells which
// folder it is (volume and file index), the path is what is listed and what children are
// opened under. Reparse points that lead elsewhere (junctions, folder symlinks, mounted volumes)
// are links: listed as such and never opened as a child.
#include <memory>

#include "os/os.hpp"
#include "os/win32/wide.hpp"

namespace quorvel::os {

namespace {

using win32::Handle;
using win32::leadsElsewhere;

struct OpenFolder {
  std::wstring path;  // the "\\?\" form, without a trailing separator except at a root
  Handle handle;
};

OpenFolder* openFolder(std::intptr_t handle) {
  return reinterpret_cast<OpenFolder*>(handle);
}

EntryKind kindOf(const WIN32_FIND_DATAW& d) {
  if ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return EntryKind::File;
  return leadsElsewhere(d.dwFileAttributes, d.dwReserved0) ? EntryKind::FolderLink
                                                           : EntryKind::Folder;
}

// Opens the folder at a "\\?\" path; with noLink, a reparse point leading elsewhere is refused,
// judged on the handle itself so that nothing can be swapped in between.
std::intptr_t openAt(std::wstring path, bool noLink) {
  if (path.empty()) return -1;
  // Sharing everything: a walk must not keep others from renaming or removing a folder.
  Handle h(::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (noLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr));
  if (!h.valid()) return -1;
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &info, sizeof info) ||
      (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (noLink && leadsElsewhere(info.FileAttributes, info.ReparseTag)))
    return -1;
  auto* folder = new OpenFolder{std::move(path), std::move(h)};
  return reinterpret_cast<std::intptr_t>(folder);
}

}  // namespace

void Folder::close() {
  if (valid()) delete openFolder(handle_);
  handle_ = kNoHandle;
  readBefore_ = false;
}

Folder Folder::open(const std::string& path) {
  return Folder(openAt(win32::longPath(path), false));
}

Folder Folder::openChild(std::string_view name) const {
  // One name, never a path: a separator would reach past the child.
  if (!valid() || name.empty() || name == "." || name == ".." ||
      name.find_first_of("\\/") != std::string_view::npos)
    return Folder();
  std::wstring path = openFolder(handle_)->path;
  if (path.back() != L'\\') path.push_back(L'\\');
  path += win32::widen(name);
  return Folder(openAt(std::move(path), true));
}

Folder Folder::openParent() const {
  if (!valid()) return Folder();
  return Folder(openAt(win32::parentOf(openFolder(handle_)->path), false));
}

std::optional<FolderId> Folder::id() const {
  BY_HANDLE_FILE_INFORMATION info;
  if (!valid() || !::GetFileInformationByHandle(openFolder(handle_)->handle.get(), &info))
    return std::nullopt;
  return FolderId{info.dwVolumeSerialNumber,
                  (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

std::optional<FolderId> Folder::idAt(const std::string& path) {
  return Folder(openAt(win32::longPath(path), true)).id();
}

bool Folder::read(Listing& out) const {
  out.clear();
  if (!valid()) return false;
  readBefore_ = true;
  std::wstring pattern = openFolder(handle_)->path;
  if (pattern.back() != L'\\') pattern.push_back(L'\\');
  pattern.push_back(L'*');
  WIN32_FIND_DATAW d;
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  bool whole = true;
  do {
    const auto offset = static_cast<std::uint32_t>(out.names.size());
    const std::size_t length = win32::appendNarrow(out.names, d.cFileName);
    out.entries.push_back({offset, static_cast<std::uint32_t>(length), kindOf(d)});
  } while (::FindNextFileW(find, &d));
  if (::GetLastError() != ERROR_NO_MORE_FILES) whole = false;
  ::FindClose(find);
  return whole;
}

}  // namespace quorvel::os
