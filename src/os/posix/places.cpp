// Where the program keeps its files, and what kind of stream it writes to.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "os/os.hpp"

namespace quorvel::os {

namespace {

bool isFolder(const std::string& path) {
  struct stat st = {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the folder and any missing parents; private to the user, as the desktop's base
// folders are meant to be.
bool makeFolders(const std::string& path) {
  if (path.empty() || isFolder(path)) return !path.empty();
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash))) return false;
  return ::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && isFolder(path));
}

}  // namespace

std::string settingsFolder(const std::string& programFolder, std::string_view configHome,
                           std::string_view home) {
  // A config.ini beside the program keeps it portable even where the folder is read-only now.
  if (::access(joinPath(programFolder, "config.ini").c_str(), F_OK) == 0) return programFolder;
  if (::access(programFolder.c_str(), W_OK) == 0) return programFolder;
  // The desktop's rule: a relative $XDG_CONFIG_HOME is invalid and ignored.
  std::string base;
  if (!configHome.empty() && configHome.front() == '/')
    base = configHome;
  else if (!home.empty() && home.front() == '/')
    base = joinPath(home, ".config");
  else
    return programFolder;
  const std::string folder = joinPath(base, "quorvel");
  return makeFolders(folder) ? folder : programFolder;
}

std::string settingsFolder() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  return settingsFolder(programFolder(), configHome ? configHome : "", home ? home : "");
}

bool standardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

std::string pathKey(std::string_view path) {
  return std::string(path);
}

std::vector<std::string> programArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace quorvel::os
