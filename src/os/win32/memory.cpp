// Tables in ordinary memory: large pages on Windows need a privilege that a desktop user's
// account lacks.
#include <new>

#include "os/os.hpp"

namespace quorvel::os {

void* allocateTable(std::size_t bytes) {
  return ::operator new(bytes);
}

void freeTable(void* table, std::size_t) noexcept {
  ::operator delete(table);
}

}  // namespace quorvel::os
