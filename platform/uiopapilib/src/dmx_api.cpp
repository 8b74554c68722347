// Stand-in of the explorer operations: records calls, answers configured results.
#include "uiopapilib/dmx_api.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "kssvclib/fileutl.h"
#include "kssvclib/ks_home.h"

struct dmx_api_context {
    int serial = 0;
};

namespace {

// The longest a held call waits for its companions.
constexpr auto kHoldLimit = std::chrono::seconds(10);

// A hold of 0 or 1 never waits, because the started count is already at least 1 by the time it is
// checked.
struct Behaviour {
    int result = 0;
    int hold = 0;
};

std::mutex g_mutex;
std::condition_variable g_started_changed;
// Counts started calls per call name across every context and for the life of the process; nothing
// ever resets it. For example, with "hold x 2", the third and later calls of x do not wait.
std::map<std::string, int> g_started;

std::string home_file(const char *relative) {
    char path[FILEUTL_MAX_PNAME];
    // An empty path makes the config stream fail to open, which leaves the defaults in place, and
    // makes record skip the calls file.
    return ks_home_path(path, sizeof path, relative) == 0 ? std::string(path) : std::string();
}

Behaviour behaviour_of(const std::string &name) {
    Behaviour behaviour;
    std::ifstream config(home_file("uiopapi/config"));
    std::string line;
    // The config is reread on every call. A line is used only when its verb, name and number all
    // parse and the name matches. Later matching lines override earlier ones, and unknown verbs
    // are ignored.
    while (std::getline(config, line)) {
        std::istringstream words(line);
        std::string verb;
        std::string call;
        int number = 0;
        if (!(words >> verb >> call >> number) || call != name) {
            continue;
        }
        if (verb == "result") {
            behaviour.result = number;
        } else if (verb == "hold") {
            behaviour.hold = number;
        }
    }
    return behaviour;
}

// Records the call, waits when it is held, and answers its configured result.
int record(const std::string &name, const std::vector<const char *> &arguments) {
    // The configuration is read before the lock is taken, so a slow read does not block other
    // calls.
    const Behaviour behaviour = behaviour_of(name);
    std::string line = name;
    for (const char *argument : arguments) {
        line += '\t';
        line += argument != nullptr ? argument : "(null)";
    }
    line += '\n';

    // One lock covers the file append and the counter, so lines from concurrent calls cannot
    // interleave, and every waiter sees a consistent count.
    std::unique_lock lock(g_mutex);
    const std::string calls = home_file("uiopapi");
    // If the directory cannot be created, only the recording is skipped; the call is still counted
    // and answered.
    if (!calls.empty() && fileutl_mkpath(calls.c_str(), 0700) == 0) {
        if (FILE *file = std::fopen((calls + "/calls").c_str(), "a"); file != nullptr) {
            std::fputs(line.c_str(), file);
            std::fclose(file);
        }
    }
    const int started = ++g_started[name];
    g_started_changed.notify_all();
    // With hold 2, the first call reaches 1 and waits. wait_for releases the lock while waiting,
    // and the second call's increment to 2 plus notify_all wakes it. The second call returns at
    // once. After 10 seconds the wait ends anyway, and the configured result is returned either
    // way.
    if (started < behaviour.hold) {
        g_started_changed.wait_for(lock, kHoldLimit, [&] { return g_started[name] >= behaviour.hold; });
    }
    return behaviour.result;
}

}  // namespace

extern "C" {

int dmx_api_initialize(dmx_api_context_t *context) {
    // A null pointer is refused without recording anything.
    if (context == nullptr) {
        return 1;
    }
    const int result = record("dmx_api_initialize", {});
    // A nonzero configured result is returned with *context left unchanged, and no context is
    // allocated.
    if (result != 0) {
        return result;
    }
    *context = new (std::nothrow) dmx_api_context;
    return *context == nullptr ? 1 : 0;
}

void dmx_api_uninitialize(dmx_api_context_t *context) {
    if (context == nullptr || *context == nullptr) {
        return;
    }
    // Only a live context produces an uninitialize line.
    record("dmx_api_uninitialize", {});
    delete *context;
    *context = nullptr;
}

int dmx_api_deliver(dmx_api_context_t context, const char *directory, const char *stream, const char *target,
                    const char *to, int query_mode) {
    // With a null context the call answers 1 and leaves no line in the calls file; the same holds
    // for every operation below.
    if (context == nullptr) {
        return 1;
    }
    // The query mode is recorded as a decimal number, for example 2 as "2".
    const std::string mode = std::to_string(query_mode);
    return record("dmx_api_deliver", {directory, stream, target, to, mode.c_str()});
}

int dmx_api_find_merge(dmx_api_context_t context) {
    return context == nullptr ? 1 : record("dmx_api_find_merge", {});
}

int dmx_api_history(dmx_api_context_t context, const char *pathname) {
    return context == nullptr ? 1 : record("dmx_api_history", {pathname});
}

int dmx_api_rebase(dmx_api_context_t context, const char *directory, const char *stream, const char *view,
                   int query_mode) {
    if (context == nullptr) {
        return 1;
    }
    const std::string mode = std::to_string(query_mode);
    return record("dmx_api_rebase", {directory, stream, view, mode.c_str()});
}

int dmx_api_update(dmx_api_context_t context, int reserved, const char *const *pathnames, int count,
                   int reserved2, int reserved3, int reserved4, int reserved5) {
    // A negative count, or pathnames missing for a positive count, is refused without recording.
    if (context == nullptr || count < 0 || (count > 0 && pathnames == nullptr)) {
        return 1;
    }
    // texts is filled completely before any c_str pointer is taken. A later push_back could
    // otherwise move the strings and leave those pointers dangling.
    std::vector<std::string> texts;
    for (const int number : {reserved, count, reserved2, reserved3, reserved4, reserved5}) {
        texts.push_back(std::to_string(number));
    }
    // Recorded as: reserved, count, the pathnames, the four reserved words.
    std::vector<const char *> arguments{texts[0].c_str(), texts[1].c_str()};
    for (int index = 0; index < count; ++index) {
        arguments.push_back(pathnames[index]);
    }
    for (size_t index = 2; index < texts.size(); ++index) {
        arguments.push_back(texts[index].c_str());
    }
    return record("dmx_api_update", arguments);
}

int dmx_api_vtree(dmx_api_context_t context, const char *pathname, int flags) {
    if (context == nullptr) {
        return 1;
    }
    char hex[16];
    // For example, flags 5 is recorded as "0x5". 16 bytes hold "0x", 8 hex digits and the
    // terminator.
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(flags));
    return record("dmx_api_vtree", {pathname, hex});
}

}  // extern "C"
