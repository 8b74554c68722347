// Usage meters as counted calls.
#include "clientmeterslib/client_meters.h"

#include <map>
#include <mutex>
#include <string>

namespace {

// The one process-wide state behind every call; each entry point takes lock before touching any
// field, so calls from several threads are counted without loss.
struct Meters {
    std::mutex lock;
    client_meters_counts_t counts{};
    // Region ids are handed out in creation order from 1, and enters is keyed by those ids rather
    // than by name.
    std::map<std::string, client_meters_region_t> regions;
    std::map<client_meters_region_t, int> enters;
    tbs_status_t start_status = TBS_ST_OK;
};

Meters &meters() {
    static Meters *instance = new Meters;  // outlives static destructors: atexit handlers may finish
    return *instance;
}

}  // namespace

extern "C" {

tbs_status_t client_meters_start_program(const char *, int, char **, int) {
    Meters &m = meters();
    std::lock_guard<std::mutex> hold(m.lock);
    ++m.counts.starts;
    return m.start_status;
}

client_meters_region_t client_meters_create_region(const char *name) {
    if (name == nullptr || name[0] == '\0') {
        return 0;
    }
    Meters &m = meters();
    std::lock_guard<std::mutex> hold(m.lock);
    // The id is the map size plus one, computed before inserting, so "main" then "think_time" get
    // 1 and 2; emplace leaves an existing name untouched, so a repeated name returns its first id
    // without being counted again.
    auto [entry, made] = m.regions.emplace(name, static_cast<client_meters_region_t>(m.regions.size() + 1));
    if (made) {
        ++m.counts.regions_created;
    }
    return entry->second;
}

void client_meters_enter_region(client_meters_region_t region) {
    Meters &m = meters();
    std::lock_guard<std::mutex> hold(m.lock);
    ++m.counts.enters;
    // Any id is counted here, including 0 or one never created; only ids reached from a stored
    // name can be read back.
    ++m.enters[region];
}

void client_meters_exit_region(client_meters_region_t) {
    Meters &m = meters();
    std::lock_guard<std::mutex> hold(m.lock);
    ++m.counts.exits;
}

void client_meters_finish_program(void) {
    Meters &m = meters();
    std::lock_guard<std::mutex> hold(m.lock);
    ++m.counts.finishes;
}

void client_meters_get_counts(client_meters_counts_t *counts) {
    if (counts == nullptr) {
        return;
    }
    Meters &m = meters();
    std::lock_guard<std::mutex> hold(m.lock);
    *counts = m.counts;
}

int client_meters_region_enters(const char *name) {
    Meters &m = meters();
    std::lock_guard<std::mutex> hold(m.lock);
    // A null name is looked up as "", which create_region never stores, so it yields 0.
    const auto region = m.regions.find(name != nullptr ? name : "");
    if (region == m.regions.end()) {
        return 0;
    }
    const auto count = m.enters.find(region->second);
    return count != m.enters.end() ? count->second : 0;
}

void client_meters_reset(void) {
    Meters &m = meters();
    std::lock_guard<std::mutex> hold(m.lock);
    // Regions are cleared too, so ids restart from 1 after a reset.
    m.counts = {};
    m.regions.clear();
    m.enters.clear();
    m.start_status = TBS_ST_OK;
}

void client_meters_fail_start(tbs_status_t status) {
    Meters &m = meters();
    std::lock_guard<std::mutex> hold(m.lock);
    m.start_status = status;
}

}  // extern "C"
