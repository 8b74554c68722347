/*
 * Tests the hvthread wrappers from several std::thread workers: a once-only initialiser,
 * per-thread slots with a destructor that runs when each thread ends, static and run-time
 * initialised mutexes, and a recursive critical section. The last test swaps in an imsg output
 * hook so the error from leaving an unheld critical section can be read, then puts the old procs
 * back.
 */
#include "kssvclib/hvthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kssvclib/imsg.h"

namespace {

// Counts how many times the initialiser runs, across every thread.
std::atomic<int> g_initialised{0};
void initialise() { g_initialised.fetch_add(1); }

TEST(Hvthread, OnceRunsTheInitialiserOnceAcrossThreads) {
    // Static, so the capture-free lambdas can reach it and every thread shares one control.
    static hvthread_once_t once = HVTHREAD_ONCE_INIT;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([] { EXPECT_EQ(hvthread_once(&once, initialise), 0); });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    // A later call after the threads have joined returns 0 without running the initialiser again.
    EXPECT_EQ(hvthread_once(&once, initialise), 0);
    EXPECT_EQ(g_initialised.load(), 1);
}

// Sums block[0] from each block the slot destructor sees.
std::atomic<int> g_destroyed_sum{0};

TEST(Hvthread, SlotsArePerThreadAndTheirDestructorRunsAtThreadEnd) {
    hvthread_key_t key{};
    // The destructor frees with hvthread_free_tls, pairing it with hvthread_alloc_tls in the
    // workers.
    ASSERT_EQ(hvthread_key_create(&key, [](void *value) {
                  auto *block = static_cast<int *>(value);
                  g_destroyed_sum.fetch_add(*block);
                  hvthread_free_tls(block);
              }),
              0);
    int main_value = 1000;
    // The main thread's slot holds a stack value, while each worker at first sees null, which
    // shows the slots are per thread.
    ASSERT_EQ(hvthread_set_tls(key, &main_value), 0);

    std::vector<std::thread> threads;
    for (int i = 1; i <= 3; ++i) {
        threads.emplace_back([key, i] {
            EXPECT_EQ(hvthread_get_tls(key), nullptr);
            auto *block = static_cast<int *>(hvthread_alloc_tls(sizeof(int) * 4));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block[0] | block[1] | block[2] | block[3], 0) << "zero-filled";
            block[0] = i;
            ASSERT_EQ(hvthread_set_tls(key, block), 0);
            EXPECT_EQ(hvthread_get_tls(key), block);
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    // The workers' destructors have run by the time join returns, giving 1 + 2 + 3; the main
    // thread's 1000 is not counted.
    EXPECT_EQ(g_destroyed_sum.load(), 1 + 2 + 3);
    EXPECT_EQ(hvthread_get_tls(key), &main_value);
    // The slot is cleared before the key is deleted, so no destructor is left pointing at
    // main_value.
    ASSERT_EQ(hvthread_set_tls(key, nullptr), 0);
    pthread_key_delete(key);
}

TEST(Hvthread, MutexesSerialiseUpdates) {
    static hvthread_mutex_t static_mutex = HVTHREAD_MUTEX_INITIALIZER;
    hvthread_mutex_t dynamic_mutex;
    ASSERT_EQ(hvthread_mutex_init(&dynamic_mutex), 0);
    long static_counter = 0;
    long dynamic_counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < 10000; ++n) {
                ASSERT_EQ(hvthread_mutex_lock(&static_mutex), 0);
                ++static_counter;
                ASSERT_EQ(hvthread_mutex_unlock(&static_mutex), 0);
                ASSERT_EQ(hvthread_mutex_lock(&dynamic_mutex), 0);
                ++dynamic_counter;
                ASSERT_EQ(hvthread_mutex_unlock(&dynamic_mutex), 0);
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    // Four threads times 10000 increments each gives 40000; any update lost without the lock would
    // leave it lower.
    EXPECT_EQ(static_counter, 40000);
    EXPECT_EQ(dynamic_counter, 40000);
    EXPECT_EQ(hvthread_mutex_destroy(&dynamic_mutex), 0);
}

TEST(Hvthread, CriticalSectionIsRecursiveAndLeavingUnheldIsReported) {
    // Entered twice, the section needs two leaves before the other thread can get in; otherwise
    // its join would block.
    hvthread_enter_critical_section();
    hvthread_enter_critical_section();
    hvthread_leave_critical_section();
    hvthread_leave_critical_section();
    // Free again: another thread gets in.
    std::thread other([] {
        hvthread_enter_critical_section();
        hvthread_leave_critical_section();
    });
    other.join();

    imsg_out_proc_t saved[IMSG_KIND_COUNT];
    void *saved_ctx = nullptr;
    // The current procs are saved so that only this one leave is captured and the old output comes
    // back afterwards.
    imsg_get_redirect_procs(IMSG_KIND_COUNT, saved, &saved_ctx);
    std::vector<std::string> errors;
    imsg_redirect_output(nullptr, nullptr, [](void *ctx, const char *text) {
        static_cast<std::vector<std::string> *>(ctx)->push_back(text);
    }, &errors);
    // A leave when the section is not held gives exactly one error message.
    hvthread_leave_critical_section();
    imsg_set_redirect_procs(IMSG_KIND_COUNT, saved, saved_ctx);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("does not hold the critical section"), std::string::npos) << errors[0];
}

}  // namespace
