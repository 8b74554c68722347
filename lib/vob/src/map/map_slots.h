// The slot-array caches of the handle (pool kinds, whole-copy flags, master replicas):
// the newest entry in slot 0, older ones moving down, the oldest dropped.
#ifndef VOBSTORLIB_MAP_SLOTS_H
#define VOBSTORLIB_MAP_SLOTS_H

#include <cstring>

#include "vobstorlib/map.h"

namespace map_internal {

template <class Cache>
void slot_insert(Cache &cache, const map_slot_t &entry) {
    constexpr std::size_t count = sizeof cache.slots / sizeof cache.slots[0];
    std::memmove(&cache.slots[1], &cache.slots[0], (count - 1) * sizeof cache.slots[0]);
    cache.slots[0] = entry;
}

// While the cache is on: one probe, and on a hit a hit count and the value.
template <class Cache>
bool slot_lookup(Cache &cache, tbs_dbid_t key, uint32_t *value) {
    if (!cache.enabled) {
        return false;
    }
    ++cache.probes;
    for (const map_slot_t &slot : cache.slots) {
        if (slot.key == key && key != 0) {
            ++cache.hits;
            *value = slot.value;
            return true;
        }
    }
    return false;
}

}  // namespace map_internal

#endif
