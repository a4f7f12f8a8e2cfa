// Tables in huge pages. The matcher's tables for thousands of names run to megabytes and are read
// at random; in 4 KiB pages nearly every read also misses the address cache, which a virtual
// machine pays for twice over.
#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "os/os.hpp"

namespace quorvel::os {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a table takes ordinary memory: rounded up to a huge page it would waste more than
// its reads could win.
constexpr std::size_t kLeast = std::size_t{512} << 10;

std::size_t rounded(std::size_t bytes) {
  return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

}  // namespace

void* allocateTable(std::size_t bytes) {
  if (bytes < kLeast) return ::operator new(bytes);
  const std::size_t size = rounded(bytes);
  if (size < bytes || size + kHugePage < size) throw std::bad_alloc();
  // One huge page more, to start on a huge page's boundary: the system backs only whole aligned
  // ones with a huge page.
  void* raw =
      ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto begin = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t start = (begin + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  const std::uintptr_t end = begin + size + kHugePage;
  if (start > begin) ::munmap(raw, start - begin);
  if (end > start + size) ::munmap(reinterpret_cast<void*>(start + size), end - (start + size));
  void* table = reinterpret_cast<void*>(start);
#ifdef MADV_HUGEPAGE
  // Where the system gives huge pages only when asked; where it never does, this changes nothing.
  ::madvise(table, size, MADV_HUGEPAGE);
#endif
  return table;
}

void freeTable(void* table, std::size_t bytes) noexcept {
  if (table == nullptr) return;
  if (bytes < kLeast)
    ::operator delete(table);
  else
    ::munmap(table, rounded(bytes));
}

}  // namespace quorvel::os
