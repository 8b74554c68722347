// Every message catalog that a library of the tree exports (an accessor named
// _<module>_<library>_msg_table_adr), checked against the facility numbers the system gives
// and against one another, and the texts that must sit at given indexes. Prints each catalog
// with its facility number.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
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

// One catalog found in one shared object, with where it came from and the record its accessor
// returned. Entries are built only by load_every_catalog, which never stores a null catalog, so
// every test dereferences catalog without checking it first.
struct Found {
    std::string object;  // the shared object's file name
    // The exported symbol through which the record was obtained, as matched by is_accessor.
    std::string accessor;
    // Points into the loaded library's data. It stays valid for the whole run because the library
    // is never closed, and the tests only read through it.
    const imsg_msg_table_t *catalog;
};

// True for an exported name that starts with an underscore and ends in the suffix, with at least
// one character between them. The suffix has 14 characters, so the length must be at least 16:
// "_x_msg_table_adr" (16) passes, while an underscore followed directly by the suffix (15
// characters) fails the size test.
bool is_accessor(const std::string &name) {
    // Static, so the suffix string is built once and shared by every call.
    static const std::string kSuffix = "_msg_table_adr";
    // The length test comes first and && stops early, so compare is only reached when size minus
    // 14 is a valid position; for a shorter name that subtraction would wrap around and compare
    // would throw out_of_range.
    return name.size() > kSuffix.size() + 1 && name[0] == '_' &&
           name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// The catalogs of every library listed in HV_LIBRARY_LIST, one path a line; a library that
// exports no accessor is not loaded. Failures to load are failures of the first test that asks.
std::vector<Found> load_every_catalog() {
    // Filled in list order, so catalogs reach the tests in the order their libraries appear in the
    // list and, within one library, in the order dynamic_exports reports the accessors.
    std::vector<Found> found;
    // HV_LIBRARY_LIST names the list file; it is opened relative to the test's working directory
    // when it is not an absolute path.
    std::ifstream list(HV_LIBRARY_LIST);
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void and this one returns the vector. If the file cannot be opened, the first
    // getline fails, the loop never runs and an empty vector comes back, which the facility test
    // then rejects.
    EXPECT_TRUE(list.good()) << HV_LIBRARY_LIST;
    // Reused for every line; getline replaces its contents each time.
    std::string path;
    // Reads one path per line. A last line without a newline is still read, and the loop ends at
    // end of file or on a read error.
    while (std::getline(list, path)) {
        // Blank lines, such as a trailing empty line, are skipped rather than passed to the export
        // reader and to dlopen.
        if (path.empty()) continue;
        std::vector<std::string> accessors;
        // Accessor names come from the object's dynamic exports before the object is opened, so
        // whether a library gets loaded depends only on what it exports.
        for (const auto &[name, weak] : hvtest::dynamic_exports(path)) {
            // Only names that pass is_accessor are kept; every other export is ignored.
            if (is_accessor(name)) accessors.push_back(name);
        }
        // Such a library is never passed to dlopen and adds nothing to the result.
        if (accessors.empty()) continue;
        // RTLD_NOW resolves every undefined symbol at load time, so a library with an unresolved
        // reference fails here and is reported, rather than failing later inside an accessor call.
        // RTLD_LOCAL keeps its symbols from being used to resolve libraries that are opened
        // afterwards.
        void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            // dlerror gives the text of the most recent dynamic-loading failure. ADD_FAILURE marks
            // the current test as failed without leaving the function.
            ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
            // Goes on with the next path, so one library that cannot be loaded does not hide the
            // catalogs of the others.
            continue;
        }
        // Keeps only the file name, for messages and the printed table. For "lib/vob/libvob.so",
        // rfind finds the last slash and the substring is "libvob.so". A path with no slash makes
        // rfind return npos, npos + 1 wraps to 0, and the whole path is kept.
        const std::string object = path.substr(path.rfind('/') + 1);
        // Every accessor of this library is looked up in the same handle, since one object may
        // export several catalogs.
        for (const std::string &accessor : accessors) {
            using Accessor = const imsg_msg_table_t *(*)();
            // dlsym yields null when the symbol cannot be found in the handle, and in that case no
            // call is made on the next line. The accessor takes no arguments and returns the
            // record's address.
            const auto get = reinterpret_cast<Accessor>(dlsym(library, accessor.c_str()));
            // A missing symbol and an accessor that returns null both leave catalog null, so both
            // are reported by the same check.
            const imsg_msg_table_t *catalog = get != nullptr ? get() : nullptr;
            EXPECT_NE(catalog, nullptr) << accessor << " of " << object;
            // Skipping here keeps null records out of the result, which is what lets every test
            // dereference entry.catalog directly.
            if (catalog == nullptr) continue;
            // A second call must return the same address as the first, so the record handed out is
            // one fixed object and not one made anew on each call.
            EXPECT_EQ(get(), catalog) << accessor << " hands out one record";
            // Stored only after both checks. A failed repeat check still stores the record from
            // the first call.
            found.push_back({object, accessor, catalog});
        }
        // Left loaded: the records are the library's constant data.
    }
    // Returned by value. every_catalog keeps the only lasting copy.
    return found;
}

// The static local is initialized on the first call only, and C++ guarantees that initialization
// runs once even if several threads call at the same moment. Later calls return the same vector
// without reading the list or loading anything again, so the tests may run in any order, and load
// failures are charged to whichever test runs first.
const std::vector<Found> &every_catalog() {
    static const std::vector<Found> found = load_every_catalog();
    // Returned by const reference. Callers read the shared vector and never copy or change it.
    return found;
}

using Key = std::pair<std::string, std::string>;  // library name, module tag

// Checks facility numbers in two ways: against the numbers the system assigns through
// hv_catalogs.h, and for clashes between catalogs of one library. It also prints the one-line
// summary of each catalog, which is why it walks every catalog even after a failure.
TEST(Catalogs, FacilityNumbersAreTheSystemsAndUniqueWithinEachLibrary) {
    // Maps (library, module) to the number the system assigns it.
    std::map<Key, unsigned> given;
    // Every assigned number, across all libraries, so that an unlisted catalog can be tested
    // against all of them with one lookup.
    std::set<unsigned> given_numbers;
// The HV_GIVEN_FACILITIES list applies this macro to each of its (library, module, facility)
// entries. Both statements end in semicolons, so the entries need no separators of their own. If
// two entries name the same key, the later number wins in given, while both numbers stay in
// given_numbers.
#define HV_GIVEN(library, module, facility) \
    given[{library, module}] = facility;    \
    given_numbers.insert(facility);
    // Expands to one pair of statements per listed entry, filling both containers before any
    // catalog is looked at.
    HV_GIVEN_FACILITIES(HV_GIVEN)
#undef HV_GIVEN
    std::set<std::pair<Key, std::string>> shared;
// Each pair of modules that may share a facility within one library is stored in both orders, so
// the check below matches whichever of the two modules is met first. For example, HV_SHARED("lib",
// "a", "b") inserts ((lib, a), b) and ((lib, b), a).
#define HV_SHARED(library, first, second) \
    shared.insert({{library, first}, second}); \
    shared.insert({{library, second}, first});
    // Applies HV_SHARED to each allowed pair in the list. A module may appear in more than one
    // pair.
    HV_SHARED_FACILITIES(HV_SHARED)
#undef HV_SHARED

    const std::vector<Found> &catalogs = every_catalog();
    // Fails fast when nothing was found, for example when the list file was missing, so the checks
    // below cannot pass on an empty set. ASSERT ends this test only, and the other tests still
    // run.
    ASSERT_FALSE(catalogs.empty());
    // Holds the first module seen for each facility number inside one library. The key includes
    // the library, so the same number in two different libraries is never counted as a clash here.
    std::map<std::pair<std::string, unsigned>, std::string> by_number;  // (library, facility) -> module
    // Every (library, module) pair met so far. The second member of insert's result is false for a
    // repeat.
    std::set<Key> seen;
    // One pass does all the checks, in the order load_every_catalog found the catalogs. That order
    // decides which module by_number records first.
    for (const Found &entry : catalogs) {
        // Taken by reference, so the names and numbers below are read from the library's own
        // record.
        const imsg_msg_table_t &catalog = *entry.catalog;
        // The %-Ns conversions pad names into left-aligned columns. The facility is printed in 3
        // columns and the text count in 4, and the library and module come from the record itself
        // rather than from the file name.
        std::printf("%-24s %-20s %-20s facility %3u, %4u texts\n", entry.object.c_str(), catalog.library,
                    catalog.module, catalog.facility, catalog.count);
        // The key uses the names stored in the record, not the object's file name, so two files
        // that export the same library's module are still caught as a duplicate.
        const Key key{catalog.library, catalog.module};
        // A repeat is reported but does not stop the pass; the duplicate still goes through the
        // facility checks below.
        EXPECT_TRUE(seen.insert(key).second) << catalog.library << " " << catalog.module << " exported twice";
        // A listed module must carry exactly the number assigned to it.
        if (const auto it = given.find(key); it != given.end()) {
            EXPECT_EQ(catalog.facility, it->second) << catalog.module << ": the system gives it " << it->second;
        } else {
            // An unlisted module must avoid every assigned number of every library, because
            // given_numbers is not split by library. For example, if 5 is assigned to some listed
            // module, an unlisted module with facility 5 fails even when it belongs to a different
            // library.
            EXPECT_EQ(given_numbers.count(catalog.facility), 0u)
                << catalog.module << " of " << catalog.library << " takes " << catalog.facility
                << ", which the system gives another catalog";
        }
        // emplace inserts only when the (library, facility) key is new. Otherwise it leaves the
        // map unchanged and returns the existing entry, with added false.
        const auto [other, added] = by_number.emplace(std::make_pair(catalog.library, catalog.facility), catalog.module);
        // On a clash, other->second is the module that took the number first. For example, if
        // modules a and then b of lib both have facility 7, by_number already holds ((lib, 7), a)
        // and the lookup is for ((lib, b), a), which exists only if HV_SHARED paired them. A third
        // module with that number is compared only with the first, never with the second.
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
    // Each catalog holds two parallel arrays, numbers and texts, and the loop reads both at
    // indexes 0 to count minus 1.
    for (const Found &entry : every_catalog()) {
        const imsg_msg_table_t &catalog = *entry.catalog;
        // A catalog with count 0 may have null arrays, since the loop below never reads them.
        // ASSERT returns from the whole test, so a null array in one catalog also skips the checks
        // for every catalog after it.
        if (catalog.count > 0) {
            ASSERT_NE(catalog.texts, nullptr) << catalog.module;
            ASSERT_NE(catalog.numbers, nullptr) << catalog.module;
        }
        // Maps each message number to the first index holding it. It starts empty for each
        // catalog, so numbers only need to be unique within one catalog.
        std::map<unsigned, unsigned> index_of;
        // Walks every slot by position, including the zero-numbered ones that the next lines pass
        // over.
        for (unsigned index = 0; index < catalog.count; ++index) {
            // The number stored for this position. A message's number and its index in the arrays
            // are separate values.
            const unsigned number = catalog.numbers[index];
            // Slots numbered 0 may repeat any number of times, and their texts may be null.
            if (number == 0) continue;
            // A numbered slot with a null text is reported, and its number is still recorded for
            // the duplicate check.
            EXPECT_NE(catalog.texts[index], nullptr) << catalog.module << " message " << number;
            // emplace keeps the first index. On a repeat, other->second is that earlier index, so
            // the message names both: number 12 at index 3 and again at index 9 reports "at
            // indexes 3 and 9".
            const auto [other, added] = index_of.emplace(number, index);
            EXPECT_TRUE(added) << catalog.module << ": message " << number << " at indexes " << other->second
                               << " and " << index;
        }
    }
}

// Texts that must sit at given indexes: where a message is given an index, the catalog holds
// its text there. A slot not listed here may still change.
struct Slot {
    // Library name as stored in the record, matched against the record's library field and not
    // against the shared object's file name.
    const char *library;
    // Module name as stored in the record. Together with library it must pick out exactly one
    // exported catalog.
    const char *module;
    // Position in the texts array, not a message number. Index 0 is an ordinary position here,
    // unlike number 0 in the numbers array. It must be below the catalog's count.
    int index;
    // Expected full text, compared character for character, including leading spaces, trailing
    // newlines and any embedded control bytes.
    const char *text;
};

// Entries need not be sorted or grouped: the vob/ob indexes run up to 97 and then start again at
// 21, and vob/replica appears in two runs, because each entry is looked up on its own. Adjacent
// string literals are joined by the compiler. PRIu64 and PRId64 expand to this platform's 64-bit
// conversions, so those expected texts hold what a catalog written with the same macros holds
// here.
constexpr Slot kSlots[] = {
    {"vob_lib", "vob/utl", 76, "Private version of \"%s\" saved in \"%s\".\n"},
    {"vob_lib", "vob/utl", 77, "Config spec indicates that checkouts are not allowed for element \"%s\".\n"},
    {"vob_lib", "vob/utl", 78, "Branch to checkout must be identified.\n"},
    {"vob_lib", "vob/utl", 79, "Unable to create branch requested by -mkbranch option in config spec.\n"},
    {"vob_lib", "vob/utl", 81, "Checked out version, but could not copy data to \"%s\" in view: %s.\nCorrect the condition, then uncheckout and re-checkout the element.\n"},
    {"vob_lib", "vob/utl", 132, "Data checked in (\"%s\") is already a version (\"%s\").\n"},
    {"vob_lib", "vob/utl", 133, "Version checked in is not selected by view.\n"},
    {"vob_lib", "vob/utl", 134, "Copied checked-out version data to \"%s\".\n"},
    {"vob_lib", "vob/utl", 135, "Element \"%s\" is already checked out to view \"%s\".\n"},
    {"vob_lib", "vob/utl", 136, "Can't checkin a namespace directory from another source (\"%s\").\n"},
    {"vob_lib", "vob/utl", 137, "Moved element with checkouts to \"%s\"; view private data may need to be moved.\n"},
    {"vob_lib", "vob/utl", 143, "VOB updated, but view update of uncheckout of \"%s\" failed: %s.\n"},
    {"vob_lib", "vob/utl", 144, "Can't move directory to \"%s\"; would create a cycle in directory structure.\n"},
    {"vob_lib", "vob/utl", 145, "Version checked out (\"%s\") is different from version selected by view before checkout (\"%s\").\n"},
    {"vob_lib", "vob/utl", 146, "Checked-out version is not selected by view.\n"},
    {"vob_lib", "vob/utl", 194, "Created branch \"%s\" from \"%s\" version \"%s\".\n"},
    {"vob_lib", "vob/utl", 195, "Trouble writing coded string for directory diff.\n"},
    {"vob_lib", "vob/utl", 196, "File is not in ddiff coded format: \"%s\"\n"},
    {"vob_lib", "vob/utl", 197, "Unable to read the new directory diff format of this file.\n"},
    {"vob_lib", "vob/utl", 198, "Trouble reading coded string for directory diff.\n"},
    {"vob_lib", "vob/utl", 295, "INTERNAL ERROR: Cleartext is not in VOB.\n"},
    {"vob_lib", "vob/utl", 307, "Copied data from nearest predecessor version with data (\"%s\") because version checked out (\"%s\") has no data.\n"},
    {"vob_lib", "vob/utl", 308, "Winked in nearest predecessor version with data (\"%s\") because version checked out (\"%s\") has no data.\n"},
    {"vob_lib", "vob/utl", 318, "Unable to update view \"%s\": %s.\n"},
    {"vob_lib", "vob/utl", 582, "Unable to get user name for id '%d'.\n"},
    {"vob_lib", "vob/utl", 588, "Could not determine work objects for user\n"},
    {"vob_lib", "vob/utl", 644, "Cannot checkout a directory on top of a view-private directory.\n"},
    {"vob_lib", "vob/utl", 645,
     "Version of directory selected for checkout does not match\nthe version in the snapshot view.\n"},
    {"vob_lib", "vob/utl", 646, "Cannot checkout directories that are not visible in the snapshot view.\n"},
    {"vob_lib", "vob/utl", 647, "Cannot checkout using version-extended directory names.\n"},
    {"vob_lib", "vob/utl", 648, "Cannot checkout a directory when directory doesn't exist\nin the snapshot view.\n"},
    {"vob_lib", "vob/utl", 649,
     "Checkout is currently disabled for element \"%s\". \nIts config spec rule information is currently unavailable \ndue to either an aborted update or an update in progress.\n"},
    {"vob_lib", "vob/utl", 650, "Source and destination must be in the same view.\n"},
    {"vob_lib", "vob/utl", 651, "Snapshot view was not updated.  Feature not yet implemented.\n"},
    {"vob_lib", "vob/utl", 652,
     "VOB updated, but failure updating snapshot view to reflect the movement of \"%s\" to \"%s\": %s.\n"},
    {"vob_lib", "vob/utl", 653, "VOB updated, but failure updating snapshot view to reflect uncheckout of \"%s\": %s.\n"},
    {"vob_lib", "vob/utl", 654, "VOB updated, but failure updating snapshot view to reflect checkin of \"%s\": %s.\n"},
    {"vob_lib", "vob/utl", 655, "The snapshot view was not updated to reflect the uncheckout of directory \"%s\".\n"},
    {"vob_lib", "vob/utl", 656, "A separate update may need to be performed in order to reflect the results of the operation in the snapshot view.\n"},
    {"vob_lib", "vob/utl", 659,
     "Checkout is currently disabled for element \"%s\". \n  An update appears to be in progress.\n"},
    {"vob_lib", "vob/utl", 660,
     "Checkout is currently disabled for element \"%s\". \nAn update appears to have been aborted or errors were \nencountered during an update.  An update must be performed \non the element to enable a checkout.\n"},
    {"vob_lib", "vob/utl", 661,
     "Checkout is currently disabled for element \"%s\". \nThe selected version for a hijacked element has changed. \nThe view update tool can be used to find hijacked files \nand convert them to checkouts.\n"},
    {"vob_lib", "vob/utl", 665, "Could not remove checked-out copy of \"%s\" in view: %s.\nDo not use this file because it may be incomplete.\n"},
    {"vob_lib", "vob/utl", 667, "Checkouts of non-loaded elements are not permitted in snapshot views.\n"},
    {"vob_lib", "vob/utl", 668, "Element \"%s\" is no longer being loaded and will not be updated as part of this operation.\n"},
    {"vob_lib", "vob/utl", 669, "The checked in version data for \"%s\" differs from that of the version in the snapshot view.\n"},
    {"vob_lib", "vob/utl", 670, "Were the carriage returns manually removed from the version in the MSDOS text mode view before checkin?\n"},
    {"vob_lib", "vob/utl", 671, "The version in the snapshot view will be restored from the checked in data.\n"},
    {"vob_lib", "vob/utl", 672, "Unable to restore the version from the checked-in data: %s\n"},
    {"vob_lib", "vob/utl", 673, "Checkouts are not permitted in a snapshot view while an update is in progress.\n"},
    {"vob_lib", "vob/utl", 674, "The current update was started at %s by %s (process %s).\n"},
    {"vob_lib", "vob/utl", 675, "An update of the snapshot view is currently in progress (since %s by %s (process %s)).\n"},
    {"vob_lib", "vob/utl", 676, "Another update may be required in order to correctly synchronize the snapshot view for element \"%s\".\n"},
    {"vob_lib", "vob/utl", 683, "Could not determine stream for view.\n"},
    {"vob_lib", "vob/utl", 693, "The hijacked file and the checkedout version have been merged into\n  \"%s\"\n"},
    {"vob_lib", "vob/utl", 694, "The merge of the hijacked file has not succeeded.\n"},
    {"vob_lib", "vob/utl", 695, "The hijacked contributor has been saved as \"%s\"\n"},
    {"vob_lib", "vob/utl", 696, "The checkout contributor has been saved as \"%s\"\n"},
    {"vob_lib", "vob/utl", 697, "Version after update"},
    {"vob_lib", "vob/utl", 698, "Auto-branch version"},
    {"vob_lib", "vob/utl", 699, "Latest version"},
    {"vob_lib", "vob/utl", 700, "Specified version"},
    {"vob_lib", "vob/utl", 701, "Latest version on specified branch"},
    {"vob_lib", "vob/utl", 702, "Loaded version"},
    {"vob_lib", "vob/utl", 703, "Selected version"},
    {"vob_lib", "vob/utl", 704, "invalid checkout version selected: %d\n"},
    {"vob_lib", "vob/utl", 705, "selected version cannot be checked out\n"},
    {"vob_lib", "vob/utl", 751, "Note: Branch \"%s\" explicitly mastered by replica \"%s\".\n      Branch type \"%s\" mastered by replica \"%s\".\n"},
    {"vob_lib", "vob/utl", 752, "auto"},
    {"vob_lib", "vob/utl", 753, "user"},
    {"vob_lib", "vob/utl", 754, "never"},
    {"vob_lib", "vob/utl", 773,
     "Checkout disallowed for element \"%s\": the component containing the element or the current stream is read-only in this project, or the stream lacks foundation baselines.\n"},
    {"vob_lib", "vob/utl", 777, "Non-PFL checkout of \"%s\".  Any modifications will not participate in any PFL change management operations.\n"},
    {"vob_lib", "vob/utl", 778,
     "Set activity operation failed in view.  More information might be available in view_log on host: %s.\n"},
    {"vob_lib", "vob/utl", 830, "v5 modactivity_cset_list"},
    {"vob_lib", "vob/utl", 831, "v4 checkpoint create"},
    {"vob_lib", "vob/utl", 832, "V6 mkcheckpoint"},
    {"vob_lib", "vob/utl", 833, "V7 mkcheckpoint"},
    {"vob_lib", "vob/utl", 834, "Unable to add load rule for element \"%s\".\n"},
    {"vob_lib", "vob/utl", 841, "VOB updated, but failure updating activity change set in PVOB.\n"},
    {"vob_lib", "vob/utl", 859, "modify global branch type"},
    {"vob_lib", "vob/utl", 880, "v4 branch type create"},
    {"vob_lib", "vob/utl", 888, "v3 mkeltype"},
    {"vob_lib", "vob/utl", 889, "v4 mkeltype"},
    {"vob_lib", "vob/utl", 890, "v4 mkeltype_sids"},
    {"vob_lib", "vob/utl", 891, "create binary delta element type"},
    {"vob_lib", "vob/utl", 892, "create global element type"},
    {"vob_lib", "vob/utl", 893, "create element type with non-auto mergetype"},
    {"vob_lib", "vob/utl", 894, "modify eltype"},
    {"vob_lib", "vob/utl", 895, "v3 modify eltype"},
    {"vob_lib", "vob/utl", 896, "modify global element type"},
    {"vob_lib", "vob/utl", 898, "v4 mkhltype"},
    {"vob_lib", "vob/utl", 899, "v3 mkhltype"},
    {"vob_lib", "vob/utl", 900, "create global hyperlink type"},
    {"vob_lib", "vob/utl", 901, "v3 modify hltype"},
    {"vob_lib", "vob/utl", 902, "modify global hyperlink type"},
    {"vob_lib", "vob/utl", 910, "v3 branch type create"},
    {"vob_lib", "vob/utl", 911, "create global branch type"},
    {"vob_lib", "vob/utl", 912, "v3 modify branch type"},
    {"vob_lib", "vob/utl", 923, "v3 mkrptype"},
    {"vob_lib", "vob/utl", 924, "v4 mkrptype"},
    {"vob_lib", "vob/utl", 957, "Could not update vob object registry entry, attributes may be missing.\n"},
    {"vob_lib", "vob/utl", 961, "Could not delete vob_object registry entry: %s.\n"},
    {"vob_lib", "vob/utl", 975, "copy"},
    {"vob_lib", "vob/utl", 979, "Correct the condition, then uncheckout and re-checkout the element.\n"},
    {"vob_lib", "vob/utl", 980, "Component of element \"%s\" has invalid component root directory.\n"},
    {"vob_lib", "vob/utl", 981, "change evil twin detection"},
    {"vob_lib", "vob/utl", 982, "raise current feature level"},
    {"vob_lib", "vob/utl", 1026, "Atomic checkin is not enabled for VOB \"%s\".\n"},
    {"vob_lib", "vob/utl", 1027, "Elements \"%s\" and \"%s\" are not in the same VOB.\n"},
    {"vob_lib", "vob/utl", 1029, "Too many versions supplied (%d) for atomic checkin to VOB \"%s\" (limit %d).\n"},
    {"vob_lib", "vob/utl", 1030, "Atomic checkin of PFL activity change set versions is not supported.\n"},
    {"vob_lib", "vob/utl", 1035, "File \"%s\" may have been modified during checkin process.\n"},
    {"vob_lib", "vob/utl", 1036, "deliver_posted"},
    {"vob_lib", "vob/utl", 1068, "To operate on PFL branch, must be set to an activity and a PFL view.\n"},
    {"vob_lib", "vob/utl", 1069, "Branch not consistent with stream attached to current view.\n"},
    {"vob_lib", "vob/utl", 1073, "setstream"},
    {"vob_lib", "vob/utl", 1077, "setactivity"},
    {"vob_lib", "vob/utl", 1078, "unset_activity"},
    {"vob_lib", "vob/utl", 1094, "Checkout -srfm is not allowed in a snapshot view.\n"},
    {"vob_lib", "vob/utl", 1096,
     "Mastership is in transit to this replica. You may use -srfm option to do a pending reserved checkout. You may also use the -unreserved -nmaster option to do an unreserved, nonmastered checkout, but that may require merging before you can checkin.\n"},
    {"vob_lib", "vob/utl", 1109, "v3 modattype"},
    {"vob_lib", "vob/utl", 1110, "modify global attribute type"},
    {"vob_lib", "vob/utl", 1124,
     "The mastership of the acquired label type \"%s\" is not in the referenced component VOB.\n"},
    {"vob_lib", "vob/ver", 3, "Can't delete merge arrow -- no arrow recorded between the given versions.\n"},
    {"vob_lib", "vob/ver", 10, "Version has no data.\n"},
    {"vob_lib", "vob/ver", 14, "(%s) Unable to create temporary file: %s.\n"},
    {"vob_lib", "vob/vermap", 0, "Possible stranded temporary lbtype name found: \"%s\".\n"},
    {"vob_lib", "vob/vermap", 1, "Cannot create vermap with normal lbtype prev_vermap.\n"},
    {"vob_lib", "vob/vermap", 2, "Cannot import a locked lbtype.\n"},
    {"vob_lib", "vob/vermap", 3, "Cannot import a global lbtype.\n"},
    {"vob_lib", "vob/vermap", 4, "Cannot import LATEST.\n"},
    {"vob_lib", "vob/vermap", 5, "Cannot import CHECKEDOUT.\n"},
    {"vob_lib", "vob/vermap", 6, "Cannot import a per-branch lbtype.\n"},
    {"vob_lib", "vob/vermap", 7, "Cannot import a shared lbtype.\n"},
    {"vob_lib", "vob/vermap", 8, "Cannot delete a version map that is in use as a backstop.\n"},
    {"vob_lib", "vob/vermap", 9, "Cannot import an already imported lbtype.\n"},
    {"vob_lib", "vob/vermap", 10, "Cannot create hlink of type \"%s\" from \"%s\" to \"%s\".\n"},
    {"vob_lib", "vob/vermap", 11, "Prev vermap dbid %d is missing a prev hlink.\n"},
    {"vob_lib", "vob/vermap", 12, "Prev hlink of prev vermap dbid %d is unavailable.\n"},
    {"vob_lib", "vob/ob", 0, "Unable to create versioned object base database \"%s\".\n"},
    {"vob_lib", "vob/ob", 1, "Can't create versioned object base in another VOB: \"%s\".\n"},
    {"vob_lib", "vob/ob", 2, "Unable to delete versioned object base database \"%s\".\n"},
    {"vob_lib", "vob/ob", 3, "Unable to delete versioned object base directory \"%s\".\n"},
    {"vob_lib", "vob/ob", 4, "Versioned object base \"%s\" not deleted.\n"},
    {"vob_lib", "vob/ob", 5, "Versioned object base \"%s\" was partially deleted.\n"},
    {"vob_lib", "vob/ob", 6, "Versioned object base \"%s\" may have been partially deleted.\n"},
    {"vob_lib", "vob/ob", 7, "Versioned object base \"%s\" may not have been completely deleted.\n"},
    {"vob_lib", "vob/ob", 9, "Cannot delete versioned object base while transaction in progress: \"%s\"\n"},
    {"vob_lib", "vob/ob", 10,
     "Transaction on %d VOB(s) was not completed consistently (%d VOB(s) committed, %d VOB(s) aborted).\n"},
    {"vob_lib", "vob/ob", 11, "VOB is not locked consistently:\n"},
    {"vob_lib", "vob/ob", 12, "VOB object is locked for some users.\n"},
    {"vob_lib", "vob/ob", 13, "VOB object is locked.\n"},
    {"vob_lib", "vob/ob", 14, "VOB object is unlocked.\n"},
    {"vob_lib", "vob/ob", 15, "Main database area is locked.\n"},
    {"vob_lib", "vob/ob", 16, "Main database area is unlocked.\n"},
    {"vob_lib", "vob/ob", 17, "DO link count database area is locked.\n"},
    {"vob_lib", "vob/ob", 18, "DO link count database area is unlocked.\n"},
    {"vob_lib", "vob/ob", 19, "If this state persists, unlock VOB (and reset lock if desired).\n"},
    {"vob_lib", "vob/ob", 20, "Versioned object base is not on local host.\n"},
    {"vob_lib", "vob/ob", 35, "There is an administrative lock on this versioned object base.\n"},
    {"vob_lib", "vob/ob", 36, "The lock is held by process id %d\n"},
    {"vob_lib", "vob/ob", 40, "Protection on \"%s\" is not set properly.\n"},
    {"vob_lib", "vob/ob", 41, "Cannot change protection from a remote machine.\n"},
    {"vob_lib", "vob/ob", 42, "Unable to delete versioned object base pool directory \"%s\".\n"},
    {"vob_lib", "vob/ob", 45, "Versioned object base owner is already \"%s\".\n"},
    {"vob_lib", "vob/ob", 46, "Versioned object base group is already \"%s\".\n"},
    {"vob_lib", "vob/ob", 47, "\"%s\" is already in the group list for this versioned object base.\n"},
    {"vob_lib", "vob/ob", 48, "\"%s\" is not in the group list for this versioned object base.\n"},
    {"vob_lib", "vob/ob", 50, "Can't turn off replication -- other replicas still exist.\n"},
    {"vob_lib", "vob/ob", 52, "Could not add VOB to object registry.\n"},
    {"vob_lib", "vob/ob", 61, "Unable to determine administrative VOB of VOB \"%s\".\n"},
    {"vob_lib", "vob/ob", 66, "Error initializing vob_server.\n"},
    {"vob_lib", "vob/ob", 70,
     "Unable to rename versioned object base storage directory \"%s\" prior to deleting it. Possible causes:\n"
     "- The VOB may still be in use by users or Helvane server processes. (Try removing the VOB later.)\n"
     "- The protection of the VOB storage directory or its parent directory may prohibit renaming. (You must have "
     "\"write\" permission to the parent directory and full permission to the VOB storage directory).\n"},
    {"vob_lib", "vob/ob", 72, "Unable to determine client VOB of VOB \"%s\".\n"},
    {"vob_lib", "vob/ob", 73, "The specified creation feature level (%d) is invalid (it must be\nbetween %d and %d).\n"},
    {"vob_lib", "vob/ob", 74, "The specified creation feature level (%d) is less than the minimum required\nfor VOBs of this type (%d).\n"},
    {"vob_lib", "vob/ob", 75, "The family feature level can not be set higher\nthan the smallest replica feature level of all the family's replicas\n(the smallest is %d).\n"},
    {"vob_lib", "vob/ob", 76, "The new VOB family feature level must be no greater than %d.\n"},
    {"vob_lib", "vob/ob", 77, "The new VOB family feature level must be greater than the\ncurrent feature level (%d).\n"},
    {"vob_lib", "vob/ob", 79, "Raised VOB family feature level from %d to %d.\n"},
    {"vob_lib", "vob/ob", 80, "The VOB family's feature level was changed by another process.\n"},
    {"vob_lib", "vob/ob", 81, "The feature level of at least one replica is unknown;\nthe VOB family feature level can not be raised.\n"},
    {"vob_lib", "vob/ob", 87, "VOB creation is disallowed between client and heterogeneous server \"%s\".\n"},
    {"vob_lib", "vob/ob", 88, "VOB deletion is disallowed between client and heterogeneous server \"%s\".\n"},
    {"vob_lib", "vob/ob", 90, "Could not remove a checked out version; dbid = %ld.\n"},
    {"vob_lib", "vob/ob", 91, "Some view references are still left in the VOB.\n"},
    {"vob_lib", "vob/ob", 92, "Unable to raise VOB family feature level. Feature level (%d) is not supported with VOB schema version (%d).\n"},
    {"vob_lib", "vob/ob", 93, "Unable to create VOB. Feature level (%d) is not supported with VOB schema version (%d).\n"},
    {"vob_lib", "vob/ob", 94, "Specifed VOB schema version (%d) is not supported on host %s.\n"},
    {"vob_lib", "vob/ob", 96, "Must enable modmaster property at the replica which masters the VOB object.\n"},
    {"vob_lib", "vob/ob", 97, "Another process has created derived objects in this view.\n"},
    {"vob_lib", "vob/ob", 21, "Could not get the schema of your database \"%s\".\n"},
    {"vob_lib", "vob/ob", 22, "Dump has already been performed.\n"},
    {"vob_lib", "vob/ob", 23, "Did not find a database in \"%s\".\n"},
    {"vob_lib", "vob/ob", 25, "Install new Helvane software before using this database.\n"},
    {"vob_lib", "vob/ob", 27, "Could not find dumper.\n"},
    {"vob_lib", "vob/ob", 28, "Database must be dumped before it can be loaded.\n"},
    {"vob_lib", "vob/ob", 30, "Could not dump database.\n"},
    {"vob_lib", "vob/ob", 31, "Could not load database.\n"},
    {"vob_lib", "vob/ob", 32, "Loading database...\n"},
    {"vob_lib", "vob/ob", 33, "Dumping database...\n"},
    {"vob_lib", "vob/ob", 43, "Renamed old database directory to \"%s\".\n"},
    {"vob_lib", "vob/ob", 44, "Please remove this database backup when you are satisfied with the reformat.\n"},
    {"vob_lib", "vob/ob", 49, "Versioned object base owner (%s.%s) is unable to create this directory.\n"},
    {"vob_lib", "vob/ob", 59, "Vob already registered before reformat\n"},
    {"vob_lib", "vob/ob", 62, "Locked for dump"},
    {"vob_lib", "vob/ob", 63, "Unlock after loading"},
    {"vob_lib", "vob/ob", 64, "Locked for replica dump"},
    {"vob_lib", "vob/ob", 65, "Error updating vob_server.\n"},
    {"vob_lib", "vob/ob", 82, "Unable to determine if element (dbid:%d) is sync-locked.\n"},
    {"vob_lib", "vob/ob", 83,
     "VOB has sync-locked element (dbid:%d), a replica cannot be created while relocate is in progress.\n"},
    {"vob_lib", "vob/ob", 84, "Unable to scan VOB for sync-locked elements.\n"},
    {"vob_lib", "vob/ob", 89, "locd_get_handle failed, hostname is \"%s\".\n"},
    {"vob_lib", "vob/ob", 98, "Changed VOB ACL protection to: %s.\n"},
    {"vob_lib", "vob/ob", 99,
     "Searching for evil twins not supported at feature level %d (requires feature level %d).\n"},
    {"vob_lib", "vob/ob", 100, "Unable to lock policy \"%s\". Continuing.\n"},
    {"vob_lib", "vob/ob", 101, "Unable to unlock policy \"%s\". Continuing.\n"},
    {"vob_lib", "vob/ob", 102, "Unable to lock rolemap \"%s\". Continuing.\n"},
    {"vob_lib", "vob/ob", 103, "Unable to unlock rolemap \"%s\". Continuing.\n"},
    {"vob_lib", "vob/ob", 104, "  Processed %d \"%s\" objects.\n"},
    {"vob_lib", "vob/ob", 105, "ACLs are already enforced for the specified VOB.\n"},
    {"vob_lib", "vob/ob", 106, "\"%s\" objects are not available at VOB feature level %d.\n"},
    {"vob_lib", "vob/ob", 107,
     "This operation may take a long time to complete.\nDuring this time, all policies and rolemaps will be locked "
     "as they are processed.\n"},
    {"vob_lib", "vob/ob", 109, "Minimum client feature level must be in the range of \"%d\" to \"%d\".\n"},
    {"vob_lib", "vob/ob", 110, "Protecting VOB objects...\n"},
    {"vob_lib", "vob/ob", 111, "Applying ACLs to element containers...\n"},
    {"vob_lib", "vob/ob", 112, "Unable to remove cross-vob hyperlink, vob=%s hlink dbid=%d: %s\n"},
    {"vob_lib", "vob/ob", 113, "Micro mkreplica not supported on WINDOWS\n"},
    {"vob_lib", "vob/hlink", 1, "Can't delete hyperlink because one of its objects is not available.\n"},
    {"vob_lib", "vob/hlink", 2, "Removal of the hyperlink has eclipsed global definition of \"%s\" in %s.\n"},
    {"vob_lib", "vob/hlink", 3,
     "An AdminVOB hyperlink to a PFL PVOB is being removed.  This can cause serious problems with PFL.\nIf desired, "
     "this hyperlink may be replaced using the command:\n\t%s\n"},
    {"vob_lib", "vob/hlink", 4, "Cannot guard %s objects\n"},
    {"vob_lib", "vob/event", 1, "Unable to complete chevent.\n"},
    {"vob_lib", "vob/obj", 0, "%s=\"%s:%s\" (%s)"},
    {"vob_lib", "vob/obj", 1, "  %3u: %u\n"},
    {"vob_lib", "vob/obj", 2, "       %u"},
    {"vob_lib", "vob/obj", 3, "  %s = %s\n"},
    {"vob_lib", "vob/obj", 5, "Object already has an attribute of type \"%s\".\n"},
    {"vob_lib", "vob/obj", 6, "No attribute of type \"%s\" on object.\n"},
    {"vob_lib", "vob/obj", 13, "Added attribute \"%s\" with value %s."},
    {"vob_lib", "vob/obj", 14,
     "Cannot delete a cross-VOB hyperlink (vob_oid=%s, hlinkh=%ld) on an object whose dbid is %ld, because one of "
     "the VOB tags is unavailable.\n"},
    {"vob_lib", "vob/obj", 21, "Attributes of type \"%s\" are allowed only on versions.\n"},
    {"vob_lib", "vob/obj", 22, "A version of the element already has an attribute of type \"%s\".\n"},
    {"vob_lib", "vob/obj", 23, "A version on the branch already has an attribute of type \"%s\".\n"},
    {"vob_lib", "vob/obj", 24, "%u"},
    {"vob_lib", "vob/obj", 35, "Only namespace directories have an inheritance list.\n"},
    {"vob_lib", "vob/obj", 36, "Can't attach trigger \"%s\" because it is an all element trigger.\n"},
    {"vob_lib", "vob/obj", 37, "Trigger \"%s\" is already on object.\n"},
    {"vob_lib", "vob/obj", 38, "Trigger \"%s\" not attached because of element type restriction.\n"},
    {"vob_lib", "vob/obj", 39, "Trigger \"%s\" not found.\n"},
    {"vob_lib", "vob/obj", 42, "%s:"},
    {"vob_lib", "vob/obj", 43, "%s=%s"},
    {"vob_lib", "vob/obj", 44, "%s=\"%s\""},
    {"vob_lib", "vob/obj", 45, "%s=%lu"},
    {"vob_lib", "vob/obj", 50, "%8u  %s"},
    {"vob_lib", "vob/obj", 51, "%s=%d"},
    {"vob_lib", "vob/obj", 56, "%s=0x%x"},
    {"vob_lib", "vob/obj", 91, "%s=%" PRIu64},
    {"vob_lib", "vob/obj", 101, "%s=%u"},
    {"vob_lib", "vob/obj", 102, "%s=%8u"},
    {"vob_lib", "vob/obj", 103, "%s=%u (0x%x)"},
    {"vob_lib", "vob/replica", 0, "Destroyed replica \"%s\"."},
    {"vob_lib", "vob/nsdir", 0, "Entry named \"%s\" already exists.\n"},
    {"vob_lib", "vob/nsdir", 3, "Invalid name: \"%s\".\n"},
    {"vob_lib", "vob/nsdir", 4, "Using name that ends with extended naming characters is not recommended: \"%s\".\n"},
    {"vob_lib", "vob/nsdir", 7, "Added %s \"%s\"."},
    {"vob_lib", "vob/nsdir", 12, "Predefined directory element for root of versioned object base."},
    {"vob_lib", "vob/nsdir", 13, "Predefined directory element used to hold elements with no parent directory."},
    {"vob_lib", "vob/nsdir", 15, "Directory changed during operation, aborting.\n"},
    {"vob_lib", "vob/nsdir", 16,
     "Invalid Windows name \"%s\" -- ends in a dot, please remove or specify an extension.\n"},
    {"vob_lib", "vob/nsdir", 18, "Can't get component root directory for object \"%s\".\n"},
    {"vob_lib", "vob/nsdir", 19, "Can't get component root directory of target directory.\n"},
    {"vob_lib", "vob/nsdir", 20, "Can't set component root directory for object \"%s\".\n"},
    {"vob_lib", "vob/nsdir", 21, "Can't link an object into a directory with a different component root directory.\n"},
    {"vob_lib", "vob/nsdir", 23, "An evil twin of \"%s\" was detected in version \"%s\" of the directory.\n"},
    {"vob_lib", "vob/nsdir", 24,
     "Replayed an oplog which created an evil twin of name \"%s\" in version \"%s\" of directory element with "
     "oid:%s (previous element in version \"%s\").\n"},
    {"vob_lib", "vob/nsdir", 25, "Create evil twin anyway?"},
    {"vob_lib", "vob/replica", 1, "Changed information associated with replica."},
    {"vob_lib", "vob/replica", 4, "Replica not mastered by current replica nor by itself.\n"},
    {"vob_lib", "vob/replica", 6, "There are still objects mastered by this replica.\n"},
    {"vob_lib", "vob/replica", 10, "Restore started on replica."},
    {"vob_lib", "vob/replica", 11, "Restore finished on replica."},
    {"vob_lib", "vob/replica", 12, "Restore propagation started on replica\n%s"},
    {"vob_lib", "vob/replica", 13, "Recovery not permitted for replicas other than current replica.\n"},
    {"vob_lib", "vob/replica", 15, "Marked replica \"%s\" for deletion."},
    {"vob_lib", "vob/replica", 16, "Cannot delete the local replica object.\n"},
    {"vob_lib", "vob/replica", 17,
     "The new replica feature level must be greater than the current replica\nfeature level (%d)\n"},
    {"vob_lib", "vob/replica", 18, "Can't raise the replica feature level of a remote replica.\n"},
    {"vob_lib", "vob/replica", 19,
     "The replica feature level can not be set higher than what this replica\ncan support (%d).\n"},
    {"vob_lib", "vob/replica", 20,
     "DB doesn't use attrs to represent feature levels but the VOB family's current\nfeature (%d) level is below "
     "FL 2.\n"},
    {"vob_lib", "vob/replica", 21,
     "You must set the feature level of the replica that\nmasters the VOB object before setting the feature level "
     "of any other\nreplica in the family.\n"},
    {"vob_lib", "vob/replica", 22, "Raised replica feature level from %d to %d.\n"},
    {"vob_lib", "vob/replica", 23, "Raised replica feature level to %d.\n"},
    {"vob_lib", "vob/replica", 24,
     "This replica is undergoing restoration.\nIt can not acknowledge the restore replica operation received from\n"
     "replica \"%s\".  If that replica is waiting for an update from this\nreplica before completing its "
     "restoration, The Farlink administrator\nfor that replica will have to manually determine if its restoration "
     "is\ncomplete.  For reference, this replica's own epoch row is:\n"},
    {"vob_lib", "vob/replica", 25, "(dbid: %lu)"},
    {"vob_lib", "vob/replica", 26, "Predefined attribute type used to manage feature levels."},
    {"vob_lib", "vob/replica", 27, "You cannot change the connectivity state for your own replica.\n"},
    {"vob_lib", "vob/replica", 30, "There are still objects mastered by replica \"%s\""},
    {"vob_lib", "vob/replica", 31, "This VOB is not replicated\n"},
    {"vob_lib", "vob/replica", 33, "Remotely raised replica feature level from %d to %d.\n"},
    {"vob_lib", "vob/replica", 34,
     "Unable to raise replica feature level. Feature level (%d) is not supported with VOB schema version (%d).\n"},
    {"vob_lib", "vob/rptype", 0, "Predefined replica type for unfiltered replicas."},
    {"vob_lib", "vob/rptype", 1, "Destroyed replica type \"%s\"."},
    {"vob_lib", "vob/rptype", 2, "Changed definition of type."},
    {"vob_lib", "vob/rptype", 3, "There are replicas of type \"%s\".\n"},
    {"vob_lib", "vob/rptype", 4, "There are subtypes of type \"%s\".\n"},
    {"vob_lib", "vob/rptype", 5, "Can't delete replica types when VOB is replicated.\n"},
    {"vob_lib", "vob/rptype", 6, "Must specify -rmall when removing replica types in a replicated vob.\n"},
    {"vob_lib", "vob/act", 62,
     "Unable to set work for activity \"%s\": activity must be in active state (current state is \"%s\").\n"},
    {"vob_lib", "vob/do", 0, "Unable to find root of VOB \"%s:%s\" in view \"%s:%s\": %s.\n"},
    {"vob_lib", "vob/do", 4, "Unable to copy DO from source \"%s:%s/%s\" to dest \"%s:%s/%s\": %s.\n"},
    {"vob_lib", "vob/do", 10, "Can't promote a config-rec-only DO: %s.\n"},
    {"vob_lib", "vob/do", 16, "Found %" PRId64 ", expected %" PRId64 ".  Is the DO pool's disk full?\n"},
    {"vob_lib", "promote", 23, "Connected to wrong view_server '%s'\n"},
    {"vob_lib", "promote", 24, "Unable to contact promote svr %s:%s\n"},
    {"vob_lib", "promote", 35,
     ("Promote server operation \"%s\" failed.\n           Additional information may be available in the "
      "promote_log on host \"%s\"\n")},
    {"vob_lib", "vob/chkpnt", 0, "Updated definition of checkpoint.\n"},
    {"vob_lib", "vob/chkpnt", 1, "Trouble generating name from format \"%s\".\n"},
    {"vob_lib", "vob/chkpnt", 2, "Destroyed checkpoint \"%s\".\n"},
    {"vob_lib", "vob/chkpnt", 3, "<object not available>"},
    {"vob_lib", "vob/diffchkpnt", 0,
     "Unable to chase Foundation or Integration arc to checkpoint which flows into \"%s\".\n"},
    {"vob_lib", "vob/diffchkpnt", 1,
     "\x01\x01" "1BContinuing but the checkpoint difference computation is not complete.\x01\x01" "0B\n"},
    {"vob_lib", "vob/diffchkpnt", 2, "Activity is not isolated: \"%s\".\n"},
    {"vob_lib", "vob", 52, "Unable to get name of state in VOB \"%s\" - %s\n"},
    {"vob_lib", "vob", 53, "Unable to get current state of activity in VOB \"%s\" - %s\n"},
    {"vob_lib", "vob", 55, "Unable to get type of state \"%s\" from VOB \"%s\" - %s\n"},
    {"vob_lib", "vob", 56, "Unable to get name of type for state \"%s\" in VOB \"%s\" - %s\n"},
    {"vob_lib", "vob", 58,
     "Unable to set process action variable for newly created object - afterwards-actions will not be executed\n"},
    {"vob_lib", "trigger", 14, "Unable to substitute environment variables in \"%s\"\n"},
    {"vob_lib", "trigger", 15, "Unable to apply label from built-in trigger action.\n"},
    {"vob_lib", "trigger", 18, "Label type \"%s\" (\"%s\") does not exist.\n"},
    {"vob_lib", "trigger", 19, "Invalid syntax in attribute assignment:\n\t\"%s\"\n"},
    {"vob_lib", "trigger", 20, "Attribute type \"%s\" (\"%s\") does not exist.\n"},
    {"vob_lib", "trigger", 21, "Invalid syntax in attribute value: \"%s\"\n"},
    {"vob_lib", "trigger", 22, "Unable to apply attribute from built-in trigger action.\n"},
    {"vob_lib", "trigger", 25, "Trigger applying label %s.\n"},
    {"vob_lib", "trigger", 26, "Trigger applying attribute %s=%s.\n"},
    {"vob_lib", "trigger", 27, "Trigger applying attribute %s=\"%s\".\n"},
    {"vob_lib", "trigger", 29, "Invalid syntax in hyperlink assignment:\n\t\"%s\"\n"},
    {"vob_lib", "trigger", 30, "Hyperlink type \"%s\" (\"%s\") does not exist.\n"},
    {"vob_lib", "trigger", 31, "Unable to apply hyperlink from built-in trigger action.\n"},
    {"vob_lib", "trigger", 32, "Trigger applying hyperlink %s.\n"},
    {"vob_lib", "trigger", 38, "Invalid opvec for VOB feature level (%x %x %x %x %x)\n"},
    {"vob_lib", "vob/trtype", 0, "Destroyed trigger type \"%s\".\n"},
    {"vob_lib", "vob/trtype", 1, "Changed definition of type.\n"},
    {"vob_lib", "vob/trtype", 2, "There are triggers of type \"%s\".\n"},
    {"vob_lib", "vob/trtype", 3,
     "Can't delete trigger type \"%s\" because of references to it in other trigger type restriction lists.\n"},
    {"vob_lib", "vob/trtype", 4, "Can't redefine a trigger type from element to all element if instances exist.\n"},
    {"vob_lib", "vob/trtype", 5, "Must specify -rmall when removing trigger types in a replicated vob.\n"},
    {"vob_lib", "vob/trtype", 6,
     "Cannot delete all trigger types.  There must be a restriction list loop, or a chain that has more than %d "
     "links.\n"},
    {"vob_lib", "vob/type", 3, "Name was supplied (\"%s\"), but %s \"%s\" allows generated names only.\n"},
    {"vob_lib", "vob/type", 4, "No name was supplied, but %s \"%s\" does not support generated names.\n"},
    {"vob_lib", "vob/type", 5, "Trouble generating name from format \"%s\".\n"},
    {"vob_lib", "vob/type", 6, "Automatically created %s from global definition in VOB \"%s\"."},
    {"vob_lib", "vob/type", 7,
     "%s \"%s\" not found and cannot be auto-created because global type in VOB %s is obsolete.\n"},
    {"vob_lib", "vob/type", 8, "Automatically created %s \"%s\" from global definition in VOB \"%s\".\n"},
    {"vob_lib", "vob/type", 11,
     "%s \"%s\" not found in VOB \"%s\" and no global type definition can be found.\n"},
    {"vob_lib", "vob/type", 13,
     "Cannot copy trigger type \"%s\" because %s \"%s\" (which is in its restriction list), does not exist in the "
     "destination VOB.\n"},
    {"vob_lib", "vob/type", 15, "Unable to acquire %s \"%s\" in %s.\n"},
    {"vob_lib", "vob/type", 16, "Failed to acquire %d of %d possible %ss \"%s\".\n"},
    {"vob_lib", "vob/type", 17, "Type acquire aborted due to internal error.\n"},
    {"vob_lib", "vob/type", 19, "Unable to replace lock on %s \"%s\" in %s.  Lock will not match user specification.\n"},
    {"vob_lib", "vob/type", 20, "Type must be mastered in original replica \"%s\" to use copy type.\n"},
    {"vob_lib", "vob/type", 24, "Unable to read current information for \"%s\": %s.\n"},
    {"vob_lib", "vob/ck_cmsg", 8, "    %s (%s)\n"},
    {"vob_lib", "vob/ck_cmsg", 21, "\n---------- Container problem report: \n"},
    {"vob_lib", "vob/ck_cmsg", 25, "\x01\x01" "1BFix processing resulting in data loss was not allowed.\x01\x01" "0B\n"},
    {"vob_lib", "vob/ck_cmsg", 29, "VOB \"%s\" is not locked.\n"},
    {"vob_lib", "vob/ck_elem", 3, "Cloned an existing container for %d (out of %d) versions.\n"},
    {"vob_lib", "vob/ck_elem", 8, "Version size mismatch for \"%s\" and cleartext file \"%s\". Expected " "%" PRId64 ", got " "%" PRId64 " bytes.\n"},
    {"vob_lib", "vob/ck_elem", 68, "Element was modified by another process.\n"},
    {"vob_lib", "vob/ck_pool", 2, "\x01\x01" "1BStarting \"%s\" processing at %s\n\x01\x01" "0B"},
    {"vob_lib", "vob/ck_pool", 5, "Poolkind transcript log: %s\n"},
    {"vob_lib", "vob/ck_pool", 36, "... %d containers checked; %d broken (%d missing, %d misprotected)\n"},
    {"vob_lib", "vob/ck_pool", 39, "... %d containers checked; %d unreferenced (%d empty), %d KB.\n"},
    {"vob_lib", "vob/ck_pool", 40, "Excessive unique protection problem descriptions, description unavailable.\n"},
    {"vob_lib", "vob/ck_pool", 55, "The following %d objects were detected as probably having problems \nwith their containers:\n"},
    {"vob_lib", "vob/ck_pool", 63, "Do you want to continue anyway? "},
    {"vob_lib", "vob/ck_pool", 83, "    %d unreferenced containers (" "%" PRId64 " kbytes, %d empty)\n"},
    {"vob_lib", "vob/ck_pool", 84, "    \x01\x01" "1B%d containers moved to lost and found (" "%" PRId64 " kbytes)\x01\x01" "0B\n"},
    {"vob_lib", "vob/ck_pool", 87, "misprotected"},
    {"vob_lib", "vob/ck_pool", 88, "missing"},
    {"vob_lib", "vob/ck_pool", 89, "unrecognized_state"},
    {"vob_lib", "vob/ck_pool", 95, "Installed type manager \"%s\" does not support operation \"%s\".\n"},
    {"vob_lib", "vob/ck_pool", 98, "\x01\x01" "1BThe VOB's %ss have some serious problems.\n\x01\x01" "0B"},
    {"vob_lib", "vob/ck_pool", 101, "\x01\x01" "1BThe VOB's %ss are healthy.\n\x01\x01" "0B"},
    {"vob_lib", "vob/ck_pool", 103, "Some installed type managers are missing operations that are critical for checkvob support.\n"},
    {"vob_lib", "vob/ck_pool", 107, "The %s roots are properly setup.\n"},
    {"vob_lib", "vob/ck_pool", 121, "\x01\x01" "1BThe %ss are not properly setup.\x01\x01" "0B\n"},
    {"vob_lib", "vob/ck_pool", 122, "(%d objects processed, %d remaining)\n"},
    {"vob_lib", "vob/ck_pool", 123, "Transcript log: %s\n"},
    {"vob_lib", "vob/ck_pool_roots", 16, "Pool \"%s\" needs identity info setup.\n"},
    {"vob_lib", "vob/ck_pool_roots", 17, "Setup the identity info for these pools?"},
    {"vob_lib", "vob/ck_pool_roots", 18, "Establishing pool identity info for pool \"%s\".\n"},
    {"vob_lib", "vob/work", 7,
     "Set activity operation failed due to multiple concurrent attempts; please retry.\n"},
    {"vob_lib", "vob", 62, "Unable to get name of activity type in VOB \"%s\" - %s\n"},
    {"vob_lib", "vob", 64, "Unable to get name of activity in VOB \"%s\" - %s\n"},
    {"vob_lib", "vob", 73, "Must specify removal of all instances when removing a global %s (or its local copies).\n"},
    {"vob_lib", "vob", 74, "Unable to delete all local copies of global %s \"%s\" in %s.\n"},
    {"vob_lib", "vob", 78, "Unable to redefine all local copies of global %s \"%s\" in %s.\n"},
    {"vob_lib", "vob", 83, "You cannot remove the FeatureLevel attribute type.\n"},
    {"vob_lib", "vob", 84, "You cannot create FeatureLevel attributes.\n"},
    {"vob_lib", "vob", 85, "You cannot remove FeatureLevel attributes.\n"},
    {"vob_lib", "vob", 92, "Too many groups to add (max is %d)\n"},
    {"vob_lib", "vob", 93, "Too many groups to delete (max is %d)\n"},
    {"vob_lib", "vob", 106, "Cannot find element type \"%s\" in client VOB \"%s\".\n"},
    {"vob_lib", "vob", 107, "Cannot find attribute type \"%s\" in client VOB \"%s\".\n"},
    {"vob_lib", "vob", 108, "VOB %s already has %d supplementary groups; only %d more can be added.\n"},
    {"vob_lib", "vob", 123, "Can't redefine predefined element type used to represent a file system object.\n"},
    {"vob_lib", "vob", 124, "Can't duplicate \"%s\".\n"},
    {"view_lib", "view", 218,
     "Done loading \"%s\" (Loaded %d objects, copied %llu KB, skipped %d unreadable objects).\n"},
    {"view_lib", "view", 222, "Loading \"%s\" (%llu bytes).\n"},
    {"view_lib", "view", 316, "size of \"%s\" is %llu, expected %llu.\n"},
    {"view_lib", "view", 424, "Summary:\n  Loaded Objects: %d (%d skipped)\n  Total size: %llu KB\n"},
    {"adm_lib", "adm", 56, "Administration message 56.\n"},
    {"adm_lib", "stgloc", 8, "Server Storage Location message 8.\n"},
    {"cm_lib", "cm/bldr_vob", 0, "VOB \"%s\" missing config record for derived object (OID) \"%s\"\n"},
    {"cm_lib", "cm/bldr_vob", 1, "Unable to access config record in VOB \"%s\" - %s\n"},
    {"cm_lib", "cm/bldr_vob", 2, "VOB \"%s\" missing sub derived object (OID) \"%s\"\n"},
    {"cm_lib", "cm/bldr_vob", 3, "Cannot store \"%s\" as a derived object - not in VOB namespace directory\n"},
    {"cm_lib", "cm/bldr_vob", 4, "Creating derived object \"%s\"\n"},
    {"cm_lib", "cm/bldr_vob", 5, "Unable to create derived object \"%s\" - %s\n"},
    {"cm_lib", "cm/bldr_vob", 6, "Created derived object \"%s\"\n"},
    {"cm_lib", "cm/bldr_vob", 7, "Unable to compute full pathname for derived object \"%s\"\n"},
    {"cm_lib", "cm/bldr_vob", 8, "Unable to get file system information for new derived object \"%s\" - %s\n"},
    {"cm_lib", "cm/bldr_vob", 9, "Cannot convert version \"%s\" to derived object version - not yet implemented\n"},
    {"cm_lib", "cm/bldr_vob", 10, "Derived object \"%s\" is same object as \"%s\"\n"},
    {"cm_lib", "cm/bldr_vob", 11, "Unable to invalidate VVFS cache entry for \"%s\" - %s\n"},
    {"cm_lib", "cm/bldr_vob", 12, "Derived object modified; cannot be stored in VOB.\n"},
    {"cm_lib", "cm/bldr_vob", 13, "Interference from another process?\n"},
    {"cm_lib", "cm/bldr_vob", 14, "Unable to change meta type of \"%s\" to create derived object reference count - %s\n"},
    {"cm_lib", "cm/bldr_vob", 15, "Migrating CR for sub derived object (OID) \"%s\"\n"},
    {"cm_lib", "cm/bldr_vob", 16, "from VOB \"%s\" to VOB \"%s\"\n"},
    {"cm_lib", "cm/bldr_vob", 17, "predef dep hash is %lu\nbld script hash is %lu\n"},
    {"cm_lib", "cm/bldr_vob", 18, "Done with subCRs, creating new CR in VOB \"%s\"\n"},
    {"cm_lib", "cm/bldr_vob", 19, "New config record has %d subCRs\n"},
    {"cm_lib", "cm/bldr_vob", 20, "Collapsed subCR array has %d entries\n"},
    {"cm_lib", "cm/bldr_vob", 21, "Derived object \"%s\" not found; cannot be stored in VOB.\n"},
    {"cm_lib", "cm/bldr_vob", 22, "Derived object \"%s\" modified; cannot be stored in VOB.\n"},
    {"cm_lib", "cm/bldr_vob", 23, "A sub- or sibling non-shareable derived object could not be advertised.\n" "As a result, one or more DO's will remain non-shareable.  As such,\n" "they cannot be shared by other views until explicitly winked in in this view.\n"},
    {"cm_lib", "cm/bldr_vob", 24, "Config record data no longer available for \"%s\".\n"},
    {"cm_lib", "cm/bldr_vob", 25, "Failed view query for DO shareability; assuming 'shareable': %s\n"},
    {"cm_lib", "cm/bldr_vob", 26, "Overriding view property; these DO's will be: %s\n"},
    {"cm_lib", "cm/bldr_vob", 27, "The makefile used to build this derived object may not accurately\n" "declare the dependencies of target \"%s\".  As a result, if non-shareable derived objects\n" "were built for this target and later advertised by explicit winkin,\n" "make may not actually find and share those advertised DO's.\n"},
    {"cm_lib", "cm/bldr_vob", 28, "A config record for \"%s\" already exists in VOB.\nWill use existing config record.\n"},
    {"cm_lib", "cm/bldr_vob", 29, "A config record already exists in VOB.\nWill use existing config record.\n"},
    {"cm_lib", "cm/bldr_vob", 30, "An attempt to create a config record for \"%s\" in VOB failed.\n" "The VOB claims the CR already exists, but is not an exact match.\n"},
    {"cm_lib", "cm/bldr_vob", 31, "An attempt to create a config record in VOB failed.\n" "The VOB claims the CR already exists, but is not an exact match.\n"},
    {"cm_lib", "cm/bldr_vob", 32, "Beginning sleepy wait for CR's DOs to appear.\n"},
    {"cm_lib", "cm/bldr_vob", 33, "Sleepy wait succeeded.\n"},
    {"cm_lib", "cm/bldr_vob", 34, "Sleepy wait timed out.  Attempting to create them...\n"},
    {"cm_lib", "cm/bldr_vob", 35, "A derived object \"%s\" already exists in VOB.  Will use it.\n"},
    {"cm_lib", "cm/bldr_vob", 36, "CR entry for \"%s\" references VOB not recorded in CR\n"},
    {"cm_lib", "cm/bldr_vob", 37, "Processing %d subDOs...\n"},
    {"cm_lib", "cm/bldr_vob", 38, "Getting subCRs in %d chunks of up to %d each...\n"},
    {"cm_lib", "cm/bldr_vob", 39, "CR for subDO (OID) \"%s\" not in parent VOB.\n"},
    {"cm_lib", "cm/bldr_vob", 40, "Looking for subCR in VOB \"%s\".\n"},
    {"cm_lib", "cm/bldr_vob", 41, "CR for subDO (OID) \"%s\" known to same VOB as home VOB.\n"},
    {"cm_lib", "cm/bldr_vob", 42, "CR for subDO (OID) \"%s\" already in VOB \"%s\".\n"},
    {"cm_lib", "cm/bldr_vob", 43, "CR for subDO (OID) \"%s\" in this view.\n"},
    {"cm_lib", "cm/bldr_vob", 44, "CR for subDO (OID) \"%s\" unelevated in another view.\n"},
    {"cm_lib", "cm/bldr_vob", 45, "Cannot determine view information of config rec for subDO (OID) \"%s\".\n"},
    {"cm_lib", "cm/cm_cr", 0, "Unable to obtain View info from VOB\n"},
    {"cm_lib", "cm/cm_cr", 1, "Unable to contact View - %s\n"},
    {"cm_lib", "cm/cm_cr", 2, "Unable to free VOB heap storage for config record\n"},
    {"cm_lib", "cm/cm_cr", 3, "Unable to get config record data from View - %s\n"},
    {"cm_lib", "cm/cm_cr", 4, "Unable to get the object registry information for view %s: %s\n"},
    {"cm_lib", "cm/cm_cr", 5, "Unable to get the tag registry information for view %s in region %s: %s\n"},
    {"cm_lib", "cm/cm_cr", 6, "Unable to get the default registry region: %s\n"},
    {"cm_lib", "cm/cm_cr", 7, "Previous location was %s:%s\n"},
    {"cm_lib", "cm/cm_cr", 8, "View \"%s:%s\" unavailable -\nThis process will not contact the view again for %d minutes.\n" "NOTE: Other processes may try to contact the view.\n"},
    {"cm_lib", "cm/cm_cr", 9, "There are %d views in the down view cache\n"},
    {"cm_lib", "cm/cm_cr", 10, "Unable to get config record data from view '%s:%s' - %s\n"},
    {"cm_lib", "cm/cm_do", 0, "Unable to check for existence of \"%s\" - %s\n"},
    {"cm_lib", "cm/cm_do", 1, "Unable to remove \"%s\" prior to winkin - %s\n"},
    {"cm_lib", "cm/cm_do", 2, "Unable to get view file handle for \"%s\" - %s\n"},
    {"cm_lib", "cm/cm_do", 3, "Unable to winkin derived object \"%s\" - %s\n"},
    {"cm_lib", "cm/cm_do", 4, "Winked in derived object \"%s\"\n"},
    {"cm_lib", "cm/cm_do", 5, "Unable to wink in derived object \"%s\"\n"},
    {"cm_lib", "cm/cm_do", 6, "Unable to get current view information\n"},
    {"cm_lib", "cm/cm_do", 7, "Unable to connect to view \"%s\"\n"},
    {"cm_lib", "cm/cm_do", 8, "Unable to invalidate VVFS cache entry for name \"%s\" in directory \"%s\" - %s\n"},
    {"cm_lib", "cm/cm_do", 9, "Unable to get view file system info for \"%s\" - %s\n"},
    {"cm_lib", "cm/cm_do", 10, "There is no current view\n"},
    {"cm_lib", "cm/cm_do", 11, "Unable to determine view for destination directory \"%s\" - %s\n"},
    {"cm_lib", "cm/cm_do", 12, "Created directory \"%s\" for derived object winkin\n"},
    {"cm_lib", "cm/cr_utl", 0, "<DTM:%s>"},
    {"cm_lib", "cm/cr_utl", 1, "<version-unknown>"},
    {"cm_lib", "cm/cr_utl", 2, "<vob-pn-unknown>"},
    {"cm_lib", "cm/cr_utl", 3, "<? ? ?>"},
    {"cm_lib", "cm/cr_utl", 4, "in makefile"},
    {"cm_lib", "cm/cr_utl", 5, "dir in makefile"},
    {"cm_lib", "cm/cr_utl", 6, "accessed"},
    {"cm_lib", "cm/cr_utl", 7, "read"},
    {"cm_lib", "cm/cr_utl", 8, "written"},
    {"cm_lib", "cm/cr_utl", 9, "in initial wd path"},
    {"cm_lib", "cm/cr_utl", 10, "new derived object"},
    {"cm_lib", "cm/cr_utl", 11, "referenced derived object"},
    {"cm_lib", "cm/cr_utl", 12, "Bad sub-derived-object selector wildcard: \"%s\"\n"},
    {"cm_lib", "cm/cr_utl", 13, "Sub-derived-object matching \"%s\" not found in \"%s\".\n"},
    {"cm_lib", "cm/cr_utl", 14, "\x01\x01" "1B" "Object has multiple versions:" "\x01\x01" "0B" "\n"},
    {"cm_lib", "cm/cr_utl", 15, "%5d %s " "\x01\x01" "1B" "[skipped]" "\x01\x01" "0B" "\n"},
    {"cm_lib", "cm/cr_utl", 16, "%5d %s " "\x01\x01" "1B" "[used]" "\x01\x01" "0B" "\n"},
    {"cm_lib", "cm/cr_utl", 17, "%5d %s <%s> " "\x01\x01" "1B" "[skipped]" "\x01\x01" "0B" "\n"},
    {"cm_lib", "cm/cr_utl", 18, "%5d %s <%s> " "\x01\x01" "1B" "[used]" "\x01\x01" "0B" "\n"},
    {"cm_lib", "cm/cr_utl", 19, "\x01\x01" "1B" "Object has no checked-in element version:" "\x01\x01" "0B" "\n"},
    {"cm_lib", "cm/cr_utl", 21, "Unable to fetch config record for \"%s\" from view \"%s:%s\" : %s.\n"},
    {"cm_lib", "cm/cr_utl", 22, "Unable to fetch config record from view \"%s:%s\" : %s.\n"},
    {"cm_lib", "cm/cr_utl", 23, "More than one replica of a vob family is mounted. Using \"%s\"\n"},
    {"cm_lib", "cm/cr_utl", 24, "created"},
    {"cm_lib", "cm/cr_utl", 25, "noncritical"},
    {"cm_lib", "cm/cr_utl", 26, "incremental repository"},
    {"cm_lib", "cm/cr_utl", 27, "version-extended name"},
    {"cm_lib", "cm/cr_utl", 28, "incremental target"},
    {"cm_lib", "cm/cr_utl", 29, "Unable to fetch config record for \"%s\".\n"},
    {"cm_lib", "cm/cr_utl", 30, "Error was detected in config record for target \"%s\" built in view \"%s\".\n"},
    {"cm_lib", "cm/cr_utl", 31, "primary dep"},
    {"cm_lib", "cm/cr_utl", 32, "Advertising non-shareable derived objects to be shareable by other views...\n"},
    {"cm_lib", "cm/cr_utl", 33, "Derived object \"%s\" is now shareable.\n"},
    {"cm_lib", "cm/cr_utl", 34, "Unable to advertise non-shareable derived object \"%s\": %s.\n"},
    {"cm_lib", "cm/cr_utl", 35, "Unable to advertise missing non-shareable derived object\n  \"%s\"\n"},
    {"cm_lib", "cm/cr_utl", 36, "Error computing build script hash for config record: %s\n"},
    {"cm_lib", "cm/cr_utl", 37, "Unable to advertise non-shareable derived object (or some sibling of):\n\"%s\": %s.\n"},
    {"cm_lib", "cm/cr_utl", 38, "Non-shareable derived objects cannot be shopped for or winked in by other views.\n"},
    {"cm_lib", "cm/cr_utl", 39, "Error computing pathname of derived object \"%s\".\n"},
    {"cm_lib", "cm/cr_utl", 40, "merged from previous CR"},
    {"cm_lib", "cm/cr_utl", 41, "Working directory view \"%s\" does not match set view \"%s\"\n"},
    {"cm_lib", "cm/cr_utl", 42, "Will set view to \"%s\"\n"},
    {"cm_lib", "cm/cr_utl", 43, "View \"%s:%s\" cannot fetch config record for\nsub-DO \"%s\", which was a shareable object.  " "No other shareable objects in any view\nreferenced the sub-DO, so its CR was deleted.\n"},
    {"cm_lib", "cm/cr_utl", 44, "Multiple object registry entries with the same UUID for view \"%s\", using first.\n"},
    {"cm_lib", "cm/cr_utl", 45, "overwritten via rename"},
    {"cm_lib", "cm/cr_utl", 46, "\x01\x01" "1B" "Object references VOB not recorded in CR:" "\x01\x01" "0B" "\n"},
    {"cm_lib", "cm/cr_utl", 47, "      %s <vob_index=%d> " "\x01\x01" "1B" "[skipped]" "\x01\x01" "0B" "\n"},
    {"cm_lib", "cm/cr_utl", 48, "Invalid multibyte character: %s\n"},
    {"cm_lib", "cm/cr_utl", 49, "CR object index %d exceeds bounds of CR name table.\n"},
    {"cm_lib", "cm/cr_utl", 50, "Non-shareable derived object \"%s\" is missing, ignored.\n"},
};

// Builds a lookup from (library, module) to record, then checks every kSlots entry in table order.
TEST(CatalogSlots, EachSlotHoldsItsText) {
    // Keyed the same way as Key in the facility test, so a slot names its catalog by the record's
    // own names.
    std::map<Key, const imsg_msg_table_t *> by_module;
    // If two records share a key, the later one replaces the earlier here. The facility test is
    // the one that reports the duplicate.
    for (const Found &entry : every_catalog()) by_module[{entry.catalog->library, entry.catalog->module}] = entry.catalog;
    // Each slot is checked on its own, so the order of kSlots does not matter.
    for (const Slot &slot : kSlots) {
        // Builds the key from the slot's two C strings. The map compares the strings' contents,
        // not the pointers.
        const auto found = by_module.find({slot.library, slot.module});
        // A module that is not exported at all stops the test at its first slot, since ASSERT
        // returns. Slots after it are not checked in that run.
        ASSERT_NE(found, by_module.end()) << slot.library << " " << slot.module;
        // Safe to dereference, because load_every_catalog never stores a null record.
        const imsg_msg_table_t &catalog = *found->second;
        // Checked before the texts array is read, so an index at or past count fails instead of
        // reading outside the array. For example, slot index 1124 against a catalog whose count is
        // 1100 fails here.
        ASSERT_LT(slot.index, catalog.count) << slot.module;
        // A null text at a listed index is reported with its own message and stops the test before
        // the comparison.
        ASSERT_NE(catalog.texts[slot.index], nullptr) << slot.module << " " << slot.index;
        // EXPECT rather than ASSERT, so every mismatching text found before any fatal failure is
        // reported in a single run.
        EXPECT_STREQ(catalog.texts[slot.index], slot.text) << slot.module << " " << slot.index;
    }
}

// glibc reads the Windows width "%I64u" as a flag and a width of 64.
TEST(CatalogSlots, NoTextUsesTheWindowsSixtyFourBitForm) {
    // Scans every text of every catalog, numbered slots and zero-numbered ones alike.
    for (const Found &entry : every_catalog()) {
        const imsg_msg_table_t &catalog = *entry.catalog;
        // Runs up to count, on the same assumption as the other tests: the texts array has at
        // least count entries.
        for (unsigned index = 0; index < catalog.count; ++index) {
            // Null texts are allowed, since zero-numbered slots may hold them, and they pass the
            // check.
            const char *text = catalog.texts[index];
            // strstr finds the prefix anywhere in the text, so "%I64u", "%I64d" and "%I64x" all
            // fail, while the forms built from PRIu64 and PRId64 in the slot table never contain
            // it.
            EXPECT_TRUE(text == nullptr || std::strstr(text, "%I64") == nullptr)
                << catalog.module << " " << index << ": " << text;
        }
    }
}

}  // namespace
