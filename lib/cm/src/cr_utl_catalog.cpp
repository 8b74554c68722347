// The "cm/cr_utl" catalog of the config-record utilities, listings, walks and advertising.
#include <array>

#include "cm/cr_utl.h"
#include "hv_catalogs.h"

namespace {

// Slots left null (flag words and the listing headings) are filled by the modules that
// print them.
constexpr const char *kTexts[CR_UTL_MSG_COUNT] = {
    /* 0 */ "<DTM:%s>",
    /* 1 */ "<version-unknown>",
    /* 2 */ "<vob-pn-unknown>",
    /* 3 */ "<? ? ?>",
    /* 4-11 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 12 */ "Bad sub-derived-object selector wildcard: \"%s\"\n",
    /* 13 */ "Sub-derived-object matching \"%s\" not found in \"%s\".\n",
    /* 14-20 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 21 */ "Unable to fetch config record for \"%s\" from view \"%s:%s\" : %s.\n",
    /* 22 */ "Unable to fetch config record from view \"%s:%s\" : %s.\n",
    /* 23 */ "More than one replica of a vob family is mounted. Using \"%s\"\n",
    /* 24-28 */ nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 29 */ "Unable to fetch config record for \"%s\".\n",
    /* 30 */ "Error was detected in config record for target \"%s\" built in view \"%s\".\n",
    /* 31 */ nullptr,
    /* 32 */ "Advertising non-shareable derived objects to be shareable by other views...\n",
    /* 33 */ "Derived object \"%s\" is now shareable.\n",
    /* 34 */ "Unable to advertise non-shareable derived object \"%s\": %s.\n",
    /* 35 */ "Unable to advertise missing non-shareable derived object\n  \"%s\"\n",
    /* 36 */ "Error computing build script hash for config record: %s\n",
    /* 37 */ "Unable to advertise non-shareable derived object (or some sibling of):\n\"%s\": %s.\n",
    /* 38 */ "Non-shareable derived objects cannot be shopped for or winked in by other views.\n",
    /* 39 */ "Error computing pathname of derived object \"%s\".\n",
    /* 40 */ nullptr,
    /* 41 */ "Working directory view \"%s\" does not match set view \"%s\"\n",
    /* 42 */ "Will set view to \"%s\"\n",
    /* 43 */ "View \"%s:%s\" cannot fetch config record for\nsub-DO \"%s\", which was a shareable object.  "
             "No other shareable objects in any view\nreferenced the sub-DO, so its CR was deleted.\n",
    /* 44 */ "Multiple object registry entries with the same UUID for view \"%s\", using first.\n",
    /* 45-47 */ nullptr, nullptr, nullptr,
    /* 48 */ "Invalid multibyte character: %s\n",
    /* 49 */ "CR object index %d exceeds bounds of CR name table.\n",
    /* 50 */ "Non-shareable derived object \"%s\" is missing, ignored.\n",
};

// Number 0 marks a slot that holds no text yet.
constexpr std::array<unsigned short, CR_UTL_MSG_COUNT> make_numbers() {
    std::array<unsigned short, CR_UTL_MSG_COUNT> numbers{};
    for (unsigned short i = 0; i < CR_UTL_MSG_COUNT; ++i) numbers[i] = kTexts[i] != nullptr ? i : 0;
    return numbers;
}
constexpr std::array<unsigned short, CR_UTL_MSG_COUNT> kNumbers = make_numbers();

constexpr imsg_msg_table_t kCatalog = {"cm_lib", "cm/cr_utl", 58, CR_UTL_MSG_COUNT, kTexts, kNumbers.data()};

}  // namespace

extern "C" const imsg_msg_table_t *_cr_utl_cm_msg_table_adr(void) { return &kCatalog; }
