// The Linux mount table behind os::fixedRoots(), open to the tests and the fuzz target so that
// they can hand it any mountinfo text and a sysfs fixture.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "os/os.hpp"

namespace quorvel::os {

struct MountEntry {
  std::string mountPoint;  // unescaped
  std::string root;        // the part of the file system mounted there ("/" for the whole)
  std::string fsType;
  std::string source;
  unsigned major = 0;
  unsigned minor = 0;
};

// Parses /proc/self/mountinfo text; malformed lines are skipped.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// sysRoot is where sysfs is mounted ("/sys"); tests give a fixture folder instead. The
// no-argument fixedRoots() reads this machine's /proc/self/mountinfo and /sys.
FixedRoots fixedRoots(std::string_view mountInfoText, const std::string& sysRoot = "/sys");

}  // namespace quorvel::os
