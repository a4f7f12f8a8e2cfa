// The desktop's "open": ShellExecuteW with the "open" verb on the file itself, as Explorer's
// double-click does. No command line is ever built from the name, so no part of it is read as
// an argument; a file without a program for its type is not opened at all.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "os/os.hpp"
#include "os/url.hpp"
#include "os/win32/wide.hpp"

namespace quorvel::os {

namespace {

// The path made absolute by the system's rules (the working folder, the drive's own working
// folder for "C:name"), without the "\\?\" prefix. Empty when that fails.
std::wstring absolute(std::string_view path) {
  const std::wstring wide = win32::widen(path.empty() ? std::string_view(".") : path);
  if (wide.find(L'\0') != std::wstring::npos) return {};
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return {};
    if (n < full.size()) {
      full.resize(n);
      return win32::withoutLongPrefix(full);
    }
    full.resize(n);
  }
}

}  // namespace

std::string fileUrl(std::string_view path) {
  const std::wstring full = absolute(path);
  if (full.empty()) return {};
  std::string bytes = win32::narrow(full);
  for (char& c : bytes)
    if (c == '\\') c = '/';
  // "C:/x" is file:///C:/x, the drive's colon as it is; "//server/share" is file://server/share.
  std::string url = "file:";
  std::size_t from = 0;
  if (bytes.size() >= 2 && bytes[1] == ':') {
    url += "///";
    url += bytes.substr(0, 2);
    from = 2;
  } else if (!bytes.starts_with("//")) {
    url += "//";
  }
  detail::appendUrlPath(url, std::string_view(bytes).substr(from));
  return url;
}

bool openWithDesktop(std::string_view path) {
  const std::wstring full = absolute(path);
  if (path.empty() || full.empty()) return false;
  // Shell extensions that handle "open" may be COM objects: the thread needs COM for them.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", full.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (SUCCEEDED(com)) ::CoUninitialize();
  return result > 32;
}

}  // namespace quorvel::os
