// Any text as /proc/self/mountinfo: parsing never fails, and what comes back is well formed.
// A small sysfs fixture stands behind the device questions.
#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "os/os.hpp"
#include "os/posix/mounts.hpp"

namespace {

namespace fs = std::filesystem;

// Path of the sysfs fixture tree. LLVMFuzzerInitialize sets it once, every input passes it to
// fixedRoots, and the exit handler deletes the tree.
std::string sysRoot;

// Aborting makes libFuzzer keep the input as a crash, and the message names the property that
// broke.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "mounts: %s\n", what);
    std::abort();
  }
}

// The parent folders are created first because an ofstream does not create them.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

}  // namespace

// A fixed disk (8:0 with its partition 8:1), a removable one (8:16), an optical drive (11:0) and
// sda's name for the anonymous devices that btrfs reports.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The process id in the folder name keeps parallel fuzzing processes from sharing or deleting
  // each other's fixture.
  const fs::path root =
      fs::temp_directory_path() / ("quorvel-fuzz-sys-" + std::to_string(::getpid()));
  put(root / "dev/block/8:0/removable", "0\n");
  put(root / "dev/block/8:1/partition", "1\n");
  put(root / "dev/block/8:16/removable", "1\n");
  put(root / "dev/block/11:0/removable", "1\n");
  put(root / "class/block/sda/dev", "8:0\n");
  sysRoot = root.string();
  // The error_code overload keeps a failed removal from throwing during exit.
  std::atexit([] {
    std::error_code error;
    fs::remove_all(sysRoot, error);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::vector<os::MountEntry> mounts = os::parseMountInfo(text);
  // Each entry comes from at most one line, and text without a final newline still has a last
  // line. For example, "a\nb" has one '\n', so it may yield at most two mounts.
  check(mounts.size() <= static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1,
        "more mounts than lines");
  for (const os::MountEntry& m : mounts) {
    check(!m.mountPoint.empty() && m.mountPoint.front() == '/', "mount point not absolute");
    check(!m.root.empty() && !m.fsType.empty() && !m.source.empty(), "empty field");
  }

  // The same text is parsed again, this time with the fixture answering the device questions.
  const os::FixedRoots fixed = os::fixedRoots(text, sysRoot);
  const std::set<std::string> points(fixed.mountPoints.begin(), fixed.mountPoints.end());
  check(points.size() == fixed.mountPoints.size(), "a mount point twice");
  check(points.size() <= mounts.size(), "more mount points than mounts");
  // The set gives a count of 0 or 1, so this requires that no parsed mount point goes missing.
  // Duplicate mount points in mounts are still allowed by the size check above.
  for (const os::MountEntry& m : mounts) check(points.count(m.mountPoint) == 1, "mount point lost");
  const std::set<std::string> roots(fixed.roots.begin(), fixed.roots.end());
  check(roots.size() == fixed.roots.size(), "a root twice");
  // Every root must be one of the reported mount points.
  for (const std::string& r : fixed.roots) check(points.count(r) == 1, "a root that is no mount");
  return 0;
}
