// Files on POSIX systems: copy with replacement, delete, stamps, whole-file read and write, and
// the program's own folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "os/os.hpp"

namespace quorvel::os {

namespace {

class Fd {
 public:
  Fd() : fd_(-1) {}
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports the close's error, which on some file systems is the first word of
  // a failed write.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0 || errno == EINTR;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens a regular file for reading, following links. Nothing else is ever opened: opening a FIFO
// releases a writer waiting on it, and opening a device may act on the device. Should the file
// be swapped between the look and the open, O_NONBLOCK keeps a FIFO from blocking and the
// identity check refuses it.
Fd openRegular(const std::string& path, struct stat& st) {
  struct stat before;
  if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return Fd();
  Fd fd(openRetrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return fd;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != before.st_dev ||
      st.st_ino != before.st_ino)
    return Fd();
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) return Fd();
  return fd;
}

FileStamp stampFrom(const struct stat& st) {
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                     static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  stamp.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 +
                    static_cast<std::int64_t>(st.st_ctim.tv_nsec);
  stamp.regular = S_ISREG(st.st_mode);
  stamp.link = S_ISLNK(st.st_mode);
  stamp.folder = S_ISDIR(st.st_mode);
  return stamp;
}

bool sameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Temporary files are ".quorvel-" + ten letters or digits + ".tmp". Each one is locked by its
// writer for as long as it is in use, so one that can be locked was left by a process that died.
constexpr std::string_view kTempPrefix = ".quorvel-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempLength = kTempPrefix.size() + 10 + kTempSuffix.size();

bool isTempName(std::string_view name) {
  return name.size() == kTempLength && name.starts_with(kTempPrefix) && name.ends_with(kTempSuffix);
}

// Once per folder and process: a crash or a kill in the middle of a copy leaves its temporary
// file behind, and nobody else would ever remove it.
void removeStaleTemps(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  {
    std::lock_guard lock(mutex);
    if (!cleaned.insert(folder).second) return;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* e = ::readdir(dir)) {
    if (!isTempName(e->d_name)) continue;
    Fd fd(::openat(::dirfd(dir), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held, now;
    if (!fd.valid() || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
        ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
      continue;
    if (::fstatat(::dirfd(dir), e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && sameInode(held, now))
      ::unlinkat(::dirfd(dir), e->d_name, 0);
  }
  ::closedir(dir);
}

// A new, empty file beside the final one, created exclusively so that it is never somebody
// else's file, and locked while it is in use. The name is short so that a long target name
// still fits.
struct TempFile {
  Fd fd;
  std::string path;  // empty for a file without a name, which nothing else can reach
};

// Whether files without a name can be given one here. Linking one needs either the right to
// link by descriptor or /proc; the first copy that finds neither turns them off.
std::atomic<bool> unnamedFilesLink{true};

// A file with no name in folder: a copy that stops half-way, or a process that dies, leaves
// nothing behind, and placing it is one new name rather than a name and a rename. Invalid where
// the file system cannot make one.
TempFile createUnnamed(const std::string& folder, mode_t mode) {
  removeStaleTemps(folder);
  TempFile temp;
  temp.fd = Fd(openRetrying(folder.c_str(), O_TMPFILE | O_WRONLY, mode));
  return temp;
}

// Gives the unnamed file at fd the name target, only if nothing stands there: a link never
// replaces. Returns 0 or the error.
int linkUnnamed(int fd, const std::string& target) {
  if (::linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return errno;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

TempFile createTemp(const std::string& folder, mode_t mode) {
  removeStaleTemps(folder);
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}() ^
                                      (static_cast<std::uint64_t>(::getpid()) << 32)};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t bits = random() ^ counter.fetch_add(1, std::memory_order_relaxed);
    std::string name(kTempPrefix);
    for (int i = 0; i < 10; ++i, bits /= 36) name.push_back(kDigits[bits % 36]);
    name += kTempSuffix;
    TempFile temp;
    temp.path = joinPath(folder, name);
    temp.fd = Fd(openRetrying(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode));
    if (!temp.fd.valid()) {
      if (errno != EEXIST) break;
      continue;
    }
    // Another process's cleaner may have taken the fresh file for a stale one before the lock:
    // then the name no longer leads to this file, and another name is tried.
    struct stat held, now;
    if (::flock(temp.fd.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(temp.fd.get(), &held) == 0 &&
        ::lstat(temp.path.c_str(), &now) == 0 && sameInode(held, now))
      return temp;
  }
  return {};
}

// Past this size a discarded temporary file is closed on a thread of its own.
constexpr off_t kCloseAside = off_t{64} << 20;

void removeTemp(TempFile& temp) {
  if (!temp.path.empty()) ::unlink(temp.path.c_str());
  temp.path.clear();
  // The last close of an unlinked file frees its blocks, which for gigabytes written (and a file
  // system that discards what it frees) takes longer than a cancelled search may wait.
  struct stat st;
  if (temp.fd.valid() && ::fstat(temp.fd.get(), &st) == 0 && st.st_size >= kCloseAside) {
    const int fd = temp.fd.release();
    try {
      std::thread([fd] { ::close(fd); }).detach();
    } catch (const std::system_error&) {
      ::close(fd);
    }
  }
  temp.fd.reset();
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

constexpr std::size_t kChunk = std::size_t{4} << 20;

bool cancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Copies from the current offsets to the end. The kernel copies without a trip through user
// space (and shares extents where the file system can); where it cannot, plain reads and
// writes carry on from the same offsets.
bool copyData(int in, int out, const std::atomic<bool>* cancel) {
  bool kernel = true;
  bool copiedAny = false;
  std::string buffer;
  for (;;) {
    if (cancelled(cancel)) return false;
    if (kernel) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
      if (n > 0) {
        copiedAny = true;
        continue;
      }
      if (n == 0 && copiedAny) return true;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP &&
          errno != EPERM)
        return false;
      // Some kernels answer 0 at once for files whose size they do not know (procfs and the
      // like); reading tells the truth.
      kernel = false;
      buffer.resize(std::size_t{1} << 20);
    }
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n))) return false;
  }
}

// The same file under another name (a hard link, a link, "./x", a bind mount): copying onto it
// would truncate the only copy.
bool isSameFile(const struct stat& from, const std::string& target) {
  struct stat to;
  return ::stat(target.c_str(), &to) == 0 && sameInode(from, to);
}

// Whether the regular file at path holds exactly the bytes of in (read from its start). When it
// does, its stamp, taken before the comparison and unchanged after it, goes into stamp.
bool holdsSameBytes(int in, const struct stat& from, const std::string& path, FileStamp& stamp,
                    const std::atomic<bool>* cancel) {
  struct stat before, after;
  Fd other(openRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!other.valid() || ::fstat(other.get(), &before) != 0 || !S_ISREG(before.st_mode) ||
      before.st_size != from.st_size)
    return false;
  std::string a(std::size_t{1} << 20, '\0'), b(a.size(), '\0');
  bool same = true;
  for (off_t at = 0; same;) {
    if (cancelled(cancel)) return false;
    const ssize_t n = ::pread(in, a.data(), a.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(n)) {
      const ssize_t m = ::pread(other.get(), b.data() + got, static_cast<std::size_t>(n) - got,
                                at + static_cast<off_t>(got));
      if (m < 0 && errno == EINTR) continue;
      if (m <= 0) return false;
      got += static_cast<std::size_t>(m);
    }
    if (n == 0) {
      // Both ended together only if the other file has nothing more either.
      char extra;
      same = ::pread(other.get(), &extra, 1, at) == 0;
      break;
    }
    same = std::memcmp(a.data(), b.data(), static_cast<std::size_t>(n)) == 0;
    at += n;
  }
  if (!same || ::fstat(other.get(), &after) != 0) return false;
  stamp = stampFrom(before);
  return sameUnchanged(stamp, stampFrom(after));
}

// Puts the finished temporary file at target only if nothing stands there: a rename that never
// replaces, or, where the file system has none, a hard link, which never replaces either.
int placeNew(const std::string& temp, const std::string& target) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(temp.c_str(), target.c_str()) != 0) return errno;
  ::unlink(temp.c_str());
  return 0;
}

// Copies all of in into a new temporary file beside target, with the source's permissions and
// modification time. A named one is closed, still under its temporary name; an unnamed one (when
// asked for and the file system makes them) stays open, to be linked.
bool fillTemp(TempFile& temp, int in, const struct stat& from, const std::string& target,
              const std::atomic<bool>* cancel, struct stat& made, bool unnamed = false) {
  const std::string folder = folderOf(target);
  if (unnamed) temp = createUnnamed(folder, from.st_mode & 0777);
  if (!temp.fd.valid()) temp = createTemp(folder, from.st_mode & 0777);
  if (!temp.fd.valid()) return false;
  // The creation mask may have taken bits away; the copy gets the source's permissions.
  const struct timespec times[2] = {{0, UTIME_OMIT}, from.st_mtim};
  return copyData(in, temp.fd.get(), cancel) && ::fchmod(temp.fd.get(), from.st_mode & 0777) == 0 &&
         ::futimens(temp.fd.get(), times) == 0 && ::fstat(temp.fd.get(), &made) == 0 &&
         (temp.path.empty() || temp.fd.close());
}

// Names the unnamed file temp target, then closes it; 0 or the error. A close that reports a
// failed write takes the name away again.
int placeUnnamed(TempFile& temp, const std::string& target, const struct stat& made) {
  const int error = linkUnnamed(temp.fd.get(), target);
  if (error != 0) return error;
  if (temp.fd.close()) return 0;
  struct stat now;
  if (::lstat(target.c_str(), &now) == 0 && sameInode(now, made)) ::unlink(target.c_str());
  return EIO;
}

}  // namespace

bool sameUnchanged(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs && a.regular == b.regular &&
         a.link == b.link && a.folder == b.folder;
}

CopyResult copyReplacing(const std::string& source, const std::string& target,
                         const std::atomic<bool>* cancel) {
  struct stat from;
  Fd in = openRegular(source, from);
  if (!in.valid()) return CopyResult::Failed;
  if (isSameFile(from, target)) return CopyResult::SameFile;
  struct stat to;
  if (::stat(target.c_str(), &to) == 0 && S_ISDIR(to.st_mode)) return CopyResult::Failed;

  TempFile temp;
  struct stat made;
  if (!fillTemp(temp, in.get(), from, target, cancel, made) ||
      ::rename(temp.path.c_str(), target.c_str()) != 0) {
    removeTemp(temp);
    return CopyResult::Failed;
  }
  return CopyResult::Copied;
}

CopyFacts copyWithoutReplacing(const std::string& source, const std::string& target,
                               const FileStamp* mayReplace, const std::atomic<bool>* cancel) {
  CopyFacts facts;
  struct stat from;
  Fd in = openRegular(source, from);
  if (!in.valid()) return facts;
  facts.original = stampFrom(from);
  if (isSameFile(from, target)) {
    facts.result = CopyResult::SameFile;
    return facts;
  }

  bool replace = false;
  struct stat there;
  if (::lstat(target.c_str(), &there) == 0) {
    if (S_ISREG(there.st_mode) && holdsSameBytes(in.get(), from, target, facts.copy, cancel)) {
      facts.result = CopyResult::Identical;
      return facts;
    }
    replace = mayReplace != nullptr && sameUnchanged(*mayReplace, stampFrom(there));
    if (!replace) {
      facts.result = CopyResult::Occupied;
      return facts;
    }
  }

  TempFile temp;
  struct stat made;
  if (!fillTemp(temp, in.get(), from, target, cancel, made, !replace && unnamedFilesLink.load())) {
    removeTemp(temp);
    return facts;
  }
  int error = 0;
  if (temp.path.empty()) {
    error = placeUnnamed(temp, target, made);
    if (error == ENOENT || error == EPERM) {
      // Unnamed files cannot be linked here: this copy and the next ones go by a named one.
      unnamedFilesLink = false;
      removeTemp(temp);
      if (::lseek(in.get(), 0, SEEK_SET) != 0 ||
          !fillTemp(temp, in.get(), from, target, cancel, made)) {
        removeTemp(temp);
        return facts;
      }
      error = placeNew(temp.path, target);
    }
  } else if (replace) {
    // Looked at once more right before the rename: whatever came there meanwhile stays.
    struct stat now;
    const bool stillOurs =
        ::lstat(target.c_str(), &now) != 0 || sameUnchanged(*mayReplace, stampFrom(now));
    error = !stillOurs ? EEXIST : ::rename(temp.path.c_str(), target.c_str()) == 0 ? 0 : errno;
  } else {
    error = placeNew(temp.path, target);
  }
  if (error != 0) {
    removeTemp(temp);
    facts.result = error == EEXIST ? CopyResult::Occupied : CopyResult::Failed;
    return facts;
  }
  // Placing the copy gave it a new change time: its stamp is read from the name, and must be the
  // file just written.
  struct stat placed;
  if (::lstat(target.c_str(), &placed) != 0 || !sameInode(placed, made)) return facts;
  facts.copy = stampFrom(placed);
  facts.result = CopyResult::Copied;
  return facts;
}

bool removeFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

std::optional<FileStamp> stampOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return stampFrom(st);
}

std::optional<FileStamp> stampFollowing(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stampFrom(st);
}

// File names and file contents are UTF-8 here, as the program's text is.
std::string textFromFile(std::string_view bytes) {
  return std::string(bytes);
}
std::string textForFile(std::string_view text) {
  return std::string(text);
}

std::optional<std::string> readFile(const std::string& path) {
  struct stat st;
  Fd fd = openRegular(path, st);
  if (!fd.valid()) return std::nullopt;
  std::string content;
  // The size is a hint only: files of /proc say 0 and a file may grow while it is read.
  content.reserve(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

bool writeFileAtomic(const std::string& path, std::string_view bytes, AtLink atLink) {
  struct stat st;
  bool keepMode = false;
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      // Written through, a link planted at our name would have us overwrite any file it names.
      if (atLink == AtLink::Refuse) return false;
    } else if (!S_ISREG(st.st_mode)) {
      return false;
    } else {
      // The rename would go round a mode the user set to keep the file as it is; root's access
      // check says yes to everything, so the mode is asked too.
      if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) return false;
      keepMode = true;
    }
  }

  const std::string folder = folderOf(path);
  TempFile temp = createTemp(folder, keepMode ? (st.st_mode & 0777) : 0666);
  if (!temp.fd.valid()) return false;
  const bool ok = writeAll(temp.fd.get(), bytes.data(), bytes.size()) &&
                  (!keepMode || ::fchmod(temp.fd.get(), st.st_mode & 0777) == 0) &&
                  ::fsync(temp.fd.get()) == 0 && temp.fd.close() &&
                  ::rename(temp.path.c_str(), path.c_str()) == 0;
  if (!ok) {
    removeTemp(temp);
    return false;
  }
  // The rename itself lasts only once the folder is on disk.
  Fd dir(openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY));
  if (dir.valid()) ::fsync(dir.get());
  return true;
}

std::string programFolder() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return ".";  // no /proc: the working folder is the best guess left
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      break;
    }
    path.resize(path.size() * 2);
  }
  // A program in the root is in "/", the one folder that ends in the separator.
  return folderOf(path);
}

}  // namespace quorvel::os
