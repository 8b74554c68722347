// A catalog whose texts sit at fixed indexes with gaps: a slot no module prints yet holds a
// neutral text, so that an index never changes its meaning.
#ifndef VOBSTORLIB_SPARSE_CATALOG_H
#define VOBSTORLIB_SPARSE_CATALOG_H

#include <array>
#include <cstddef>

#include "kssvclib/imsg.h"

namespace vob_catalog {

struct Text {
    int index;
    unsigned short number;
    const char *text;
};

// The texts and message numbers of Count slots, filled from entries.
template <std::size_t Count, std::size_t Entries>
struct Sparse {
    std::array<const char *, Count> texts{};
    std::array<unsigned short, Count> numbers{};

    constexpr Sparse(const Text (&entries)[Entries], const char *unused) {
        for (auto &text : texts) text = unused;
        for (const Text &entry : entries) {
            texts[static_cast<std::size_t>(entry.index)] = entry.text;
            numbers[static_cast<std::size_t>(entry.index)] = entry.number;
        }
    }
};

}  // namespace vob_catalog

#endif
