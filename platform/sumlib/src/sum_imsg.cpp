// The message collector.
#include "sumlib/sum_imsg.h"

#include <mutex>
#include <string>
#include <vector>

#include "kssvclib/imsg.h"

// State lives behind a unique_ptr, so its address, which imsg gets as the callback context, stays
// fixed for as long as the collector exists.
struct SUM_ImsgRedirector::State {
    mutable std::mutex mutex;
    std::vector<std::string> messages;
    bool installed = false;
    // This is the table that was in force before install, and uninstall puts it back as it was.
    imsg_out_proc_t saved_procs[IMSG_KIND_COUNT] = {};
    void *saved_ctx = nullptr;

    // imsg calls this for each redirected kind with the prefixed text. A null text is stored as
    // empty, so count still goes up.
    static void collect(void *ctx, const char *text) {
        auto *state = static_cast<State *>(ctx);
        std::lock_guard lock(state->mutex);
        state->messages.emplace_back(text != nullptr ? text : "");
    }
};

SUM_ImsgRedirector::SUM_ImsgRedirector() : state_(std::make_unique<State>()) {}

// If the collector is still installed, this restores the saved table; without it the message layer
// would keep calling collect on a freed State.
SUM_ImsgRedirector::~SUM_ImsgRedirector() { uninstall(); }

void SUM_ImsgRedirector::install() {
    if (state_->installed) {
        return;
    }
    imsg_get_redirect_procs(IMSG_KIND_COUNT, state_->saved_procs, &state_->saved_ctx);
    imsg_out_proc_t procs[IMSG_KIND_COUNT] = {};
    for (int kind = 0; kind < IMSG_KIND_COUNT; ++kind) {
        // The two trace kinds keep a null slot, so they are never collected.
        if (kind != IMSG_TRACE && kind != IMSG_TRACE_CONTINUATION) {
            procs[kind] = State::collect;
        }
    }
    // The State pointer becomes the context that imsg passes back to collect.
    imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, state_.get());
    state_->installed = true;
}

void SUM_ImsgRedirector::uninstall() {
    if (!state_->installed) {
        return;
    }
    imsg_set_redirect_procs(IMSG_KIND_COUNT, state_->saved_procs, state_->saved_ctx);
    state_->installed = false;
}

bool SUM_ImsgRedirector::installed() const { return state_->installed; }

std::size_t SUM_ImsgRedirector::count() const {
    std::lock_guard lock(state_->mutex);
    return state_->messages.size();
}

std::string SUM_ImsgRedirector::text() const {
    std::lock_guard lock(state_->mutex);
    std::string joined;
    // Each message carries its own line end, so plain concatenation keeps the lines apart.
    for (const std::string &message : state_->messages) joined += message;
    return joined;
}
