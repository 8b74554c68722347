// A module catalog laid out by index: the texts its modules print at their indexes, a
// neutral text in every other slot until its module fills it, so that an index never changes
// its meaning. Message numbers either follow the indexes (number = index + 1) or are given
// with each text (a slot without a text then has number 0).
#ifndef VOBSTORLIB_SRC_CATALOG_H
#define VOBSTORLIB_SRC_CATALOG_H

#include <array>
#include <cstddef>

namespace vob_catalog {

struct Text {
    int index;
    const char *text;
    unsigned short number = 0;  // 0: the catalog's numbers follow its indexes
};

template <std::size_t Count>
struct Catalog {
    std::array<const char *, Count> texts{};
    std::array<unsigned short, Count> numbers{};
};

namespace detail {

template <std::size_t Count, std::size_t Known>
constexpr Catalog<Count> lay_out(const Text (&known)[Known], const char *unused, bool numbered) {
    Catalog<Count> all{};
    for (std::size_t i = 0; i < Count; ++i) {
        all.texts[i] = unused;
        all.numbers[i] = numbered ? 0 : static_cast<unsigned short>(i + 1);
    }
    for (const Text &entry : known) {
        const auto slot = static_cast<std::size_t>(entry.index);
        all.texts[slot] = entry.text;
        if (numbered) all.numbers[slot] = entry.number;
    }
    return all;
}

}  // namespace detail

// Numbers follow the indexes.
template <std::size_t Count, std::size_t Known>
constexpr Catalog<Count> by_index(const Text (&known)[Known], const char *unused) {
    return detail::lay_out<Count>(known, unused, false);
}

// Each text carries its own number.
template <std::size_t Count, std::size_t Known>
constexpr Catalog<Count> numbered(const Text (&known)[Known], const char *unused) {
    return detail::lay_out<Count>(known, unused, true);
}

}  // namespace vob_catalog

#endif
