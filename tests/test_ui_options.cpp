// Start-up restore, the option and path controls and their saves, on the real window offscreen.
#include <QClipboard>
#include <QLineEdit>

#include "qt_drops.hpp"
#include "settings/settings.hpp"
#include "ui_support.hpp"

namespace quorvel::testing {
namespace {

using namespace ui;

// Fixture over MainWindowTest. Every test here calls start() itself, so a test can first write or
// link the settings file at iniPath(), and start() then restores from it.
class Options : public MainWindowTest {
 protected:
  // Builds a new SettingsFile on each call, so each check reads the file as it stands after the
  // step before. Tests compare a key the file lacks with the empty string.
  std::string setting(std::string_view key) { return settings::SettingsFile(iniPath()).read(key); }
  // The two invariants every handler keeps.
  void expectInvariants() {
    // EXPECT_NE on two booleans means exactly one radio of the pair is selected. The search path
    // box and its button are disabled exactly when 单选框_整个电脑 is.
    const bool whole = w().selected(单选框_整个电脑);
    EXPECT_NE(whole, w().selected(单选框_指定路径));
    EXPECT_EQ(w().disabled(编辑框_搜索路径), whole);
    EXPECT_EQ(w().disabled(按钮_搜索路径), whole);
    // The save path controls follow the checkbox instead. Both pairs can therefore be disabled at
    // once, as in a whole-computer search-only run.
    const bool searchOnly = w().ticked(选择框_只搜索不复制);
    EXPECT_EQ(w().disabled(编辑框_保存路径), searchOnly);
    EXPECT_EQ(w().disabled(按钮_保存路径), searchOnly);
    // The match pair must also hold exactly one selection, but no control's enabling depends on
    // it.
    EXPECT_NE(w().selected(单选框_精确搜索), w().selected(单选框_模糊搜索));
  }
};

// No ini exists before start(). The last check fails if restoring the defaults writes a file.
TEST_F(Options, StartWithoutSettingsFileUsesDefaultsAndCreatesNone) {
  start();
  EXPECT_TRUE(w().selected(单选框_指定路径));
  EXPECT_FALSE(w().selected(单选框_整个电脑));
  EXPECT_FALSE(w().ticked(选择框_只搜索不复制));
  EXPECT_TRUE(w().selected(单选框_精确搜索));
  EXPECT_FALSE(w().selected(单选框_模糊搜索));
  EXPECT_EQ(w().content(编辑框_搜索路径), "");
  EXPECT_EQ(w().content(编辑框_保存路径), "");
  expectInvariants();
  EXPECT_FALSE(fs::exists(iniPath()));
}

// One row of the restore table: the raw text written for each of the three keys, and the state the
// window must then show.
struct RestoreCase {
  const char* whole;
  const char* searchOnly;
  const char* exact;
  // Traced through the rows: only 真 turns the first two keys on, and surrounding spaces are
  // ignored. Only 假 in 精确 selects fuzzy matching, so "", "0" and "false" all keep exact matching.
  bool expectWhole, expectSearchOnly, expectFuzzy;
};

TEST_F(Options, RestoreTableWithExpectedAndUnexpectedValues) {
  const RestoreCase cases[] = {
      {"真", "真", "假", true, true, true},
      {"假", "假", "真", false, false, false},
      {"", "", "", false, false, false},
      {"1", "true", "0", false, false, false},
      {"TRUE", "yes", "false", false, false, false},
      {" 真", "真 ", "假", true, true, true},
  };
  for (const auto& c : cases) {
    // Names the failing row by its three raw values joined with "|", for example " 真|真 |假".
    SCOPED_TRACE(std::string(c.whole) + "|" + c.searchOnly + "|" + c.exact);
    // CRLF lines under a lower-case section. The search path is written in every row, so its
    // display is checked even where whole-computer disables the box.
    writeBytes(iniPath(), std::string("[zhuce]\r\n全盘搜索=") + c.whole + "\r\n复制=" +
                              c.searchOnly + "\r\n精确=" + c.exact + "\r\n搜索路径=/data/照片\r\n");
    start();
    EXPECT_EQ(w().selected(单选框_整个电脑), c.expectWhole);
    EXPECT_EQ(w().ticked(选择框_只搜索不复制), c.expectSearchOnly);
    EXPECT_EQ(w().selected(单选框_模糊搜索), c.expectFuzzy);
    // The path stays visible even where its box is disabled.
    EXPECT_EQ(w().content(编辑框_搜索路径), "/data/照片");
    expectInvariants();
    // Closes the window inside the loop, so the next row's start() builds a new window that reads
    // the newly written file.
    TearDown();
  }
}

TEST_F(Options, RestoringPathsRewritesTheSameValueAndNothingElse) {
  // The section name is upper-case, the values have spaces around =, and the save path has a
  // trailing space. A comment, a foreign section and an unknown key surround the owned keys, and
  // start-up must still find both paths.
  const std::string ini =
      "; kept as it is\n[other]\nx = 1\n[ZHUCE]\n保存路径 = /tmp/存放 \n搜索路径=/srv\nunknown=7\n";
  writeBytes(iniPath(), ini);
  start();
  // The trailing space after /tmp/存放 is gone, so values are trimmed when read.
  EXPECT_EQ(w().content(编辑框_保存路径), "/tmp/存放");
  EXPECT_EQ(w().content(编辑框_搜索路径), "/srv");
  // Same values written back: every line the program does not own is untouched, and the values
  // read back unchanged.
  const auto after = readBytes(iniPath()).value();
  // Streaming `after` prints the whole rewritten file when the check fails.
  EXPECT_NE(after.find("; kept as it is\n[other]\nx = 1\n"), std::string::npos) << after;
  EXPECT_NE(after.find("unknown=7\n"), std::string::npos) << after;
  EXPECT_EQ(setting("保存路径"), "/tmp/存放");
  EXPECT_EQ(setting("搜索路径"), "/srv");
  // The three option keys stay absent: writing the paths back does not add option keys the file
  // lacked.
  EXPECT_EQ(setting("全盘搜索"), "");
  EXPECT_EQ(setting("复制"), "");
  EXPECT_EQ(setting("精确"), "");
}

TEST_F(Options, EmptySavedPathLeavesTheBoxAsDesigned) {
  // An empty saved path leaves the box empty, and the file keeps every byte as written, CRLF
  // included.
  writeBytes(iniPath(), "[zhuce]\r\n保存路径=\r\n");
  start();
  EXPECT_EQ(w().content(编辑框_保存路径), "");
  EXPECT_EQ(readBytes(iniPath()).value(), "[zhuce]\r\n保存路径=\r\n");
}

TEST_F(Options, EachOptionChangeSavesAtOnceAndKeepsTheInvariants) {
  start();
  // Each step clicks one control and names the key and value that this click must store.
  struct Step {
    Id control;
    const char* key;
    const char* value;
  };
  // The repeated first click checks that re-selecting an already selected radio still stores 真.
  // The last step returns to whole-computer after the checkbox has been toggled on and off.
  const Step steps[] = {
      {单选框_整个电脑, "全盘搜索", "真"}, {单选框_整个电脑, "全盘搜索", "真"},  // re-click
      {单选框_指定路径, "全盘搜索", "假"}, {单选框_模糊搜索, "精确", "假"},
      {单选框_精确搜索, "精确", "真"},     {选择框_只搜索不复制, "复制", "真"},
      {选择框_只搜索不复制, "复制", "假"}, {单选框_整个电脑, "全盘搜索", "真"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.key);
    click(step.control);
    // The key is read with no wait after the click, as the test name requires.
    EXPECT_EQ(setting(step.key), step.value);
    expectInvariants();
  }
  // The match pair is independent of the path pair.
  EXPECT_TRUE(w().selected(单选框_整个电脑));
  EXPECT_TRUE(w().selected(单选框_精确搜索));
}

TEST_F(Options, DisablingKeepsTheFolderInTheBox) {
  start();
  // The text is set before the toggle. It must survive both directions, and the box is editable
  // again after returning to 单选框_指定路径.
  w().setContent(编辑框_搜索路径, "/home/用户/文档");
  click(单选框_整个电脑);
  EXPECT_EQ(w().content(编辑框_搜索路径), "/home/用户/文档");
  click(单选框_指定路径);
  EXPECT_EQ(w().content(编辑框_搜索路径), "/home/用户/文档");
  EXPECT_FALSE(w().disabled(编辑框_搜索路径));
}

TEST_F(Options, EveryKeystrokeInAPathBoxSavesTheWholeContent) {
  start();
  for (Id box : {编辑框_搜索路径, 编辑框_保存路径}) {
    const char* key = box == 编辑框_搜索路径 ? "搜索路径" : "保存路径";
    widget(box)->setFocus();
    std::string typed;
    // ASSERT stops at the first keystroke that fails to save. For example, after "/t" the key must
    // hold exactly "/t".
    for (char c : std::string("/tmp/ab")) {
      QTest::keyClick(widget(box), c);
      typed += c;
      ASSERT_EQ(setting(key), typed);
    }
    // Backspace takes "/tmp/ab" to "/tmp/a", and the shortened text is saved too.
    QTest::keyClick(widget(box), Qt::Key_Backspace);
    EXPECT_EQ(setting(key), "/tmp/a");
    // Clearing the box from code saves the empty string as well, not only typed edits.
    w().setContent(box, "");
    EXPECT_EQ(setting(key), "");
  }
}

TEST_F(Options, FolderChoiceFillsTheBoxAndKeepsItOnCancel) {
  start();
  // One answer is used per dialog, in order. The fourth, nullopt, is the answer to the cancelled
  // last click.
  shell.folders = {std::string("/srv/共享/照片"), std::string("/"), std::string("/data/"),
                   std::nullopt};
  click(按钮_搜索路径);
  EXPECT_EQ(w().content(编辑框_搜索路径), "/srv/共享/照片");
  EXPECT_EQ(setting("搜索路径"), "/srv/共享/照片");
  click(按钮_保存路径);
  EXPECT_EQ(w().content(编辑框_保存路径), "/");  // the root stays the root
  EXPECT_EQ(setting("保存路径"), "/");
  click(按钮_保存路径);
  // "/data/" comes back as "/data": a trailing slash is removed unless the path is the root alone.
  EXPECT_EQ(w().content(编辑框_保存路径), "/data");
  click(按钮_保存路径);  // cancelled
  EXPECT_EQ(w().content(编辑框_保存路径), "/data");
  EXPECT_EQ(setting("保存路径"), "/data");
  // All four dialogs, the cancelled one included, use one title. The size check shows that each
  // click opened exactly one dialog.
  for (const auto& title : shell.folderTitles) EXPECT_EQ(title, "选择目录");
  EXPECT_EQ(shell.folderTitles.size(), 4u);
}

TEST_F(Options, ADroppedFolderOrFileFillsAPathBoxAsTheDialogDoesAndSaves) {
  const TempDir tree;
  const std::string folder = tree / "\xc4\xe3 %#";  // GBK bytes, not UTF-8
  writeBytes(folder + "/a.txt", "a");
  // Per the table, a dropped link is kept as the link path, not resolved to its folder.
  fs::create_symlink(folder, tree / "link");
  fs::create_directories(tree / "empty");
  start();
  struct Drop {
    Id box;
    std::vector<std::string> paths;
    std::string filled;  // empty: refused, the box and its saved value unchanged
  };
  // Rows run in order against one window, so a refused drop is compared with whatever the earlier
  // rows left in that box.
  const Drop drops[] = {
      {编辑框_搜索路径, {folder}, folder},
      {编辑框_保存路径, {folder + "/a.txt"}, folder},  // a file: its folder
      {编辑框_保存路径, {folder + "/"}, folder},       // trimmed as the dialog's answer is
      {编辑框_搜索路径, {"/"}, "/"},                   // the root stays the root
      {编辑框_搜索路径, {tree / "link"}, tree / "link"},
      {编辑框_保存路径, {tree / "missing"}, ""},
      {编辑框_保存路径, {tree / "empty", folder}, ""},  // which one? none
      {编辑框_搜索路径, {"/dev/null"}, ""},             // neither file nor folder
  };
  for (const Drop& d : drops) {
    const std::string key = d.box == 编辑框_搜索路径 ? "搜索路径" : "保存路径";
    const std::string before = w().content(d.box);
    const auto outcome = dropFiles(widget(d.box), d.paths);
    // entered and dropped both follow acceptance, so a refused path is already rejected on
    // drag-enter, not only on drop.
    EXPECT_EQ(outcome.entered, !d.filled.empty()) << d.paths.front();
    EXPECT_EQ(outcome.dropped, !d.filled.empty()) << d.paths.front();
    const std::string now = d.filled.empty() ? before : d.filled;
    EXPECT_EQ(w().content(d.box), now) << d.paths.front();
    EXPECT_EQ(setting(key), now) << d.paths.front();
  }
  // The save folder the searches read follows the box at once, as after the dialog.
  dropFiles(widget(编辑框_保存路径), {tree / "empty"});
  w().setContent(编辑框_搜索路径, folder);
  w().setContent(编辑框_文件名, "a");
  search();
  EXPECT_EQ(readBytes(tree / "empty/a.txt"), "a");
  expectInvariants();
}

TEST_F(Options, DroppedTextFilesAddTheirLinesToTheNamesWholeOrNotAtAll) {
  const TempDir files;
  // The table expects the BOM and the empty and whitespace-only lines to be dropped and CRLF
  // endings added. "b c.txt" keeps its inner space.
  writeBytes(files / "crlf.txt",
             "\xEF\xBB\xBF"
             "a.jpg\r\n\r\n  \r\nb c.txt\r\n");
  // "last" has no final newline, yet the table expects every added line to end in CRLF.
  writeBytes(files / "lf.txt", "你\nlast");
  writeBytes(files / "blank.txt", "\r\n \n");
  writeBytes(files / "binary.dat", std::string("PK\0\3", 4));
  fs::create_directories(files / "folder");
  start();
  struct Drop {
    std::string before;
    std::vector<std::string> paths;
    std::optional<std::string> after;  // none: refused, the box unchanged
  };
  // The box gets a CRLF before the added lines only when it does not already end in one. For
  // example, "x" plus lf.txt gives "x\r\n你\r\nlast\r\n", while "x\r\n" gains no second break. One
  // bad file refuses the whole drop.
  const Drop drops[] = {
      {"", {files / "crlf.txt"}, "a.jpg\r\nb c.txt\r\n"},
      {"x", {files / "lf.txt"}, "x\r\n你\r\nlast\r\n"},
      {"x\r\n", {files / "lf.txt", files / "crlf.txt"}, "x\r\n你\r\nlast\r\na.jpg\r\nb c.txt\r\n"},
      {"x", {files / "binary.dat"}, std::nullopt},
      {"x", {files / "crlf.txt", files / "binary.dat"}, std::nullopt},
      {"x", {files / "crlf.txt", files / "folder"}, std::nullopt},
      {"x", {files / "missing.txt"}, std::nullopt},
      {"x", {files / "blank.txt"}, std::nullopt},
  };
  for (const Drop& d : drops) {
    w().setContent(编辑框_文件名, d.before);
    const auto outcome = dropFiles(widget(编辑框_文件名), d.paths);
    // The table checks only dropped. entered is checked once below, for a drag holding just a
    // folder.
    EXPECT_EQ(outcome.dropped, d.after.has_value()) << d.paths.back();
    EXPECT_EQ(w().content(编辑框_文件名), d.after.value_or(d.before)) << d.paths.back();
  }
  // Refused while it hovers when something is not even a file.
  EXPECT_FALSE(dropFiles(widget(编辑框_文件名), {files / "folder"}).entered);
}

TEST_F(Options, FoldersNamedInOtherBytesThanUtf8SurviveAStartASearchAndACopy) {
  // GBK names: neither is valid UTF-8.
  const std::string from = program / "\xc4\xe3\xba\xc3";
  const std::string to = program / "\xb1\xa3\xb4\xe6";
  writeBytes(from + "/a.txt", "found");
  fs::create_directories(to);
  const std::string ini = "[zhuce]\r\n搜索路径=" + from + "\r\n保存路径=" + to + "\r\n";
  writeBytes(iniPath(), ini);
  start();
  // Start-up leaves the ini byte for byte as written, the non-UTF-8 paths included.
  EXPECT_EQ(readBytes(iniPath()).value(), ini);
  EXPECT_EQ(w().content(编辑框_搜索路径), from);
  EXPECT_EQ(w().content(编辑框_保存路径), to);

  w().setContent(编辑框_文件名, "a");
  // The search must find a.txt under `from` and copy it into `to`, so the restored bytes work for
  // both the walk and the copy.
  search();
  EXPECT_EQ(rows(), std::vector<std::string>{from + "/a.txt"});
  EXPECT_EQ(readBytes(to + "/a.txt"), "found");

  // An edit replaces the bytes with the text the box shows, and that is what is saved.
  auto* save = static_cast<QLineEdit*>(widget(编辑框_保存路径));
  save->setFocus();
  QTest::keyClick(save, Qt::Key_End);
  QTest::keyClick(save, Qt::Key_X);
  // shown is the box's displayed text as UTF-8, not the original bytes. After an edit, that text
  // is both the box content and the saved value.
  const std::string shown = save->text().toUtf8().toStdString();
  EXPECT_TRUE(shown.ends_with("x"));
  EXPECT_EQ(w().content(编辑框_保存路径), shown);
  EXPECT_EQ(setting("保存路径"), shown);
  auto* searchBox = static_cast<QLineEdit*>(widget(编辑框_搜索路径));
  searchBox->setFocus();
  // Ctrl+A selects everything, so the typed text replaces the old non-UTF-8 path.
  QTest::keyClick(searchBox, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(searchBox, "/tmp/ab");
  EXPECT_EQ(w().content(编辑框_搜索路径), "/tmp/ab");
  EXPECT_EQ(setting("搜索路径"), "/tmp/ab");
}

TEST_F(Options, APastedListGivesThePathBoxAndItsSavedValueTheFirstLineOnly) {
  const std::string one = program / "one";
  const std::string two = program / "two";
  writeBytes(one + "/a.txt", "1");
  writeBytes(two + "/a.txt", "2");
  start();
  w().setContent(编辑框_文件名, "a");
  for (Id box : {编辑框_搜索路径, 编辑框_保存路径}) {
    SCOPED_TRACE(box);
    w().setContent(box, "");
    // The clipboard holds two CRLF-separated paths, and after Ctrl+V only the first must remain.
    QApplication::clipboard()->setText(QString::fromStdString(one + "\r\n" + two + "\r\n"));
    widget(box)->setFocus();
    QTest::keyClick(widget(box), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w().content(box), one);
    EXPECT_EQ(setting(box == 编辑框_搜索路径 ? "搜索路径" : "保存路径"), one);
  }
  // One root: the folder on the second line is not searched.
  click(选择框_只搜索不复制);
  search();
  EXPECT_EQ(rows(), std::vector<std::string>{one + "/a.txt"});
}

TEST_F(Options, HintLabelHidesOnPress) {
  start();
  // ASSERT because if the label started hidden, the press would prove nothing.
  ASSERT_TRUE(w().shown(透明标签1));
  QTest::mousePress(widget(透明标签1), Qt::LeftButton);
  EXPECT_FALSE(w().shown(透明标签1));
}

TEST_F(Options, ASettingsFileMadeReadOnlyOrALinkAtItsNameIsNeverWritten) {
  TempDir outside;
  const std::string original = "[zhuce]\r\n精确=假\r\n";
  writeBytes(outside.path / "other.ini", original);
  // iniPath() is itself a link to other.ini outside, so a write through the link or over it would
  // break one of the two checks after TearDown.
  fs::create_symlink(outside.path / "other.ini", iniPath());
  // A link: its values are read, but nothing is written through it or over it.
  start();
  // The link's 精确=假 is read through it, which selects fuzzy matching.
  EXPECT_TRUE(w().selected(单选框_模糊搜索));
  click(单选框_精确搜索);
  w().setContent(编辑框_保存路径, "/tmp");
  // The failure arrives in shell.messages only after a wait, hence waitUntil. Its text starts with
  // the prefix followed by iniPath().
  ASSERT_TRUE(waitUntil([this] { return !shell.messages.empty(); }));
  EXPECT_TRUE(shell.messages[0].text.starts_with("设置未能保存到" + iniPath()));
  TearDown();
  EXPECT_TRUE(fs::is_symlink(iniPath()));
  EXPECT_EQ(readBytes(outside.path / "other.ini"), original);

  // Read-only: the program works with what the user chooses, and the file stays as it was.
  fs::remove(iniPath());
  writeBytes(iniPath(), original);
  // Only read bits are set, with no write permission for anyone.
  fs::permissions(iniPath(), fs::perms::owner_read | fs::perms::group_read);
  shell.messages.clear();
  start();
  click(单选框_精确搜索);
  EXPECT_TRUE(w().selected(单选框_精确搜索));
  // The user is told once that the choices are not kept.
  ASSERT_TRUE(waitUntil([this] { return !shell.messages.empty(); }));
  EXPECT_TRUE(shell.messages[0].text.starts_with("设置未能保存到" + iniPath()))
      << shell.messages[0].text;
  click(单选框_模糊搜索);
  QTest::qWait(600);  // the writer's next store has failed too
  EXPECT_EQ(shell.messages.size(), 1u);
  TearDown();
  EXPECT_EQ(readBytes(iniPath()), original);
  // The permission bits must be unchanged too, so owner write is still absent after the run.
  EXPECT_EQ(fs::status(iniPath()).permissions() & fs::perms::owner_write, fs::perms::none);
}

}  // namespace
}  // namespace quorvel::testing
