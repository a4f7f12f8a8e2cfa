// quorvel-find: the window's search for scripts. Names come one per line from a file or standard
// input, every match's full path goes to standard output in the list's order, the names that
// matched nothing to standard error and, when asked, to a report file.
// Exit status: 0 every name matched, 1 some did not, 2 a usage or I/O error, 130 interrupted.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/names.hpp"
#include "os/os.hpp"
#include "search/search.hpp"

namespace {

using namespace quorvel;

constexpr int kAllFound = 0;
constexpr int kSomeMissing = 1;
constexpr int kFailed = 2;
constexpr int kInterrupted = 130;

int fail(const std::string& message) {
  std::fprintf(stderr, "quorvel-find: %s\n", message.c_str());
  return kFailed;
}

// Prints each row as it arrives, as the window appends it, and keeps its tag for the report.
class PrintingSink : public search::Sink {
 public:
  explicit PrintingSink(char end) : end_(end) {}

  void row(std::string_view path, std::uint32_t tag) override {
    std::lock_guard lock(mutex_);
    std::fwrite(path.data(), 1, path.size(), stdout);
    std::fputc(end_, stdout);
    tags_.push_back(tag);
    rows_.fetch_add(1, std::memory_order_relaxed);
    if (search::tagOutcome(tag) == search::RowOutcome::Copied)
      copies_.fetch_add(1, std::memory_order_relaxed);
  }
  void progress(std::string) override {}
  void finished(const search::CopyCounts&) override {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    endSignal_.notify_all();
  }
  // True once the search has ended; waits for that at most atMost.
  bool waitForEnd(std::chrono::milliseconds atMost) {
    std::unique_lock lock(mutex_);
    return endSignal_.wait_for(lock, atMost, [this] { return ended_; });
  }

  std::uint64_t rows() const { return rows_.load(std::memory_order_relaxed); }
  std::uint64_t copies() const { return copies_.load(std::memory_order_relaxed); }
  // Only once the job has ended.
  const std::vector<std::uint32_t>& tags() const { return tags_; }

 private:
  const char end_;
  std::mutex mutex_;
  std::vector<std::uint32_t> tags_;
  std::atomic<std::uint64_t> rows_{0}, copies_{0};
  std::condition_variable endSignal_;
  bool ended_ = false;
};

bool isFolder(const std::string& path) {
  const auto stamp = os::stampFollowing(path);
  return stamp && stamp->folder;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Finds many files at once by name: one name per line, from --names FILE or standard "
      "input. Exact names match the whole file name, extension optional, with * and ? as "
      "wildcards; --fuzzy matches any part of the name.",
      "quorvel-find"};
  bool fuzzy = false, nul = false, allDisks = false;
  std::string namesFile, copyTo, reportFile;
  std::vector<std::string> folders;
  app.add_flag("--fuzzy", fuzzy, "match any part of a file name");
  app.add_option("--names", namesFile, "read the names from FILE instead of standard input")
      ->option_text("FILE");
  app.add_option("--copy-to", copyTo,
                 "copy every match flat into the folder DIR; a different file of the same name "
                 "already there is kept, and the copy goes under a numbered name")
      ->option_text("DIR");
  app.add_option("--report", reportFile, "write the names that matched nothing to FILE")
      ->option_text("FILE");
  app.add_flag("-0,--null", nul, "end each path with a NUL byte instead of a newline");
  auto* disks = app.add_flag("--all-disks", allDisks, "search every local disk");
  auto* where = app.add_option("FOLDER", folders, "the folders to search");
  disks->excludes(where);
  where->excludes(disks);
  app.set_version_flag("--version", std::string("quorvel-find ") + QUORVEL_VERSION);
  app.footer(
      "Exit status: 0 when every name matched, 1 when some did not, 2 on a usage or I/O error, "
      "130 when interrupted.");
  // The arguments in the program's UTF-8, whatever the system hands main.
  const std::vector<std::string> arguments = os::programArguments(argc, argv);
  std::vector<const char*> pointers;
  for (const auto& a : arguments) pointers.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    std::replace(what.begin(), what.end(), '\n', ' ');
    return fail(what + " (see --help)");
  }
  if (!allDisks && folders.empty()) return fail("give one or more folders or --all-disks");
  for (const auto& folder : folders)
    if (!isFolder(folder)) return fail("no such folder: " + folder);
  if (!copyTo.empty() && !isFolder(copyTo)) return fail("no such folder to copy to: " + copyTo);

  std::string text;
  if (namesFile.empty()) {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) return fail("cannot read the names from standard input");
    // A pipe carries text in the system's encoding, as a names file does.
    text = os::textFromFile(text);
  } else {
    auto read = os::readFile(namesFile);
    if (!read) return fail("cannot read the names file: " + namesFile);
    text = os::textFromFile(*read);
  }
  auto names = cli::namesOf(text);
  if (!names) return fail("the names are not text (a NUL byte): no file name holds one");
  if (names->empty()) return fail("no names to search for");

  search::Request request;
  auto fixed = os::fixedRoots();
  if (allDisks) {
    request.roots = std::move(fixed.roots);
    request.excluded = std::move(fixed.mountPoints);
  } else {
    request.roots = folders;
    // The kernel's pseudo files are no one's documents, and reading some has effects.
    request.excluded = std::move(fixed.pseudoMounts);
  }
  request.names = *names;

  // From here a request to end stops the search: copies take the job's cancel flag, so none is
  // left half-written.
  os::watchQuitRequests();
  auto sink = std::make_shared<PrintingSink>(nul ? '\0' : '\n');
  search::Job job(std::move(request), std::make_shared<search::FixedOptions>(fuzzy, copyTo), sink);
  const bool progress = os::standardErrorIsTerminal();
  const auto started = std::chrono::steady_clock::now();
  job.start();
  // Woken at the end at once, else every 50 ms for the progress line and a request to end.
  while (job.running()) {
    if (os::quitRequested() || sink->waitForEnd(std::chrono::milliseconds(50))) break;
    if (progress) {
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
      const auto seen = job.seen();
      std::fprintf(stderr, "\r\033[K%.0f s: %llu folders, %llu entries, %llu matches, %llu copies",
                   took.count(), static_cast<unsigned long long>(seen.folders),
                   static_cast<unsigned long long>(seen.entries),
                   static_cast<unsigned long long>(sink->rows()),
                   static_cast<unsigned long long>(sink->copies()));
    }
  }
  if (progress) std::fputs("\r\033[K", stderr);
  if (os::quitRequested()) {
    job.cancel();
    job.join();
    std::fflush(stdout);
    std::fputs("quorvel-find: interrupted\n", stderr);
    return kInterrupted;
  }
  job.join();

  cli::Found found(job.names());
  for (const std::uint32_t tag : sink->tags())
    if (const auto facts = job.factsOf(tag)) found.listedFor(facts->name);
  const auto missing = found.missing();
  for (const auto& name : missing) std::fprintf(stderr, "not found: %s\n", name.c_str());

  int status = missing.empty() ? kAllFound : kSomeMissing;
  const auto copies = job.copyCounts();
  if (copies.renamed > 0)
    std::fprintf(stderr, "quorvel-find: %llu copies kept under a numbered name\n",
                 static_cast<unsigned long long>(copies.renamed));
  if (copies.failed > 0) status = fail(std::to_string(copies.failed) + " copies failed");
  if (!reportFile.empty() &&
      !os::writeFileAtomic(reportFile, os::textForFile(cli::reportText(missing)),
                           os::AtLink::Replace))
    status = fail("cannot write the report: " + reportFile);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) status = fail("cannot write the paths");
  return status;
}
