// The OS layer's Linux side on real temporary folders: mount tables against a sysfs fixture,
// links, FIFOs, permissions, a full disk, file: URLs, the desktop opener and the settings folder
// for an installed program. The behaviour every system shares is in test_os.cpp.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/os.hpp"
#include "os/posix/mounts.hpp"
#include "temp_tree.hpp"

namespace fs = std::filesystem;
using namespace quorvel::os;

namespace {

using quorvel::testing::namesIn;
using quorvel::testing::slurp;

// A tree whose folder name says which test binary left it.
struct TempTree : quorvel::testing::TempTree {
  // Hands the base tree the prefix it names its temporary folder with, so each folder left behind
  // carries "quorvel-os".
  TempTree() : quorvel::testing::TempTree("quorvel-os") {}
};

// Follows links, as stat does, and folds the two parts of the modification time into one
// nanosecond count. For example, 1'500'000'000 s and 42 ns give 1'500'000'000'000'000'042. EXPECT
// rather than ASSERT is used because ASSERT cannot stand in a function that returns a value.
std::int64_t mtimeNs(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Changes only the modification time: UTIME_OMIT in the first timespec leaves the access time as
// it is, and flag 0 follows a link at path. An ASSERT failure here ends only this helper, not the
// calling test.
void setMtime(const std::string& path, std::time_t seconds, long nanoseconds) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

// ---- Mount table -------------------------------------------------------------------------

TEST(ParseMountInfo, FieldsOptionalFieldsAndEscapes) {
  // Fields follow the mountinfo layout: id, parent id, major:minor, root, mount point, options,
  // any number of optional fields, the "-" separator, then the fs type, the source and the super
  // options. Names carry octal escapes: \040 for a space, \011 for a tab and \134 for a backslash.
  const std::string text =
      "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard\n"
      "40 28 8:17 /sub\\040dir /mnt/with\\040space\\011tab rw master:2 propagate_from:1 shared:7 - "
      "ext4 /dev/disk\\134x rw\n"
      "41 28 0:50 / /mnt/nfs rw - nfs4 server:/export rw\n"
      // Malformed: too few fields, no separator, a bad device number, a relative mount point.
      "42 28 8:1 / /x rw - ext4\n"
      "43 28 8:1 / /x rw shared:1 ext4 /dev/sda1 rw extra\n"
      "44 28 8-1 / /x rw - ext4 /dev/sda1 rw\n"
      "45 28 8:1 / x rw - ext4 /dev/sda1 rw\n"
      "\n"
      "46 28 8:2 / /last rw - ext4 /dev/sda2 rw";  // no newline at the end
  const auto mounts = parseMountInfo(text);
  // Four of the nine lines survive: 28, 40, 41 and 46. The four malformed lines and the empty line
  // are skipped without error, and the last line counts even though no newline ends it.
  ASSERT_EQ(mounts.size(), 4u);
  EXPECT_EQ(mounts[0].mountPoint, "/");
  EXPECT_EQ(mounts[0].root, "/");
  EXPECT_EQ(mounts[0].fsType, "ext4");
  EXPECT_EQ(mounts[0].source, "/dev/vda");
  EXPECT_EQ(mounts[0].major, 254u);
  EXPECT_EQ(mounts[0].minor, 0u);
  // The escapes are decoded only after the line is split at spaces, so a decoded space or tab ends
  // up inside the name and does not start a new field.
  EXPECT_EQ(mounts[1].mountPoint, "/mnt/with space\ttab");
  EXPECT_EQ(mounts[1].root, "/sub dir");
  // \134 decodes to one backslash; the C++ literal shows it doubled.
  EXPECT_EQ(mounts[1].source, "/dev/disk\\x");
  EXPECT_EQ(mounts[1].major, 8u);
  EXPECT_EQ(mounts[1].minor, 17u);
  EXPECT_EQ(mounts[2].fsType, "nfs4");
  EXPECT_EQ(mounts[2].source, "server:/export");
  EXPECT_EQ(mounts[3].mountPoint, "/last");
}

namespace {

// A sysfs tree shaped like the kernel's: /sys/dev/block/M:m links to the device's folder, a
// partition's folder lies inside its disk's and holds a "partition" file.
class SysFixture {
 public:
  // Everything goes under the tree's "sys" folder. dev/block is made at once, so each device link
  // has a folder to land in.
  explicit SysFixture(const TempTree& tree) : root_(tree.path("sys")) {
    fs::create_directories(root_ + "/dev/block");
  }
  const std::string& root() const { return root_; }

  // Writes the removable flag the way sysfs does ("1\n" or "0\n"), then links the folder by number
  // and by name. Reading "1" is what marks a disk, and every partition and mapping over it, as
  // removable.
  void disk(const std::string& name, const std::string& device, bool removable) {
    const std::string folder = devices_ + "/" + name;
    fs::create_directories(root_ + "/" + folder);
    std::ofstream(root_ + "/" + folder + "/removable") << (removable ? "1\n" : "0\n");
    link(name, folder, device);
  }
  // The partition's folder is nested inside its disk's, so walking up from the partition reaches
  // the disk's removable file. Call disk first, or that parent holds no removable file.
  void partition(const std::string& diskName, const std::string& name, const std::string& device) {
    const std::string folder = devices_ + "/" + diskName + "/" + name;
    fs::create_directories(root_ + "/" + folder);
    std::ofstream(root_ + "/" + folder + "/partition") << "1\n";
    link(name, folder, device);
  }
  // A mapped device (LUKS, LVM) built on another one; dmName is what /dev/mapper calls it.
  void mapped(const std::string& name, const std::string& device, const std::string& slaveName,
              const std::string& slaveFolder, const std::string& dmName = "") {
    // Mapped devices sit under devices/virtual/block, outside every disk's folder. Their
    // removability can therefore be found only by following their slaves links.
    const std::string folder = "devices/virtual/block/" + name;
    fs::create_directories(root_ + "/" + folder + "/slaves");
    std::ofstream(root_ + "/" + folder + "/removable") << "0\n";
    // This step relies on the slaves folder having been made just above.
    addSlave(name, slaveName, slaveFolder);
    // dm/name is written only when a name is given. So a /dev/mapper/<name> source can be matched
    // to a device by name only for these mappings.
    if (!dmName.empty()) {
      fs::create_directories(root_ + "/" + folder + "/dm");
      std::ofstream(root_ + "/" + folder + "/dm/name") << dmName << "\n";
    }
    link(name, folder, device);
  }
  // One more device under a mapped one (a volume group over several disks).
  void addSlave(const std::string& name, const std::string& slaveName,
                const std::string& slaveFolder) {
    // Five "../" climb from devices/virtual/block/<name>/slaves/<slave> back to the sysfs root,
    // and slaveFolder is relative to that root, as folderOf returns it. create_directory_symlink
    // throws if the slaves folder was not made by mapped first.
    fs::create_directory_symlink("../../../../../" + slaveFolder,
                                 root_ + "/devices/virtual/block/" + name + "/slaves/" + slaveName);
  }
  // The result is relative to the sysfs root and matches where disk and partition put their
  // folders. For example, folderOf("sdc", "sdc1") gives devices/pci0000:00/block/sdc/sdc1.
  std::string folderOf(const std::string& diskName, const std::string& part = "") const {
    return devices_ + "/" + diskName + (part.empty() ? "" : "/" + part);
  }

 private:
  // Both links lie two levels below the root, so "../../" reaches it. The dev file lets code go
  // from a folder back to its number. Reusing a device number or a name throws, because the link
  // already exists.
  void link(const std::string& name, const std::string& folder, const std::string& device) {
    fs::create_directory_symlink("../../" + folder, root_ + "/dev/block/" + device);
    fs::create_directories(root_ + "/class/block");
    fs::create_directory_symlink("../../" + folder, root_ + "/class/block/" + name);
    std::ofstream(root_ + "/" + folder + "/dev") << device << "\n";
  }

  std::string root_;
  // Every disk shares this one bus folder; only the nesting below it matters to the lookups.
  std::string devices_ = "devices/pci0000:00/block";
};

}  // namespace

TEST(FixedRoots, DesktopMachine) {
  TempTree tree;
  SysFixture sys(tree);
  sys.disk("sda", "8:0", false);
  sys.partition("sda", "sda1", "8:1");
  sys.partition("sda", "sda2", "8:2");
  sys.disk("sdb", "8:16", false);
  sys.partition("sdb", "sdb1", "8:17");
  sys.disk("sdc", "8:32", true);  // USB stick
  sys.partition("sdc", "sdc1", "8:33");
  sys.disk("sdd", "8:48", false);  // a whole disk without partitions
  sys.disk("sr0", "11:0", true);
  // It is still expected to drop out of the roots below, although its removable flag is 0.
  sys.disk("sr1", "11:1", false);  // an optical drive that does not call itself removable
  sys.disk("loop3", "7:3", false);
  sys.disk("zram1", "252:1", false);

  const std::string text =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "23 28 0:22 / /sys rw,relatime - sysfs sysfs rw\n"
      "24 28 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,size=1k\n"
      // The bind mount of a folder of the root disk comes before the root disk itself here.
      "25 1 8:2 /srv/data /mnt/data\\040copy rw,relatime shared:9 - ext4 /dev/sda2 rw\n"
      "28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
      "29 28 8:17 / /home rw,relatime shared:2 - ext4 /dev/sdb1 rw\n"
      "30 28 8:1 / /boot/efi rw,relatime shared:3 - vfat /dev/sda1 rw,fmask=0077\n"
      "31 28 0:25 / /tmp rw,nosuid shared:4 - tmpfs tmpfs rw\n"
      "32 28 0:50 / /mnt/nfs rw,relatime shared:5 - nfs4 server:/export rw,vers=4.2\n"
      "33 28 8:33 / /media/u/USB\\040STICK rw,nosuid shared:6 - vfat /dev/sdc1 rw\n"
      "34 28 11:0 / /media/u/CDROM ro,nosuid shared:7 - iso9660 /dev/sr0 ro\n"
      "35 28 11:1 / /media/u/DISC ro,nosuid shared:8 - ext2 /dev/sr1 ro\n"
      "36 28 8:48 / /mnt/back\\134slash rw,relatime shared:10 - xfs /dev/sdd rw\n"
      "37 28 7:3 / /snap/core/17 ro,nodev shared:11 - squashfs /dev/loop3 ro\n"
      "38 28 0:60 / /mnt/cifs rw - cifs //nas/share rw\n"
      "39 28 8:2 / /var/lib/bound rw shared:1 - ext4 /dev/sda2 rw\n"  // the whole disk again
      "40 28 0:70 / /run/user/1000/doc rw - fuse.portal portal rw\n"
      "41 28 252:1 / /var/cache/fast rw - ext4 /dev/zram1 rw\n";
  const FixedRoots found = fixedRoots(text, sys.root());
  EXPECT_EQ(found.roots, (std::vector<std::string>{"/", "/home", "/boot/efi", "/mnt/back\\slash"}));
  // mountPoints lists every mount in file order with escapes decoded, including the repeated
  // mounts of sda2.
  EXPECT_EQ(found.mountPoints,
            (std::vector<std::string>{"/proc", "/sys", "/dev", "/mnt/data copy", "/", "/home",
                                      "/boot/efi", "/tmp", "/mnt/nfs", "/media/u/USB STICK",
                                      "/media/u/CDROM", "/media/u/DISC", "/mnt/back\\slash",
                                      "/snap/core/17", "/mnt/cifs", "/var/lib/bound",
                                      "/run/user/1000/doc", "/var/cache/fast"}));
  // Only proc, sysfs and devtmpfs count as pseudo; the tmpfs at /tmp does not.
  EXPECT_EQ(found.pseudoMounts, (std::vector<std::string>{"/proc", "/sys", "/dev"}));
}

TEST(FixedRoots, BindMountsWithoutTheWholeFileSystem) {
  TempTree tree;
  SysFixture sys(tree);
  sys.disk("sdb", "8:16", false);
  sys.partition("sdb", "sdb1", "8:17");
  // No mount shows the whole file system: of two mounts of the same part the shorter mount
  // point stays, a folder inside that part is covered, and a part beside it stays too.
  const std::string text =
      "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
      "50 28 8:17 /data /srv/long/name rw - ext4 /dev/sdb1 rw\n"
      "51 28 8:17 /data /srv rw - ext4 /dev/sdb1 rw\n"
      "52 28 8:17 /data/inner /opt/inner rw - ext4 /dev/sdb1 rw\n"
      "53 28 8:17 /other /other rw - ext4 /dev/sdb1 rw\n";
  // Trace: /srv and /srv/long/name show the same /data, and the shorter point wins. /data/inner
  // lies inside /data, so /opt/inner is covered. /other is a separate folder of sdb1 and stays. /
  // stays even though the fixture has no device 254:0.
  EXPECT_EQ(fixedRoots(text, sys.root()).roots, (std::vector<std::string>{"/", "/srv", "/other"}));
}

TEST(FixedRoots, BtrfsSubvolumesAndMappedDevices) {
  TempTree tree;
  SysFixture sys(tree);
  sys.disk("nvme0n1", "259:0", false);
  sys.partition("nvme0n1", "nvme0n1p2", "259:2");
  sys.disk("sdc", "8:32", true);
  sys.partition("sdc", "sdc1", "8:33");
  // An encrypted partition on the USB stick, opened as dm-1, is as removable as the stick.
  sys.mapped("dm-1", "253:1", "sdc1", sys.folderOf("sdc", "sdc1"));
  sys.disk("sda", "8:0", false);
  sys.mapped("dm-0", "253:0", "sda", sys.folderOf("sda"));

  // btrfs reports an anonymous device number; the source's name leads to the disk.
  const std::string text =
      "28 1 0:31 /@ / rw,relatime shared:1 - btrfs /dev/nvme0n1p2 rw,subvol=/@\n"
      "29 28 0:31 /@home /home rw,relatime shared:2 - btrfs /dev/nvme0n1p2 rw,subvol=/@home\n"
      "30 28 0:31 /@/var/lib/x /var/lib/x rw shared:1 - btrfs /dev/nvme0n1p2 rw\n"
      "31 28 253:1 / /media/u/SECRET rw - ext4 /dev/mapper/luks-1234 rw\n"
      "32 28 253:0 / /data rw - ext4 /dev/mapper/vg-data rw\n"
      "33 28 0:40 / /media/u/STICK rw - btrfs /dev/sdc1 rw\n";
  // / and /home are different subvolumes (roots /@ and /@home), so both stay, while /@/var/lib/x
  // lies inside /@ and is covered by /. dm-1 over sdc1 and the btrfs on sdc1 go because sdc is
  // removable. /data on dm-0 over the fixed sda stays.
  EXPECT_EQ(fixedRoots(text, sys.root()).roots, (std::vector<std::string>{"/", "/home", "/data"}));
}

TEST(FixedRoots, ContainerWithOverlayRoot) {
  TempTree tree;
  SysFixture sys(tree);
  sys.disk("vda", "254:0", false);
  const std::string text =
      "600 500 0:60 / / rw,relatime - overlay overlay rw,lowerdir=/l,upperdir=/u,workdir=/w\n"
      "601 600 0:63 / /proc rw - proc proc rw\n"
      "602 600 0:64 / /dev rw - tmpfs tmpfs rw\n"
      "603 600 254:0 /var/lib/docker/volumes/v/_data /data rw - ext4 /dev/vda rw\n"
      "604 600 0:61 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n"
      "605 600 0:28 / /dev/shm rw - tmpfs shm rw\n"
      "606 600 0:29 / /dev/shm rw - tmpfs shm rw\n";
  const FixedRoots found = fixedRoots(text, sys.root());
  // An overlay mounted at / counts as a root, but the overlay deeper in the tree does not. /data
  // is a folder of vda and stays as the only view of that disk.
  EXPECT_EQ(found.roots, (std::vector<std::string>{"/", "/data"}));
  // The second /dev/shm mount adds no entry: each point appears once.
  EXPECT_EQ(found.mountPoints,
            (std::vector<std::string>{"/", "/proc", "/dev", "/data",
                                      "/var/lib/docker/overlay2/x/merged", "/dev/shm"}));
  // A container's /dev is a tmpfs of device nodes: not the kernel's own pseudo file system.
  EXPECT_EQ(found.pseudoMounts, (std::vector<std::string>{"/proc"}));
}

TEST(FixedRoots, LaterMountHidesEarlierOneOnTheSamePoint) {
  TempTree tree;
  SysFixture sys(tree);
  sys.disk("sda", "8:0", false);
  sys.partition("sda", "sda1", "8:1");
  sys.disk("sdb", "8:16", false);
  sys.partition("sdb", "sdb1", "8:17");
  const std::string text =
      "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "29 28 8:17 / /mnt rw - ext4 /dev/sdb1 rw\n"
      "30 29 0:40 / /mnt rw - tmpfs tmpfs rw\n"
      // An automount point that has been touched: the disk mounted over the trigger counts.
      "31 28 0:41 / /boot/efi rw - autofs systemd-1 rw,fd=50,direct\n"
      "32 31 8:2 / /boot/efi rw - vfat /dev/sda2 rw\n"
      // A pseudo file system with a folder of the disk bound over it is no longer the kernel's.
      "33 28 0:42 / /srv/proc rw - proc proc rw\n"
      "34 33 8:17 /in /srv/proc rw - ext4 /dev/sdb1 rw\n"
      "35 28 0:43 / /srv/sys rw - ext4 /dev/sdb1 rw\n"
      "36 35 0:44 / /srv/sys rw - sysfs sysfs rw\n";
  // sda2 is added after the text is written but before fixedRoots reads the fixture. Only the
  // fixture's state at the time of the call matters.
  sys.partition("sda", "sda2", "8:2");
  const FixedRoots found = fixedRoots(text, sys.root());
  // Only the top mount on each point is judged. /mnt is hidden by tmpfs, so sdb1 there is no root.
  // /boot/efi is vfat over autofs and counts. /srv/proc is ext4 bound over proc and counts.
  // /srv/sys is sysfs over ext4 and becomes pseudo instead.
  EXPECT_EQ(found.roots, (std::vector<std::string>{"/", "/boot/efi", "/srv/proc"}));
  EXPECT_EQ(found.pseudoMounts, (std::vector<std::string>{"/srv/sys"}));
}

TEST(FixedRoots, EachKindOfMount) {
  TempTree tree;
  SysFixture sys(tree);
  sys.disk("sda", "8:0", false);
  sys.partition("sda", "sda1", "8:1");
  sys.partition("sda", "sda3", "8:3");
  sys.partition("sda", "sda4", "8:4");
  sys.disk("sdb", "8:16", false);
  sys.partition("sdb", "sdb1", "8:17");
  sys.disk("sdc", "8:32", true);  // USB stick
  sys.partition("sdc", "sdc1", "8:33");
  sys.partition("sdc", "sdc2", "8:34");
  sys.disk("sdd", "8:48", false);
  sys.disk("sde", "8:64", false);
  sys.disk("sdf", "8:80", true);  // a USB stick as a whole
  sys.disk("nvme0n1", "259:0", false);
  sys.partition("nvme0n1", "nvme0n1p1", "259:1");
  sys.partition("nvme0n1", "nvme0n1p2", "259:2");
  sys.disk("vda", "254:0", false);
  sys.partition("vda", "vda1", "254:1");
  sys.disk("mmcblk0", "179:0", false);
  sys.partition("mmcblk0", "mmcblk0p2", "179:2");
  sys.disk("sr0", "11:0", true);
  sys.disk("loop0", "7:0", false);
  sys.disk("zram0", "252:0", false);
  // Four mappings: two over fixed partitions of sda, one over the stick's second partition, and
  // one over the fixed sdd.
  sys.mapped("dm-0", "253:0", "sda3", sys.folderOf("sda", "sda3"), "luks-0c1f");
  sys.mapped("dm-1", "253:1", "sda4", sys.folderOf("sda", "sda4"), "vg0-home");
  sys.mapped("dm-2", "253:2", "sdc2", sys.folderOf("sdc", "sdc2"), "luks-stick");
  sys.mapped("dm-3", "253:3", "sdd", sys.folderOf("sdd"), "vg1-big");
  // After this line dm-3 spans both sdd and the stick's sdc1, so its /big mount must count as
  // removable.
  sys.addSlave("dm-3", "sdc1", sys.folderOf("sdc", "sdc1"));  // the volume group reaches a stick

  // line is one mountinfo line. root and pseudo say whether its mount point belongs in roots or in
  // pseudoMounts; no case sets both.
  struct Case {
    const char* line;
    bool root;
    bool pseudo;
  } cases[] = {
      // Pool datasets: the source names the dataset; each mounted one is a file system.
      {"30 1 0:26 / / rw,relatime shared:1 - zfs rpool/ROOT/debian rw,xattr,posixacl", true, false},
      {"31 30 0:27 / /home rw,relatime shared:2 - zfs rpool/home rw,xattr,posixacl", true, false},
      {"32 31 0:28 / /home/u rw,relatime shared:3 - zfs rpool/home/u rw,xattr,posixacl", true,
       false},
      {"33 32 0:29 / /home/u/.zfs/snapshot/monday ro,relatime - zfs rpool/home/u@monday ro", false,
       false},
      // Disk file systems on fixed devices, found by their device number.
      {"40 30 259:1 / /boot/efi rw,relatime shared:4 - vfat /dev/nvme0n1p1 rw,fmask=0077", true,
       false},
      {"41 30 259:2 / /srv rw,relatime shared:5 - ext4 /dev/nvme0n1p2 rw", true, false},
      {"42 30 254:1 / /var/lib/vm rw,relatime shared:6 - ext4 /dev/vda1 rw,discard", true, false},
      {"43 1 179:2 / /pi rw,noatime shared:7 - ext4 /dev/root rw", true, false},
      {"44 30 8:17 / /mnt/win rw,relatime shared:8 - fuseblk /dev/sdb1 rw,user_id=0", true, false},
      {"45 30 253:1 / /data rw,relatime shared:9 - xfs /dev/mapper/vg0-home rw,attr2", true, false},
      {"46 30 253:0 / /crypt rw,relatime shared:10 - ext4 /dev/mapper/luks-0c1f rw", true, false},
      // Anonymous device numbers: the source's devices lead to the disks.
      {"47 30 0:40 /@data /crypt-btrfs rw shared:11 - btrfs /dev/mapper/luks-0c1f rw,subvol=/@data",
       true, false},
      {"48 30 0:41 / /pool rw,relatime shared:12 - bcachefs /dev/sdd:/dev/sde rw", true, false},
      {"49 30 0:42 / /scratch rw - btrfs /dev/disk/by-path/pci-0000:00:1f.2-ata-1-part1 rw", true,
       false},
      // Removable: a stick, encrypted or not, and anything spanning one.
      {"50 30 8:33 / /media/u/STICK rw,nosuid shared:13 - vfat /dev/sdc1 rw", false, false},
      {"51 30 253:2 / /media/u/SECRET rw,nosuid shared:14 - ext4 /dev/mapper/luks-stick rw", false,
       false},
      {"52 30 0:43 / /media/u/SECRET2 rw,nosuid - btrfs /dev/mapper/luks-stick rw", false, false},
      {"53 30 0:44 / /media/u/POOL rw - bcachefs /dev/sde:/dev/sdf rw", false, false},
      {"54 30 253:3 / /big rw - ext4 /dev/mapper/vg1-big rw", false, false},
      // Optical, images, memory.
      {"55 30 11:0 / /media/u/CDROM ro,nosuid shared:15 - iso9660 /dev/sr0 ro", false, false},
      {"56 30 11:0 / /media/u/DVD ro,nosuid - udf /dev/sr0 ro", false, false},
      {"57 30 7:0 / /snap/core22/1234 ro,nodev shared:16 - squashfs /dev/loop0 ro", false, false},
      {"58 30 252:0 / /var/cache/fast rw - ext4 /dev/zram0 rw", false, false},
      {"59 30 0:45 / /tmp rw,nosuid,nodev shared:17 - tmpfs tmpfs rw,size=8g", false, false},
      {"60 30 0:46 / /mnt/ram rw - ramfs ramfs rw", false, false},
      {"61 30 0:47 / /dev/hugepages rw,relatime shared:18 - hugetlbfs hugetlbfs rw", false, false},
      // Network, cluster, host-shared and fuse helpers.
      {"62 30 0:48 / /mnt/nfs rw,relatime shared:19 - nfs4 server:/export rw,vers=4.2", false,
       false},
      {"63 30 0:49 / /mnt/cifs rw - cifs //nas/share rw,vers=3.1.1", false, false},
      {"64 30 0:50 / /mnt/ssh rw,nosuid - fuse.sshfs u@host:/home/u rw,user_id=1000", false, false},
      {"65 30 0:51 / /mnt/host rw - virtiofs hostshare rw", false, false},
      {"66 30 0:52 / /mnt/9p rw - 9p hostshare rw,trans=virtio", false, false},
      {"67 30 253:0 / /cluster rw - gfs2 /dev/mapper/luks-0c1f rw", false, false},
      {"68 30 0:53 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw", false, false},
      {"74 30 0:56 / /mnt/fuse rw,nosuid,nodev - fuse /dev/fuse rw,user_id=1000", false, false},
      // A container's layers beside its root.
      {"69 30 0:54 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw,lowerdir=/l", false,
       false},
      // An automount point not yet touched.
      {"70 30 0:55 / /mnt/auto rw - autofs systemd-1 rw,fd=50,direct", false, false},
      // The kernel's pseudo file systems.
      {"22 30 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:20 - proc proc rw", false, true},
      {"23 30 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:21 - sysfs sysfs rw", false, true},
      {"24 30 0:5 / /dev rw,nosuid shared:22 - devtmpfs udev rw,size=8g,mode=755", false, true},
      {"25 24 0:23 / /dev/pts rw,nosuid,noexec shared:23 - devpts devpts rw,mode=620", false, true},
      {"26 23 0:24 / /sys/fs/cgroup rw,nosuid shared:24 - cgroup2 cgroup2 rw,nsdelegate", false,
       true},
      {"27 23 0:25 / /sys/fs/cgroup/cpu rw,nosuid - cgroup cgroup rw,cpu", false, true},
      {"28 23 0:7 / /sys/kernel/debug rw,nosuid shared:25 - debugfs debugfs rw", false, true},
      {"29 23 0:12 / /sys/kernel/tracing rw,nosuid shared:26 - tracefs tracefs rw", false, true},
      {"34 23 0:6 / /sys/kernel/security rw,nosuid shared:27 - securityfs securityfs rw", false,
       true},
      {"35 23 0:30 / /sys/fs/bpf rw,nosuid shared:28 - bpf bpf rw,mode=700", false, true},
      {"36 23 0:31 / /sys/fs/pstore rw,nosuid shared:29 - pstore pstore rw", false, true},
      {"37 23 0:32 / /sys/firmware/efi/efivars rw,nosuid - efivarfs efivarfs rw", false, true},
      {"38 23 0:33 / /sys/kernel/config rw,nosuid shared:30 - configfs configfs rw", false, true},
      {"39 23 0:34 / /sys/fs/fuse/connections rw - fusectl fusectl rw", false, true},
      {"71 24 0:35 / /dev/mqueue rw,nosuid shared:31 - mqueue mqueue rw", false, true},
      {"72 22 0:36 / /proc/sys/fs/binfmt_misc rw - binfmt_misc binfmt_misc rw", false, true},
      {"73 30 0:37 / /run/rpc_pipefs rw - rpc_pipefs sunrpc rw", false, true},
  };
  // Each line is judged alone against the one shared fixture. Notable cases: a snapshot source
  // holding "@" is no root. /dev/root is found through 179:2. bcachefs lists several devices split
  // by ":", and one removable device among them drops the mount. gfs2 on the fixed dm-0 is still
  // no root.
  for (const Case& c : cases) {
    const auto mounts = parseMountInfo(c.line);
    // Parsing first catches a badly written line in the table, so a typo shows up as a parse
    // failure and not as a wrong verdict.
    ASSERT_EQ(mounts.size(), 1u) << c.line;
    const std::vector<std::string> point{mounts[0].mountPoint};
    const FixedRoots found = fixedRoots(c.line, sys.root());
    EXPECT_EQ(found.roots, c.root ? point : std::vector<std::string>{}) << c.line;
    EXPECT_EQ(found.pseudoMounts, c.pseudo ? point : std::vector<std::string>{}) << c.line;
    // mountPoints holds the one point whatever kind of mount it is.
    EXPECT_EQ(found.mountPoints, point) << c.line;
  }
}

TEST(FixedRoots, ZfsSystemDisk) {
  TempTree tree;
  SysFixture sys(tree);
  sys.disk("nvme0n1", "259:0", false);
  sys.partition("nvme0n1", "nvme0n1p1", "259:1");
  const std::string text =
      "22 30 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
      "23 30 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:2 - sysfs sysfs rw\n"
      "24 30 0:5 / /dev rw,nosuid,relatime shared:8 - devtmpfs udev rw,size=8107212k\n"
      "25 24 0:23 / /dev/pts rw,nosuid,noexec,relatime shared:9 - devpts devpts rw,mode=620\n"
      "26 30 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,mode=755\n"
      "30 1 0:26 / / rw,relatime shared:1 - zfs rpool/ROOT/debian rw,xattr,posixacl\n"
      "31 30 0:27 / /home/u rw,relatime shared:13 - zfs rpool/home/u rw,xattr,posixacl\n"
      "32 30 0:28 / /var/lib/docker rw,relatime shared:14 - zfs rpool/docker rw,xattr\n"
      "33 30 259:1 / /boot/efi rw,relatime shared:15 - vfat /dev/nvme0n1p1 rw,fmask=0077\n"
      "34 30 0:27 /Music /srv/music rw,relatime shared:13 - zfs rpool/home/u rw,xattr\n";
  const FixedRoots found = fixedRoots(text, sys.root());
  // Each mounted zfs dataset is its own file system. /srv/music shares device 0:27 with /home/u
  // and shows its folder /Music, so it is covered by /home/u and dropped.
  EXPECT_EQ(found.roots,
            (std::vector<std::string>{"/", "/home/u", "/var/lib/docker", "/boot/efi"}));
  // /dev/pts counts as pseudo, while /run, a tmpfs, does not.
  EXPECT_EQ(found.pseudoMounts, (std::vector<std::string>{"/proc", "/sys", "/dev", "/dev/pts"}));
  EXPECT_EQ(found.mountPoints,
            (std::vector<std::string>{"/proc", "/sys", "/dev", "/dev/pts", "/run", "/", "/home/u",
                                      "/var/lib/docker", "/boot/efi", "/srv/music"}));
}

// ---- Listing -----------------------------------------------------------------------------

// Names are read out of the system's records without a strlen: every length a record can pad
// to, names that begin with a byte of 1 beside a record whose type byte is 1 (a FIFO), and a
// folder too large for one read.
TEST(Folder, ListsEveryNameWholeWhateverItsLengthAndBytes) {
  TempTree tree;
  // The listing is expected to include "." and "..".
  std::vector<std::string> want = {".", ".."};
  // Makes either a FIFO or an empty file under f and records the name to expect back. An ASSERT
  // failure inside the lambda ends only that call.
  auto add = [&](const std::string& name, bool fifo) {
    const std::string path = tree.path("f") + "/" + name;
    if (fifo)
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << name;
    else
      tree.write("f/" + name, "");
    want.push_back(name);
  };
  ASSERT_TRUE(fs::create_directory(tree.path("f")));
  // Names of every length from 1 to 255, so every padding a record's name can take is met.
  for (std::size_t length = 1; length <= 255; ++length) add(std::string(length, 'a'), false);
  // Each run of 1-bytes is made as a FIFO, and the same run followed by "x" as a file. Names of
  // byte 1 thus sit in records whose type byte is also 1.
  for (std::size_t length = 1; length <= 12; ++length) {
    add(std::string(length, '\x01'), true);
    add(std::string(length, '\x01') + "x", false);
  }
  // A name made of bytes above 0x7F must come back byte for byte.
  add("\xE6\x89\xAB\xE6\x8F\x8F", false);
  // 600 names of 121 to 123 bytes add about 73 KB of name bytes alone.
  for (int i = 0; i < 600; ++i) add(std::string(120, 'b') + std::to_string(i), false);

  Listing listing;
  ASSERT_TRUE(Folder::open(tree.path("f")).read(listing));
  std::vector<std::string> got;
  for (const auto& e : listing.entries) got.emplace_back(listing.name(e));
  // The system gives no order, so both lists are sorted before they are compared.
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

// ---- Files -------------------------------------------------------------------------------

TEST(CopyReplacing, FollowsLinkToFileAndReplacesLinkAtTarget) {
  TempTree tree;
  const std::string real = tree.write("src/real", "through the link");
  fs::create_symlink(real, tree.path("src/link"));
  // With no dst folder the copy fails, and the following check shows that it does not create the
  // folder either.
  EXPECT_EQ(copyReplacing(tree.path("src/link"), tree.path("dst/copy")), CopyResult::Failed);
  EXPECT_FALSE(fs::exists(tree.path("dst")));
  fs::create_directories(tree.path("dst"));
  // The source link is followed: the bytes of real are what get copied.
  EXPECT_EQ(copyReplacing(tree.path("src/link"), tree.path("dst/copy")), CopyResult::Copied);
  EXPECT_EQ(slurp(tree.path("dst/copy")), "through the link");
  // The copy is a regular file, not a link.
  EXPECT_FALSE(fs::is_symlink(tree.path("dst/copy")));
}

TEST(CopyReplacing, AcrossFileSystems) {
  TempTree tree;
  struct stat a, b;
  // Differing st_dev values mean two file systems, so the file cannot simply be renamed across.
  // The test is skipped when that path could not be exercised here.
  if (::stat("/dev/shm", &a) != 0 || ::stat(tree.path().c_str(), &b) != 0)
    GTEST_SKIP() << "no /dev/shm";
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system";

  std::string content;
  // Lines for 0 to 299999 add up to about 1.99 MB.
  for (int i = 0; i < 300'000; ++i) content += std::to_string(i) + '\n';
  const std::string source = tree.write("src/numbers", content);
  // A nanosecond part of 5 shows whether the copy keeps nanoseconds and not only whole seconds.
  setMtime(source, 1'234'567'890, 5);
  std::string shmFolder = "/dev/shm/quorvel-os-XXXXXX";
  ASSERT_NE(::mkdtemp(shmFolder.data()), nullptr);
  const std::string there = shmFolder + "/numbers";
  EXPECT_EQ(copyReplacing(source, there), CopyResult::Copied);
  EXPECT_EQ(slurp(there), content);
  // Both files' times match to the nanosecond.
  EXPECT_EQ(mtimeNs(there), mtimeNs(source));
  const std::string back = tree.path("src/back");
  EXPECT_EQ(copyReplacing(there, back), CopyResult::Copied);
  EXPECT_EQ(slurp(back), content);
  // The /dev/shm folder lies outside the TempTree, so it is removed here by hand.
  fs::remove_all(shmFolder);
}

TEST(RemoveFile, UnlinksFilesAndLinksOnly) {
  TempTree tree;
  const std::string file = tree.write("f", "x");
  const std::string target = tree.write("target", "kept");
  fs::create_symlink(target, tree.path("link"));
  fs::create_directories(tree.path("folder"));
  fs::create_directory_symlink(tree.path("folder"), tree.path("folderlink"));

  EXPECT_TRUE(removeFile(file));
  EXPECT_FALSE(fs::exists(file));
  // Only the link goes; its target keeps its content.
  EXPECT_TRUE(removeFile(tree.path("link")));
  EXPECT_EQ(slurp(target), "kept");
  // A link to a folder is removed as a link, and the folder it points to survives.
  EXPECT_TRUE(removeFile(tree.path("folderlink")));
  EXPECT_TRUE(fs::is_directory(tree.path("folder")));
  // A real folder is refused, even an empty one.
  EXPECT_FALSE(removeFile(tree.path("folder")));
  EXPECT_TRUE(fs::is_directory(tree.path("folder")));
  EXPECT_FALSE(removeFile(tree.path("missing")));
}

TEST(StampOf, DescribesLinksThemselves) {
  TempTree tree;
  const std::string file = tree.write("f", "12345");
  setMtime(file, 1'500'000'000, 42);
  fs::create_symlink(file, tree.path("link"));
  fs::create_symlink(tree.path("nowhere"), tree.path("dangling"));

  const auto f = stampOf(file);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->regular);
  EXPECT_FALSE(f->link || f->folder);
  EXPECT_EQ(f->size, 5u);
  // 1'500'000'000 s and 42 ns combine as 1'500'000'000'000'000'042.
  EXPECT_EQ(f->modifiedNs, 1'500'000'000'000'000'042);
  // The link is described as itself, not as its target: it is not regular and has its own inode.
  const auto l = stampOf(tree.path("link"));
  ASSERT_TRUE(l);
  EXPECT_TRUE(l->link);
  EXPECT_FALSE(l->regular);
  EXPECT_NE(l->inode, f->inode);
  // A dangling link still gets a stamp, because the link itself exists.
  EXPECT_TRUE(stampOf(tree.path("dangling")));
  EXPECT_TRUE(stampOf(tree.path())->folder);
  EXPECT_FALSE(stampOf(tree.path("missing")));
}

TEST(ReadAndWriteFile, NeverThroughALinkNorOverAReadOnlyFile) {
  TempTree tree;
  const std::string other = tree.write("other.txt", "somebody else's file");
  const std::string link = tree.path("report.txt");
  fs::create_symlink(other, link);
  // Refused by default: nothing changes on either side.
  EXPECT_FALSE(writeFileAtomic(link, "ours"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(other), "somebody else's file");
  // Replaced when asked: the link gives way to a file of our own; its target is never written.
  ASSERT_TRUE(writeFileAtomic(link, "ours", AtLink::Replace));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(slurp(link), "ours");
  EXPECT_EQ(slurp(other), "somebody else's file");
  // A dangling link is not followed into creating its target either.
  fs::create_symlink(tree.path("made-elsewhere"), tree.path("dangling.ini"));
  EXPECT_FALSE(writeFileAtomic(tree.path("dangling.ini"), "x"));
  EXPECT_FALSE(fs::exists(tree.path("made-elsewhere")));

  // A file made read-only is left alone, by root too, with either choice.
  const std::string locked = tree.write("config.ini", "kept");
  ::chmod(locked.c_str(), 0444);
  for (const AtLink at : {AtLink::Refuse, AtLink::Replace}) {
    EXPECT_FALSE(writeFileAtomic(locked, "changed", at));
    EXPECT_EQ(slurp(locked), "kept");
  }
  // A FIFO at the name is no file to replace.
  ASSERT_EQ(::mkfifo(tree.path("fifo").c_str(), 0600), 0);
  // This is refused even with Replace.
  EXPECT_FALSE(writeFileAtomic(tree.path("fifo"), "x", AtLink::Replace));
  // None of the refused writes leaves a temporary file: the folder holds only these five names.
  EXPECT_EQ(namesIn(tree.path()), (std::vector<std::string>{"config.ini", "dangling.ini", "fifo",
                                                            "other.txt", "report.txt"}));
}

TEST(TemporaryFiles, LeftOversOfADeadProcessGoWithTheNextCopyIntoTheirFolder) {
  TempTree tree;
  const std::string source = tree.write("src/a.txt", "data");
  // One left by a killed copy, one still held (locked) by a live writer, and files that only
  // look alike.
  const std::string stale = tree.write("dst/.quorvel-0123456789.tmp", "half a copy");
  const std::string live = tree.write("dst/.quorvel-abcdefghij.tmp", "being written");
  tree.write("dst/.quorvel-short.tmp", "not ours");
  tree.write("dst/quorvel-0123456789.tmp", "not ours");
  // flock works on a descriptor opened read-only, so this exclusive lock marks the file as in use.
  const int held = ::open(live.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // The lock is taken from another process: locks of one open file description do not conflict.
  const pid_t child = ::fork();
  if (child == 0) {
    // The exit code tells the parent how the copy ended: 0 for Copied, 1 otherwise.
    const CopyResult r = copyReplacing(source, tree.path("dst/a.txt"));
    ::_exit(r == CopyResult::Copied ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::close(held);
  // The stale file is gone, the locked one is kept, and both lookalikes stay.
  EXPECT_EQ(namesIn(tree.path("dst")),
            (std::vector<std::string>{".quorvel-abcdefghij.tmp", ".quorvel-short.tmp", "a.txt",
                                      "quorvel-0123456789.tmp"}));
  EXPECT_FALSE(fs::exists(stale));
}

// Counts the entries in /proc/self/fd. The iterator's own descriptor is counted on every call
// alike, so two counts can still be compared.
std::size_t openDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(TemporaryFiles, ALargeCancelledCopyGoesAtOnceAndItsDescriptorSoonAfter) {
  // Large enough that the discarded part is closed on a thread of its own.
  TempTree tree;
  const std::string source = tree.path("src/big.bin");
  fs::create_directories(quorvel::testing::fsPath(tree.path("src")));
  {
    std::ofstream out(quorvel::testing::fsPath(source), std::ios::binary);
    const std::string block(1 << 20, 'q');
    // 160 blocks of 1 MiB make 160 MiB.
    for (int i = 0; i < 160; ++i) out << block;
  }
  const std::string target = tree.write("dst/big.bin", "old");
  const std::size_t before = openDescriptors();
  std::atomic<bool> cancel{false}, done{false};
  // Polls dst for a .tmp file that has reached 96 MiB and sets cancel when it finds one. done
  // stops the polling if the copy ends first.
  std::thread canceller([&] {
    while (!done && !cancel) {
      for (const auto& e : fs::directory_iterator(quorvel::testing::fsPath(tree.path("dst"))))
        if (e.path().filename().string().ends_with(".tmp") && e.file_size() >= (96u << 20))
          cancel = true;
      std::this_thread::yield();
    }
  });
  const CopyResult result = copyReplacing(source, target, &cancel);
  done = true;
  canceller.join();
  // Either way no part of the copy is left under any name.
  EXPECT_EQ(namesIn(tree.path("dst")), (std::vector<std::string>{"big.bin"}));
  // The cancel may come too late to stop the copy, so both outcomes are accepted and checked.
  if (result == CopyResult::Failed) {
    EXPECT_EQ(slurp(target), "old");
    // The discarded file's descriptor is closed once its blocks are freed; a hang is the fault.
    while (openDescriptors() > before) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } else {
    EXPECT_EQ(result, CopyResult::Copied);
    EXPECT_EQ(fs::file_size(quorvel::testing::fsPath(target)), 160u << 20);
  }
  // Both paths end with as many descriptors open as before the copy.
  EXPECT_EQ(openDescriptors(), before);
}

TEST(TemporaryFiles, ACopyKilledAtAnyPointLeavesTheWholeCopyOrNothing) {
  TempTree tree;
  const std::string source = tree.path("src/big.bin");
  std::filesystem::create_directories(quorvel::testing::fsPath(tree.path("src")));
  std::string bytes(32 << 20, '\0');
  // Every 4096th byte holds its page index, i >> 12, cut to a char. For example, byte 8192 holds
  // 2, so a page that is missing or out of place shows up when compared.
  for (std::size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = static_cast<char>(i >> 12);
  {
    std::ofstream out(quorvel::testing::fsPath(source), std::ios::binary);
    out << bytes;
  }
  const std::string dst = tree.path("dst");
  std::filesystem::create_directories(quorvel::testing::fsPath(dst));
  // Each delay kills the copy at a different stage, from before it starts to well into it.
  for (int delayUs : {0, 500, 2000, 5000, 10000, 20000, 50000}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      copyWithoutReplacing(source, dst + "/big.bin", nullptr, nullptr);
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto names = namesIn(dst);
    // Either nothing was made, or the whole file stands under its final name; no temporary or
    // partial file is ever left.
    if (!names.empty()) {
      EXPECT_EQ(names, std::vector<std::string>{"big.bin"}) << delayUs;
      EXPECT_TRUE(slurp(dst + "/big.bin") == bytes) << delayUs;
      // The file is removed so the next round starts from an empty folder.
      std::filesystem::remove(quorvel::testing::fsPath(dst + "/big.bin"));
    }
  }
}

TEST(FullTarget, EveryWriteFailsWholeAndLeavesNoPartOfItself) {
  // A file-size limit stands in for a full disk: a write past it fails as ENOSPC would, midway.
  // It is set in a child, so it binds nothing else.
  TempTree tree;
  // The 256 KiB source is four times the 64 KiB limit set below, so each write fails partway
  // through.
  std::string big(256 << 10, 'b');
  const std::string source = tree.write("src/big.bin", big);
  const std::string old = tree.write("dst/big.bin", "old copy");
  const std::string ini = tree.write("dst/config.ini", "[zhuce]\r\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {64 << 10, 64 << 10};
    // Exit codes 10 to 13 tell which step went wrong.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    if (copyReplacing(source, old) != CopyResult::Failed) ::_exit(11);
    if (copyWithoutReplacing(source, tree.path("dst/new.bin"), nullptr, nullptr).result !=
        CopyResult::Failed)
      ::_exit(12);
    // This writes the 256 KiB string over the small file, so it too must cross the limit and fail.
    if (writeFileAtomic(ini, big)) ::_exit(13);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The old target keeps its content, and the check on namesIn below shows new.bin was never left
  // behind.
  EXPECT_EQ(slurp(old), "old copy");
  EXPECT_EQ(slurp(ini), "[zhuce]\r\n");
  EXPECT_EQ(namesIn(tree.path("dst")), (std::vector<std::string>{"big.bin", "config.ini"}));
}

// ---- Desktop -----------------------------------------------------------------------------

TEST(FileUrl, EncodesEveryByteThatCouldBeSyntax) {
  struct Case {
    std::string path, url;
  } cases[] = {
      {"/", "file:///"},
      {"/home/user/a-b_c.d~e", "file:///home/user/a-b_c.d~e"},
      {"/tmp/a b", "file:///tmp/a%20b"},
      {"/tmp/'q\"$(rm -rf)`;&|<>*?#%",
       "file:///tmp/%27q%22%24%28rm%20-rf%29%60%3B%26%7C%3C%3E%2A%3F%23%25"},
      {"/tmp/back\\slash\nnew", "file:///tmp/back%5Cslash%0Anew"},
      {"/tmp/\xe4\xb8\xad\xff", "file:///tmp/%E4%B8%AD%FF"},
      {std::string("/tmp/nul\0x", 10), "file:///tmp/nul%00x"},
      {"/a//b/../c", "file:///a//b/../c"},  // no normalisation
  };
  // The NUL case is built with an explicit length of 10, so "\0x" stays in the path. The
  // "/a//b/../c" case keeps its slashes and dots as written.
  for (const Case& c : cases) EXPECT_EQ(fileUrl(c.path), c.url) << c.path;

  const std::string here = fs::current_path().string();
  const std::string hereUrl = fileUrl(here);
  // sep keeps the slash from being doubled when the working folder is "/".
  const std::string sep = here == "/" ? "" : "/";
  // A relative path is resolved against the working folder, so "-rf" ends up inside the URL and
  // never at its start.
  EXPECT_EQ(fileUrl("-rf"), hereUrl + sep + "-rf");
  EXPECT_EQ(fileUrl("./x y"), hereUrl + sep + "./x%20y");
  // An empty path gives the URL of the working folder itself.
  EXPECT_EQ(fileUrl(""), hereUrl);
}

namespace {

class FakeOpener : public ::testing::Test {
 protected:
  // Puts a script named xdg-open first on PATH. It writes its argument count and then each
  // argument, each ended by a NUL, to a .part file, then renames that file. recorded() therefore
  // never sees half a record.
  void SetUp() override {
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    record_ = tree_.path("argv");
    const std::string script =
        tree_.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" > '" + record_ +
                                        ".part'\nmv '" + record_ + ".part' '" + record_ + "'\n");
    ::chmod(script.c_str(), 0755);
    ::setenv("PATH", (tree_.path("bin") + ":" + oldPath_).c_str(), 1);
  }
  // An unset PATH comes back as an empty one.
  void TearDown() override { ::setenv("PATH", oldPath_.c_str(), 1); }

  // The recorded arguments, NUL-separated, once the opener has written them.
  std::vector<std::string> recorded() {
    // Waits at most 1000 × 10 ms, that is 10 s, for the record to appear.
    for (int i = 0; i < 1000 && !fs::exists(record_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> args;
    const std::string all = slurp(record_);
    std::size_t start = 0;
    // Splits at each NUL; the NUL after the last argument adds no empty entry.
    for (std::size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
      args.push_back(all.substr(start, end - start));
    return args;
  }

  // Children of this process that have ended but were never waited for.
  static int zombies() {
    int count = 0;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = slurp(it->path().string() + "/stat");
      const std::size_t paren = stat.rfind(')');
      if (paren == std::string::npos) continue;
      char state = 0;
      int parent = 0;
      if (std::sscanf(stat.c_str() + paren + 1, " %c %d", &state, &parent) == 2 &&
          parent == ::getpid() && state == 'Z')
        ++count;
    }
    return count;
  }

  TempTree tree_;
  std::string record_;
  std::string oldPath_;
};

}  // namespace

TEST_F(FakeOpener, PassesTheUrlAsTheOnlyArgument) {
  // The name starts with "-n" and holds shell syntax, quotes, a newline and the byte 0xff.
  const std::string nasty = tree_.path("-n $(touch pwned) 'x\";ls|\n\xff.txt");
  ASSERT_TRUE(openWithDesktop(nasty));
  // "1" is the count: the opener got exactly one argument, the URL.
  EXPECT_EQ(recorded(), (std::vector<std::string>{"1", fileUrl(nasty)}));
  // No file named pwned appears, so no shell ever ran the name.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(tree_.path("pwned")));

  // Gives the opener's child up to 5 s to be waited for; one left as a zombie fails the test.
  int left = zombies();
  for (int i = 0; i < 500 && left > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    left = zombies();
  }
  EXPECT_EQ(left, 0);
}

TEST_F(FakeOpener, FalseWhenNoOpenerExists) {
  ::setenv("PATH", tree_.path("empty").c_str(), 1);
  EXPECT_FALSE(openWithDesktop("/tmp"));
}

namespace {

// Runs fn as a user without root's right to write anywhere (nobody, when the tests run as
// root), in a child process, and returns its answer.
std::string asOrdinaryUser(const std::function<std::string()>& fn) {
  // When not running as root the call runs in this process, since no rights need dropping.
  if (::geteuid() != 0) return fn();
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The gid is dropped before the uid, because once the uid is no longer root the gid can no
    // longer be changed.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    const std::string answer = fn();
    // The answer counts only if it was written whole; a short write makes the child fail.
    const bool whole =
        ::write(fds[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    ::_exit(whole ? 0 : 1);
  }
  ::close(fds[1]);
  std::string answer;
  char buffer[512];
  // Reads until end of file, which comes once the child exits and its end of the pipe closes.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Any failure in the child, including a failed setuid, gives "the child failed", which matches
  // no expected folder.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? answer : "the child failed";
}

}  // namespace

TEST(SettingsFolder, PortableBesideTheProgramElseTheUsersConfigurationFolder) {
  TempTree t;
  // Opens the tree to everyone, so the ordinary user can make folders inside it.
  fs::permissions(t.path(), fs::perms::all);  // the ordinary user makes its folders here
  const std::string writable = t.path("unpacked");
  const std::string installed = t.path("usr/bin");
  const std::string keptPortable = t.path("opt/quorvel");
  fs::create_directories(writable);
  fs::create_directories(installed);
  t.write("opt/quorvel/config.ini", "[x]\n");
  t.write("a-file", "");
  // These folders get owner-only write access, so the ordinary user cannot write in them.
  for (const auto& p : {writable, t.path("opt"), keptPortable, t.path("usr"), installed})
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  // Only the unpacked folder is opened to all, which makes it writable.
  fs::permissions(writable, fs::perms::all);
  const std::string home = t.path("home");
  struct Case {
    std::string program, configHome, home, expected;
  };
  // A writable program folder is portable. A read-only one holding config.ini stays portable.
  // Otherwise settings go to the absolute XDG folder plus /quorvel; with XDG empty or relative, to
  // home/.config/quorvel; with no home either, beside the program. An XDG path under a plain file
  // cannot be made, so the program folder is used.
  const Case cases[] = {
      {writable, t.path("xdg"), home, writable},
      {keptPortable, t.path("xdg"), home, keptPortable},
      {installed, t.path("xdg"), home, t.path("xdg/quorvel")},
      {installed, "", home, home + "/.config/quorvel"},
      {installed, "relative/xdg", home, home + "/.config/quorvel"},
      {installed, "", "", installed},
      {installed, t.path("a-file/xdg"), home, installed},  // nowhere to make it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " | " + c.configHome + " | " + c.home);
    // Runs as the ordinary user, so root's right to write anywhere cannot make every folder look
    // writable.
    const std::string got = asOrdinaryUser(
        [&c] { return quorvel::os::settingsFolder(c.program, c.configHome, c.home); });
    EXPECT_EQ(got, c.expected);
    // Whenever the answer is not the program folder, the folder must already have been made.
    if (c.expected != c.program) {
      EXPECT_TRUE(fs::is_directory(c.expected));
    }
  }
}
