// The edge of the Win32 OS layer: the program's text is UTF-8, the system's calls take UTF-16.
// Everything in os/win32/ goes through these conversions, and file paths through longPath, so
// that no call meets the MAX_PATH limit.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace quorvel::os::win32 {

// UTF-8 to UTF-16; a byte that is no UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view wide);
// The same, appended to out without a string of its own; returns the bytes appended.
std::size_t appendNarrow(std::string& out, std::wstring_view wide);

// The path in the "\\?\" form that the file calls take at any length: "\\?\C:\..." for a drive
// path, "\\?\UNC\server\share\..." for a share. A path that is absolute and plain already (no
// "/", no "." or ".." part, no doubled separator) is taken as it is, so a name ending in a dot
// or a space keeps it; anything else is made absolute by the system's rules first. Empty for a
// path that names a device ("\\.\", "CON") rather than a file, and for an empty path.
std::wstring longPath(std::string_view path);

// The last part of a "\\?\" path taken off: the folder that holds it ("\\?\C:\" for a file in a
// root). Empty when there is no folder above.
std::wstring parentOf(std::wstring_view path);

// The ordinary form of a "\\?\" path (the prefix taken off), for showing and for calls that
// take no "\\?\" path.
std::wstring withoutLongPrefix(std::wstring_view path);

// A reparse point whose tag says it stands for another name (a junction, a symlink, a volume
// mounted in a folder): a link, never entered nor written through. Wine shows a Unix link to a
// folder as a reparse point with no tag at all: a link too.
inline bool leadsElsewhere(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag == 0 || IsReparseTagNameSurrogate(tag));
}

// 100 ns ticks since 1601 to nanoseconds since 1970.
std::int64_t unixNanoseconds(std::int64_t ticks);

// A handle closed when it goes out of scope.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = other.release();
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void reset() {
    if (valid()) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

}  // namespace quorvel::os::win32
