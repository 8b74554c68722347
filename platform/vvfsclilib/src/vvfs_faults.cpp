// Injected faults and call counts of the stand-in driver.
#include "vvfs_faults.h"

#include <map>
#include <mutex>

#include "vvfsclilib/vvfs_standin.h"

namespace vvfsx {
namespace {

// One injected answer for an operation. When error is nonzero, vvfs_cmd fails the call with that
// errno; when it is zero, status is handed back as the operation's answer. times counts the
// answers left, and a negative count never runs out.
struct Fault {
    int error;
    tbs_status_t status;
    int times;
};

struct State {
    std::mutex lock;
    std::map<int, Fault> faults;
    std::map<int, unsigned int> calls;
};

// A function-local static is built on first use, so it exists even when it is reached during other
// modules' static initialisation.
State &state() {
    static State shared;
    return shared;
}

}  // namespace

bool take_fault(int operation, int *error, tbs_status_t *status) {
    State &shared = state();
    const std::lock_guard<std::mutex> guard(shared.lock);
    // The call is counted before the fault lookup, so calls answered by a fault are counted too.
    // vvfs_cmd calls this only after the root and handler checks pass, so calls rejected there are
    // never counted.
    ++shared.calls[operation];
    const auto found = shared.faults.find(operation);
    if (found == shared.faults.end()) return false;
    Fault &fault = found->second;
    *error = fault.error;
    *status = fault.status;
    // For example, times 2 leaves 1 after the first call and removes the fault on the second.
    // Times -1 is never decremented, so the fault stays until it is reset.
    if (fault.times > 0 && --fault.times == 0) shared.faults.erase(found);
    return true;
}

}  // namespace vvfsx

extern "C" void vvfs_standin_fail(int operation, int error, tbs_status_t status, int times) {
    vvfsx::State &shared = vvfsx::state();
    const std::lock_guard<std::mutex> guard(shared.lock);
    // Times zero withdraws the operation's fault; its call count is kept.
    if (times == 0) {
        shared.faults.erase(operation);
        return;
    }
    // Replaces any earlier fault for the same operation.
    shared.faults[operation] = vvfsx::Fault{error, status, times};
}

extern "C" unsigned int vvfs_standin_calls(int operation) {
    vvfsx::State &shared = vvfsx::state();
    const std::lock_guard<std::mutex> guard(shared.lock);
    const auto found = shared.calls.find(operation);
    // An operation not called since the last reset counts 0.
    return found != shared.calls.end() ? found->second : 0;
}

extern "C" void vvfs_standin_reset(void) {
    vvfsx::State &shared = vvfsx::state();
    const std::lock_guard<std::mutex> guard(shared.lock);
    shared.faults.clear();
    shared.calls.clear();
}
