// The OS layer on real temporary folders, as every system has it: paths, folders, copying and
// whole-file writes. Each system's own side is in test_os_posix.cpp and test_os_win32.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "os/os.hpp"
#include "temp_tree.hpp"

namespace fs = std::filesystem;
using namespace quorvel::os;

namespace {

using quorvel::testing::fsPath;
using quorvel::testing::namesIn;
using quorvel::testing::slurp;

// A tree whose folder name says which test binary left it.
struct TempTree : quorvel::testing::TempTree {
  TempTree() : quorvel::testing::TempTree("quorvel-os") {}
};

fs::file_time_type mtime(const std::string& path) {
  return fs::last_write_time(fsPath(path));
}

// A time every system keeps exactly: whole 100 ns steps.
void setMtime(const std::string& path, std::int64_t seconds, std::int64_t nanoseconds) {
  const auto at = std::chrono::sys_time<std::chrono::nanoseconds>(
      std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds));
  fs::last_write_time(fsPath(path), std::chrono::file_clock::from_sys(at));
}

}  // namespace

// ---- Paths -------------------------------------------------------------------------------

namespace {

struct JoinCase {
  const char* folder;
  const char* name;
  const char* joined;
};
#ifdef _WIN32
constexpr JoinCase kJoinCases[] = {
    {"C:\\", "Windows", "C:\\Windows"},
    {"C:\\Users\\me", "a.txt", "C:\\Users\\me\\a.txt"},
    {"C:\\Users\\me\\", "a.txt", "C:\\Users\\me\\a.txt"},
    {"\\\\server\\share", "x", "\\\\server\\share\\x"},
    {"C:/a", "b", "C:/a\\b"},  // taken as given
    {"rel", "x", "rel\\x"},
    {"D:\\mnt", "", "D:\\mnt\\"},
};
#else
constexpr JoinCase kJoinCases[] = {
    {"/", "etc", "/etc"},
    {"/home/user", "a.txt", "/home/user/a.txt"},
    {"/home/user/", "a.txt", "/home/user/a.txt"},
    {"/a//b", "c", "/a//b/c"},  // taken as given
    {"rel", "x", "rel/x"},
    {"/mnt", "", "/mnt/"},
};
#endif

}  // namespace

TEST(JoinPath, OneSeparatorWithoutNormalising) {
  for (const JoinCase& c : kJoinCases) EXPECT_EQ(joinPath(c.folder, c.name), c.joined) << c.folder;
}

TEST(AppendPath, JoinsLikeJoinPathIntoAReusedBuffer) {
  std::string path;
  for (const JoinCase& c : kJoinCases) {
    path.assign(c.folder);
    appendPath(path, c.name);
    EXPECT_EQ(path, c.joined) << c.folder;
  }

  using quorvel::testing::nativePath;
  path = kJoinCases[0].folder;  // a root
  appendPath(path, "home");
  const std::size_t home = path.size();
  appendPath(path, "a.txt");
  EXPECT_EQ(path, kJoinCases[0].folder + nativePath("home/a.txt"));
  path.resize(home);
  appendPath(path, "b");
  appendPath(path, "c");
  EXPECT_EQ(path, kJoinCases[0].folder + nativePath("home/b/c"));
  std::string empty;
  appendPath(empty, "x");
  EXPECT_EQ(empty, nativePath("/x"));
}

// ---- Folders -------------------------------------------------------------------------------

TEST(Folder, OpensReadsMovesAndClosesItsHandle) {
  TempTree tree;
  tree.write("sub/file", "x");
#ifndef _WIN32
  // Windows links are made in test_os_win32.cpp.
  fs::create_directory_symlink(tree.path("sub"), tree.path("link"));
#endif

  Folder none = Folder::open(tree.path("missing"));
  Listing listing;
  EXPECT_FALSE(none.valid());
  EXPECT_FALSE(none.id());
  EXPECT_FALSE(none.read(listing));
  EXPECT_FALSE(none.openChild("sub").valid());
  EXPECT_FALSE(none.openParent().valid());
  EXPECT_FALSE(Folder().valid());

  Folder root = Folder::open(tree.path());
  ASSERT_TRUE(root.valid());
  const auto rootId = root.id();
  ASSERT_TRUE(rootId);
#ifndef _WIN32
  EXPECT_FALSE(root.openChild("link").valid());  // a link to a folder is never entered
#endif
  EXPECT_FALSE(root.openChild("missing").valid());
  EXPECT_FALSE(root.openChild("sub/..").valid());  // a name, never a path

  Folder sub = root.openChild("sub");
  ASSERT_TRUE(sub.valid());
  ASSERT_TRUE(sub.read(listing));
  std::vector<std::string> names;
  for (const auto& e : listing.entries) names.emplace_back(listing.name(e));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "file"}));
  EXPECT_EQ(sub.openParent().id(), rootId);
#ifndef _WIN32
  EXPECT_EQ(listing.selfInode, sub.id()->inode);  // as "." gave it
#endif

  Folder moved = std::move(sub);
  EXPECT_FALSE(sub.valid());  // a moved-from folder holds nothing
  ASSERT_TRUE(moved.valid());
  EXPECT_TRUE(moved.read(listing));  // a second read starts again from the beginning
  EXPECT_EQ(listing.entries.size(), 3u);

  root = std::move(moved);
  EXPECT_FALSE(moved.valid());
  EXPECT_NE(root.id(), rootId);
  root.close();
  EXPECT_FALSE(root.valid());
  EXPECT_FALSE(root.id());
}

// ---- Copying -----------------------------------------------------------------------------

TEST(CopyReplacing, ReplacesTargetKeepingTimeAndMode) {
  TempTree tree;
  const std::string source = tree.write("src/a.txt", "new content");
  const std::string target = tree.write("dst/a.txt", "old content that is longer");
#ifndef _WIN32
  ::chmod(source.c_str(), 0640);
#endif
  setMtime(source, 1'000'000'000, 123'456'700);
  EXPECT_EQ(copyReplacing(source, target), CopyResult::Copied);
  EXPECT_EQ(slurp(target), "new content");
  EXPECT_EQ(mtime(target), mtime(source));
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
  EXPECT_EQ(namesIn(tree.path("dst")), (std::vector<std::string>{"a.txt"}));

  // A new target and an empty source.
  const std::string empty = tree.write("src/empty", "");
  EXPECT_EQ(copyReplacing(empty, tree.path("dst/empty")), CopyResult::Copied);
  EXPECT_EQ(slurp(tree.path("dst/empty")), "");
}

TEST(CopyReplacing, NeverOntoItself) {
  TempTree tree;
  const std::string source = tree.write("a/file.bin", "precious");
  fs::create_hard_link(fsPath(source), fsPath(tree.path("a/hard")));
  std::vector<std::string> targets = {source, tree.path("a/hard"), tree.path("a/./file.bin"),
                                      tree.path("a/../a/file.bin")};
  std::vector<std::string> names = {"file.bin", "hard"};
#ifndef _WIN32
  fs::create_symlink(source, tree.path("a/soft"));
  targets.push_back(tree.path("a/soft"));
  names.push_back("soft");
#endif
  for (const std::string& target : targets) {
    EXPECT_EQ(copyReplacing(source, target), CopyResult::SameFile) << target;
    EXPECT_EQ(copyWithoutReplacing(source, target, nullptr, nullptr).result, CopyResult::SameFile)
        << target;
    EXPECT_EQ(slurp(source), "precious");
  }
  EXPECT_EQ(copyReplacing(tree.path("a/hard"), source), CopyResult::SameFile);
  EXPECT_EQ(namesIn(tree.path("a")), names);
}

TEST(CopyReplacing, FailuresLeaveTargetAndFolderAsTheyWere) {
  TempTree tree;
  const std::string source = tree.write("src/a", "data");
  const std::string target = tree.write("dst/a", "old");
  fs::create_directories(tree.path("src/folder"));
  fs::create_directories(fsPath(tree.path("dst/sub")));

  struct Case {
    std::string source, target;
  };
  std::vector<Case> cases = {
      {tree.path("src/missing"), target}, {tree.path("src/folder"), target},
      {source, tree.path("nowhere/a")},   {source, tree.path("dst/sub")},  // the target is a folder
      {source, tree.path("dst/a/below")},
  };
#ifndef _WIN32
  ASSERT_EQ(::mkfifo(tree.path("src/fifo").c_str(), 0600), 0);
  cases.push_back({tree.path("src/fifo"), target});  // must not block
#endif
  for (const Case& c : cases) {
    EXPECT_EQ(copyReplacing(c.source, c.target), CopyResult::Failed) << c.source << " " << c.target;
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(namesIn(tree.path("dst")), (std::vector<std::string>{"a", "sub"}));
  }
  EXPECT_FALSE(fs::exists(fsPath(tree.path("nowhere"))));

#ifndef _WIN32
  if (::geteuid() != 0) {  // root writes into read-only folders anyway
    ::chmod(source.c_str(), 0);
    EXPECT_EQ(copyReplacing(source, target), CopyResult::Failed);
    ::chmod(source.c_str(), 0600);
    ::chmod(tree.path("dst").c_str(), 0555);
    EXPECT_EQ(copyReplacing(source, target), CopyResult::Failed);
    ::chmod(tree.path("dst").c_str(), 0755);
    EXPECT_EQ(namesIn(tree.path("dst")), (std::vector<std::string>{"a", "sub"}));
  }
#endif
}

TEST(CopyReplacing, CancelledCopyRemovesItsTemporaryFile) {
  TempTree tree;
  const std::string source = tree.path("big");
  {
    // Sparse, so the test costs no disk, but long enough for many chunks.
    std::ofstream out(fsPath(source), std::ios::binary);
    out << "head";
    out.seekp(12 << 20);
    out << "tail";
  }
  const std::string target = tree.write("dst/big", "old");
  std::atomic<bool> cancel{true};
  EXPECT_EQ(copyReplacing(source, target, &cancel), CopyResult::Failed);
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(namesIn(tree.path("dst")), (std::vector<std::string>{"big"}));

  // Cancelled while copying.
  std::atomic<bool> late{false};
  std::thread canceller([&] { late = true; });
  const CopyResult result = copyReplacing(source, target, &late);
  canceller.join();
  EXPECT_NE(result, CopyResult::SameFile);
  if (result == CopyResult::Failed) {
    EXPECT_EQ(slurp(target), "old");
  } else {
    EXPECT_EQ(fs::file_size(fsPath(target)), fs::file_size(fsPath(source)));
  }
  EXPECT_EQ(namesIn(tree.path("dst")), (std::vector<std::string>{"big"}));

  std::atomic<bool> never{false};
  EXPECT_EQ(copyReplacing(source, target, &never), CopyResult::Copied);
  EXPECT_EQ(slurp(target), slurp(source));
}

TEST(CopyWithoutReplacing, OnlyItsOwnEarlierCopyIsReplaced) {
  TempTree tree;
  const std::string source = tree.write("src/a.txt", "new bytes");
  const std::string target = tree.path("dst/a.txt");
  fs::create_directories(fsPath(tree.path("dst")));

  CopyFacts made = copyWithoutReplacing(source, target, nullptr, nullptr);
  ASSERT_EQ(made.result, CopyResult::Copied);
  EXPECT_EQ(slurp(target), "new bytes");
  EXPECT_TRUE(sameUnchanged(made.copy, *stampOf(target)));
  EXPECT_TRUE(sameUnchanged(made.original, *stampOf(source)));

  // The same bytes already there: nothing is written.
  EXPECT_EQ(copyWithoutReplacing(source, target, nullptr, nullptr).result, CopyResult::Identical);
  // Other bytes there: left alone unless it is exactly the copy made before.
  tree.write("src/a.txt", "newer bytes");
  EXPECT_EQ(copyWithoutReplacing(source, target, nullptr, nullptr).result, CopyResult::Occupied);
  EXPECT_EQ(slurp(target), "new bytes");
  const CopyFacts again = copyWithoutReplacing(source, target, &made.copy, nullptr);
  ASSERT_EQ(again.result, CopyResult::Copied);
  EXPECT_EQ(slurp(target), "newer bytes");
  // That copy changed since (same size, time set back): no longer ours to replace.
  const auto copied = mtime(target);
  tree.write("dst/a.txt", "other bytes");
  fs::last_write_time(fsPath(target), copied);
  EXPECT_EQ(copyWithoutReplacing(source, target, &again.copy, nullptr).result,
            CopyResult::Occupied);
  EXPECT_EQ(slurp(target), "other bytes");
  EXPECT_EQ(namesIn(tree.path("dst")), (std::vector<std::string>{"a.txt"}));
}

// ---- Other file operations ---------------------------------------------------------------

TEST(ReadAndWriteFile, AtomicReplacement) {
  TempTree tree;
  const std::string path = tree.path("config.ini");
  EXPECT_FALSE(readFile(path));
  EXPECT_FALSE(readFile(tree.path()));
  std::string binary("a\0b\r\n\xff", 6);
  ASSERT_TRUE(writeFileAtomic(path, binary));
  EXPECT_EQ(readFile(path), binary);
#ifndef _WIN32
  ::chmod(path.c_str(), 0604);
#endif
  ASSERT_TRUE(writeFileAtomic(path, "second"));
  EXPECT_EQ(readFile(path), "second");
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
#endif

  // Failures: a folder in the way, a missing folder. Nothing is left behind.
  fs::create_directories(fsPath(tree.path("dir")));
  EXPECT_FALSE(writeFileAtomic(tree.path("dir"), "x"));
  EXPECT_FALSE(writeFileAtomic(tree.path("none/x.ini"), "x"));
  EXPECT_EQ(namesIn(tree.path()), (std::vector<std::string>{"config.ini", "dir"}));

  // A large write survives intact.
  const std::string big(3 << 20, 'q');
  ASSERT_TRUE(writeFileAtomic(path, big));
  EXPECT_EQ(readFile(path), big);
#ifndef _WIN32
  EXPECT_FALSE(readFile("/proc/self/mountinfo").value_or("").empty());
#endif
}

TEST(ProgramFolder, HoldsTheTestProgram) {
  const std::string folder = programFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(fsPath(folder).is_absolute()) << folder;
  // No separator at the end, except for a root ("/", "C:\\").
  if (fsPath(folder) != fsPath(folder).root_path()) {
    EXPECT_NE(folder.back(), kPathSeparator);
  }
#ifdef _WIN32
  EXPECT_TRUE(fs::exists(fsPath(joinPath(folder, "test_os.exe"))));
#else
  EXPECT_TRUE(fs::exists(joinPath(folder, "test_os")));
#endif
}

TEST(TableMemory, WholeAtEverySizeAndFreedBySize) {
  // Small tables take ordinary memory, large ones whole huge pages of their own.
  for (const std::size_t bytes : {std::size_t{1}, std::size_t{4096}, (std::size_t{512} << 10) - 1,
                                  std::size_t{512} << 10, (std::size_t{3} << 20) + 5}) {
    auto* table = static_cast<unsigned char*>(allocateTable(bytes));
    ASSERT_NE(table, nullptr);
    for (std::size_t i = 0; i < bytes; ++i) table[i] = static_cast<unsigned char>(i % 251);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < bytes; ++i) wrong += table[i] != i % 251;
    EXPECT_EQ(wrong, 0u) << bytes;
#ifndef _WIN32
    if (bytes >= (std::size_t{512} << 10)) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table) % (std::size_t{2} << 20), 0u) << bytes;
    }
#endif
    freeTable(table, bytes);
  }
  // As a container's memory, through growth.
  std::vector<std::uint64_t, TableAllocator<std::uint64_t>> words;
  for (std::uint64_t i = 0; i < (std::uint64_t{1} << 20); ++i) words.push_back(i * 3);
  EXPECT_EQ(words[12345], 12345u * 3);
  EXPECT_EQ(words.back(), ((std::uint64_t{1} << 20) - 1) * 3);
}

TEST(SharedMutex, ReadersShareAndAWriterWaitsOutEveryOne) {
  {
    SharedMutex lock;
    std::shared_lock reading(lock);
    std::thread([&] {
      EXPECT_TRUE(lock.try_lock_shared());
      lock.unlock_shared();
      EXPECT_FALSE(lock.try_lock());
    }).join();
  }
  // A reader that tested the flag before the writer set it may still be inside when the writer
  // asks; the writer must get the lock only once it has left. Each round's lock is new and first
  // taken by several threads at once, which mingw-w64's std::shared_mutex gets wrong: it let the
  // writer in about once in a hundred rounds here.
  int overlaps = 0;
  for (int round = 0; round < 300; ++round) {
    SharedMutex lock;
    std::atomic<bool> stop{false};
    std::atomic<int> inside{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
      readers.emplace_back([&] {
        for (;;) {
          std::shared_lock reading(lock);
          if (stop.load()) return;
          inside.fetch_add(1);
          std::this_thread::sleep_for(std::chrono::microseconds(300));
          inside.fetch_sub(1);
        }
      });
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.store(true);
    {
      std::unique_lock alone(lock);
      overlaps += inside.load() != 0;
    }
    for (auto& r : readers) r.join();
  }
  EXPECT_EQ(overlaps, 0);
}
