// The actions on the result rows and the not-found report.
#include <atomic>
#include <chrono>
#include <functional>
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
#include "ui/delete_plan.hpp"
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

// Copy-to and delete work on a thread of their own over the items taken at the click, with
// progress in the status line; what they leave for the window comes back through the channel.
void MainWindow::State::runInBackground(std::string what, std::size_t total, Work work) {
  action = std::make_unique<Action>();
  auto& task = *action;
  auto& channel = window.channel();
  task.thread =
      std::thread([this, &task, &channel, what = std::move(what), total, work = std::move(work)] {
        Progress progress(channel, what, total);
        auto then = work(
            [&](std::size_t done) {
              progress.step(done);
              return !task.cancel;
            },
            task.cancel);
        channel.post([this, then = std::move(then)] {
          if (action && action->thread.joinable()) action->thread.join();
          action.reset();
          if (then) then();
        });
      });
}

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

  const std::size_t total = paths.size();
  runInBackground(
      "正在复制文件 ", total,
      [this, folder = std::move(*folder), paths = std::move(paths)](const Step& step,
                                                                    const std::atomic<bool>& stop) {
        std::size_t copied = 0, failed = 0;
        for (std::size_t i = 0; i < paths.size() && step(i); ++i) {
          const auto& source = paths[i];
          if (!os::stampOf(source)) continue;  // gone since the search
          switch (os::copyReplacing(source, os::joinPath(folder, fileNameOf(source)), &stop)) {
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
        return std::function<void()>(
            [this, done = std::move(done)] { window.setCaption(标签_状态, done); });
      });
}

// ---- Delete the found originals ------------------------------------------------------------

void MainWindow::State::onDelete() {
  if (refuseWhileBusy("删除原始文件")) return;
  if (shell.confirm("您确定要删除原始路径文件吗？删除后无法恢复，请慎重！", "删除原始文件") !=
      form::Answer::Ok)
    return;
  // The confirmation let events through: a search may have started meanwhile.
  if (refuseWhileBusy("删除原始文件")) return;

  // Every fact a row is judged by is taken now, from the search that is over: nothing that runs
  // later can change them.
  std::vector<DeleteRow> rows;
  const int n = window.listCount(超级列表框1);
  rows.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto tag = window.listTag(超级列表框1, i);
    auto facts = search.job ? search.job->factsOf(tag) : std::nullopt;
    if (!facts) {
      facts.emplace();
      facts->outcome = search::tagOutcome(tag);
    }
    rows.push_back({window.listText(超级列表框1, i), std::move(*facts)});
  }

  const std::size_t total = rows.size();
  runInBackground(
      "正在删除文件 ", total,
      [this, rows = std::move(rows)](const Step& step, const std::atomic<bool>&) {
        const DeletePlanner planner(rows);
        DeleteCounts counts;
        for (std::size_t i = 0; i < rows.size() && step(i); ++i) {
          // Looked at right before acting, so the decision and the deletion are as
          // close as can be.
          const Verdict verdict = planner.judge(i, observe(rows[i]));
          counts.add(verdict, verdict == Verdict::Delete && os::removeFile(rows[i].path));
        }
        return std::function<void()>([this, counts] {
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
  ReportTask(MainWindow::State& s, std::vector<std::string> lines,
             std::shared_ptr<search::Job> from, int rows)
      : state(s),
        job(std::move(from)),
        notFound(std::move(lines), job ? job->names() : std::vector<std::string>()),
        count(rows) {}

  void run() {
    const auto& rows = state.window.listRows(超级列表框1);
    // Rows appended after the click are not part of this report; an emptied list ends it.
    const int end = std::min(count, static_cast<int>(rows.size()));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (next < end && std::chrono::steady_clock::now() < until)
      for (const int stop = std::min(end, next + 4096); next < stop; ++next) {
        const auto i = static_cast<std::size_t>(next);
        const auto tag = rows.tag(i);
        const auto facts = job ? job->factsOf(tag) : std::nullopt;
        notFound.addRow(rows.text(i), search::tagMode(tag),
                        facts ? std::optional(facts->name) : std::nullopt);
      }
    if (next < end) {
      state.window.channel().post([self = shared_from_this()] { self->run(); });
      return;
    }
    const auto path = os::joinPath(state.env.programFolder, kReportName);
    // A link planted at the report's name is replaced, never written through; a report that
    // could not be written is said so, and no older report is opened as if it were this one.
    const bool written =
        os::writeFileAtomic(path, os::textForFile(notFound.report()), os::AtLink::Replace);
    state.action.reset();
    if (!written) {
      state.shell.message("未能写入未搜到文件列表：" + path + "\n请检查程序所在文件夹是否可写。",
                          kInfoTitle);
      return;
    }
    state.shell.open(path);
  }

  MainWindow::State& state;
  std::shared_ptr<search::Job> job;  // the search whose rows the list shows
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
                                           search.job, window.listCount(超级列表框1));
  task->run();
}

}  // namespace quorvel::ui
