// The OS layer: everything the program asks of the operating system, behind one header. One
// implementation per operating system (posix/, win32/), chosen in CMake.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::os {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The form under which the system tells paths apart, for comparing and as a key: the path itself
// on Linux; on Windows, where "a.TXT" and "A.txt" name one file, the path in upper case.
std::string pathKey(std::string_view path);

// Joins a folder and a name with one separator, without normalising; a folder that already ends
// in the separator (the root "/") gets none, so "/" + "etc" is "/etc", not "//etc".
std::string joinPath(std::string_view folder, std::string_view name);
// The same join into a buffer the caller reuses: path becomes path + separator + name.
void appendPath(std::string& path, std::string_view name);

// ---- Listing folders -----------------------------------------------------------------------

enum class EntryKind : std::uint8_t {
  File,        // also a link to a file, a dangling link and anything else that is not a folder
  Folder,      // a real folder
  FolderLink,  // a link to a folder: never followed
};

// One folder's entries in directory order, names as raw bytes. Reused between folders so a walk
// allocates almost nothing per folder.
struct Listing {
  struct Entry {
    std::uint32_t offset;  // into names
    std::uint32_t length;
    EntryKind kind;
  };
  std::string names;
  std::vector<Entry> entries;
  // The folder's own inode number as its "." entry gave it, where the system lists one (0: not
  // given). A hint only: some file systems (overlays) give another number there than stat does.
  std::uint64_t selfInode = 0;

  std::string_view name(const Entry& e) const { return {names.data() + e.offset, e.length}; }
  void clear() {
    names.clear();
    entries.clear();
    selfInode = 0;
  }
};

// Which folder an open folder is, to tell it from another one reached under the same path.
struct FolderId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FolderId&) const = default;
};

// An open folder for walking. Children open relative to their parent, so a walk reaches any depth
// and any path length; the walker may close a folder and reopen it later through a child.
class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  static Folder open(const std::string& path);    // invalid when the folder cannot be opened
  Folder openChild(std::string_view name) const;  // never follows a link
  Folder openParent() const;                      // the folder's ".."
  bool valid() const { return handle_ != kNoHandle; }
  void close();
  std::optional<FolderId> id() const;  // none when invalid
  // The folder at path now, by one look-up of the whole path; none when there is none there (a
  // link at its end is not followed) or the path is too long to look up at once.
  static std::optional<FolderId> idAt(const std::string& path);

  // Replaces out with every entry of the folder, "." and ".." included, in directory order.
  // False when the folder cannot be read; entries read before an error are kept.
  bool read(Listing& out) const;

 private:
  // Wide enough for any system's handle (a descriptor here, a HANDLE on Windows); both systems
  // report a failed open as -1.
  static constexpr std::intptr_t kNoHandle = -1;
  explicit Folder(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kNoHandle;
  mutable bool readBefore_ = false;
};

// ---- Fixed local disks ---------------------------------------------------------------------

struct FixedRoots {
  // One folder per mounted local disk file system, in mount order: what a whole-computer search
  // walks. A file system on fixed block devices (partitions, whole disks, LVM, dm-crypt, several
  // devices at once) is one root; so is each mounted ZFS dataset, and each btrfs subvolume that
  // shows a part no other root shows; a container's overlay root is "/". Network, cluster,
  // pseudo, memory (tmpfs, zram), optical, image (squashfs) and removable file systems are none.
  std::vector<std::string> roots;
  // Every mount point of the system: a whole-computer walk never enters one of them (each disk
  // is walked once, from its own root, and pseudo, network and removable file systems never).
  std::vector<std::string> mountPoints;
  // The mount points of the kernel's pseudo file systems (proc, sysfs, devtmpfs, devpts,
  // cgroup, debugfs, ...): no walk enters them, not even a walk of a folder the user chose.
  std::vector<std::string> pseudoMounts;
};

FixedRoots fixedRoots();  // of this machine

// ---- Files ---------------------------------------------------------------------------------

// What a file is at one moment. Two stamps of the same path that agree in every number name the
// same, unchanged file: the change time cannot be set back by a user, so a rewrite shows even
// when size and modification time were restored.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool regular = false;  // a regular file (a link is described itself, not its target)
  bool link = false;
  bool folder = false;
};
bool sameUnchanged(const FileStamp& a, const FileStamp& b);

std::optional<FileStamp> stampOf(const std::string& path);         // links not followed
std::optional<FileStamp> stampFollowing(const std::string& path);  // of what a link leads to

enum class CopyResult {
  Copied,
  SameFile,   // source and target are the same file: nothing was done
  Failed,     // the old target, if any, is left as it was, and no partial file remains
  Identical,  // the target already held the same bytes: nothing was written
  Occupied,   // another file stands at the target and was left alone: nothing was written
};

// Copies source to target, replacing a file already there. The data goes into a temporary file
// beside the target, which is renamed over it at the end; the modification time is kept. A set
// cancel flag interrupts a long copy (Failed). Only a regular file (or a link to one) is ever
// opened as the source.
CopyResult copyReplacing(const std::string& source, const std::string& target,
                         const std::atomic<bool>* cancel = nullptr);

struct CopyFacts {
  CopyResult result = CopyResult::Failed;
  FileStamp original;  // the source as it was when its bytes were read (Copied, Identical)
  FileStamp copy;      // the file at the target afterwards (Copied, Identical)
};

// Copies source to target without ever replacing a file it was not handed: a file at the target
// is replaced only when it is still exactly mayReplace (a copy made earlier); otherwise a target
// holding the same bytes is Identical, and any other file, folder or link there is Occupied.
CopyFacts copyWithoutReplacing(const std::string& source, const std::string& target,
                               const FileStamp* mayReplace, const std::atomic<bool>* cancel);

// Removes one file or link (never a folder, never a link's target). False when it failed.
bool removeFile(const std::string& path);

std::optional<std::string> readFile(const std::string& path);

// What a whole-file write does with a link standing at the file's name.
enum class AtLink {
  Refuse,   // write nothing: the file is not ours to replace
  Replace,  // the link itself is replaced by a file of our own; its target is never written
};
// Writes the whole file through a temporary file beside it and a rename, so the old content
// stays whole when the write fails midway. Never writes through a link, and never replaces a file
// that has no write permission (the user made it read-only) or that is not a regular file.
bool writeFileAtomic(const std::string& path, std::string_view bytes,
                     AtLink atLink = AtLink::Refuse);

// ---- Text files shared with other programs ------------------------------------------------

// The program's text is UTF-8. Text files other programs read and write too (config.ini, the
// not-found report, a dropped list of names) are in the system's own encoding: on Linux that is
// UTF-8, and the bytes pass unchanged both ways. On Windows a file is read as UTF-8 or UTF-16
// when it starts with that byte-order mark, else in the ANSI code page; it is written in the ANSI
// code page when every character has an exact form there, else as UTF-16 with its mark, so no
// character is ever lost.
std::string textFromFile(std::string_view bytes);
std::string textForFile(std::string_view text);

// The folder that holds the program file, without a trailing separator except for the root
// itself ("/"); "." when the program file cannot be found.
std::string programFolder();

// Where config.ini and the report live. The program's folder when a config.ini already stands
// there or the folder can be written (a program run from where it was unpacked); else, for an
// installed program, quorvel/ under configHome ($XDG_CONFIG_HOME), or under home/.config when
// configHome is empty or not absolute, created when missing. The program's folder again when no
// other folder can be made: a settings write there fails and says so.
std::string settingsFolder(const std::string& programFolder, std::string_view configHome,
                           std::string_view home);
// The same, for this process: its program folder and environment.
std::string settingsFolder();

// True when the standard error stream is a terminal a person watches.
bool standardErrorIsTerminal();

// The command line's arguments, the program's name first, in UTF-8: main's own on Linux; on
// Windows the wide command line's, since main's are in the ANSI code page and lose every
// character it lacks.
std::vector<std::string> programArguments(int argc, char** argv);

// ---- Ending on request -----------------------------------------------------------------------

// From here on, the requests to end that a session sends (terminate, interrupt, hang-up) only
// set a flag, so the program can end as closing its window does. A second request ends the
// process at once.
void watchQuitRequests();
bool quitRequested();

// ---- Locks ---------------------------------------------------------------------------------

// A lock that many threads hold at once to read and one alone to change what it guards. On
// Windows, mingw-w64's std::shared_mutex rests on winpthreads' read-write lock, which is made on
// its first use: threads that first take it at the same time often get an error, which
// std::shared_mutex ignores, and they go on as if they held it. The system's own slim lock needs
// no making.
#ifdef _WIN32
class SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();
  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();

 private:
  void* slim_ = nullptr;  // the system's lock is one pointer, unlocked when null
};
#else
using SharedMutex = std::shared_mutex;
#endif

// ---- Desktop -------------------------------------------------------------------------------

// A file: URL for the path (made absolute against the working folder), every byte outside the
// unreserved set percent-encoded, so no byte of a name is ever read as syntax. Empty when a
// relative path meets a working folder that cannot be found.
std::string fileUrl(std::string_view path);

// Opens a file or folder with the desktop's default application, passed as an argument vector
// (never through a shell command line). Does not wait for the application. False when nothing
// could be started.
bool openWithDesktop(std::string_view path);

// Memory for a large table read at random (the name matcher's): where the system can, in huge
// pages, so that reads all over it seldom miss the processor's address cache. A small one is
// ordinary memory. Freed with freeTable and the same size; throws std::bad_alloc.
void* allocateTable(std::size_t bytes);
void freeTable(void* table, std::size_t bytes) noexcept;

// allocateTable for a standard container.
template <typename T>
struct TableAllocator {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  using value_type = T;
  TableAllocator() = default;
  template <typename U>
  TableAllocator(const TableAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocateTable(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { freeTable(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const TableAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace quorvel::os
