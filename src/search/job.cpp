// A search job: owns the request, starts one worker per root, cancels and joins them.
#include <system_error>

#include "search/search.hpp"
#include "search/state.hpp"

namespace quorvel::search {

std::string progressText(std::string_view name, int number) {
  std::string s = "请稍后，正在搜索";
  s += name;
  s += "  加速";
  s += std::to_string(number);
  return s;
}

Job::Job(Request request, std::shared_ptr<const LiveOptions> options, std::shared_ptr<Sink> sink)
    : state_(std::make_shared<detail::SearchState>(std::move(request), std::move(options),
                                                   std::move(sink))) {}

Job::~Job() {
  cancel();
  join();
}

void Job::start() {
  detail::SearchState& st = *state_;
  const std::size_t roots = st.request.roots.size();
  if (roots == 0) {
    // Nothing to walk still ends, from a thread of its own like any search.
    st.workersLeft.store(1);
    workers_.emplace_back([state = state_] {
      state->workersLeft.store(0);
      if (!state->ended.exchange(true)) state->sink->finished({});
    });
    return;
  }
  st.pool = std::make_unique<ListingPool>(st.request.listers);
  st.workersLeft.store(static_cast<std::uint32_t>(roots));
  for (std::size_t i = 0; i < roots; ++i) {
    try {
      workers_.emplace_back([state = state_, i] { detail::runWorker(*state, i); });
    } catch (const std::system_error&) {
      // That root is not walked; the others still report the end.
      if (st.workersLeft.fetch_sub(1) == 1) st.pool.reset();
    }
  }
}

void Job::cancel() {
  detail::SearchState& st = *state_;
  st.cancelled.store(true);
  st.ended.exchange(true);  // from here on, finished() is never called
  // Wait out a row or progress call that tested the flag before it was set.
  std::unique_lock gate(st.sinkGate);
}

void Job::join() {
  for (auto& w : workers_)
    if (w.joinable()) w.join();
}

bool Job::running() const {
  return state_->workersLeft.load() > 0;
}

Job::Seen Job::seen() const {
  return {state_->foldersSeen.load(std::memory_order_relaxed),
          state_->entriesSeen.load(std::memory_order_relaxed)};
}

CopyCounts Job::copyCounts() const {
  return state_->copyCounts();
}

std::optional<RowFacts> Job::factsOf(std::uint32_t tag) const {
  return state_->factsOf(tag);
}

const std::vector<std::string>& Job::names() const {
  return state_->request.names;
}

}  // namespace quorvel::search
