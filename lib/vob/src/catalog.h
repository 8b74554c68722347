// A module catalog laid out by index: the texts its modules print at their indexes, a
// neutral text in every other slot until its module fills it, message numbers following the
// indexes.
#ifndef VOBSTORLIB_SRC_CATALOG_H
#define VOBSTORLIB_SRC_CATALOG_H

#include <array>
#include <cstddef>

namespace vob_catalog {

struct Text {
    int index;
    const char *text;
};

template <std::size_t Count, std::size_t Known>
constexpr std::array<const char *, Count> texts(const Text (&known)[Known], const char *unused) {
    std::array<const char *, Count> all{};
    for (auto &text : all) text = unused;
    for (const Text &entry : known) all[static_cast<std::size_t>(entry.index)] = entry.text;
    return all;
}

template <std::size_t Count>
constexpr std::array<unsigned short, Count> numbers() {
    std::array<unsigned short, Count> all{};
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<unsigned short>(i + 1);
    return all;
}

}  // namespace vob_catalog

#endif
