/*
 * Wraps POSIX threads calls for once-initialisation, thread-specific keys, zeroed storage blocks
 * and mutexes. A null handle or callback becomes EINVAL; otherwise the pthread result is returned
 * unchanged. One process-wide recursive mutex serves as the library lock. Enter and leave bracket
 * a critical section, which may nest on one thread, and each enter needs a matching leave. The
 * scheduler's try-enter takes the same lock without blocking.
 */
#include "kssvclib/hvthread.h"

#include <cerrno>
#include <cstring>

#include "hvthread_internal.h"
#include "kssvclib/stg.h"
#include "imsg_internal.h"

namespace {
// Recursive, so a thread already inside the critical section can enter again; this initializer is
// a glibc extension.
pthread_mutex_t g_library_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
}  // namespace

extern "C" int hvthread_once(hvthread_once_t *once, void (*initialiser)(void)) {
    if (once == nullptr || initialiser == nullptr) {
        return EINVAL;
    }
    return pthread_once(once, initialiser);
}

extern "C" int hvthread_key_create(hvthread_key_t *key, void (*destructor)(void *)) {
    if (key == nullptr) {
        return EINVAL;
    }
    return pthread_key_create(key, destructor);
}

extern "C" void *hvthread_get_tls(hvthread_key_t key) { return pthread_getspecific(key); }

extern "C" int hvthread_set_tls(hvthread_key_t key, void *value) { return pthread_setspecific(key, value); }

// Fills the block with zeros so each thread's storage starts in a known state; a failed allocation
// returns null.
extern "C" void *hvthread_alloc_tls(size_t size) {
    void *block = stg_malloc(size);
    if (block != nullptr) {
        std::memset(block, 0, size);
    }
    return block;
}

extern "C" void hvthread_free_tls(void *block) { stg_free(block); }

extern "C" int hvthread_mutex_init(hvthread_mutex_t *mutex) {
    if (mutex == nullptr) {
        return EINVAL;
    }
    return pthread_mutex_init(&mutex->mutex, nullptr);
}

extern "C" int hvthread_mutex_destroy(hvthread_mutex_t *mutex) {
    if (mutex == nullptr) {
        return EINVAL;
    }
    return pthread_mutex_destroy(&mutex->mutex);
}

extern "C" int hvthread_mutex_lock(hvthread_mutex_t *mutex) {
    if (mutex == nullptr) {
        return EINVAL;
    }
    return pthread_mutex_lock(&mutex->mutex);
}

extern "C" int hvthread_mutex_unlock(hvthread_mutex_t *mutex) {
    if (mutex == nullptr) {
        return EINVAL;
    }
    return pthread_mutex_unlock(&mutex->mutex);
}

extern "C" void hvthread_enter_critical_section(void) { pthread_mutex_lock(&g_library_lock); }

extern "C" void hvthread_leave_critical_section(void) {
    // A recursive mutex refuses an unlock by a thread that does not own it.
    if (pthread_mutex_unlock(&g_library_lock) != 0) {
        imsg_print(IMSG_ERROR, ks_runtime_msg_table(), KS_RT_MSG_NOT_IN_SECTION, "hvthread_leave_critical_section");
    }
}

int hvthread_try_enter_critical_section(void) { return pthread_mutex_trylock(&g_library_lock) == 0 ? 1 : 0; }
