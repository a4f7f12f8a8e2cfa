// The search from the click to the completion text, on the real window offscreen and real trees.
#include "ui_support.hpp"

namespace quorvel::testing {
namespace {

using namespace ui;

// Two temporary folders per test: tree is searched, and save receives the copies.
class Search : public MainWindowTest {
 protected:
  TempDir tree;
  TempDir save;

  // Fills the three inputs in one step. The save box always gets save, so a test wanting another
  // target overwrites it afterwards.
  void given(const std::string& root, const std::string& names) {
    w().setContent(编辑框_搜索路径, root);
    w().setContent(编辑框_保存路径, save.str());
    w().setContent(编辑框_文件名, names);
  }
};

TEST_F(Search, ChecksComeInOrderAndStopTheRequest) {
  start();
  click(按钮_立即搜索);  // given folder, both paths empty: only the first message
  ASSERT_EQ(shell.messages.size(), 1u);
  // Message title and text are compared exactly.
  EXPECT_EQ(shell.messages[0].text, "您选择的是按指定路径搜索，请指定搜索路径后再搜索！");
  EXPECT_EQ(shell.messages[0].title, "信息：");

  w().setContent(编辑框_搜索路径, tree.str());
  click(按钮_立即搜索);
  ASSERT_EQ(shell.messages.size(), 2u);
  EXPECT_EQ(shell.messages[1].text, "请指定文件保存路径后再执行搜索！");

  click(选择框_只搜索不复制);  // search-only: an empty save folder is fine
  // Every line here must count as blank. The third check therefore fires, and the box is emptied
  // before the message.
  w().setContent(编辑框_文件名, "  \r\n\xE3\x80\x80 \r\n\r\n");
  click(按钮_立即搜索);
  ASSERT_EQ(shell.messages.size(), 3u);
  EXPECT_EQ(shell.messages[2].text, "您没有输入任何要搜索的文件名！请输入后再执行搜索！");
  EXPECT_EQ(w().content(编辑框_文件名), "");  // already cleaned
  // An empty status line shows that a request stopped by a check starts no search.
  EXPECT_EQ(caption(), "");                   // nothing started

  click(单选框_整个电脑);  // an empty search folder is no error for a whole-computer search
  w().setContent(编辑框_搜索路径, "");
  w().setContent(编辑框_文件名, "x");
  search();
  // No new message: the whole-computer search skips the search-path check.
  EXPECT_EQ(shell.messages.size(), 3u);
}

TEST_F(Search, NamesBoxIsCleanedToItsNonBlankLines) {
  start();
  // Blank lines are removed, but the other lines keep their spaces and tabs, as with " b " and
  // "\t". Every remaining line ends with CRLF.
  given(tree.str(), "a\r\n\r\n   \r\n b \r\nb\r\n\t");
  search();
  EXPECT_EQ(w().content(编辑框_文件名), "a\r\n b \r\nb\r\n\t\r\n");
}

TEST_F(Search, GivenFolderListsCopiesAndCompletes) {
  writeBytes(tree.path / "report.txt", "1");
  writeBytes(tree.path / "REPORT.DOC", "2");
  writeBytes(tree.path / "reports.txt", "3");
  writeBytes(tree.path / "sub" / "report", "4");
  writeBytes(tree.path / "sub" / "cab.txt", "5");
  fs::create_directories(tree.path / "report.d");  // folders are never listed
  start();
  w().setInterval(时钟1, 2000);  // an earlier whole-computer search left it ticking
  given(tree.str(), "report\r\ncab.txt");
  search();

  auto got = rows();
  // The expected rows follow the typed names in order: three matches for report, then cab.txt.
  // Exact matching here ignores case and also accepts the name without its extension, so
  // REPORT.DOC and report.txt match but reports.txt does not.
  std::sort(got.begin(), got.begin() + 2);  // directory order within the first folder's name
  const std::string t = tree.str();
  EXPECT_EQ(got, (std::vector<std::string>{t + "/REPORT.DOC", t + "/report.txt", t + "/sub/report",
                                           t + "/sub/cab.txt"}));
  EXPECT_EQ(caption(), "搜索完毕！共搜索到文件4个.");
  // Completion of a folder search stops 时钟1 by setting its interval to 0.
  EXPECT_EQ(w().interval(时钟1), 0);
  for (Id b : {按钮_查看搜索保存结果, 按钮_未搜索到文件, 按钮_删除原始路径文件})
    EXPECT_FALSE(w().disabled(b));
  // Copies land directly in save, without the sub folder.
  EXPECT_EQ(readBytes(save.path / "report").value(), "4");
  EXPECT_EQ(readBytes(save.path / "cab.txt").value(), "5");
  EXPECT_TRUE(fs::exists(save.path / "report.txt"));
  EXPECT_FALSE(fs::exists(save.path / "reports.txt"));
}

TEST_F(Search, FailedCopiesAreCountedInTheCompletionText) {
  writeBytes(tree.path / "a.txt", "1");
  writeBytes(tree.path / "b" / "a.jpg", "2");
  start();
  given(tree.str(), "a");
  // The save folder does not exist, so both copies fail and the text counts both.
  w().setContent(编辑框_保存路径, save / "missing");
  search();
  EXPECT_EQ(caption(), "搜索完毕！共搜索到文件2个.其中2个复制失败。");
}

TEST_F(Search, SaveFolderInsideTheTreeLosesNothing) {
  writeBytes(tree.path / "x" / "photo.jpg", "original");
  fs::create_directories(tree.path / "zz");
  start();
  given(tree.str(), "photo");
  // The save folder lies inside the searched tree. The original stays in x, a copy appears in zz,
  // and no failure is reported.
  w().setContent(编辑框_保存路径, tree / "zz");
  search();
  EXPECT_EQ(readBytes(tree.path / "x" / "photo.jpg").value(), "original");
  EXPECT_EQ(readBytes(tree.path / "zz" / "photo.jpg").value(), "original");
  EXPECT_FALSE(caption().ends_with("复制失败。")) << caption();
}

TEST_F(Search, WholeComputerSearchWalksEveryRootAndTheTickReports) {
  TempDir second;
  writeBytes(tree.path / "one.txt", "1");
  writeBytes(second.path / "deep" / "one.csv", "2");
  // The whole-computer search must walk exactly these two roots.
  roots = {tree.str(), second.str()};
  start();
  click(单选框_整个电脑);
  click(选择框_只搜索不复制);
  w().setContent(编辑框_文件名, "one");
  click(按钮_立即搜索);
  // Starting a whole-computer search sets 时钟1 to 2000 at once, before any result.
  EXPECT_EQ(w().interval(时钟1), 2000);
  ASSERT_TRUE(waitUntil([this] { return searchDone(); }));
  EXPECT_EQ(caption(), "搜索完毕！共搜索到文件2个.");
  auto got = rows();
  std::vector<std::string> expected{second / "deep/one.csv", tree / "one.txt"};
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(w().interval(时钟1), 2000);  // it keeps ticking
}

TEST_F(Search, WholeComputerWithoutDisksCompletesWithZero) {
  start();
  click(单选框_整个电脑);
  click(选择框_只搜索不复制);
  w().setContent(编辑框_文件名, "x");
  click(按钮_立即搜索);
  // The running text shows right after the click. With no roots set, the search then completes
  // with zero files.
  EXPECT_EQ(caption(), "正在搜索，请稍后...");
  ASSERT_TRUE(waitUntil([this] { return searchDone(); }));
  EXPECT_EQ(caption(), "搜索完毕！共搜索到文件0个.");
}

TEST_F(Search, ANewSearchReplacesTheEarlierOne) {
  // A tree big enough that the first search is still running at the second click.
  for (int d = 0; d < 200; ++d)
    for (int f = 0; f < 20; ++f)
      writeBytes(tree.path / ("d" + std::to_string(d)) / ("hit" + std::to_string(f) + ".txt"), "");
  TempDir small;
  writeBytes(small.path / "hit.txt", "");
  start();
  click(选择框_只搜索不复制);
  given(tree.str(), "*hit*");
  // The click starts the large search without waiting, and search() starts the small one while the
  // first still runs.
  click(按钮_立即搜索);
  given(small.str(), "hit");
  search();
  // Only rows of the current search, and the count is theirs.
  QTest::qWait(200);
  EXPECT_EQ(rows(), (std::vector<std::string>{small / "hit.txt"}));
  EXPECT_EQ(caption(), "搜索完毕！共搜索到文件1个.");
}

TEST_F(Search, DuplicateNamesListEveryMatchTwice) {
  writeBytes(tree.path / "cab.txt", "");
  start();
  click(选择框_只搜索不复制);
  click(单选框_模糊搜索);
  // "ab" is given twice and fuzzy "b" also matches cab.txt: one file, three rows, and the count
  // counts rows.
  given(tree.str(), "ab\r\nb\r\nab");
  search();
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_EQ(caption(), "搜索完毕！共搜索到文件3个.");
}

TEST_F(Search, CompletionComesWhenTheLastWorkerEndsWhateverThePathRadioSaysThen) {
  writeBytes(tree.path / "a.txt", "a");
  // The gate holds the copy of a.txt. reached turns true once the copy is held, and setting
  // released lets it go on.
  auto gate = holdCopiesOf(tree / "a.txt");
  start();
  given(tree.str(), "a");
  click(按钮_立即搜索);
  ASSERT_TRUE(waitUntil([&] { return gate->reached.load(); }));
  click(单选框_整个电脑);  // switched while the folder search still runs
  gate->released = true;
  ASSERT_TRUE(waitUntil([this] { return searchDone(); })) << caption();
  EXPECT_EQ(caption(), "搜索完毕！共搜索到文件1个.");
  // All three result buttons are enabled after completion, even though the radio now says
  // whole-computer.
  EXPECT_FALSE(w().disabled(按钮_删除原始路径文件));
  EXPECT_FALSE(w().disabled(按钮_未搜索到文件));
  EXPECT_FALSE(w().disabled(按钮_查看搜索保存结果));
}

TEST_F(Search, AWholeComputerSearchSlowedByOneCopyCompletesOnlyAfterIt) {
  TempDir second;
  writeBytes(tree.path / "one.txt", "1");
  writeBytes(second.path / "one.csv", "2");
  roots = {tree.str(), second.str()};
  // Only the copy from second is held, so the worker for tree can finish while second's worker
  // waits.
  auto gate = holdCopiesOf(second / "one.csv");
  start();
  click(单选框_整个电脑);
  given(tree.str(), "one");
  click(按钮_立即搜索);
  ASSERT_TRUE(waitUntil([&] { return gate->reached.load(); }));
  // Several ticks pass while the one worker is held, the status line standing still.
  QTest::qWait(4500);
  // No completion and a disabled delete button until the held worker ends.
  EXPECT_FALSE(searchDone()) << caption();
  EXPECT_TRUE(w().disabled(按钮_删除原始路径文件));
  gate->released = true;
  ASSERT_TRUE(waitUntil([this] { return searchDone(); }));
  EXPECT_EQ(caption(), "搜索完毕！共搜索到文件2个.");
  EXPECT_EQ(readBytes(save.path / "one.csv"), "2");
}

TEST_F(Search, WhatAnActionWritesInTheStatusLineOutlastsTheTick) {
  writeBytes(tree.path / "one.txt", "1");
  roots = {tree.str()};
  start();
  click(单选框_整个电脑);
  given(tree.str(), "one");
  search();
  // Deletes the originals after the search. Its message arrives after a wait, and its status text
  // must not be replaced by later ticks of 时钟1.
  click(按钮_删除原始路径文件);
  ASSERT_TRUE(waitUntil([this] { return !shell.messages.empty(); }));
  EXPECT_EQ(caption(), "已删除1个原始文件。");
  QTest::qWait(4500);  // two more ticks of the whole-computer timer
  EXPECT_EQ(caption(), "已删除1个原始文件。");
  EXPECT_EQ(w().interval(时钟1), 2000);
}

TEST_F(Search, ACopyBesideADifferentSameNamedFileIsCountedInTheCompletionText) {
  writeBytes(tree.path / "x.txt", "new");
  // The save folder already holds a different x.txt. The copy is stored as "x (2).txt", the user's
  // file keeps its bytes, and the text adds the renamed count.
  writeBytes(save.path / "x.txt", "the user's");
  start();
  given(tree.str(), "x");
  search();
  EXPECT_EQ(caption(), "搜索完毕！共搜索到文件1个.其中1个因重名已加编号另存。");
  EXPECT_EQ(readBytes(save.path / "x.txt"), "the user's");
  EXPECT_EQ(readBytes(save.path / "x (2).txt"), "new");
}

}  // namespace
}  // namespace quorvel::testing
