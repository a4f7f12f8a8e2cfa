// UTF-8 and UTF-16 at the OS layer's edge, and the long form of paths.
#include "os/win32/wide.hpp"

#include <climits>

namespace quorvel::os::win32 {

namespace {

constexpr std::wstring_view kLong = L"\\\\?\\";
constexpr std::wstring_view kLongUnc = L"\\\\?\\UNC\\";
constexpr std::wstring_view kDevice = L"\\\\.\\";

bool isLetter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

bool isDrivePath(std::wstring_view p) {
  return p.size() >= 3 && isLetter(p[0]) && p[1] == L':' && p[2] == L'\\';
}

bool isUncPath(std::wstring_view p) {
  return p.size() >= 3 && p[0] == L'\\' && p[1] == L'\\' && p[2] != L'?' && p[2] != L'.' &&
         p[2] != L'\\';
}

// Absolute, with nothing the system would rewrite: taken as it is.
bool isPlainAbsolute(std::wstring_view p) {
  const bool unc = isUncPath(p);
  if (!unc && !isDrivePath(p)) return false;
  if (p.find(L'/') != std::wstring_view::npos) return false;
  const std::size_t from = unc ? 2 : 3;
  for (std::size_t start = from; start <= p.size();) {
    std::size_t end = p.find(L'\\', start);
    if (end == std::wstring_view::npos) end = p.size();
    const std::wstring_view part = p.substr(start, end - start);
    // An empty part is a doubled separator, except for a single trailing one.
    if ((part.empty() && end != p.size()) || part == L"." || part == L"..") return false;
    start = end + 1;
  }
  return true;
}

// Where the root of a "\\?\" path ends: after "\\?\C:\", after the share of "\\?\UNC\s\share",
// after the first part of any other "\\?\" name (a volume's GUID).
std::size_t rootLength(std::wstring_view p) {
  if (p.substr(0, kLongUnc.size()) == kLongUnc) {
    std::size_t server = p.find(L'\\', kLongUnc.size());
    if (server == std::wstring_view::npos) return p.size();
    const std::size_t share = p.find(L'\\', server + 1);
    return share == std::wstring_view::npos ? p.size() : share;
  }
  const std::wstring_view rest = p.substr(kLong.size());
  if (rest.size() >= 3 && isDrivePath(rest)) return kLong.size() + 3;
  const std::size_t slash = p.find(L'\\', kLong.size());
  return slash == std::wstring_view::npos ? p.size() : slash + 1;
}

}  // namespace

std::wstring widen(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int size = static_cast<int>(utf8.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

std::string narrow(std::wstring_view wide) {
  std::string utf8;
  appendNarrow(utf8, wide);
  return utf8;
}

std::size_t appendNarrow(std::string& out, std::wstring_view wide) {
  if (wide.empty() || wide.size() > INT_MAX / 3) return 0;
  const int size = static_cast<int>(wide.size());
  const std::size_t at = out.size();
  // Three bytes for each UTF-16 unit is always enough; one call instead of two.
  out.resize(at + wide.size() * 3);
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data() + at, size * 3,
                                      nullptr, nullptr);
  out.resize(at + static_cast<std::size_t>(n > 0 ? n : 0));
  return out.size() - at;
}

std::wstring longPath(std::string_view path) {
  // A NUL would cut the path short in every call: some other file would be named.
  if (path.empty() || path.find('\0') != std::string_view::npos) return {};
  std::wstring p = widen(path);
  if (p.substr(0, kLong.size()) == kLong) return p;
  if (p.substr(0, kDevice.size()) == kDevice) return {};
  if (!isPlainAbsolute(p)) {
    // The system's own rules for "/", ".", "..", relative and drive-relative paths.
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n =
          ::GetFullPathNameW(p.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
      if (n == 0) return {};
      if (n < full.size()) {
        full.resize(n);
        break;
      }
      full.resize(n);
    }
    if (full.substr(0, kLong.size()) == kLong) return full;
    if (!isDrivePath(full) && !isUncPath(full)) return {};  // a device such as "\\.\CON"
    p = std::move(full);
  }
  std::wstring result =
      isUncPath(p) ? std::wstring(kLongUnc) + p.substr(2) : std::wstring(kLong) + p;
  // "C:\dir\" names "C:\dir"; only a root keeps its separator.
  while (result.size() > rootLength(result) && result.back() == L'\\') result.pop_back();
  return result;
}

std::wstring parentOf(std::wstring_view path) {
  const std::size_t root = rootLength(path);
  std::size_t end = path.size();
  while (end > root && path[end - 1] == L'\\') --end;
  if (end <= root) return std::wstring(path.substr(0, root));
  const std::size_t slash = path.rfind(L'\\', end - 1);
  if (slash == std::wstring_view::npos || slash < root) return std::wstring(path.substr(0, root));
  // The separator after a drive letter belongs to the root.
  return std::wstring(path.substr(0, slash + 1 == root ? root : slash));
}

std::wstring withoutLongPrefix(std::wstring_view path) {
  if (path.substr(0, kLongUnc.size()) == kLongUnc)
    return L"\\\\" + std::wstring(path.substr(kLongUnc.size()));
  if (path.substr(0, kLong.size()) == kLong && isDrivePath(path.substr(kLong.size())))
    return std::wstring(path.substr(kLong.size()));
  return std::wstring(path);
}

std::int64_t unixNanoseconds(std::int64_t ticks) {
  constexpr std::int64_t kTicksTo1970 = 116'444'736'000'000'000;
  return (ticks - kTicksTo1970) * 100;
}

}  // namespace quorvel::os::win32
