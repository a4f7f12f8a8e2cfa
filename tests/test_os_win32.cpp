// The OS layer's Windows side on real temporary folders: paths past MAX_PATH, links and
// junctions, names outside the ANSI code page, text files in the ANSI code page or UTF-16, the
// temporary files of copies, drives and file: URLs. Run under wine with code page 936 (GBK).
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "os/os.hpp"
#include "temp_tree.hpp"

namespace fs = std::filesystem;
using namespace quorvel::os;

namespace {

using quorvel::testing::fsPath;
using quorvel::testing::namesIn;
using quorvel::testing::slurp;

struct TempTree : quorvel::testing::TempTree {
  TempTree() : quorvel::testing::TempTree("quorvel-os") {}
};

std::wstring wide(const std::string& utf8) {
  return fsPath(utf8).wstring();
}

// The "\\?\" form the test itself uses to reach paths of any length.
std::wstring longForm(const std::string& path) {
  return L"\\\\?\\" + wide(path);
}

std::vector<std::string> listed(const std::string& folder, EntryKind kind) {
  Listing listing;
  EXPECT_TRUE(Folder::open(folder).read(listing)) << folder;
  std::vector<std::string> names;
  for (const auto& e : listing.entries)
    if (e.kind == kind) names.emplace_back(listing.name(e));
  std::sort(names.begin(), names.end());
  return names;
}

// A junction at link leading to target, as mklink /J makes it: no privilege needed on Windows.
// False where the file system or the system (wine) has no reparse points.
bool makeJunction(const std::string& link, const std::string& target) {
  if (!::CreateDirectoryW(longForm(link).c_str(), nullptr)) return false;
  HANDLE h = ::CreateFileW(longForm(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + wide(target);
  const std::wstring print = wide(target);
  // The mount point layout of REPARSE_DATA_BUFFER: tag, length, reserved, four offsets and
  // lengths, then both names, each ended by a NUL.
  std::vector<char> buffer(16 + (substitute.size() + print.size() + 2) * 2);
  const auto put16 = [&](std::size_t at, std::size_t value) {
    const auto v = static_cast<WORD>(value);
    std::memcpy(buffer.data() + at, &v, sizeof v);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, sizeof tag);
  put16(4, buffer.size() - 8);
  put16(8, 0);
  put16(10, substitute.size() * 2);
  put16(12, (substitute.size() + 1) * 2);
  put16(14, print.size() * 2);
  std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * 2);
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * 2, print.c_str(),
              (print.size() + 1) * 2);
  DWORD returned = 0;
  const BOOL ok =
      ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(),
                        static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  ::CloseHandle(h);
  if (!ok) ::RemoveDirectoryW(longForm(link).c_str());
  return ok != FALSE;
}

// A symbolic link as an unprivileged user may make one (developer mode); false where none can
// be made. Wine answers yes and makes nothing, so the link is looked for afterwards.
bool makeSymlink(const std::string& link, const std::string& target, bool folder) {
  const DWORD flags =
      (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  return ::CreateSymbolicLinkW(wide(link).c_str(), wide(target).c_str(), flags) &&
         ::GetFileAttributesW(longForm(link).c_str()) != INVALID_FILE_ATTRIBUTES;
}

constexpr const char* kNoLinks =
    "no reparse points can be made here (wine 8 has no junctions, and its CreateSymbolicLinkW "
    "makes nothing)";

}  // namespace

// ---- Paths past MAX_PATH -------------------------------------------------------------------

TEST(LongPaths, ListedCopiedStampedAndRemovedBeyondMaxPath) {
  TempTree tree;
  std::string deep = tree.path();
  while (deep.size() < 400) {
    deep = joinPath(deep, "a-folder-name-of-forty-characters-long.");  // the dot is kept too
    ASSERT_TRUE(::CreateDirectoryW(longForm(deep).c_str(), nullptr)) << deep.size();
  }
  ASSERT_GT(deep.size(), std::size_t{MAX_PATH});
  const std::string file = joinPath(deep, "deep.txt");
  ASSERT_TRUE(writeFileAtomic(file, "at the bottom"));
  EXPECT_EQ(readFile(file), "at the bottom");
  EXPECT_EQ(listed(deep, EntryKind::File), (std::vector<std::string>{"deep.txt"}));

  {
    // Reached from the top one child at a time, and back up.
    Folder at = Folder::open(tree.path());
    std::size_t depth = 0;
    for (Folder child; (child = at.openChild("a-folder-name-of-forty-characters-long.")).valid();
         ++depth)
      at = std::move(child);
    EXPECT_GT(depth, 8u);
    EXPECT_EQ(Folder::open(deep).id(), at.id());
    EXPECT_EQ(at.openParent().id(), Folder::open(deep.substr(0, deep.rfind('\\'))).id());
  }

  const std::string copy = joinPath(deep, "copy.txt");
  EXPECT_EQ(copyReplacing(file, copy), CopyResult::Copied);
  EXPECT_EQ(copyWithoutReplacing(file, joinPath(deep, "second.txt"), nullptr, nullptr).result,
            CopyResult::Copied);
  EXPECT_EQ(copyReplacing(file, copy), CopyResult::Copied);
  EXPECT_EQ(copyReplacing(copy, file), CopyResult::Copied);
  const auto stamp = stampOf(copy);
  ASSERT_TRUE(stamp);
  EXPECT_TRUE(stamp->regular);
  EXPECT_EQ(stamp->size, 13u);
  EXPECT_EQ(listed(deep, EntryKind::File),
            (std::vector<std::string>{"copy.txt", "deep.txt", "second.txt"}));
  for (const char* name : {"copy.txt", "deep.txt", "second.txt"})
    EXPECT_TRUE(removeFile(joinPath(deep, name))) << name;
  EXPECT_TRUE(listed(deep, EntryKind::File).empty());

  // The standard library cannot remove what lies past MAX_PATH; the test cleans up itself.
  for (std::string d = deep; d.size() > tree.path().size(); d.resize(d.rfind('\\')))
    EXPECT_TRUE(::RemoveDirectoryW(longForm(d).c_str())) << d.size();
}

// ---- Links ---------------------------------------------------------------------------------

TEST(Links, JunctionsAndFolderLinksAreListedAsLinksAndNeverEntered) {
  TempTree tree;
  tree.write("real/inside.txt", "x");
  std::vector<std::string> links;
  if (makeJunction(tree.path("junction"), tree.path("real"))) links.push_back("junction");
  if (makeSymlink(tree.path("symlink"), tree.path("real"), true)) links.push_back("symlink");
  if (links.empty()) GTEST_SKIP() << kNoLinks;

  EXPECT_EQ(listed(tree.path(), EntryKind::FolderLink), links);
  EXPECT_EQ(listed(tree.path(), EntryKind::Folder), (std::vector<std::string>{".", "..", "real"}));
  const Folder root = Folder::open(tree.path());
  for (const std::string& name : links) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(root.openChild(name).valid());
    const auto stamp = stampOf(tree.path(name));
    ASSERT_TRUE(stamp);
    EXPECT_TRUE(stamp->link);
    EXPECT_FALSE(stamp->folder);
    // A folder, even through a link: never removed as a file.
    EXPECT_FALSE(removeFile(tree.path(name)));
    // Opened by path, as a root the user chose, the link leads into its folder.
    EXPECT_EQ(Folder::open(tree.path(name)).id(), Folder::open(tree.path("real")).id());
  }
  EXPECT_EQ(slurp(tree.path("real/inside.txt")), "x");
}

// Wine shows a Unix link to a folder as a reparse point without a tag: a link all the same.
// The links are made by the test's set-up step on the Unix side (QUORVEL_UNIX_LINKS).
TEST(Links, UnixLinksUnderWineAreListedAsLinks) {
  const char* folder = std::getenv("QUORVEL_UNIX_LINKS");
  if (folder == nullptr) GTEST_SKIP() << "not under wine, or no Unix links prepared";
  EXPECT_EQ(listed(folder, EntryKind::FolderLink), (std::vector<std::string>{"folder-link"}));
  EXPECT_EQ(listed(folder, EntryKind::Folder), (std::vector<std::string>{".", "..", "real"}));
  // A link to a file is a file, as everywhere.
  EXPECT_EQ(listed(folder, EntryKind::File), (std::vector<std::string>{"file-link"}));
}

TEST(Links, RemovingAFileLinkRemovesTheLinkOnly) {
  TempTree tree;
  const std::string target = tree.write("target.txt", "kept");
  if (!makeSymlink(tree.path("link.txt"), target, false)) GTEST_SKIP() << kNoLinks;
  const auto link = stampOf(tree.path("link.txt"));
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->link);
  EXPECT_TRUE(stampFollowing(tree.path("link.txt"))->regular);
  EXPECT_FALSE(writeFileAtomic(tree.path("link.txt"), "through"));
  EXPECT_TRUE(removeFile(tree.path("link.txt")));
  EXPECT_EQ(slurp(target), "kept");
  EXPECT_EQ(namesIn(tree.path()), (std::vector<std::string>{"target.txt"}));
}

// ---- Copying -------------------------------------------------------------------------------

TEST(Copying, NeverOntoTheSourceUnderAnyOfItsNames) {
  TempTree tree;
  const std::string source = tree.write("a/File.bin", "precious");
  fs::create_hard_link(fsPath(source), fsPath(tree.path("a/hard")));
  std::string forward = source;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  std::string upper = source;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  const std::string names[] = {
      source,
      tree.path("a/hard"),
      tree.path("a/./File.bin"),
      tree.path("a/../a/File.bin"),
      forward,  // "C:/..."
      upper,    // names are the same in any case
      "\\\\?\\" + source,
  };
  for (const std::string& target : names) {
    EXPECT_EQ(copyReplacing(source, target), CopyResult::SameFile) << target;
    EXPECT_EQ(copyWithoutReplacing(source, target, nullptr, nullptr).result, CopyResult::SameFile)
        << target;
  }
  EXPECT_EQ(slurp(source), "precious");
  EXPECT_EQ(namesIn(tree.path("a")), (std::vector<std::string>{"File.bin", "hard"}));
}

TEST(Copying, NeverReplacesWhatItWasNotHanded) {
  TempTree tree;
  const std::string source = tree.write("src/a.txt", "new");
  const std::string readOnly = tree.write("dst/read-only.txt", "old");
  ASSERT_TRUE(::SetFileAttributesW(wide(readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
  fs::create_directories(fsPath(tree.path("dst/folder")));
  const std::string other = tree.write("dst/other.txt", "old");
  const std::string held = tree.write("dst/held.txt", "old");
  // Another program's file, open without letting anyone replace it.
  HANDLE h = ::CreateFileW(wide(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);

  struct Case {
    std::string target;
    CopyResult result;
  } cases[] = {
      {other, CopyResult::Occupied},
      {readOnly, CopyResult::Occupied},
      {tree.path("dst/folder"), CopyResult::Occupied},
      {held, CopyResult::Occupied},
  };
  for (const Case& c : cases) {
    const auto before = stampOf(c.target);
    ASSERT_TRUE(before) << c.target;
    EXPECT_EQ(copyWithoutReplacing(source, c.target, nullptr, nullptr).result, c.result)
        << c.target;
    // Handed the stamp of an earlier copy that is no longer what stands there: still left.
    FileStamp stale = *before;
    stale.size += 1;
    EXPECT_EQ(copyWithoutReplacing(source, c.target, &stale, nullptr).result, c.result) << c.target;
    EXPECT_TRUE(sameUnchanged(*before, *stampOf(c.target))) << c.target;
  }
  // Asked to replace: the read-only file and the held one stay as they are.
  EXPECT_EQ(copyReplacing(source, readOnly), CopyResult::Failed);
  EXPECT_EQ(copyReplacing(source, held), CopyResult::Failed);
  ::CloseHandle(h);
  EXPECT_EQ(slurp(readOnly), "old");
  EXPECT_EQ(slurp(held), "old");
  // The copy it made itself is replaced when handed back.
  const CopyFacts made = copyWithoutReplacing(source, tree.path("dst/made.txt"), nullptr, nullptr);
  ASSERT_EQ(made.result, CopyResult::Copied);
  tree.write("src/a.txt", "newer");
  EXPECT_EQ(copyWithoutReplacing(source, tree.path("dst/made.txt"), &made.copy, nullptr).result,
            CopyResult::Copied);
  EXPECT_EQ(slurp(tree.path("dst/made.txt")), "newer");
  ::SetFileAttributesW(wide(readOnly).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(namesIn(tree.path("dst")), (std::vector<std::string>{"folder", "held.txt", "made.txt",
                                                                 "other.txt", "read-only.txt"}));
}

// Temporary files of copies that died go with the next copy into their folder; one that a live
// copy holds cannot be deleted, and stays.
TEST(Copying, LeftOverTemporaryFilesOfDeadCopiesGo) {
  TempTree tree;
  const std::string source = tree.write("src/a.txt", "data");
  const std::string stale = tree.write("dst/.quorvel-0123456789.tmp", "half a copy");
  const std::string live = tree.write("dst/.quorvel-abcdefghij.tmp", "being written");
  tree.write("dst/.quorvel-short.tmp", "not ours");
  tree.write("dst/quorvel-0123456789.tmp", "not ours");
  // Held as a writer holds its own: without FILE_SHARE_DELETE.
  HANDLE h = ::CreateFileW(wide(live).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(copyReplacing(source, tree.path("dst/a.txt")), CopyResult::Copied);
  ::CloseHandle(h);
  EXPECT_EQ(namesIn(tree.path("dst")),
            (std::vector<std::string>{".quorvel-abcdefghij.tmp", ".quorvel-short.tmp", "a.txt",
                                      "quorvel-0123456789.tmp"}));
  EXPECT_FALSE(fs::exists(fsPath(stale)));
}

// ---- Names outside the ANSI code page -----------------------------------------------------

TEST(Names, EveryCharacterKeptWhateverTheCodePage) {
  TempTree tree;
  const std::string names[] = {
      "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4.txt",  // Korean: not in code page 936
      "\xE8\xB5\x84\xE6\x96\x99.txt",              // Chinese: in code page 936
      "\xF0\x9F\x98\x80 smile.txt",                // an emoji: a surrogate pair in UTF-16
      "caf\xC3\xA9 \xC3\x97 \xE2\x82\xAC.txt",     // Latin-1 and the euro sign
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string file = tree.path(name);
    ASSERT_TRUE(writeFileAtomic(file, name));
    EXPECT_EQ(listed(tree.path(), EntryKind::File), (std::vector<std::string>{name}));
    EXPECT_EQ(readFile(file), name);
    fs::create_directories(fsPath(tree.path("copies")));
    const std::string copy = joinPath(tree.path("copies"), name);
    EXPECT_EQ(copyReplacing(file, copy), CopyResult::Copied);
    EXPECT_EQ(copyWithoutReplacing(file, copy, nullptr, nullptr).result, CopyResult::Identical);
    EXPECT_EQ(slurp(copy), name);
    EXPECT_TRUE(removeFile(file));
    EXPECT_TRUE(removeFile(copy));
    EXPECT_TRUE(listed(tree.path(), EntryKind::File).empty());
  }
  // A folder by such a name opens as a child.
  fs::create_directories(fsPath(tree.path(names[0])));
  EXPECT_TRUE(Folder::open(tree.path()).openChild(names[0]).valid());
}

// ---- Text files ----------------------------------------------------------------------------

namespace {

bool ansiIsGbk() {
  return ::GetACP() == 936;
}

constexpr const char* kNotGbk =
    "the ANSI code page is not 936 (scripts/windows.sh runs the tests with LANG=zh_CN.UTF-8)";

// "[zhuce]\r\nlujing=C:\资料\r\n": the program's UTF-8 and the same text in GBK.
const std::string kSettingsUtf8 = "[zhuce]\r\nlujing=C:\\\xE8\xB5\x84\xE6\x96\x99\r\n";
const std::string kSettingsGbk = "[zhuce]\r\nlujing=C:\\\xD7\xCA\xC1\xCF\r\n";

}  // namespace

TEST(TextFiles, ReadByMarkElseInTheAnsiCodePage) {
  if (!ansiIsGbk()) GTEST_SKIP() << kNotGbk;
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"plain ASCII\r\n", "plain ASCII\r\n"},
      {kSettingsGbk, kSettingsUtf8},
      {"\xEF\xBB\xBF" + kSettingsUtf8, kSettingsUtf8},                        // UTF-8 with its mark
      {std::string("\xFF\xFE[\0\x44\x8D\r\0\n\0", 10), "[\xE8\xB5\x84\r\n"},  // UTF-16LE
      {std::string("\xFE\xFF\0[\x8D\x44\0\r\0\n", 10), "[\xE8\xB5\x84\r\n"},  // UTF-16BE
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},       // a surrogate pair
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(textFromFile(c.bytes), c.text) << c.bytes;
}

TEST(TextFiles, WrittenInTheAnsiCodePageWhenItHoldsEveryCharacterElseUtf16) {
  if (!ansiIsGbk()) GTEST_SKIP() << kNotGbk;
  const std::string korean = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4";
  struct Case {
    std::string text, bytes;
  } cases[] = {
      {"plain ASCII\r\n", "plain ASCII\r\n"},
      {kSettingsUtf8, kSettingsGbk},
      // One character GBK lacks puts the whole file in UTF-16 with its mark.
      {"\xE8\xB5\x84" + korean, std::string("\xFF\xFE\x44\x8D\x5C\xD5\x6D\xAD\xB4\xC5", 10)},
      {"\xE2\x82\xAC 5", "\x80 5"},  // the euro sign is one byte in code page 936
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textForFile(c.text), c.bytes) << c.text;
    EXPECT_EQ(textFromFile(textForFile(c.text)), c.text) << c.text;
  }
  // Round trips through a real file, as the settings and the report are written.
  TempTree tree;
  for (const std::string& text : {kSettingsUtf8, korean + "\r\n" + kSettingsUtf8}) {
    ASSERT_TRUE(writeFileAtomic(tree.path("config.ini"), textForFile(text)));
    EXPECT_EQ(textFromFile(readFile(tree.path("config.ini")).value_or("")), text);
  }
}

TEST(WriteFileAtomic, RefusesReadOnlyFilesAndFoldersAndKeepsHiddenOnes) {
  TempTree tree;
  const std::string locked = tree.write("config.ini", "kept");
  ASSERT_TRUE(::SetFileAttributesW(wide(locked).c_str(), FILE_ATTRIBUTE_READONLY));
  for (const AtLink at : {AtLink::Refuse, AtLink::Replace}) {
    EXPECT_FALSE(writeFileAtomic(locked, "changed", at));
    EXPECT_EQ(slurp(locked), "kept");
  }
  ::SetFileAttributesW(wide(locked).c_str(), FILE_ATTRIBUTE_NORMAL);

  const std::string hidden = tree.write("hidden.ini", "old");
  ASSERT_TRUE(::SetFileAttributesW(wide(hidden).c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(writeFileAtomic(hidden, "new"));
  EXPECT_EQ(slurp(hidden), "new");
  EXPECT_NE(::GetFileAttributesW(wide(hidden).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);

  fs::create_directories(fsPath(tree.path("folder")));
  EXPECT_FALSE(writeFileAtomic(tree.path("folder"), "x", AtLink::Replace));
  // Names that are devices, not files, are never opened.
  EXPECT_FALSE(readFile("NUL"));
  EXPECT_FALSE(writeFileAtomic("CON", "x"));
  EXPECT_EQ(namesIn(tree.path()), (std::vector<std::string>{"config.ini", "folder", "hidden.ini"}));
}

// ---- The system ----------------------------------------------------------------------------

TEST(FixedRoots, EveryFixedDriveAndNothingElse) {
  const FixedRoots fixed = fixedRoots();
  ASSERT_FALSE(fixed.roots.empty());
  wchar_t windows[MAX_PATH];
  ASSERT_GT(::GetWindowsDirectoryW(windows, MAX_PATH), 2u);
  const std::string systemDrive = {static_cast<char>(windows[0]), ':', '\\'};
  EXPECT_NE(std::find(fixed.roots.begin(), fixed.roots.end(), systemDrive), fixed.roots.end());
  for (const std::string& root : fixed.roots) {
    EXPECT_EQ(::GetDriveTypeW(wide(root.back() == '\\' ? root : root + "\\").c_str()),
              static_cast<UINT>(DRIVE_FIXED))
        << root;
    EXPECT_TRUE(Folder::open(root).valid()) << root;
  }
  EXPECT_TRUE(fixed.mountPoints.empty());
  EXPECT_TRUE(fixed.pseudoMounts.empty());
}

TEST(FileUrl, DrivesSharesAndEveryByteThatCouldBeSyntax) {
  struct Case {
    std::string path, url;
  } cases[] = {
      {"C:\\", "file:///C:/"},
      {"C:\\Users\\me\\a-b_c.d~e", "file:///C:/Users/me/a-b_c.d~e"},
      {"C:\\tmp\\a b#c%d", "file:///C:/tmp/a%20b%23c%25d"},
      {"D:/mixed\\separators", "file:///D:/mixed/separators"},
      {"\\\\server\\share\\x y", "file://server/share/x%20y"},
      {"C:\\\xE8\xB5\x84\xE6\x96\x99", "file:///C:/%E8%B5%84%E6%96%99"},
      {"\\\\?\\C:\\long", "file:///C:/long"},
  };
  for (const Case& c : cases) EXPECT_EQ(fileUrl(c.path), c.url) << c.path;
  const std::string here = fileUrl(".");
  ASSERT_TRUE(here.starts_with("file:///")) << here;
  EXPECT_EQ(fileUrl("-rf x"), here + "/-rf%20x");
  EXPECT_EQ(fileUrl(""), here);
}

TEST(OpenWithDesktop, FalseForWhatDoesNotExist) {
  TempTree tree;
  EXPECT_FALSE(openWithDesktop(tree.path("missing.txt")));
  EXPECT_FALSE(openWithDesktop(""));
}

// A console's Ctrl+C only raises the flag: the process goes on to end in order. The test gets a
// console of its own, so the request reaches nothing else.
TEST(QuitRequests, AConsoleInterruptOnlyRaisesTheFlag) {
  ::FreeConsole();
  if (!::AllocConsole()) GTEST_SKIP() << "no console can be made here";
  watchQuitRequests();
  EXPECT_FALSE(quitRequested());
  ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  // The handler runs on a thread of its own; the bound only keeps a lost request from hanging.
  for (int i = 0; i < 500 && !quitRequested(); ++i) ::Sleep(10);
  EXPECT_TRUE(quitRequested());
}

TEST(ProgramArguments, TheWideCommandLineInUtf8) {
  char program[] = "test_os";
  char* argv[] = {program, nullptr};
  const auto arguments = programArguments(1, argv);
  ASSERT_FALSE(arguments.empty());
  EXPECT_NE(arguments.front().find("test_os"), std::string::npos);
}
