// Portable parts of the OS layer: path joining, the one rule every path is built by.
#include "os/os.hpp"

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

}  // namespace quorvel::os
