/*
 * Decides which trace messages are written and writes them. Per-tag levels come from HVANE_TRACE
 * ("tag=level,…") and the output file from HVANE_TRACE_FILE; both are read on first use into one
 * shared state guarded by a mutex. imsg_set_trace changes levels at run time, and imsg_reset_trace
 * drops everything so that the environment is read again on the next call. A message is traced
 * when the most specific setting for its tag (the tag, then its parent paths, then "*") is at
 * least the message's level. Text goes to the file, opened for append on the first write, or else
 * to stderr.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "imsg_internal.h"

namespace {

// Every field is read and written only under mutex.
struct TraceState {
    std::mutex mutex;
    bool loaded = false;
    std::map<std::string, int, std::less<>> levels;  // tag -> level; "*" for every tag
    std::string file_path;                           // HVANE_TRACE_FILE, empty for stderr
    FILE *file = nullptr;
};

TraceState &trace_state() {
    // Allocated and never deleted, so the state is still usable from code that runs while other
    // static objects are being destroyed.
    static TraceState *state = new TraceState;
    return *state;
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    // "  a b " gives "a b"; text made only of blanks gives an empty view.
    return text.substr(first, last - first + 1);
}

// Parses "tag=level,tag=level"; entries without a tag or a decimal level are skipped.
void parse_settings(std::string_view text, std::map<std::string, int, std::less<>> *levels) {
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view entry = text.substr(0, comma);
        // The last entry has no comma and takes the rest of the text.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view tag = trim(entry.substr(0, equals));
        const std::string level_text(trim(entry.substr(equals + 1)));
        // Only plain decimal digits are accepted, so "-1", "+2" and "2x" are skipped.
        if (tag.empty() || level_text.empty() ||
            !std::all_of(level_text.begin(), level_text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        errno = 0;
        const long level = std::strtol(level_text.c_str(), nullptr, 10);
        // Values above 1000 are skipped; a repeated tag keeps its last value, so "net=2,net=5"
        // gives 5.
        if (errno != 0 || level > 1000) {
            continue;
        }
        (*levels)[std::string(tag)] = static_cast<int>(level);
    }
}

// Caller holds the mutex.
void load_locked(TraceState &state) {
    if (state.loaded) {
        return;
    }
    // Set before the environment is read, so loading happens once per reset.
    state.loaded = true;
    if (const char *settings = std::getenv("HVANE_TRACE"); settings != nullptr) {
        parse_settings(settings, &state.levels);
    }
    const char *path = std::getenv("HVANE_TRACE_FILE");
    state.file_path = path != nullptr ? path : "";
}

// The most specific setting for tag: the tag, its parents ("a/b" for "a/b/c"), then "*".
int level_locked(const TraceState &state, std::string_view tag) {
    for (;;) {
        // Example: with {"net": 3, "*": 1}, the tag "net/rpc/send" tries "net/rpc/send", then
        // "net/rpc", then "net", and gets 3.
        if (const auto it = state.levels.find(tag); it != state.levels.end()) {
            return it->second;
        }
        const auto slash = tag.rfind('/');
        if (slash == std::string_view::npos) {
            break;
        }
        tag = tag.substr(0, slash);
    }
    const auto all = state.levels.find("*");
    // With no matching setting and no "*", the level is 0, so nothing is traced.
    return all != state.levels.end() ? all->second : 0;
}

}  // namespace

void imsg_trace_write(const char *text) {
    TraceState &state = trace_state();
    std::lock_guard lock(state.mutex);
    load_locked(state);
    // The file is opened at the first write, not at load; if the open fails, stderr is used and
    // the open is tried again on the next write.
    if (!state.file_path.empty() && state.file == nullptr) {
        state.file = std::fopen(state.file_path.c_str(), "a");
    }
    FILE *stream = state.file != nullptr ? state.file : stderr;
    std::fputs(text, stream);
    // Flushed after each write, so output already written is kept if the process ends abruptly.
    std::fflush(stream);
}

extern "C" int imsg_should_trace(const char *tag, int level) {
    // Levels below 1 are never traced.
    if (tag == nullptr || level < 1) {
        return 0;
    }
    TraceState &state = trace_state();
    std::lock_guard lock(state.mutex);
    load_locked(state);
    return level_locked(state, tag) >= level;
}

extern "C" int imsg_get_desired_verbosity(void) {
    TraceState &state = trace_state();
    std::lock_guard lock(state.mutex);
    load_locked(state);
    int highest = 0;
    // Includes "*"; the result is 0 when no level is set.
    for (const auto &[tag, level] : state.levels) {
        highest = std::max(highest, level);
    }
    return highest;
}

extern "C" void imsg_set_trace(const char *tag, int level) {
    if (tag == nullptr) {
        return;
    }
    TraceState &state = trace_state();
    std::lock_guard lock(state.mutex);
    // Loads first, so a later first use cannot read the environment over a level set here.
    load_locked(state);
    if (level <= 0) {
        // A level of 0 or less removes the tag's own setting, so its parents or "*" apply again.
        state.levels.erase(std::string(tag));
    } else {
        state.levels[tag] = level;
    }
}

extern "C" void imsg_reset_trace(void) {
    TraceState &state = trace_state();
    std::lock_guard lock(state.mutex);
    // Clearing loaded makes the next call read HVANE_TRACE and HVANE_TRACE_FILE again.
    state.loaded = false;
    state.levels.clear();
    state.file_path.clear();
    if (state.file != nullptr) {
        std::fclose(state.file);
        state.file = nullptr;
    }
}
