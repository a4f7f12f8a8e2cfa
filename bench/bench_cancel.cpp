// How long after a cancel every thread of a search has ended: the walk's, the copier's and the
// listers'. The search is cancelled as a new search or the window's closing cancels it
// (Job::cancel), and Job::join returns once the last of them is gone.
//
//   bench_cancel walk ROOT NAMES_FILE N exact|fuzzy REPS [cold]
//       search-only over ROOT; first one whole search (warm: after another that fills the
//       cache), then REPS searches cancelled at times spread evenly over 10% to 90% of the whole
//       one's length
//   bench_cancel copy FILE SAVE_FOLDER REPS [cold]
//       the search for FILE's name in its folder, copying into SAVE_FOLDER: first one whole
//       copy, then REPS copies cancelled at times spread evenly over 10% to 90% of its length
//
// "cold" drops the page cache before each search (root, writable /proc/sys/vm/drop_caches).
// Prints each latency, then the median and the worst in milliseconds.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "search/search.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;
using quorvel::search::Job;
using quorvel::search::Request;

class Options : public quorvel::search::LiveOptions {
 public:
  Options(bool fuzzy, std::string saveFolder) : fuzzy_(fuzzy), saveFolder_(std::move(saveFolder)) {}
  bool fuzzy() const override { return fuzzy_; }
  bool searchOnly() const override { return saveFolder_.empty(); }
  std::string saveFolder() const override { return saveFolder_; }

 private:
  bool fuzzy_;
  std::string saveFolder_;
};

class Sink : public quorvel::search::Sink {
 public:
  void row(std::string_view, std::uint32_t) override { rows.fetch_add(1); }
  void progress(std::string) override {}
  void finished(const quorvel::search::CopyCounts&) override { ended = true; }
  std::atomic<std::uint64_t> rows{0};
  std::atomic<bool> ended{false};
};

bool dropCache() {
  ::sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  drop << "3\n";
  drop.flush();
  return static_cast<bool>(drop);
}

// Cancels the running job; the time until every one of its threads has ended.
double cancelAndJoin(Job& job) {
  const auto t0 = Clock::now();
  job.cancel();
  job.join();
  return Ms(Clock::now() - t0).count();
}

void summary(const char* what, std::vector<double> ms, int finishedFirst) {
  for (double v : ms) std::printf("%.2f\n", v);
  if (ms.empty()) {
    std::printf("%s: no search was still running when cancelled\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%s: cancels=%zu median_ms=%.2f worst_ms=%.2f finished_before_cancel=%d\n", what,
              ms.size(), ms[ms.size() / 2], ms.back(), finishedFirst);
}

int walkCancels(char** argv, bool cold) {
  Request base;
  base.roots.push_back(argv[2]);
  std::ifstream in(argv[3], std::ios::binary);
  const long n = std::atol(argv[4]);
  for (std::string line; static_cast<long>(base.names.size()) < n && std::getline(in, line);)
    base.names.push_back(line);
  const auto options = std::make_shared<Options>(std::strcmp(argv[5], "fuzzy") == 0, "");
  const int reps = std::atoi(argv[6]);

  if (cold && !dropCache()) {
    std::fprintf(stderr, "cannot drop the page cache\n");
    return 1;
  }
  double whole = 0;
  for (int pass = cold ? 1 : 0; pass < 2; ++pass) {  // warm: a first search fills the cache
    const auto t0 = Clock::now();
    Job job(base, options, std::make_shared<Sink>());
    job.start();
    job.join();
    whole = Ms(Clock::now() - t0).count();
  }
  std::printf("whole search: %.0f ms\n", whole);
  std::vector<double> ms;
  int finishedFirst = 0;
  for (int i = 0; i < reps; ++i) {
    if (cold) dropCache();
    const double at = whole * (0.1 + 0.8 * (i + 0.5) / reps);
    Job job(base, options, std::make_shared<Sink>());
    job.start();
    std::this_thread::sleep_for(Ms(at));
    if (!job.running()) {
      ++finishedFirst;
      continue;
    }
    ms.push_back(cancelAndJoin(job));
  }
  summary(cold ? "walk, cold" : "walk, warm", ms, finishedFirst);
  return 0;
}

int copyCancels(char** argv, bool cold) {
  const std::filesystem::path file = argv[2];
  const std::string save = argv[3];
  const int reps = std::atoi(argv[4]);
  const auto options = std::make_shared<Options>(false, save);
  // One search of the file; cancelAt < 0: let it end. The milliseconds from the copy's start to
  // its end, or from the cancel until every thread ended; null when it ended before the cancel.
  const auto search = [&](double cancelAt) -> std::optional<double> {
    for (const auto& e : std::filesystem::directory_iterator(save)) std::filesystem::remove(e);
    if (cold && !dropCache()) {
      std::fprintf(stderr, "cannot drop the page cache\n");
      std::exit(1);
    }
    std::atomic<bool> copying{false};
    Request req;
    req.roots.push_back(file.parent_path().string());
    req.names.push_back(file.filename().string());
    req.beforeCopy = [&](std::string_view) { copying = true; };
    auto sink = std::make_shared<Sink>();
    Job job(std::move(req), options, sink);
    job.start();
    while (!copying && job.running()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto began = Clock::now();
    if (cancelAt < 0) {
      job.join();
      return Ms(Clock::now() - began).count();
    }
    std::this_thread::sleep_for(Ms(cancelAt));
    if (sink->rows.load() > 0 || !job.running()) return std::nullopt;  // the copy was done
    return cancelAndJoin(job);
  };
  const double whole = *search(-1);
  std::printf("whole copy: %.0f ms\n", whole);
  std::vector<double> ms;
  int finishedFirst = 0, leftOver = 0;
  for (int i = 0; i < reps; ++i) {
    const auto took = search(whole * (0.1 + 0.8 * (i + 0.5) / reps));
    if (!took) {
      ++finishedFirst;
      continue;
    }
    ms.push_back(*took);
    // A cancelled copy leaves nothing behind, not even its temporary file.
    leftOver += static_cast<int>(std::distance(std::filesystem::directory_iterator(save),
                                               std::filesystem::directory_iterator()));
  }
  summary(cold ? "copy, cold" : "copy, warm", ms, finishedFirst);
  std::printf("files left in the save folder after the cancelled copies: %d\n", leftOver);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "walk" && (argc == 7 || argc == 8))
    return walkCancels(argv, argc == 8 && std::strcmp(argv[7], "cold") == 0);
  if (what == "copy" && (argc == 5 || argc == 6))
    return copyCancels(argv, argc == 6 && std::strcmp(argv[5], "cold") == 0);
  std::fprintf(stderr,
               "usage: bench_cancel walk ROOT NAMES_FILE N exact|fuzzy REPS [cold]\n"
               "       bench_cancel copy FILE SAVE_FOLDER REPS [cold]\n");
  return 2;
}
