// Listing folders on POSIX systems: raw getdents64 into one reused buffer per thread, kinds from
// d_type, a stat only where the file system does not say (or for a link, to see its target).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "os/os.hpp"

namespace quorvel::os {

namespace {

// Large enough that a folder of a few hundred entries is one system call.
constexpr std::size_t kReadBuffer = 64 * 1024;

char* readBuffer() {
  // Allocated on a thread's first listing only: threads that never list pay nothing.
  thread_local std::unique_ptr<char[]> buffer;
  if (!buffer) buffer.reset(new char[kReadBuffer]);
  return buffer.get();
}

// The record layout of getdents64, which glibc does not declare.
struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

constexpr std::size_t kNameAt = offsetof(LinuxDirent64, d_name);

// A record ends at the first multiple of eight bytes past its name's terminating zero, so that
// zero is among its last eight bytes: one word read instead of a strlen. Bytes of the record
// before the name (its length, its type) may be zero too and are passed over; the name has none.
std::size_t nameLength(const LinuxDirent64* d) {
  const std::size_t size = d->d_reclen;
  if (std::endian::native != std::endian::little || size < 24 || size % 8 != 0)
    return std::strlen(d->d_name);  // not the layout expected
  std::uint64_t word;
  std::memcpy(&word, reinterpret_cast<const char*>(d) + size - 8, 8);
  // The high bit of each zero byte, and of no other: no byte carries into the next.
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
  std::uint64_t zeros = ~(((word & kLow7) + kLow7) | word | kLow7);
  const std::size_t first = size - 8;  // of the word in the record
  if (first < kNameAt) zeros &= ~std::uint64_t{0} << (8 * (kNameAt - first));
  if (zeros == 0) return std::strlen(d->d_name);
  return first + static_cast<std::size_t>(std::countr_zero(zeros)) / 8 - kNameAt;
}

EntryKind kindOfLink(int dir, const char* name) {
  struct stat st;
  if (fstatat(dir, name, &st, 0) == 0 && S_ISDIR(st.st_mode)) return EntryKind::FolderLink;
  return EntryKind::File;  // a link to a file, or a dangling one
}

EntryKind kindOf(int dir, const char* name, unsigned char type) {
  switch (type) {
    case DT_DIR:
      return EntryKind::Folder;
    case DT_LNK:
      return kindOfLink(dir, name);
    case DT_UNKNOWN: {
      struct stat st;
      if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::File;
      if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
      if (S_ISLNK(st.st_mode)) return kindOfLink(dir, name);
      return EntryKind::File;
    }
    default:
      return EntryKind::File;
  }
}

// openat wants a terminated name; entry names are at most 255 bytes, longer ones cannot exist.
// One name, never a path: a "/" would reach past the child.
int openRelative(int dir, std::string_view name, int flags) {
  char buf[512];
  if (name.size() >= sizeof buf || name.find('\0') != std::string_view::npos) {
    errno = ENAMETOOLONG;
    return -1;
  }
  if (name.find('/') != std::string_view::npos) {
    errno = ENOENT;
    return -1;
  }
  std::memcpy(buf, name.data(), name.size());
  buf[name.size()] = '\0';
  return ::openat(dir, buf, flags);
}

template <typename Container>
void reserveFor(Container& c, std::size_t size) {
  if (c.capacity() < size) c.reserve(std::max(size, 2 * c.capacity()));
}

// The portable handle holds a descriptor here.
int fd(std::intptr_t handle) {
  return static_cast<int>(handle);
}

}  // namespace

void Folder::close() {
  if (valid()) ::close(fd(handle_));
  handle_ = kNoHandle;
  readBefore_ = false;
}

Folder Folder::open(const std::string& path) {
  return Folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

Folder Folder::openChild(std::string_view name) const {
  if (!valid()) return Folder();
  return Folder(openRelative(fd(handle_), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Folder Folder::openParent() const {
  if (!valid()) return Folder();
  return Folder(::openat(fd(handle_), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::optional<FolderId> Folder::id() const {
  struct stat st;
  if (!valid() || ::fstat(fd(handle_), &st) != 0) return std::nullopt;
  return FolderId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<FolderId> Folder::idAt(const std::string& path) {
  struct stat st;
  if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
    return std::nullopt;
  return FolderId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool Folder::read(Listing& out) const {
  out.clear();
  if (!valid()) return false;
  // A second read starts from the beginning again; the first costs no extra system call.
  if (readBefore_ && ::lseek(fd(handle_), 0, SEEK_SET) != 0) return false;
  readBefore_ = true;
  char* buf = readBuffer();
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd(handle_), buf, kReadBuffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The batch goes into names whole, as one copy: each entry points at its name inside its
    // record. A record is at least 24 bytes and holds its name, so this bounds the entries.
    const auto batch = static_cast<std::uint32_t>(out.names.size());
    reserveFor(out.names, out.names.size() + static_cast<std::size_t>(n));
    out.names.append(buf, static_cast<std::size_t>(n));
    reserveFor(out.entries, out.entries.size() + static_cast<std::size_t>(n) / 24);
    for (long pos = 0; pos < n;) {
      const auto* d = reinterpret_cast<const LinuxDirent64*>(buf + pos);
      const std::size_t len = nameLength(d);
      if (len == 1 && d->d_name[0] == '.') out.selfInode = d->d_ino;
      const auto offset = batch + static_cast<std::uint32_t>(pos + kNameAt);
      out.entries.push_back(
          {offset, static_cast<std::uint32_t>(len), kindOf(fd(handle_), d->d_name, d->d_type)});
      pos += d->d_reclen;
    }
  }
}

}  // namespace quorvel::os
