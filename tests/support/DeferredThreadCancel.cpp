// Linked into the programs that scan through the SANE "test" backend, with the symbol exported
// so that the backend's call binds here instead of to the C library.
//
// That backend starts a reader thread for every frame and ends it with pthread_cancel, after
// having switched the thread to asynchronous cancellation. A thread stopped asynchronously
// while it holds a lock of the C library's allocator (its first allocation, freeing its buffer)
// deadlocks on that lock as it exits, and the backend's sane_cancel then waits for it for
// ever. The backend has no setting that reads without the thread. Deferred, the reader is
// stopped only in its write to the pipe or its sleep, where it holds no lock.
#include "support/SaneTestBackend.h"

#include <QByteArray>
#include <dlfcn.h>
#include <pthread.h>

extern "C" int pthread_setcanceltype(int type, int *oldType) noexcept
{
    using SetCancelType = int (*)(int, int *);
    static const auto next = reinterpret_cast<SetCancelType>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    return next(type == PTHREAD_CANCEL_ASYNCHRONOUS ? PTHREAD_CANCEL_DEFERRED : type, oldType);
}

void dz::test::useSaneTestBackend()
{
    qputenv("SANE_CONFIG_DIR", QByteArray(DZ_SOURCE_DIR "/tests/sane"));
}
