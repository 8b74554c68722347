// Every message catalog that a library of the tree exports (an accessor named
// _<module>_<library>_msg_table_adr), checked against the facility numbers the system gives
// and against one another. Prints each catalog with its facility number.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hv_catalogs.h"
#include "hvtest/elf_exports.h"
#include "kssvclib/imsg.h"

namespace {

struct Found {
    std::string object;  // the shared object's file name
    std::string accessor;
    const imsg_msg_table_t *catalog;
};

bool is_accessor(const std::string &name) {
    static const std::string kSuffix = "_msg_table_adr";
    return name.size() > kSuffix.size() + 1 && name[0] == '_' &&
           name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// The catalogs of every library listed in HV_LIBRARY_LIST, one path a line; a library that
// exports no accessor is not loaded. Failures to load are test failures.
std::vector<Found> every_catalog() {
    std::vector<Found> found;
    std::ifstream list(HV_LIBRARY_LIST);
    EXPECT_TRUE(list.good()) << HV_LIBRARY_LIST;
    std::string path;
    while (std::getline(list, path)) {
        if (path.empty()) continue;
        std::vector<std::string> accessors;
        for (const auto &[name, weak] : hvtest::dynamic_exports(path)) {
            if (is_accessor(name)) accessors.push_back(name);
        }
        if (accessors.empty()) continue;
        void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
            continue;
        }
        const std::string object = path.substr(path.rfind('/') + 1);
        for (const std::string &accessor : accessors) {
            using Accessor = const imsg_msg_table_t *(*)();
            const auto get = reinterpret_cast<Accessor>(dlsym(library, accessor.c_str()));
            const imsg_msg_table_t *catalog = get != nullptr ? get() : nullptr;
            EXPECT_NE(catalog, nullptr) << accessor << " of " << object;
            if (catalog == nullptr) continue;
            EXPECT_EQ(get(), catalog) << accessor << " hands out one record";
            found.push_back({object, accessor, catalog});
        }
        // Left loaded: the records are the library's constant data.
    }
    return found;
}

using Key = std::pair<std::string, std::string>;  // library name, module tag

TEST(Catalogs, FacilityNumbersAreTheSystemsAndUniqueWithinEachLibrary) {
    std::map<Key, unsigned> given;
    std::set<unsigned> given_numbers;
#define HV_GIVEN(library, module, facility) \
    given[{library, module}] = facility;    \
    given_numbers.insert(facility);
    HV_GIVEN_FACILITIES(HV_GIVEN)
#undef HV_GIVEN
    std::set<std::pair<Key, std::string>> shared;
#define HV_SHARED(library, first, second) \
    shared.insert({{library, first}, second}); \
    shared.insert({{library, second}, first});
    HV_SHARED_FACILITIES(HV_SHARED)
#undef HV_SHARED

    const std::vector<Found> catalogs = every_catalog();
    ASSERT_FALSE(catalogs.empty());
    std::map<std::pair<std::string, unsigned>, std::string> by_number;  // (library, facility) -> module
    std::set<Key> seen;
    for (const Found &entry : catalogs) {
        const imsg_msg_table_t &catalog = *entry.catalog;
        std::printf("%-24s %-20s %-20s facility %3u, %4u texts\n", entry.object.c_str(), catalog.library,
                    catalog.module, catalog.facility, catalog.count);
        const Key key{catalog.library, catalog.module};
        EXPECT_TRUE(seen.insert(key).second) << catalog.library << " " << catalog.module << " exported twice";
        if (const auto it = given.find(key); it != given.end()) {
            EXPECT_EQ(catalog.facility, it->second) << catalog.module << ": the system gives it " << it->second;
        } else {
            EXPECT_EQ(given_numbers.count(catalog.facility), 0u)
                << catalog.module << " of " << catalog.library << " takes " << catalog.facility
                << ", which the system gives another catalog";
        }
        const auto [other, added] = by_number.emplace(std::make_pair(catalog.library, catalog.facility), catalog.module);
        if (!added) {
            EXPECT_EQ(shared.count({{catalog.library, catalog.module}, other->second}), 1u)
                << catalog.library << ": " << other->second << " and " << catalog.module << " both have facility "
                << catalog.facility;
        }
    }
}

// No message number names two texts, and every numbered message has its text. Number 0 marks
// a slot that holds no message of the catalog (a gap, a null text, or one no module has filled
// yet).
TEST(Catalogs, EachMessageNumberNamesOneText) {
    for (const Found &entry : every_catalog()) {
        const imsg_msg_table_t &catalog = *entry.catalog;
        if (catalog.count > 0) {
            ASSERT_NE(catalog.texts, nullptr) << catalog.module;
            ASSERT_NE(catalog.numbers, nullptr) << catalog.module;
        }
        std::map<unsigned, unsigned> index_of;
        for (unsigned index = 0; index < catalog.count; ++index) {
            const unsigned number = catalog.numbers[index];
            if (number == 0) continue;
            EXPECT_NE(catalog.texts[index], nullptr) << catalog.module << " message " << number;
            const auto [other, added] = index_of.emplace(number, index);
            EXPECT_TRUE(added) << catalog.module << ": message " << number << " at indexes " << other->second
                               << " and " << index;
        }
    }
}

}  // namespace
