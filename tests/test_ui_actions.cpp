// The actions on the result rows and the not-found report, on the real window and real files.
#include <QMenu>
#include <QTimer>

#include "ui_support.hpp"

namespace quorvel::testing {
namespace {

using namespace ui;

class Actions : public MainWindowTest {
 protected:
  TempDir tree;
  TempDir save;

  // Starts the window, then sets the optional mode boxes before filling in the paths and names, so
  // the mode is in force when search() runs. With searchOnly the test expects rows to be listed
  // without copies in save; fuzzy defaults to off.
  void runSearch(const std::string& names, bool searchOnly, bool fuzzy = false) {
    start();
    if (searchOnly) click(选择框_只搜索不复制);
    if (fuzzy) click(单选框_模糊搜索);
    w().setContent(编辑框_搜索路径, tree.str());
    w().setContent(编辑框_保存路径, save.str());
    w().setContent(编辑框_文件名, names);
    search();
  }
  // A linear scan of the listed rows by exact string. It returns -1 when the path is not listed,
  // which tests use both as a guard and to compare the order of two rows.
  int rowOf(const std::string& path) {
    const auto all = rows();
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i] == path) return static_cast<int>(i);
    return -1;
  }
  QAbstractItemView* list() { return qobject_cast<QAbstractItemView*>(widget(超级列表框1)); }
  // Clears first, so an empty list leaves no row selected at all. Each index then selects its
  // whole row through column 0.
  void selectRows(std::initializer_list<int> which) {
    list()->clearSelection();
    for (int r : which)
      list()->selectionModel()->select(list()->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // The tests treat the first message reaching the shell as the end of a delete. An ASSERT here
  // returns only from this helper, not from the calling test.
  void waitIdle() {
    ASSERT_TRUE(waitUntil([this] { return !shell.messages.empty(); }));
  }
  // The zero-delay timer fires once the event loop turns, after the popup is up, so it can find
  // the menu as the active popup and trigger its first entry. If no popup is active it does
  // nothing.
  void chooseCopyTo() {
    QTimer::singleShot(0, [] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      menu->actions().first()->trigger();
      menu->close();
    });
    w().popupMenu(菜单, {10, 10});
  }
  std::string report() { return readBytes(program.path / "未搜到文件列表.txt").value_or("<none>"); }
  // The count taken before the click makes the wait end only when this click opens something new,
  // not on an earlier entry.
  void clickReport() {
    const auto before = shell.opened.size();
    click(按钮_未搜索到文件);
    ASSERT_TRUE(waitUntil([&] { return shell.opened.size() > before; }));
  }
};

TEST_F(Actions, DoubleClickOpensTheFirstSelectedRowAndNothingWithoutOne) {
  // The name carries quotes, $( ), spaces and a leading dash. The test only expects the opened
  // path to equal the listed row byte for byte.
  writeBytes(tree.path / "a 'q' $(x) -n.txt", "");
  writeBytes(tree.path / "b.txt", "");
  runSearch("*.txt", true);
  ASSERT_EQ(rows().size(), 2u);
  // With no selection, a double-click near the bottom of the viewport, below both rows, must open
  // nothing.
  selectRows({});
  QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {},
                     QPoint(5, list()->viewport()->height() - 3));
  EXPECT_TRUE(shell.opened.empty());

  selectRows({0});
  const auto r1 = list()->visualRect(list()->model()->index(1, 0)).center();
  // Whatever the Ctrl double-click does to row 1, row 0 stays selected and is the upper row, so it
  // is the one expected to open rather than the clicked row.
  QTest::mouseDClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier, r1);
  ASSERT_EQ(shell.opened.size(), 1u);
  EXPECT_EQ(shell.opened[0], rows()[0]);  // the upper selected row, bytes as listed
}

TEST_F(Actions, EnterOpensTheFirstSelectedRowAsADoubleClickDoes) {
  writeBytes(tree.path / "a.txt", "");
  writeBytes(tree.path / "b.txt", "");
  runSearch("*.txt", true);
  ASSERT_EQ(rows().size(), 2u);
  list()->setFocus();
  selectRows({});
  QTest::keyClick(list(), Qt::Key_Return);
  EXPECT_TRUE(shell.opened.empty());
  selectRows({1});
  QTest::keyClick(list(), Qt::Key_Return);
  QTest::keyClick(list(), Qt::Key_Enter, Qt::KeypadModifier);
  // Return and keypad Enter each open row 1 once, so two entries are expected. The earlier Return
  // with nothing selected added none.
  EXPECT_EQ(shell.opened, (std::vector<std::string>{rows()[1], rows()[1]}));
}

TEST_F(Actions, NamesThatAreNotTextReachTheDesktopAsTheirOwnBytes) {
  // Bytes FF FE are not valid UTF-8 and the name holds a newline. Both the row and the opened path
  // must equal tree / name unchanged.
  const std::string name = "bad\xff\xfe name\n-x.txt";
  writeBytes(tree.path / name, "");
  runSearch("*.txt", true);
  ASSERT_EQ(rows(), (std::vector<std::string>{tree / name}));
  const auto r0 = list()->visualRect(list()->model()->index(0, 0)).center();
  QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, r0);
  ASSERT_EQ(shell.opened.size(), 1u);
  EXPECT_EQ(shell.opened[0], tree / name);
}

TEST_F(Actions, RightClickPopsTheMenuUpBesideThePointerAndCopyChosenCopies) {
  writeBytes(tree.path / "one.txt", "1");
  runSearch("one", true);
  TempDir target;
  // shell.folders supplies the answers given to folder prompts, here the single answer target.
  shell.folders = {target.str()};
  selectRows({0});
  QPoint shownAt;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    shownAt = menu->pos();
    menu->actions().first()->trigger();
    menu->close();
  });
  // The position is read back after setting it, because the platform may adjust the cursor. The
  // expected menu spot is that actual position plus (3, 3).
  QCursor::setPos(list()->viewport()->mapToGlobal(QPoint(40, 200)));  // empty space below the row
  const auto cursor = QCursor::pos();
  QTest::mouseClick(list()->viewport(), Qt::RightButton, {}, QPoint(40, 200));
  ASSERT_TRUE(waitUntil([&] { return fs::exists(target.path / "one.txt"); }));
  EXPECT_EQ(shownAt, cursor + QPoint(3, 3));
  EXPECT_EQ(shell.folderTitles.back(), "复制文件到");
}

TEST_F(Actions, CopyToCopiesSelectedRowsFlatAndLaterSameNamesWin) {
  writeBytes(tree.path / "a" / "same.txt", "first");
  writeBytes(tree.path / "b" / "same.txt", "second");
  writeBytes(tree.path / "c" / "other.txt", "other");
  runSearch("same\r\nother", true);
  TempDir target;
  writeBytes(target.path / "same.txt", "old");
  // The walk order of a and b is not fixed by the test, so both rows are looked up and compared
  // later.
  const int a = rowOf(tree / "a/same.txt"), b = rowOf(tree / "b/same.txt");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);

  // Cancelled dialog: nothing is copied.
  selectRows({a, b});
  // A nullopt answer stands for a cancelled folder prompt. Nothing signals that no copy happened,
  // hence the fixed wait before checking that the old bytes remain.
  shell.folders = {std::nullopt};
  chooseCopyTo();
  QTest::qWait(50);
  EXPECT_EQ(readBytes(target.path / "same.txt").value(), "old");

  selectRows({a, b});
  shell.folders = {target.str()};
  chooseCopyTo();
  ASSERT_TRUE(waitUntil([&] { return readBytes(target.path / "same.txt") != "old"; }));
  // The wait ends at the first overwrite; the extra 50 ms lets the second selected file land too
  // before the final read.
  QTest::qWait(50);
  // Copied in list order: the lower row's file stands last.
  EXPECT_EQ(readBytes(target.path / "same.txt").value(), b > a ? "second" : "first");
  EXPECT_FALSE(fs::exists(target.path / "other.txt"));  // not selected
  EXPECT_EQ(readBytes(tree.path / "a" / "same.txt").value(), "first");
}

TEST_F(Actions, DeleteAfterSearchOnlyRemovesEveryRowsFileButNeverFoldersOrLinkTargets) {
  writeBytes(tree.path / "x1.txt", "1");
  writeBytes(tree.path / "sub" / "x2.txt", "2");
  TempDir outside;
  writeBytes(outside.path / "target.txt", "keep me");
  // x3.txt is a link to a file outside the tree. Deleting must remove only the link and leave its
  // target's bytes as they were.
  fs::create_symlink(outside.path / "target.txt", tree.path / "x3.txt");
  runSearch("x1\r\nx2\r\nx3", true);
  ASSERT_EQ(rows().size(), 3u);

  // Cancelling the confirmation must leave every file in place and produce no message.
  shell.confirmAnswer = form::Answer::Cancel;
  click(按钮_删除原始路径文件);
  EXPECT_EQ(shell.confirms.back(), "您确定要删除原始路径文件吗？删除后无法恢复，请慎重！");
  QTest::qWait(50);
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_TRUE(fs::exists(tree.path / "x1.txt"));

  shell.confirmAnswer = form::Answer::Ok;
  click(按钮_删除原始路径文件);
  waitIdle();
  EXPECT_EQ(shell.messages.back().text, "原始文件删除完毕！");
  EXPECT_EQ(shell.messages.back().title, "信息提示！");
  EXPECT_FALSE(fs::exists(tree.path / "x1.txt"));
  EXPECT_FALSE(fs::exists(tree.path / "sub" / "x2.txt"));
  EXPECT_FALSE(fs::is_symlink(tree.path / "x3.txt"));
  EXPECT_EQ(readBytes(outside.path / "target.txt").value(), "keep me");
  // The emptied subfolder remains, and the rows are still listed after the delete.
  EXPECT_TRUE(fs::is_directory(tree.path / "sub"));
  EXPECT_EQ(rows().size(), 3u);  // the rows stay
}

TEST_F(Actions, DeleteNeverDestroysTheLastCopyOfAFile) {
  writeBytes(tree.path / "a" / "dup.txt", "first");
  writeBytes(tree.path / "b" / "dup.txt", "second");
  writeBytes(tree.path / "c" / "solo.txt", "solo");
  // With copying on, both dup.txt files copy to the same name in save and the later one wins. Only
  // the original whose copy survived may be deleted; the other is counted as not deleted.
  runSearch("dup\r\nsolo", false);
  ASSERT_EQ(rows().size(), 3u);
  click(按钮_删除原始路径文件);
  waitIdle();
  // dup.txt: the later copy replaced the earlier, so only that row's original goes.
  const bool aFirst = rowOf(tree / "a/dup.txt") < rowOf(tree / "b/dup.txt");
  EXPECT_EQ(fs::exists(tree.path / "a" / "dup.txt"), aFirst);
  EXPECT_EQ(fs::exists(tree.path / "b" / "dup.txt"), !aFirst);
  EXPECT_FALSE(fs::exists(tree.path / "c" / "solo.txt"));
  // solo.txt's copy is in save, so its original is the one removed.
  EXPECT_EQ(readBytes(save.path / "solo.txt").value(), "solo");
  EXPECT_TRUE(shell.messages.back().text.starts_with("原始文件删除完毕！\n有1个文件未删除"))
      << shell.messages.back().text;
}

TEST_F(Actions, DeleteKeepsRowsWhoseCopyFailedAndTheCopiesThemselves) {
  // The save folder is a subfolder of the file's own folder, so the walk reaches it after the
  // file has been copied there.
  writeBytes(tree.path / "in" / "keep.txt", "data");
  fs::create_directories(tree.path / "in" / "zsave");
  start();
  w().setContent(编辑框_搜索路径, tree.str());
  w().setContent(编辑框_保存路径, tree / "in/zsave");
  w().setContent(编辑框_文件名, "keep");
  search();
  // Rows: the original, then its copy found again inside the save folder.
  ASSERT_EQ(rows().size(), 2u) << caption();
  // The rows are the original and its own copy. The original goes, while the copy found inside the
  // save folder is kept.
  click(按钮_删除原始路径文件);
  waitIdle();
  EXPECT_FALSE(fs::exists(tree.path / "in" / "keep.txt"));
  EXPECT_EQ(readBytes(tree.path / "in" / "zsave" / "keep.txt").value(), "data");

  // A failed copy keeps its original.
  TearDown();
  writeBytes(tree.path / "in" / "fail.txt", "only one");
  shell.messages.clear();
  start();
  w().setContent(编辑框_搜索路径, tree / "in");
  // A save folder that does not exist makes the copy fail, so the delete keeps fail.txt and
  // reports one file not deleted.
  w().setContent(编辑框_保存路径, tree / "no-such-folder");
  w().setContent(编辑框_文件名, "fail");
  search();
  click(按钮_删除原始路径文件);
  waitIdle();
  EXPECT_EQ(readBytes(tree.path / "in" / "fail.txt").value(), "only one");
  EXPECT_NE(shell.messages.back().text.find("有1个文件未删除"), std::string::npos);
}

TEST_F(Actions, OpenSaveFolderHandsTheBoxContentOverAndNothingWhenEmpty) {
  runSearch("x", true);
  click(按钮_查看搜索保存结果);
  ASSERT_EQ(shell.opened.size(), 1u);
  EXPECT_EQ(shell.opened[0], save.str());
  // With the box emptied, a second click must hand nothing over, so the count stays at one.
  w().setContent(编辑框_保存路径, "");
  click(按钮_查看搜索保存结果);
  EXPECT_EQ(shell.opened.size(), 1u);
}

TEST_F(Actions, ReportListsTheNamesNoFileMatchedByTheSearchRule) {
  writeBytes(tree.path / "1234.jpg", "");
  writeBytes(tree.path / "Report.TXT", "");
  // The expected report keeps input order and duplicates, one name per CRLF-ended line. "report"
  // counts as found through Report.TXT.
  runSearch("123\r\n1234\r\nreport\r\nmissing\r\nmissing\r\n照片", true);
  clickReport();
  // Exact rule: "123" is only part of 1234.jpg, so it was not found.
  EXPECT_EQ(report(), "123\r\nmissing\r\nmissing\r\n照片\r\n");
  EXPECT_EQ(shell.opened.back(), program / "未搜到文件列表.txt");

  // Names added after the search are tested against the rows the same way; rewritten, not
  // appended.
  w().setContent(编辑框_文件名, "1234.JPG\r\nnew");
  clickReport();
  EXPECT_EQ(report(), "new\r\n");
  w().setContent(编辑框_文件名, "1234");
  clickReport();
  // When nothing is missing, the file is rewritten as empty rather than left holding the previous
  // report.
  EXPECT_EQ(report(), "");
}

TEST_F(Actions, FuzzyReportFindsKeywordsAnywhereInTheName) {
  writeBytes(tree.path / "holiday-photo.jpg", "");
  // In fuzzy mode "PHOTO" and "day" both lie inside holiday-photo.jpg, the first only when case is
  // ignored, so only "night" is reported.
  runSearch("PHOTO\r\nday\r\nnight", true, true);
  clickReport();
  EXPECT_EQ(report(), "night\r\n");
}

// ---- Nothing lost while a search can still write -----------------------------------------

TEST_F(Actions, DeleteAndCopyToWaitWhileASearchCanStillWriteACopy) {
  writeBytes(tree.path / "x.txt", "A");
  writeBytes(tree.path / "sub" / "big.bin", "big");
  writeBytes(tree.path / "sub" / "deeper" / "x.txt", "B");
  // The test waits for gate->reached and later sets gate->released, holding the search while
  // big.bin's copy is under way.
  auto gate = holdCopiesOf(tree / "sub/big.bin");
  // This first search matches nothing but finishes, which turns the result buttons on, so the
  // later clicks are refused by the running search and not by a disabled button.
  runSearch("nothing-matches", false);  // an earlier search: the result buttons are on
  ASSERT_FALSE(w().disabled(按钮_删除原始路径文件));

  w().setContent(编辑框_文件名, "x\r\nbig");
  click(按钮_立即搜索);
  ASSERT_TRUE(waitUntil([&] { return gate->reached.load(); }));
  // x.txt's copy stands, deeper/x.txt's is still to come and will replace it.
  EXPECT_EQ(readBytes(save.path / "x.txt"), "A");
  click(按钮_删除原始路径文件);
  EXPECT_TRUE(shell.confirms.empty());
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0].text, "搜索还在进行中，请等搜索完毕后再删除原始文件。");
  EXPECT_EQ(shell.messages[0].title, "信息：");
  selectRows({0});
  TempDir target;
  shell.folders = {target.str()};
  chooseCopyTo();
  // Waiting for either outcome lets a wrong one, a folder prompt, fail the test at once instead of
  // timing out.
  ASSERT_TRUE(waitUntil([&] { return shell.messages.size() == 2 || !shell.folderTitles.empty(); }));
  EXPECT_TRUE(shell.folderTitles.empty());
  ASSERT_EQ(shell.messages.size(), 2u);
  EXPECT_EQ(shell.messages[1].text, "搜索还在进行中，请等搜索完毕后再复制文件。");
  EXPECT_EQ(readBytes(tree.path / "x.txt"), "A");

  // Released, the search goes on to copy deeper/x.txt over save/x.txt. That replacement is why
  // x.txt's original is expected to survive the delete.
  gate->released = true;
  ASSERT_TRUE(waitUntil([this] { return searchDone(); }));
  shell.messages.clear();
  click(按钮_删除原始路径文件);
  waitIdle();
  EXPECT_EQ(shell.confirms.back(), "您确定要删除原始路径文件吗？删除后无法恢复，请慎重！");
  EXPECT_EQ(shell.confirmTitles.back(), "删除原始文件");
  // The later copy replaced x.txt's: the original stays, A is not lost.
  EXPECT_EQ(readBytes(tree.path / "x.txt"), "A");
  EXPECT_EQ(readBytes(save.path / "x.txt"), "B");
  EXPECT_FALSE(fs::exists(tree.path / "sub" / "deeper" / "x.txt"));
  EXPECT_FALSE(fs::exists(tree.path / "sub" / "big.bin"));
  EXPECT_EQ(shell.messages.back().text,
            "原始文件删除完毕！\n有1个文件未删除：1个在保存路径中没有它自己的副本（复制失败或被同名"
            "文件覆盖）。");
  EXPECT_EQ(shell.messages.back().title, "信息提示！");
}

TEST_F(Actions, ACancelledSearchStillEndingHoldsDeleteBackToo) {
  writeBytes(tree.path / "slow.txt", "s");
  writeBytes(tree.path / "quick.txt", "q");
  auto gate = holdCopiesOf(tree / "slow.txt");
  start();
  w().setContent(编辑框_搜索路径, tree.str());
  w().setContent(编辑框_保存路径, save.str());
  w().setContent(编辑框_文件名, "slow");
  click(按钮_立即搜索);
  ASSERT_TRUE(waitUntil([&] { return gate->reached.load(); }));
  // A new search cancels the held one, which is still inside its copy.
  w().setContent(编辑框_文件名, "quick");
  // The held search is still inside its copy, so the delete must refuse even though a newer search
  // has started.
  search();
  click(按钮_删除原始路径文件);
  EXPECT_TRUE(shell.confirms.empty());
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0].text, "搜索还在进行中，请等搜索完毕后再删除原始文件。");

  gate->released = true;
  shell.confirmAnswer = form::Answer::Cancel;
  // Clicks until one reaches the confirmation, which shows the held search has ended. Cancel there
  // keeps slow.txt.
  ASSERT_TRUE(waitUntil([&] {
    click(按钮_删除原始路径文件);
    return !shell.confirms.empty();
  }));
  EXPECT_EQ(readBytes(tree.path / "slow.txt"), "s");
}

TEST_F(Actions, DeleteKeepsAnOriginalOrACopyThatChangedSinceTheCopy) {
  writeBytes(tree.path / "rewritten.txt", "original");
  writeBytes(tree.path / "edited.txt", "original");
  writeBytes(tree.path / "plain.txt", "plain");
  runSearch("rewritten\r\nedited\r\nplain", false);
  ASSERT_EQ(rows().size(), 3u);
  // Other bytes of the same size, and the copy's modification time put back (touch -r).
  writeBytes(tree.path / "rewritten.txt", "ORIGINAL");
  fs::last_write_time(tree.path / "rewritten.txt",
                      fs::last_write_time(save.path / "rewritten.txt"));
  writeBytes(save.path / "edited.txt", "EDITED!!");
  fs::last_write_time(save.path / "edited.txt", fs::last_write_time(tree.path / "edited.txt"));

  click(按钮_删除原始路径文件);
  waitIdle();
  EXPECT_EQ(readBytes(tree.path / "rewritten.txt"), "ORIGINAL");
  EXPECT_EQ(readBytes(tree.path / "edited.txt"), "original");
  EXPECT_FALSE(fs::exists(tree.path / "plain.txt"));
  EXPECT_EQ(shell.messages.back().text,
            "原始文件删除完毕！\n有2个文件未删除：1个原始文件在复制之后被改动过；1个在保存路径中的"
            "副本在复制之后被改动、替换或移走。");
}

TEST_F(Actions, AnActionStillRunningIsSaidSoToTheNextClick) {
  // A copy-to of a large file is under way when delete, copy-to and the report are clicked.
  {
    std::ofstream big(tree.path / "big.bin", std::ios::binary);
    // Seeking to 2^30 - 1 and writing one byte gives a 1 GiB file, large enough that the copy-to
    // is still running when the next clicks arrive.
    big.seekp((std::streamoff{1} << 30) - 1);
    big.put('x');
  }
  runSearch("big", true);
  TempDir target;
  selectRows({0});
  shell.folders = {target.str()};
  chooseCopyTo();
  // The single folder prompt shows that the copy-to has started.
  ASSERT_TRUE(waitUntil([&] { return shell.folderTitles.size() == 1; }));
  click(按钮_删除原始路径文件);
  chooseCopyTo();
  click(按钮_未搜索到文件);
  QTest::qWait(50);  // the menu's choice arrives after the menu closes
  // Each either met the running copy and said so, or came after its end and ran.
  const std::string busy = "上一个操作还在进行中，请等它完成后再";
  for (const auto& m : shell.messages) EXPECT_TRUE(m.text.starts_with(busy)) << m.text;
  // Each of the three clicks leaves one trace: a busy message, a confirmation, a second folder
  // prompt or an opened report.
  EXPECT_EQ(shell.messages.size() + shell.confirms.size() + (shell.folderTitles.size() - 1) +
                shell.opened.size(),
            3u);
}

// ---- The report ------------------------------------------------------------------------

TEST_F(Actions, ReportNeverWritesThroughALinkAndAFailedWriteOpensNothing) {
  TempDir outside;
  writeBytes(outside.path / "victim.txt", "precious");
  const fs::path reportPath = program.path / "未搜到文件列表.txt";
  // The report path is a link to an outside file. After the click, the outside file must be
  // untouched, and the path must be a regular file holding the new report.
  fs::create_symlink(outside.path / "victim.txt", reportPath);
  runSearch("missing", true);
  clickReport();
  EXPECT_EQ(readBytes(outside.path / "victim.txt"), "precious");
  EXPECT_FALSE(fs::is_symlink(reportPath));
  EXPECT_EQ(report(), "missing\r\n");

  // The old report made read-only: nothing is written, nothing opened, and the user is told.
  fs::permissions(reportPath, fs::perms::owner_read | fs::perms::group_read);
  w().setContent(编辑框_文件名, "other");
  const auto opened = shell.opened.size();
  click(按钮_未搜索到文件);
  ASSERT_TRUE(waitUntil([this] { return !shell.messages.empty(); }));
  EXPECT_TRUE(
      shell.messages.back().text.starts_with("未能写入未搜到文件列表：" + reportPath.string()))
      << shell.messages.back().text;
  EXPECT_EQ(shell.opened.size(), opened);
  EXPECT_EQ(report(), "missing\r\n");
}

TEST_F(Actions, ANameListedAfterTheModeChangedMidSearchCountsAsFound) {
  writeBytes(tree.path / "rep.txt", "r");
  writeBytes(tree.path / "sub" / "report.txt", "p");
  auto gate = holdCopiesOf(tree / "rep.txt");
  start();
  w().setContent(编辑框_搜索路径, tree.str());
  // Copies go into sub/, so the walk reaches it only after the held copy: it is listed after
  // the switch whatever the timing.
  w().setContent(编辑框_保存路径, tree / "sub");
  w().setContent(编辑框_文件名, "rep\r\nport");
  click(按钮_立即搜索);
  ASSERT_TRUE(waitUntil([&] { return gate->reached.load(); }));
  // report.txt matches "port" only fuzzily. The empty report shows that a name counts as found
  // under the mode in force when its row was listed.
  click(单选框_模糊搜索);  // sub/ is matched fuzzy from here on
  gate->released = true;
  ASSERT_TRUE(waitUntil([this] { return searchDone(); }));
  EXPECT_NE(rowOf(tree / "sub/report.txt"), -1);
  clickReport();
  EXPECT_EQ(report(), "");
}

}  // namespace
}  // namespace quorvel::testing
