// The fixed local disks of a Linux system, read from /proc/self/mountinfo and sysfs: the mounted
// file systems on local, non-removable block devices and the mounted datasets of storage pools;
// and the kernel's pseudo file systems, which no walk enters.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "os/posix/mounts.hpp"

namespace quorvel::os {

namespace {

// mountinfo writes space, tab, newline and backslash in paths as \ooo.
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out.push_back(static_cast<char>(((a - '0') << 6) | ((b - '0') << 3) | (c - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool parseNumber(std::string_view s, unsigned& out) {
  if (s.empty()) return false;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
  return error == std::errc() && end == s.data() + s.size();
}

bool parseDevice(std::string_view s, unsigned& major, unsigned& minor) {
  const std::size_t colon = s.find(':');
  if (colon == std::string_view::npos) return false;
  return parseNumber(s.substr(0, colon), major) && parseNumber(s.substr(colon + 1), minor);
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// What a mount is decides whether a whole-computer search walks it: its file system type names a
// family, and for disk file systems the block devices behind it decide (fixed, or removable,
// optical, in memory).
enum class Family {
  Disk,       // on block devices of this machine; also any type not named below
  Pool,       // a dataset of a storage pool: its source names the dataset, not a device
  Overlay,    // a union over folders of another file system
  Network,    // network, cluster and host-shared file systems
  Pseudo,     // the kernel's own files: no walk enters them
  Memory,     // file systems in memory
  Optical,    // disc formats
  Image,      // read-only images: snaps, live media
  Automount,  // a trigger point: what it mounts when touched is a mount of its own
};

Family familyOf(std::string_view type) {
  struct Named {
    std::string_view type;
    Family family;
  };
  static constexpr Named kTypes[] = {
      {"zfs", Family::Pool},
      {"overlay", Family::Overlay},
      {"aufs", Family::Overlay},
      {"fuse.fuse-overlayfs", Family::Overlay},  // rootless containers
      {"nfs", Family::Network},
      {"nfs4", Family::Network},
      {"cifs", Family::Network},
      {"smb3", Family::Network},
      {"smbfs", Family::Network},
      {"sshfs", Family::Network},
      {"9p", Family::Network},
      {"afs", Family::Network},
      {"ceph", Family::Network},
      {"glusterfs", Family::Network},
      {"lustre", Family::Network},
      {"ncpfs", Family::Network},
      {"coda", Family::Network},
      {"davfs", Family::Network},
      {"virtiofs", Family::Network},
      {"vboxsf", Family::Network},
      {"gfs2", Family::Network},  // a cluster's shared disk
      {"ocfs2", Family::Network},
      {"gpfs", Family::Network},
      {"beegfs", Family::Network},
      {"orangefs", Family::Network},
      {"fuse", Family::Network},  // a fuse daemon without a subtype: no disk of its own
      {"proc", Family::Pseudo},
      {"sysfs", Family::Pseudo},
      {"devtmpfs", Family::Pseudo},
      {"devpts", Family::Pseudo},
      {"cgroup", Family::Pseudo},
      {"cgroup2", Family::Pseudo},
      {"securityfs", Family::Pseudo},
      {"debugfs", Family::Pseudo},
      {"tracefs", Family::Pseudo},
      {"pstore", Family::Pseudo},
      {"bpf", Family::Pseudo},
      {"mqueue", Family::Pseudo},
      {"configfs", Family::Pseudo},
      {"fusectl", Family::Pseudo},
      {"binfmt_misc", Family::Pseudo},
      {"efivarfs", Family::Pseudo},
      {"rpc_pipefs", Family::Pseudo},
      {"nfsd", Family::Pseudo},
      {"nsfs", Family::Pseudo},
      {"selinuxfs", Family::Pseudo},
      {"smackfs", Family::Pseudo},
      {"xenfs", Family::Pseudo},
      {"tmpfs", Family::Memory},
      {"ramfs", Family::Memory},
      {"rootfs", Family::Memory},
      {"hugetlbfs", Family::Memory},
      {"iso9660", Family::Optical},
      {"udf", Family::Optical},
      {"squashfs", Family::Image},
      {"erofs", Family::Image},
      {"cramfs", Family::Image},
      {"autofs", Family::Automount},
  };
  for (const Named& named : kTypes)
    if (named.type == type) return named.family;
  // Desktop helpers (gvfs, document portal, lxcfs) and remote folders are fuse mounts without a
  // disk; a fuse file system on a local disk (ntfs-3g) says "fuseblk".
  if (startsWith(type, "fuse.")) return Family::Network;
  return Family::Disk;
}

std::optional<std::string> readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content;
  char buffer[256];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    content.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (content.size() > 4096) break;
  }
  while (!content.empty() && (content.back() == '\n' || content.back() == ' ')) content.pop_back();
  return content;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A device folder of sysfs is removable when the disk it lives on says so. A partition asks its
// disk (the folder above it; ".." after a link is resolved by the kernel against the link's
// target, as in real sysfs), and a mapped device (LVM, LUKS) asks the devices it is built on.
bool removableDevice(const std::string& deviceFolder, int depth) {
  if (depth > 8) return false;
  if (exists(deviceFolder + "/partition")) return removableDevice(deviceFolder + "/..", depth + 1);
  if (const auto flag = readSmallFile(deviceFolder + "/removable"); flag && *flag == "1")
    return true;
  std::error_code error;
  for (std::filesystem::directory_iterator it(deviceFolder + "/slaves", error), end;
       !error && it != end; it.increment(error)) {
    if (removableDevice(deviceFolder + "/slaves/" + it->path().filename().string(), depth + 1))
      return true;
  }
  return false;
}

// A disk in memory (zram, brd) is no disk: its device folder is named after its driver.
bool ramDisk(const std::string& deviceFolder) {
  char* resolved = ::realpath(deviceFolder.c_str(), nullptr);
  if (resolved == nullptr) return false;
  const std::string path = resolved;
  std::free(resolved);
  const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
  return startsWith(name, "zram") ||
         (startsWith(name, "ram") && name.size() > 3 && name[3] >= '0' && name[3] <= '9');
}

constexpr unsigned kOpticalMajor = 11;  // SCSI CD-ROM drives (sr*)

using DeviceNumber = std::pair<unsigned, unsigned>;

bool fixedDevice(DeviceNumber device, const std::string& sysRoot) {
  if (device.first == kOpticalMajor) return false;
  const std::string folder =
      sysRoot + "/dev/block/" + std::to_string(device.first) + ":" + std::to_string(device.second);
  return !ramDisk(folder) && !removableDevice(folder, 0);
}

std::optional<DeviceNumber> deviceNumberIn(const std::string& deviceFolder) {
  const auto dev = readSmallFile(deviceFolder + "/dev");
  unsigned major = 0, minor = 0;
  if (!dev || !parseDevice(*dev, major, minor)) return std::nullopt;
  return std::make_pair(major, minor);
}

// The device number of a device node named in a mount's source, found through sysfs.
std::optional<DeviceNumber> deviceNumberOf(const std::string& node, const std::string& sysRoot) {
  std::string name = node;
  if (char* resolved = ::realpath(node.c_str(), nullptr)) {  // /dev/mapper/x -> /dev/dm-0
    name = resolved;
    std::free(resolved);
  }
  name = name.substr(name.rfind('/') + 1);
  if (name.empty()) return std::nullopt;
  if (auto device = deviceNumberIn(sysRoot + "/class/block/" + name)) return device;
  // Without /dev to resolve the link, a mapped device is found by the name it was given.
  constexpr std::string_view kMapper = "/dev/mapper/";
  if (!startsWith(node, kMapper)) return std::nullopt;
  const std::string_view mapped = std::string_view(node).substr(kMapper.size());
  std::error_code error;
  for (std::filesystem::directory_iterator it(sysRoot + "/class/block", error), end;
       !error && it != end; it.increment(error)) {
    const std::string folder = sysRoot + "/class/block/" + it->path().filename().string();
    if (const auto dmName = readSmallFile(folder + "/dm/name"); dmName && *dmName == mapped)
      return deviceNumberIn(folder);
  }
  return std::nullopt;
}

// The device nodes a source names: one ("/dev/sda2") or, for a file system over several devices,
// a list ("/dev/sda:/dev/sdb"). Empty when it names anything else (a dataset, a server, "none").
// Only ":/" separates: names in /dev/disk/by-path hold colons of their own.
std::vector<std::string> deviceNodes(std::string_view source) {
  std::vector<std::string> nodes;
  while (!source.empty()) {
    const std::size_t next = source.find(":/");
    const std::string_view node = source.substr(0, next);
    if (!startsWith(node, "/dev/") || node.size() == 5) return {};
    nodes.emplace_back(node);
    source = next == std::string_view::npos ? std::string_view() : source.substr(next + 1);
  }
  return nodes;
}

// A disk file system is on a fixed disk when every block device behind it is one. mountinfo gives
// the file system's device number, which for btrfs, bcachefs and a few others is an anonymous one
// (major 0); the devices its source names then lead to the real ones through sysfs.
bool onFixedDisks(const MountEntry& m, const std::string& sysRoot) {
  if (m.major != 0) return fixedDevice({m.major, m.minor}, sysRoot);
  const std::vector<std::string> nodes = deviceNodes(m.source);
  if (nodes.empty()) return false;  // no block device behind it
  return std::all_of(nodes.begin(), nodes.end(), [&](const std::string& node) {
    const auto device = deviceNumberOf(node, sysRoot);
    // No sysfs entry to ask: a device node with a disk file system is taken as fixed.
    return !device || fixedDevice(*device, sysRoot);
  });
}

bool localDisk(const MountEntry& m, const std::string& sysRoot) {
  switch (familyOf(m.fsType)) {
    case Family::Disk:
      return onFixedDisks(m, sysRoot);
    case Family::Pool:
      // Each mounted dataset is a file system of its own. A snapshot ("pool/home@monday") is
      // mounted on demand under .zfs and would show every file a second time.
      return m.source.find('@') == std::string::npos;
    case Family::Overlay:
      // A container's root file system is an overlay over the host's disk: it is the local root.
      return m.mountPoint == "/";
    case Family::Network:
    case Family::Pseudo:
    case Family::Memory:
    case Family::Optical:
    case Family::Image:
    case Family::Automount:
      return false;
  }
  return false;
}

// True when path is base or lies below it.
bool within(std::string_view path, std::string_view base) {
  if (base == "/") return true;
  return startsWith(path, base) && (path.size() == base.size() || path[base.size()] == '/');
}

}  // namespace

std::vector<MountEntry> parseMountInfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;

    // id parent major:minor root mountpoint options [optional...] - type source superoptions
    const auto fields = splitFields(line);
    if (fields.size() < 9) continue;
    const auto dash = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
    if (dash == fields.end() || fields.end() - dash < 3) continue;
    unsigned id = 0, parent = 0;
    MountEntry m;
    if (!parseNumber(fields[0], id) || !parseNumber(fields[1], parent) ||
        !parseDevice(fields[2], m.major, m.minor))
      continue;
    m.root = unescape(fields[3]);
    m.mountPoint = unescape(fields[4]);
    m.fsType = unescape(dash[1]);
    m.source = unescape(dash[2]);
    if (m.mountPoint.empty() || m.mountPoint.front() != '/') continue;
    mounts.push_back(std::move(m));
  }
  return mounts;
}

FixedRoots fixedRoots(std::string_view mountInfoText, const std::string& sysRoot) {
  const std::vector<MountEntry> mounts = parseMountInfo(mountInfoText);
  FixedRoots result;

  std::set<std::string> seen;
  for (const MountEntry& m : mounts)
    if (seen.insert(m.mountPoint).second) result.mountPoints.push_back(m.mountPoint);

  // A mount with a later one on the same point is hidden under it: nothing of it can be walked.
  std::unordered_map<std::string_view, std::size_t> lastOnPoint;
  for (std::size_t i = 0; i < mounts.size(); ++i) lastOnPoint[mounts[i].mountPoint] = i;
  std::vector<std::size_t> disks;
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    if (lastOnPoint[mounts[i].mountPoint] != i) continue;
    if (familyOf(mounts[i].fsType) == Family::Pseudo)
      result.pseudoMounts.push_back(mounts[i].mountPoint);
    else if (localDisk(mounts[i], sysRoot))
      disks.push_back(i);
  }

  // Several mounts of one file system (bind mounts, btrfs subvolumes) are walked once: a mount
  // whose part of the file system lies within the part another mount shows is left out, the
  // whole file system ("/") first, then the shorter mount point, then the earlier one.
  // Subvolumes side by side (/@ at /, /@home at /home) show different parts and stay.
  std::vector<std::size_t> order = disks;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const MountEntry& x = mounts[a];
    const MountEntry& y = mounts[b];
    if (x.root.size() != y.root.size()) return x.root.size() < y.root.size();
    return x.mountPoint.size() < y.mountPoint.size();
  });
  std::vector<bool> keep(mounts.size(), false);
  std::vector<std::size_t> kept;
  for (const std::size_t i : order) {
    const MountEntry& m = mounts[i];
    const bool covered = std::any_of(kept.begin(), kept.end(), [&](std::size_t k) {
      return mounts[k].major == m.major && mounts[k].minor == m.minor &&
             within(m.root, mounts[k].root);
    });
    if (!covered) {
      keep[i] = true;
      kept.push_back(i);
    }
  }
  for (const std::size_t i : disks)
    if (keep[i]) result.roots.push_back(mounts[i].mountPoint);
  return result;
}

FixedRoots fixedRoots() {
  const auto text = readFile("/proc/self/mountinfo");
  if (!text) return {};
  return fixedRoots(*text, "/sys");
}

}  // namespace quorvel::os
