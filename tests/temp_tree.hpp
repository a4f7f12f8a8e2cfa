// A temporary folder tree for tests of file behaviour, removed with everything in it (made
// writable first, so a test may take rights away). Paths are the program's: UTF-8, joined with
// the system's separator.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel::testing {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// A path for std::filesystem and the file streams from the program's UTF-8 text. On Windows a
// narrow string would be taken in another encoding; from UTF-8 code units it is converted right.
inline std::filesystem::path fsPath(const std::string& utf8) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#else
  return utf8;
#endif
}

inline std::string utf8Of(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.string();
#endif
}

#ifdef _WIN32
// Removes a tree through "\\?\" paths: any depth, any name (the standard library's own walk
// reads "..." and names ending in a dot wrongly), read-only files too.
inline void removeTree(const std::wstring& path) {
  const std::wstring at = path.starts_with(L"\\\\?\\") ? path : L"\\\\?\\" + path;
  const DWORD attributes = ::GetFileAttributesW(at.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  ::SetFileAttributesW(at.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::DeleteFileW(at.c_str());
    return;
  }
  // A link to a folder goes itself; what it leads to stays.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW d;
    HANDLE find = ::FindFirstFileW((at + L"\\*").c_str(), &d);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = d.cFileName;
        if (name != L"." && name != L"..") removeTree(at + L"\\" + name);
      } while (::FindNextFileW(find, &d));
      ::FindClose(find);
    }
  }
  ::RemoveDirectoryW(at.c_str());
}
#endif

// "a/b" with the system's separator.
inline std::string nativePath(std::string path) {
  std::replace(path.begin(), path.end(), '/', kSeparator);
  return path;
}

class TempTree {
 public:
  explicit TempTree(const std::string& prefix = "quorvel-test") {
    namespace fs = std::filesystem;
#ifdef _WIN32
    // No mkdtemp: a new folder under a random name, which creation proves unused.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
      const fs::path candidate =
          fs::temp_directory_path() / (prefix + "-" + std::to_string(random() % 1'000'000'000));
      if (fs::create_directory(candidate)) root_ = utf8Of(candidate);
    }
    if (root_.empty()) throw std::runtime_error("no temporary folder");
#else
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = pattern;
#endif
  }
  ~TempTree() {
    namespace fs = std::filesystem;
#ifdef _WIN32
    removeTree(fsPath(root_).wstring());
#else
    std::error_code error;
    fs::permissions(fsPath(root_), fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(fsPath(root_), error);
#endif
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // relative uses "/" between its parts, whatever the system's separator.
  std::string path(const std::string& relative = "") const {
    return relative.empty() ? root_ : root_ + kSeparator + nativePath(relative);
  }
  std::string write(const std::string& relative, const std::string& content) const {
    const std::string p = path(relative);
    std::filesystem::create_directories(fsPath(p).parent_path());
    std::ofstream(fsPath(p), std::ios::binary) << content;
    return p;
  }

 private:
  std::string root_;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in a folder, sorted.
inline std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(fsPath(folder)))
    names.push_back(utf8Of(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quorvel::testing
