/* Threads: one-time initialisation, per-thread storage, mutexes and the library lock. */
#ifndef KSSVCLIB_HVTHREAD_H
#define KSSVCLIB_HVTHREAD_H

#include <pthread.h>
#include <stddef.h>

typedef pthread_once_t hvthread_once_t;
#define HVTHREAD_ONCE_INIT PTHREAD_ONCE_INIT

typedef pthread_key_t hvthread_key_t;

/* A plain (non-recursive) mutex; static ones start as HVTHREAD_MUTEX_INITIALIZER. */
typedef struct hvthread_mutex {
    pthread_mutex_t mutex;
} hvthread_mutex_t;
#define HVTHREAD_MUTEX_INITIALIZER {PTHREAD_MUTEX_INITIALIZER}

#ifdef __cplusplus
extern "C" {
#endif

/* Runs initialiser once per process whatever the number of callers; 0 or an errno value. */
int hvthread_once(hvthread_once_t *once, void (*initialiser)(void));

/* New per-thread slot; destructor (may be null) runs with a non-null value at thread end.
 * 0 or an errno value. */
int hvthread_key_create(hvthread_key_t *key, void (*destructor)(void *));
/* The calling thread's value of the slot (null until set). */
void *hvthread_get_tls(hvthread_key_t key);
/* 0 or an errno value. */
int hvthread_set_tls(hvthread_key_t key, void *value);

/* Zero-filled block for per-thread data; null on exhaustion. Freed by hvthread_free_tls. */
void *hvthread_alloc_tls(size_t size);
void hvthread_free_tls(void *block);

/* 0 or an errno value. */
int hvthread_mutex_init(hvthread_mutex_t *mutex);
int hvthread_mutex_destroy(hvthread_mutex_t *mutex);
int hvthread_mutex_lock(hvthread_mutex_t *mutex);
int hvthread_mutex_unlock(hvthread_mutex_t *mutex);

/* The library lock: one process-wide recursive lock. GUI code holds it around library calls
 * from any thread; timer callbacks run only under it. Each enter needs one leave by the
 * same thread; leaving a lock the thread does not hold is reported as an internal error. */
void hvthread_enter_critical_section(void);
void hvthread_leave_critical_section(void);

#ifdef __cplusplus
}

/* Holds the library lock for its life. */
class HvCriticalSection {
public:
    HvCriticalSection() { hvthread_enter_critical_section(); }
    ~HvCriticalSection() { hvthread_leave_critical_section(); }
    HvCriticalSection(const HvCriticalSection &) = delete;
    HvCriticalSection &operator=(const HvCriticalSection &) = delete;
};
#endif

#endif
