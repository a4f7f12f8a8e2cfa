// The copies one search makes into its save folders, and the facts each row's copy leaves for
// the actions that follow. Internal to the search library; Job answers from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "search/search.hpp"

namespace quorvel::search::detail {

class Copies {
 public:
  struct Made {
    RowOutcome outcome = RowOutcome::CopyFailed;
    std::uint32_t record = 0;  // into the facts, for Copied
    bool renamed = false;      // the copy stands under a numbered name
  };

  // Copies source into folder as name. A copy never replaces a file this search did not put
  // there itself: a file of that name already holding the same bytes counts as the copy; any
  // other one is kept, and the copy goes to the first free numbered name ("x (2).txt"). A later
  // copy of the same name by this search replaces its own earlier one.
  Made copy(const std::string& source, std::string_view name, const std::string& folder,
            const std::atomic<bool>* cancel);

  std::optional<CopyRecord> record(std::uint32_t index) const;

 private:
  std::uint32_t keep(CopyRecord record);  // with mutex_ held

  mutable std::mutex mutex_;
  std::vector<CopyRecord> records_;
  // The name a copy was asked for (its os::pathKey) -> the record of the copy this search made
  // for it.
  std::unordered_map<std::string, std::uint32_t> ours_;
};

// "x.txt" as "x (n).txt": the number goes before the extension, so the file still opens with the
// same program; a name whose only dot leads it (".profile") has no extension.
std::string numberedName(std::string_view name, unsigned n);

}  // namespace quorvel::search::detail
