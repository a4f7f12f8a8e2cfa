// The decisions behind delete and the not-found report, as tables of rows and facts: no file and
// no window is needed to tell what they must say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/delete_plan.hpp"
#include "ui/report.hpp"

namespace quorvel::ui {
namespace {

using search::Mode;
using search::RowOutcome;

os::FileStamp stamp(std::uint64_t inode, std::int64_t changed, std::uint64_t size = 10) {
  os::FileStamp s;
  s.device = 1;
  s.inode = inode;
  s.size = size;
  s.modifiedNs = 1000;
  s.changedNs = changed;
  s.regular = true;
  return s;
}

DeleteRow copied(const std::string& path, const std::string& target, os::FileStamp original,
                 os::FileStamp copy) {
  DeleteRow row{path, {}};
  row.facts.outcome = RowOutcome::Copied;
  row.facts.copy = search::CopyRecord{target, original, copy};
  return row;
}

DeleteRow plain(const std::string& path, RowOutcome outcome) {
  DeleteRow row{path, {}};
  row.facts.outcome = outcome;
  return row;
}

TEST(DeletePlan, OneVerdictPerRowFromItsFactsAlone) {
  const auto orig = stamp(10, 5), copy = stamp(20, 6);
  os::FileStamp folder = stamp(30, 5);
  folder.regular = false;
  folder.folder = true;
  auto sizeRestored = stamp(10, 9);  // rewritten with the same size and time: ctime tells
  auto otherCopy = stamp(21, 6);

  struct Case {
    const char* what;
    DeleteRow row;
    Observed seen;
    Verdict want;
  };
  const std::vector<Case> cases = {
      {"search-only row", plain("/t/a", RowOutcome::NotCopied), {orig, {}}, Verdict::Delete},
      {"search-only row, gone", plain("/t/a", RowOutcome::NotCopied), {{}, {}}, Verdict::Gone},
      {"a folder now", plain("/t/a", RowOutcome::NotCopied), {folder, {}}, Verdict::Gone},
      {"copy failed", plain("/t/b", RowOutcome::CopyFailed), {orig, {}}, Verdict::NoCopy},
      {"is the copy", plain("/s/b", RowOutcome::IsItsCopy), {orig, {}}, Verdict::IsCopy},
      {"copied, both unchanged", copied("/t/c", "/s/c", orig, copy), {orig, copy}, Verdict::Delete},
      {"original rewritten, size and time restored",
       copied("/t/c", "/s/c", orig, copy),
       {sizeRestored, copy},
       Verdict::OriginalChanged},
      {"original replaced by another file",
       copied("/t/c", "/s/c", orig, copy),
       {stamp(11, 5), copy},
       Verdict::OriginalChanged},
      {"copy edited",
       copied("/t/c", "/s/c", orig, copy),
       {orig, stamp(20, 7)},
       Verdict::CopyChanged},
      {"copy replaced by another file",
       copied("/t/c", "/s/c", orig, copy),
       {orig, otherCopy},
       Verdict::CopyChanged},
      {"copy moved away", copied("/t/c", "/s/c", orig, copy), {orig, {}}, Verdict::CopyChanged},
      {"path now leads to the copy",
       copied("/t/c", "/s/c", orig, copy),
       {copy, copy},
       Verdict::IsCopy},
      {"copied row, no record", plain("/t/d", RowOutcome::Copied), {orig, {}}, Verdict::NoCopy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(planDelete({c.row}, {c.seen}), std::vector<Verdict>{c.want});
  }
}

TEST(DeletePlan, ALaterCopyToTheSameTargetKeepsTheEarlierOriginal) {
  const auto a = stamp(10, 5), b = stamp(11, 5), copyA = stamp(20, 6), copyB = stamp(21, 7);
  const std::vector<DeleteRow> rows = {
      copied("/t/a/x", "/s/x", a, copyA),
      copied("/t/b/x", "/s/x", b, copyB),
      copied("/t/c/y", "/s/y (2)", stamp(12, 5), stamp(22, 6)),
  };
  // /s/x holds b's copy now.
  const std::vector<Observed> seen = {{a, copyB}, {b, copyB}, {stamp(12, 5), stamp(22, 6)}};
  EXPECT_EQ(planDelete(rows, seen),
            (std::vector<Verdict>{Verdict::NoCopy, Verdict::Delete, Verdict::Delete}));
}

TEST(DeletePlan, TheMessageNamesEachReason) {
  EXPECT_EQ(deleteMessage({}), "原始文件删除完毕！");
  DeleteCounts c;
  c.deleted = 3;
  c.noCopy = 1;
  c.isCopy = 2;
  c.originalChanged = 1;
  c.copyChanged = 1;
  c.failed = 2;
  EXPECT_EQ(deleteMessage(c),
            "原始文件删除完毕！\n有5个文件未删除：1个在保存路径中没有它自己的副本（复制失败或被同名"
            "文件覆盖）；2个本身就是保存路径中的副本；1个原始文件在复制之后被改动过；1个在保存路径"
            "中的副本在复制之后被改动、替换或移走。\n有2个文件删除失败。");
}

TEST(NotFound, TheSearchsOwnNamesFoundByTheRowsListedForThem) {
  // rep was listed in exact mode, port in fuzzy mode for sub/report.txt: both found, whatever
  // mode the search started in.
  const std::vector<std::string> names = {"rep", "port", "gone", "rep"};
  NotFound report({"rep", "port", "gone", "rep", "new", "REPORT", ""}, names);
  report.addRow("/t/rep.txt", Mode::Exact, 0);
  report.addRow("/t/sub/report.txt", Mode::Fuzzy, 1);
  // A line added since the search: tested against each row under that row's own mode.
  // "REPORT" matches report.txt exactly, "new" nothing.
  EXPECT_EQ(report.report(), "gone\r\nnew\r\n");
}

TEST(NotFound, AddedLinesFollowEachRowsMode) {
  NotFound report({"port", "rep"}, {});
  report.addRow("/t/report.txt", Mode::Exact, std::nullopt);
  EXPECT_EQ(report.report(), "port\r\nrep\r\n");  // exact: neither is the name of report.txt
  report.addRow("/t/sub/report.txt", Mode::Fuzzy, std::nullopt);
  EXPECT_EQ(report.report(), "");
  NotFound empty({"", "x"}, {});
  EXPECT_EQ(empty.report(), "\r\nx\r\n");  // an empty line is found only when a row was listed
}

}  // namespace
}  // namespace quorvel::ui
