// Files on Windows: copy with replacement, delete, stamps, whole-file read and write. Every path
// goes to the system in its "\\?\" form, so no length limit applies.
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <utility>

#include "os/os.hpp"
#include "os/win32/wide.hpp"

namespace quorvel::os {

namespace {

using win32::Handle;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Handle openPath(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) {
  if (path.empty()) return Handle();
  return Handle(::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr));
}

// The attributes alone, links not followed; opening for them conflicts with no other opener.
Handle openForAttributes(const std::wstring& path, bool followLinks) {
  return openPath(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT));
}

// What a handle says about its file, and its raw modification time for copying it on.
struct Described {
  FileStamp stamp;
  LARGE_INTEGER lastWrite{};
  DWORD attributes = 0;
};

bool describe(HANDLE h, Described& out) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandle(h, &info) ||
      !::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
    return false;
  DWORD tag = 0;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tagInfo;
    if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tagInfo, sizeof tagInfo))
      tag = tagInfo.ReparseTag;
  }
  FileStamp& s = out.stamp;
  s.device = info.dwVolumeSerialNumber;
  s.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  s.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  s.modifiedNs = win32::unixNanoseconds(basic.LastWriteTime.QuadPart);
  // The change time moves with every write and rename, and no program can set it back.
  s.changedNs = win32::unixNanoseconds(basic.ChangeTime.QuadPart);
  const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  s.link = win32::leadsElsewhere(info.dwFileAttributes, tag);
  s.folder = folder && !s.link;
  s.regular = !folder && !s.link && ::GetFileType(h) == FILE_TYPE_DISK;
  out.lastWrite = basic.LastWriteTime;
  out.attributes = info.dwFileAttributes;
  return true;
}

std::optional<Described> describePath(const std::wstring& path, bool followLinks) {
  Handle h = openForAttributes(path, followLinks);
  Described d;
  if (!h.valid() || !describe(h.get(), d)) return std::nullopt;
  return d;
}

// A regular file opened for reading, links followed. Nothing else is ever opened for its data:
// a folder cannot be (no backup semantics), and a device or pipe is refused by its type.
struct Source {
  Handle handle;
  Described facts;
};

Source openRegular(const std::wstring& path) {
  Source src;
  src.handle = openPath(path, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  if (!src.handle.valid() || ::GetFileType(src.handle.get()) != FILE_TYPE_DISK ||
      !describe(src.handle.get(), src.facts) || !src.facts.stamp.regular)
    src.handle.reset();
  return src;
}

bool sameFile(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode;
}

// Temporary files are ".quorvel-" + ten letters or digits + ".tmp". A writer holds its file open
// without letting anyone delete it, so one that can be deleted was left by a process that died.
constexpr std::string_view kTempPrefix = ".quorvel-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempLength = kTempPrefix.size() + 10 + kTempSuffix.size();

bool isTempName(std::string_view name) {
  return name.size() == kTempLength && name.starts_with(kTempPrefix) && name.ends_with(kTempSuffix);
}

std::wstring childPath(std::wstring folder, std::wstring_view name) {
  if (folder.back() != L'\\') folder.push_back(L'\\');
  folder.append(name);
  return folder;
}

// Once per folder and process: a crash or a kill in the middle of a copy leaves its temporary
// file behind, and nobody else would ever remove it.
void removeStaleTemps(const std::wstring& folder) {
  static std::mutex mutex;
  static std::set<std::wstring> cleaned;
  {
    std::lock_guard lock(mutex);
    if (!cleaned.insert(folder).second) return;
  }
  WIN32_FIND_DATAW d;
  HANDLE find = ::FindFirstFileExW(childPath(folder, L".quorvel-*.tmp").c_str(), FindExInfoBasic,
                                   &d, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if ((d.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        !isTempName(win32::narrow(d.cFileName)))
      continue;
    // Fails for a file a live writer holds: only the dead ones go.
    ::DeleteFileW(childPath(folder, d.cFileName).c_str());
  } while (::FindNextFileW(find, &d));
  ::FindClose(find);
}

// A new, empty file beside the final one, created exclusively so that it is never somebody
// else's file, and held open so that no cleaner takes it for a stale one.
struct TempFile {
  Handle handle;
  std::wstring path;
};

TempFile createTemp(const std::wstring& folder) {
  TempFile temp;
  if (folder.empty()) return temp;
  removeStaleTemps(folder);
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}() ^
                                      (std::uint64_t{::GetCurrentProcessId()} << 32)};
  static constexpr wchar_t kDigits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t bits = random() ^ counter.fetch_add(1, std::memory_order_relaxed);
    std::wstring name = win32::widen(kTempPrefix);
    for (int i = 0; i < 10; ++i, bits /= 36) name.push_back(kDigits[bits % 36]);
    name += win32::widen(kTempSuffix);
    temp.path = childPath(folder, name);
    temp.handle = openPath(temp.path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL);
    if (temp.handle.valid()) return temp;
    if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  temp.path.clear();
  return temp;
}

void removeTemp(TempFile& temp) {
  temp.handle.reset();
  if (!temp.path.empty()) ::DeleteFileW(temp.path.c_str());
  temp.path.clear();
}

// Closes the file and reports the close's error.
bool closeTemp(TempFile& temp) {
  return ::CloseHandle(temp.handle.release()) != 0;
}

bool writeAll(HANDLE h, const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

constexpr DWORD kChunk = 1u << 20;

bool cancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Reads at an offset, without moving the file's own position.
bool readAt(HANDLE h, char* buffer, DWORD size, std::uint64_t at, DWORD& got) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(at);
  where.OffsetHigh = static_cast<DWORD>(at >> 32);
  got = 0;
  return ::ReadFile(h, buffer, size, &got, &where) || ::GetLastError() == ERROR_HANDLE_EOF;
}

bool copyData(HANDLE in, HANDLE out, const std::atomic<bool>* cancel) {
  const auto buffer = std::make_unique<char[]>(kChunk);
  for (std::uint64_t at = 0;;) {
    if (cancelled(cancel)) return false;
    DWORD got = 0;
    if (!readAt(in, buffer.get(), kChunk, at, got)) return false;
    if (got == 0) return true;
    if (!writeAll(out, buffer.get(), got)) return false;
    at += got;
  }
}

// Whether the regular file at path holds exactly the bytes of in. When it does, its stamp,
// taken before the comparison and unchanged after it, goes into stamp.
bool holdsSameBytes(HANDLE in, const FileStamp& from, const std::wstring& path, FileStamp& stamp,
                    const std::atomic<bool>* cancel) {
  Handle other = openPath(path, GENERIC_READ, kShareAll, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN);
  Described before, after;
  if (!other.valid() || !describe(other.get(), before) || !before.stamp.regular ||
      before.stamp.size != from.size)
    return false;
  const auto a = std::make_unique<char[]>(kChunk);
  const auto b = std::make_unique<char[]>(kChunk);
  for (std::uint64_t at = 0;;) {
    if (cancelled(cancel)) return false;
    DWORD gotA = 0, gotB = 0;
    if (!readAt(in, a.get(), kChunk, at, gotA) || !readAt(other.get(), b.get(), kChunk, at, gotB))
      return false;
    if (gotA != gotB || std::memcmp(a.get(), b.get(), gotA) != 0) return false;
    if (gotA == 0) break;
    at += gotA;
  }
  if (!describe(other.get(), after)) return false;
  stamp = before.stamp;
  return sameUnchanged(before.stamp, after.stamp);
}

// Copies all of the source into a new temporary file beside target, with the source's
// modification time; the file is closed, still under its temporary name, and made describes it.
bool fillTemp(TempFile& temp, const Source& src, const std::wstring& target,
              const std::atomic<bool>* cancel, FileStamp& made) {
  temp = createTemp(win32::parentOf(target));
  if (!temp.handle.valid()) return false;
  FILETIME lastWrite;
  lastWrite.dwLowDateTime = src.facts.lastWrite.LowPart;
  lastWrite.dwHighDateTime = static_cast<DWORD>(src.facts.lastWrite.HighPart);
  Described d;
  if (!copyData(src.handle.get(), temp.handle.get(), cancel) ||
      !::SetFileTime(temp.handle.get(), nullptr, nullptr, &lastWrite) ||
      !describe(temp.handle.get(), d))
    return false;
  made = d.stamp;
  return closeTemp(temp);
}

bool isSameFile(const FileStamp& from, const std::wstring& target) {
  const auto to = describePath(target, true);
  return to && sameFile(from, to->stamp);
}

}  // namespace

bool sameUnchanged(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs && a.regular == b.regular &&
         a.link == b.link && a.folder == b.folder;
}

CopyResult copyReplacing(const std::string& source, const std::string& target,
                         const std::atomic<bool>* cancel) {
  Source in = openRegular(win32::longPath(source));
  const std::wstring to = win32::longPath(target);
  if (!in.handle.valid() || to.empty()) return CopyResult::Failed;
  if (isSameFile(in.facts.stamp, to)) return CopyResult::SameFile;
  // A folder is never replaced, nor a file the user made read-only.
  const DWORD there = ::GetFileAttributesW(to.c_str());
  if (there != INVALID_FILE_ATTRIBUTES &&
      (there & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
    return CopyResult::Failed;

  TempFile temp;
  FileStamp made;
  if (!fillTemp(temp, in, to, cancel, made) ||
      !::MoveFileExW(temp.path.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    removeTemp(temp);
    return CopyResult::Failed;
  }
  return CopyResult::Copied;
}

CopyFacts copyWithoutReplacing(const std::string& source, const std::string& target,
                               const FileStamp* mayReplace, const std::atomic<bool>* cancel) {
  CopyFacts facts;
  Source in = openRegular(win32::longPath(source));
  const std::wstring to = win32::longPath(target);
  if (!in.handle.valid() || to.empty()) return facts;
  facts.original = in.facts.stamp;
  if (isSameFile(in.facts.stamp, to)) {
    facts.result = CopyResult::SameFile;
    return facts;
  }

  bool replace = false;
  if (const auto there = describePath(to, false)) {
    if (there->stamp.regular &&
        holdsSameBytes(in.handle.get(), in.facts.stamp, to, facts.copy, cancel)) {
      facts.result = CopyResult::Identical;
      return facts;
    }
    replace = mayReplace != nullptr && sameUnchanged(*mayReplace, there->stamp);
    if (!replace) {
      facts.result = CopyResult::Occupied;
      return facts;
    }
  }

  TempFile temp;
  FileStamp made;
  if (!fillTemp(temp, in, to, cancel, made)) {
    removeTemp(temp);
    return facts;
  }
  bool occupied = false;
  bool placed = false;
  if (replace) {
    // Looked at once more right before the rename: whatever came there meanwhile stays.
    const auto now = describePath(to, false);
    occupied = now && !sameUnchanged(*mayReplace, now->stamp);
    placed = !occupied && ::MoveFileExW(temp.path.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
  } else {
    // Without the flag a rename never replaces anything.
    placed = ::MoveFileExW(temp.path.c_str(), to.c_str(), 0);
    occupied = !placed &&
               (::GetLastError() == ERROR_ALREADY_EXISTS || ::GetLastError() == ERROR_FILE_EXISTS);
  }
  if (!placed) {
    removeTemp(temp);
    facts.result = occupied ? CopyResult::Occupied : CopyResult::Failed;
    return facts;
  }
  // The stamp is read from the name, and must be the file just written.
  const auto now = describePath(to, false);
  if (!now || !sameFile(now->stamp, made)) return facts;
  facts.copy = now->stamp;
  facts.result = CopyResult::Copied;
  return facts;
}

bool removeFile(const std::string& path) {
  // Never a folder: a link to a folder (a junction, a folder symlink) is a folder here too, and
  // DeleteFileW refuses every folder.
  const std::wstring p = win32::longPath(path);
  return !p.empty() && ::DeleteFileW(p.c_str());
}

std::optional<FileStamp> stampOf(const std::string& path) {
  const auto d = describePath(win32::longPath(path), false);
  if (!d) return std::nullopt;
  return d->stamp;
}

std::optional<FileStamp> stampFollowing(const std::string& path) {
  const auto d = describePath(win32::longPath(path), true);
  if (!d) return std::nullopt;
  return d->stamp;
}

std::optional<std::string> readFile(const std::string& path) {
  Source in = openRegular(win32::longPath(path));
  if (!in.handle.valid()) return std::nullopt;
  std::string content;
  // The size is a hint only: a file may grow while it is read.
  if (in.facts.stamp.size < (std::uint64_t{1} << 31))
    content.reserve(static_cast<std::size_t>(in.facts.stamp.size));
  const auto buffer = std::make_unique<char[]>(kChunk);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(in.handle.get(), buffer.get(), kChunk, &got, nullptr)) return std::nullopt;
    if (got == 0) return content;
    content.append(buffer.get(), got);
  }
}

bool writeFileAtomic(const std::string& path, std::string_view bytes, AtLink atLink) {
  const std::wstring target = win32::longPath(path);
  if (target.empty()) return false;
  DWORD keep = 0;
  if (const auto there = describePath(target, false)) {
    if (there->stamp.link) {
      // Written through, a link planted at our name would have us overwrite any file it names.
      if (atLink == AtLink::Refuse) return false;
    } else if (!there->stamp.regular) {
      return false;
    } else {
      // The rename would go round the read-only mark or a right the user does not have: the
      // file must open for writing itself (a file another program holds is still replaced).
      if ((there->attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
      Handle probe =
          openPath(target, FILE_WRITE_DATA, kShareAll, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
      if (!probe.valid() && ::GetLastError() == ERROR_ACCESS_DENIED) return false;
      keep = there->attributes &
             (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    }
  }

  TempFile temp = createTemp(win32::parentOf(target));
  if (!temp.handle.valid()) return false;
  bool ok = writeAll(temp.handle.get(), bytes.data(), bytes.size());
  if (ok && keep != 0) {
    // Zero times leave the times alone; the new file looks like the old one in a folder view.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = keep;
    ok = ::SetFileInformationByHandle(temp.handle.get(), FileBasicInfo, &basic, sizeof basic);
  }
  ok = ok && ::FlushFileBuffers(temp.handle.get()) && closeTemp(temp) &&
       ::MoveFileExW(temp.path.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) removeTemp(temp);
  return ok;
}

}  // namespace quorvel::os
