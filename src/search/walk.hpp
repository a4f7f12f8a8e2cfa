// A walk that only walks: lists each folder of a tree once, depth first, and hands each listing to
// a visitor, which answers whether to go on below it. It knows nothing of names, copies or where
// results go.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "os/os.hpp"

namespace quorvel::search {

enum class WalkStep : std::uint8_t {
  Continue,        // go on, into this folder's subfolders too
  SkipSubfolders,  // go on, but not below this folder
  Stop,            // end the walk here
  ListAgain,       // list this folder once more now and visit it again (it has just changed)
};

struct WalkedFolder {
  std::string_view path;       // the root, then each name joined by the OS layer's rule
  const os::Listing& listing;  // every entry in directory order, "." and ".." included
  bool readable;               // false: the folder could not be opened or read to its end
  // What the walk's Prepare made of the listing on the thread that listed it, if anything.
  const std::vector<std::uint64_t>* prepared = nullptr;
};

struct WalkLimits {
  // Folders never entered, as sorted full paths (the other disks of a whole-computer search, the
  // kernel's pseudo file systems).
  const std::vector<std::string>* neverEnter = nullptr;
  const std::atomic<bool>* cancel = nullptr;  // tested before each folder
  std::size_t maxOpen = 64;                   // folders held open at once, whatever the depth
  // Moves whenever the visitor's side may have changed the tree (a row went out). A walk that
  // lists ahead makes sure a folder listed before it moved is still the folder it listed.
  const std::atomic<std::uint64_t>* changes = nullptr;
  // Moves as the visitor's side begins what moves changes (a row about to go out): ahead of it
  // by the changes under way. A folder listed while one was under way may have been listed half
  // changed, so it is listed again.
  const std::atomic<std::uint64_t>* changing = nullptr;
};

using Visitor = std::function<WalkStep(const WalkedFolder&)>;

// Walks root to its end; false when the visitor or the cancel flag stopped it. Links to folders
// are never followed; only "." and ".." are skipped among folder names.
bool walk(const std::string& root, const WalkLimits& limits, const Visitor& visit);

}  // namespace quorvel::search
