/*
 * Tests the message collector against a fixture that sends every kind into printed_, so anything
 * the collector lets through or gives back shows up there. Covers repeated install, trace bypass,
 * prefixes, restoring on uninstall and on destruction, nesting, and printing from several threads.
 */
#include "sumlib/sum_imsg.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kssvclib/imsg.h"

namespace {

// Appends without locking; only single-threaded output reaches it, since the threaded test
// installs a collector first.
void capture(void *ctx, const char *text) { static_cast<std::vector<std::string> *>(ctx)->push_back(text); }

// Each test starts with every kind captured into printed_ and restores the old table.
class Collector : public ::testing::Test {
protected:
    void SetUp() override {
        imsg_get_redirect_procs(IMSG_KIND_COUNT, saved_, &saved_ctx_);
        imsg_out_proc_t procs[IMSG_KIND_COUNT] = {};
        for (auto &proc : procs) proc = capture;
        imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, &printed_);
        // A fixed app name makes the error prefix predictable, as in "app: Error: failed 3".
        imsg_set_app_name("app");
    }
    void TearDown() override {
        imsg_set_redirect_procs(IMSG_KIND_COUNT, saved_, saved_ctx_);
        imsg_set_app_name(nullptr);
    }
    std::vector<std::string> printed_;
    imsg_out_proc_t saved_[IMSG_KIND_COUNT] = {};
    void *saved_ctx_ = nullptr;
};

TEST_F(Collector, CollectsInsteadOfPrintingAndRestoresTheOutput) {
    SUM_ImsgRedirector collector;
    collector.install();
    // The second install must do nothing. Otherwise it would save the collector's own table, and
    // uninstall would not get back to the fixture's.
    collector.install();
    EXPECT_TRUE(collector.installed());
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "plain\n");
    imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "failed %d\n", 3);
    // Trace has a null slot in the collector's table, so it is neither collected nor captured into
    // printed_.
    imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL, "trace\n");
    collector.uninstall();
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "after\n");
    EXPECT_EQ(collector.count(), 2u);
    EXPECT_EQ(collector.text(), "plain\napp: Error: failed 3\n");
    EXPECT_EQ(printed_, (std::vector<std::string>{"after\n"}));
}

TEST_F(Collector, NestedCollectorsAndDestructionRestoreInTurn) {
    SUM_ImsgRedirector outer;
    outer.install();
    {
        SUM_ImsgRedirector inner;
        inner.install();
        imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "inner\n");
        EXPECT_EQ(inner.count(), 1u);
    }
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "outer\n");
    outer.uninstall();
    EXPECT_EQ(outer.text(), "outer\n");
    EXPECT_TRUE(printed_.empty());
}

TEST_F(Collector, MessagesFromSeveralThreadsAreAllKept) {
    SUM_ImsgRedirector collector;
    collector.install();
    std::vector<std::thread> threads;
    for (int index = 0; index < 4; ++index) {
        threads.emplace_back([] {
            for (int line = 0; line < 50; ++line) imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "line\n");
        });
    }
    for (std::thread &thread : threads) thread.join();
    collector.uninstall();
    // 4 threads times 50 lines gives 200; a message lost under contention would show as fewer.
    EXPECT_EQ(collector.count(), 200u);
}

}  // namespace
