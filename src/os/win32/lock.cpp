// The read-write lock on the system's slim reader/writer lock, which is one pointer in size and
// needs no set-up or clean-up: a null pointer is an unlocked one.
#include "os/os.hpp"
#include "os/win32/wide.hpp"

namespace quorvel::os {

namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && alignof(SRWLOCK) == alignof(void*));

PSRWLOCK slim(void*& storage) {
  return reinterpret_cast<PSRWLOCK>(&storage);
}

}  // namespace

void SharedMutex::lock() {
  ::AcquireSRWLockExclusive(slim(slim_));
}
bool SharedMutex::try_lock() {
  return ::TryAcquireSRWLockExclusive(slim(slim_)) != 0;
}
void SharedMutex::unlock() {
  ::ReleaseSRWLockExclusive(slim(slim_));
}
void SharedMutex::lock_shared() {
  ::AcquireSRWLockShared(slim(slim_));
}
bool SharedMutex::try_lock_shared() {
  return ::TryAcquireSRWLockShared(slim(slim_)) != 0;
}
void SharedMutex::unlock_shared() {
  ::ReleaseSRWLockShared(slim(slim_));
}

}  // namespace quorvel::os
