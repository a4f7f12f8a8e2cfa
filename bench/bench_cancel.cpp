// How long after a cancel every thread of a search has ended: the walk's, the copier's and the
// listers'. The search is cancelled as a new search or the window's closing cancels it
// (Job::cancel), and Job::join returns once the last of them is gone.
//
//   bench_cancel walk ROOT NAMES_FILE N exact|fuzzy REPS [cold]
//       search-only over ROOT; first one whole search (warm: after another that fills the
//       cache), then REPS searches cancelled at times spread evenly over 10% to 90% of the whole
//       one's length
//   bench_cancel copy FILE SAVE_FOLDER REPS [cold]
//       the search for FILE's name in its folder, copying into SAVE_FOLDER: REPS copies, each
//       cancelled once its part copied so far reaches a size spread evenly over 10% to 90% of
//       the file
//
// "cold" drops the page cache before each search (root, writable /proc/sys/vm/drop_caches).
// Prints each cancel's latency, then the median and the worst in milliseconds.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "search/search.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;
using quorvel::search::FixedOptions;
using quorvel::search::Job;
using quorvel::search::Request;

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
  const auto options = std::make_shared<FixedOptions>(std::strcmp(argv[5], "fuzzy") == 0, "");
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
    std::printf("cancelled at %6.0f ms: %.2f ms until every thread ended\n", at, ms.back());
  }
  summary(cold ? "walk, cold" : "walk, warm", ms, finishedFirst);
  return 0;
}

// The bytes of the copy under way in save, 0 while there is none: its temporary file there, or
// the file without a name this process writes in save, seen through its descriptor.
std::uintmax_t copiedSoFar(const std::string& save) {
  std::error_code ec;
  std::uintmax_t most = 0;
  for (const auto& e : std::filesystem::directory_iterator(save, ec)) {
    const auto size = e.file_size(ec);
    if (!ec) most = std::max(most, size);
  }
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code lec;
    if (!std::filesystem::read_symlink(e.path(), lec).string().starts_with(save + "/")) continue;
    const auto size = std::filesystem::file_size(e.path(), lec);
    if (!lec) most = std::max(most, size);
  }
  return most;
}

int copyCancels(char** argv, bool cold) {
  const std::filesystem::path file = argv[2];
  const std::string save = argv[3];
  const int reps = std::atoi(argv[4]);
  const auto options = std::make_shared<FixedOptions>(false, save);
  const std::uintmax_t size = std::filesystem::file_size(file);
  std::vector<double> ms;
  int finishedFirst = 0, leftOver = 0;
  for (int i = 0; i < reps; ++i) {
    for (const auto& e : std::filesystem::directory_iterator(save)) std::filesystem::remove(e);
    if (cold && !dropCache()) {
      std::fprintf(stderr, "cannot drop the page cache\n");
      return 1;
    }
    // Cancelled once this much of the file is copied: spread over 10% to 90% of it.
    const auto at =
        static_cast<std::uintmax_t>(static_cast<double>(size) * (0.1 + 0.8 * (i + 0.5) / reps));
    Request req;
    req.roots.push_back(file.parent_path().string());
    req.names.push_back(file.filename().string());
    auto sink = std::make_shared<Sink>();
    Job job(std::move(req), options, sink);
    job.start();
    std::uintmax_t copied = 0;
    while (job.running() && sink->rows.load() == 0 && (copied = copiedSoFar(save)) < at)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (sink->rows.load() > 0 || !job.running()) {  // a row goes out once its copy is done
      ++finishedFirst;
      continue;
    }
    ms.push_back(cancelAndJoin(job));
    std::printf("cancelled at %6.0f MB copied: %.2f ms until every thread ended\n",
                static_cast<double>(copied) / (1 << 20), ms.back());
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
