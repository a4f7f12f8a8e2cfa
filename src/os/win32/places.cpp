// Where the program keeps its files, and what kind of stream it writes to.
#include <windows.h>

#include <shellapi.h>

#include <climits>

#include "os/os.hpp"
#include "os/win32/wide.hpp"

namespace quorvel::os {

namespace {

bool isAbsolute(std::string_view path) {
  const bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  const bool unc = path.size() >= 3 && (path[0] == '\\' || path[0] == '/') && path[1] == path[0];
  return drive || unc;
}

bool isFolder(const std::wstring& path) {
  const DWORD a = path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Whether a new file can be made in the folder: made and gone again at once. Asking the access
// rights instead would miss a read-only medium and the folder redirection of old programs.
bool canCreateIn(const std::string& folder) {
  const std::wstring probe = win32::longPath(joinPath(folder, ".quorvel-write-probe.tmp"));
  if (probe.empty()) return false;
  HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_EXISTS;
  ::CloseHandle(h);
  return true;
}

// Creates the folder and any missing parents.
bool makeFolders(const std::wstring& path) {
  if (isFolder(path)) return true;
  const std::wstring parent = win32::parentOf(path);
  if (parent.empty() || parent == path || !makeFolders(parent)) return false;
  return ::CreateDirectoryW(path.c_str(), nullptr) || isFolder(path);
}

std::string environment(const wchar_t* name) {
  const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  value.resize(::GetEnvironmentVariableW(name, value.data(), n));
  return win32::narrow(value);
}

}  // namespace

std::string programFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return ".";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return ".";
    path.resize(path.size() * 2);
  }
  path = win32::withoutLongPrefix(path);
  const std::size_t slash = path.rfind(L'\\');
  if (slash == std::wstring::npos) return ".";
  // A program in a drive's root is in "C:\", the one folder that ends in the separator.
  path.resize(slash == 2 && path[1] == L':' ? slash + 1 : slash);
  return win32::narrow(path);
}

std::string settingsFolder(const std::string& programFolder, std::string_view configHome,
                           std::string_view home) {
  // A config.ini beside the program keeps it portable even where the folder is read-only now.
  const std::wstring ini = win32::longPath(joinPath(programFolder, "config.ini"));
  if (!ini.empty() && ::GetFileAttributesW(ini.c_str()) != INVALID_FILE_ATTRIBUTES)
    return programFolder;
  if (canCreateIn(programFolder)) return programFolder;
  std::string base;
  if (isAbsolute(configHome))
    base = configHome;
  else if (isAbsolute(home))
    base = joinPath(home, ".config");
  else
    return programFolder;
  const std::string folder = joinPath(base, "quorvel");
  return makeFolders(win32::longPath(folder)) ? folder : programFolder;
}

// Beside the program, as a program unpacked anywhere keeps it; where that folder cannot be
// written (Program Files), in the user's roaming application data.
std::string settingsFolder() {
  return settingsFolder(programFolder(), environment(L"APPDATA"), "");
}

bool standardErrorIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::string pathKey(std::string_view path) {
  // The invariant upper case, as the file systems compare names; no locale's own rules.
  std::wstring wide = win32::widen(path);
  if (wide.empty() || wide.size() > INT_MAX) return std::string(path);
  std::wstring upper(wide.size(), L'\0');
  const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                                static_cast<int>(wide.size()), upper.data(),
                                static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (n <= 0) return std::string(path);
  upper.resize(static_cast<std::size_t>(n));
  return win32::narrow(upper);
}

std::vector<std::string> programArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(win32::narrow(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace quorvel::os
