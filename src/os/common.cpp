// Portable parts of the OS layer: path joining, the one rule every path is built by, and what
// an open folder does on any system besides opening, reading and closing.
#include "os/os.hpp"
#include "os/url.hpp"

namespace quorvel::os {

void appendPath(std::string& path, std::string_view name) {
  if (path.empty() || path.back() != kPathSeparator) path.push_back(kPathSeparator);
  path.append(name);
}

std::string joinPath(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder);
  appendPath(path, name);
  return path;
}

Folder::~Folder() {
  close();
}

Folder::Folder(Folder&& other) noexcept : handle_(other.handle_), readBefore_(other.readBefore_) {
  other.handle_ = kNoHandle;
}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    readBefore_ = other.readBefore_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

namespace detail {

void appendUrlPath(std::string& url, std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  url.reserve(url.size() + path.size() * 3);
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      url.push_back(ch);
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 0xF]);
    }
  }
}

}  // namespace detail

}  // namespace quorvel::os
