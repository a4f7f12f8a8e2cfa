// The actions on the result rows and the not-found report.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "form/channel.hpp"
#include "os/os.hpp"
#include "search/match.hpp"
#include "text/text.hpp"
#include "ui/report.hpp"
#include "ui/state.hpp"

namespace quorvel::ui {

namespace {

constexpr auto kProgressEvery = std::chrono::milliseconds(100);
constexpr std::string_view kReportName = "未搜到文件列表.txt";

std::string_view fileNameOf(std::string_view path) {
  return text::fileNameOf(path, os::kPathSeparator);
}

// Progress in the status line at most every kProgressEvery.
class Progress {
 public:
  Progress(form::Channel& channel, std::string what, std::size_t total)
      : channel_(channel), what_(std::move(what)), total_(total) {}
  void step(std::size_t done) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kProgressEvery) return;
    last_ = now;
    channel_.postCaption(标签_状态, what_ + std::to_string(done) + "/" + std::to_string(total_));
  }

 private:
  form::Channel& channel_;
  std::string what_;
  std::size_t total_;
  std::chrono::steady_clock::time_point last_{};
};

bool busy(const std::unique_ptr<Action>& action) {
  return action && (action->reporting || action->thread.joinable());
}

constexpr std::string_view kInfoTitle = "信息：";

}  // namespace

// Copying and deleting read the save folder's copies and may act on originals: neither may
// start while a search (a cancelled one still ending included) can still write copies, nor
// beside another action. The user is told why nothing happens.
bool MainWindow::State::refuseWhileBusy(std::string_view what) {
  if (busy(action)) {
    shell.message("上一个操作还在进行中，请等它完成后再" + std::string(what) + "。", kInfoTitle);
    return true;
  }
  if (searchesRunning()) {
    shell.message("搜索还在进行中，请等搜索完毕后再" + std::string(what) + "。", kInfoTitle);
    return true;
  }
  return false;
}

void MainWindow::State::onOpenFile() {
  const int row = window.listFirstSelected(超级列表框1);
  if (row < 0) return;
  shell.open(window.listText(超级列表框1, row));
}

void MainWindow::State::onRightClick() {
  const auto at = window.cursorPosition();
  window.popupMenu(菜单, {at.x + 3, at.y + 3});
}

void MainWindow::State::onOpenSaveFolder() {
  const auto folder = window.content(编辑框_保存路径);
  if (folder.empty()) return;
  shell.open(folder);
}

// ---- Copy the selected files to a folder ----------------------------------------------------

void MainWindow::State::onCopyTo() {
  if (refuseWhileBusy("复制文件")) return;
  auto folder = shell.chooseFolder("复制文件到");
  if (!folder || folder->empty()) return;

  std::vector<std::string> paths;
  for (int row : window.listSelectedRows(超级列表框1))
    paths.push_back(window.listText(超级列表框1, row));
  if (paths.empty()) return;

  action = std::make_unique<Action>();
  auto& task = *action;
  auto& channel = window.channel();
  task.thread = std::thread([this, &task, &channel, folder = std::move(*folder),
                             paths = std::move(paths)] {
    Progress progress(channel, "正在复制文件 ", paths.size());
    std::size_t copied = 0, failed = 0;
    for (std::size_t i = 0; i < paths.size() && !task.cancel; ++i) {
      progress.step(i);
      const auto& source = paths[i];
      if (!os::stampOf(source)) continue;  // gone since the search
      switch (os::copyReplacing(source, os::joinPath(folder, fileNameOf(source)), &task.cancel)) {
        case os::CopyResult::Copied:
          ++copied;
          break;
        case os::CopyResult::Failed:
          ++failed;
          break;
        default:  // the file itself: nothing to do
          break;
      }
    }
    std::string done = "已复制" + std::to_string(copied) + "个文件到" + folder + "。";
    if (failed > 0) done += "其中" + std::to_string(failed) + "个复制失败。";
    channel.postCaption(标签_状态, std::move(done));
    channel.post([this] {
      if (action && action->thread.joinable()) action->thread.join();
      action.reset();
    });
  });
}

// ---- Delete the found originals ------------------------------------------------------------

namespace {

struct DeleteItem {
  std::string path;
  search::RowOutcome outcome;
  std::optional<search::CopyRecord> copy;  // for a copied row
};

enum class Verdict {
  Delete,
  Gone,             // nothing (or a folder) at the path: never touched, not counted
  NoCopy,           // the copy failed, or a later copy of the same name replaced it
  IsCopy,           // the row is itself the save folder's copy
  OriginalChanged,  // the file at the path is no longer the one that was copied
  CopyChanged,      // the copy in the save folder was changed, replaced or moved since
};

// Whether one row's file may go. A copied original goes only when it is provably the file that
// was copied and its copy provably unchanged since: both must match the stamps taken at the
// copy, change times included. replacedLater: a later row's copy went to the same target.
Verdict judge(const DeleteItem& item, bool replacedLater) {
  const auto now = os::stampFollowing(item.path);
  if (!now || now->folder) return Verdict::Gone;
  switch (item.outcome) {
    case search::RowOutcome::NotCopied:
      return Verdict::Delete;
    case search::RowOutcome::CopyFailed:
      return Verdict::NoCopy;
    case search::RowOutcome::IsItsCopy:
      return Verdict::IsCopy;
    case search::RowOutcome::Copied:
      break;
  }
  if (!item.copy) return Verdict::NoCopy;
  const auto& record = *item.copy;
  if (now->device == record.copy.device && now->inode == record.copy.inode) return Verdict::IsCopy;
  if (!os::sameUnchanged(*now, record.original)) return Verdict::OriginalChanged;
  const auto copy = os::stampOf(record.target);
  if (!copy || !os::sameUnchanged(*copy, record.copy))
    return replacedLater ? Verdict::NoCopy : Verdict::CopyChanged;
  return Verdict::Delete;
}

struct DeleteCounts {
  std::size_t deleted = 0;
  std::size_t noCopy = 0;
  std::size_t isCopy = 0;
  std::size_t originalChanged = 0;
  std::size_t copyChanged = 0;
  std::size_t failed = 0;  // the deletion itself failed
};

std::string deleteMessage(const DeleteCounts& c) {
  std::string text = "原始文件删除完毕！";
  std::vector<std::string> reasons;
  auto reason = [&](std::size_t n, std::string_view why) {
    if (n > 0) reasons.push_back(std::to_string(n) + std::string(why));
  };
  reason(c.noCopy, "个在保存路径中没有它自己的副本（复制失败或被同名文件覆盖）");
  reason(c.isCopy, "个本身就是保存路径中的副本");
  reason(c.originalChanged, "个原始文件在复制之后被改动过");
  reason(c.copyChanged, "个在保存路径中的副本在复制之后被改动、替换或移走");
  if (!reasons.empty()) {
    const std::size_t kept = c.noCopy + c.isCopy + c.originalChanged + c.copyChanged;
    text += "\n有" + std::to_string(kept) + "个文件未删除：";
    for (std::size_t i = 0; i < reasons.size(); ++i) text += (i > 0 ? "；" : "") + reasons[i];
    text += "。";
  }
  if (c.failed > 0) text += "\n有" + std::to_string(c.failed) + "个文件删除失败。";
  return text;
}

}  // namespace

void MainWindow::State::onDelete() {
  if (refuseWhileBusy("删除原始文件")) return;
  if (shell.confirm("您确定要删除原始路径文件吗？删除后无法恢复，请慎重！", "删除原始文件") !=
      form::Answer::Ok)
    return;
  // The confirmation let events through: a search may have started meanwhile.
  if (refuseWhileBusy("删除原始文件")) return;

  // Every fact a row is judged by is taken now, from the search that is over: nothing that runs
  // later can change them.
  std::vector<DeleteItem> items;
  const int n = window.listCount(超级列表框1);
  items.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto tag = window.listTag(超级列表框1, i);
    items.push_back({window.listText(超级列表框1, i), search::tagOutcome(tag),
                     search.job ? search.job->copyOf(tag) : std::nullopt});
  }

  action = std::make_unique<Action>();
  auto& task = *action;
  auto& channel = window.channel();
  task.thread = std::thread([this, &task, &channel, items = std::move(items)] {
    // A later same-named copy replaced the earlier ones: only the last row owns its target.
    std::unordered_map<std::string_view, std::size_t> owner;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].copy) owner[items[i].copy->target] = i;

    Progress progress(channel, "正在删除文件 ", items.size());
    DeleteCounts counts;
    for (std::size_t i = 0; i < items.size() && !task.cancel; ++i) {
      progress.step(i);
      const auto& item = items[i];
      const bool replacedLater = item.copy && owner[item.copy->target] != i;
      switch (judge(item, replacedLater)) {
        case Verdict::Delete:
          ++(os::removeFile(item.path) ? counts.deleted : counts.failed);
          break;
        case Verdict::Gone:
          break;
        case Verdict::NoCopy:
          ++counts.noCopy;
          break;
        case Verdict::IsCopy:
          ++counts.isCopy;
          break;
        case Verdict::OriginalChanged:
          ++counts.originalChanged;
          break;
        case Verdict::CopyChanged:
          ++counts.copyChanged;
          break;
      }
    }
    channel.post([this, counts] {
      if (action && action->thread.joinable()) action->thread.join();
      action.reset();
      window.setCaption(标签_状态, "已删除" + std::to_string(counts.deleted) + "个原始文件。");
      shell.message(deleteMessage(counts), "信息提示！");
    });
  });
}

// ---- The not-found report ------------------------------------------------------------------

namespace {

// Feeds the rows to the report a slice at a time on the window thread: the rows are the list's
// own, and a million of them must not hold the window up.
struct ReportTask : std::enable_shared_from_this<ReportTask> {
  ReportTask(MainWindow::State& s, std::vector<std::string> lines, search::Mode mode, int rows)
      : state(s), notFound(std::move(lines), mode), count(rows) {}

  void run() {
    const auto& rows = state.window.listRows(超级列表框1);
    // Rows appended after the click are not part of this report; an emptied list ends it.
    const int end = std::min(count, static_cast<int>(rows.size()));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (next < end && std::chrono::steady_clock::now() < until)
      for (const int stop = std::min(end, next + 4096); next < stop; ++next)
        notFound.addRow(rows.text(static_cast<std::size_t>(next)));
    if (next < end) {
      state.window.channel().post([self = shared_from_this()] { self->run(); });
      return;
    }
    const auto path = os::joinPath(state.env.programFolder, kReportName);
    // A link planted at the report's name is replaced, never written through; a report that
    // could not be written is said so, and no older report is opened as if it were this one.
    const bool written = os::writeFileAtomic(path, notFound.report(), os::AtLink::Replace);
    state.action.reset();
    if (!written) {
      state.shell.message("未能写入未搜到文件列表：" + path + "\n请检查程序所在文件夹是否可写。",
                          kInfoTitle);
      return;
    }
    state.shell.open(path);
  }

  MainWindow::State& state;
  NotFound notFound;
  int count;
  int next = 0;
};

}  // namespace

void MainWindow::State::onReport() {
  if (busy(action)) {
    shell.message("上一个操作还在进行中，请等它完成后再生成未搜到文件列表。", kInfoTitle);
    return;
  }
  action = std::make_unique<Action>();
  action->reporting = true;
  auto task = std::make_shared<ReportTask>(*this, text::splitCrLf(window.content(编辑框_文件名)),
                                           search.mode, window.listCount(超级列表框1));
  task->run();
}

}  // namespace quorvel::ui
