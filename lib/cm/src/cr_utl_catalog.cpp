// The "cm/cr_utl" catalog of the config-record utilities, listings, walks and advertising.
#include <array>

#include "cm/cr_utl.h"
#include "hv_catalogs.h"

namespace {

// Slot 20 holds no text.
constexpr const char *kTexts[CR_UTL_MSG_COUNT] = {
    /* 0 */ "<DTM:%s>",
    /* 1 */ "<version-unknown>",
    /* 2 */ "<vob-pn-unknown>",
    /* 3 */ "<? ? ?>",
    /* 4 */ "in makefile",
    /* 5 */ "dir in makefile",
    /* 6 */ "accessed",
    /* 7 */ "read",
    /* 8 */ "written",
    /* 9 */ "in initial wd path",
    /* 10 */ "new derived object",
    /* 11 */ "referenced derived object",
    /* 12 */ "Bad sub-derived-object selector wildcard: \"%s\"\n",
    /* 13 */ "Sub-derived-object matching \"%s\" not found in \"%s\".\n",
    /* 14 */ "\x01\x01" "1B" "Object has multiple versions:" "\x01\x01" "0B" "\n",
    /* 15 */ "%5d %s " "\x01\x01" "1B" "[skipped]" "\x01\x01" "0B" "\n",
    /* 16 */ "%5d %s " "\x01\x01" "1B" "[used]" "\x01\x01" "0B" "\n",
    /* 17 */ "%5d %s <%s> " "\x01\x01" "1B" "[skipped]" "\x01\x01" "0B" "\n",
    /* 18 */ "%5d %s <%s> " "\x01\x01" "1B" "[used]" "\x01\x01" "0B" "\n",
    /* 19 */ "\x01\x01" "1B" "Object has no checked-in element version:" "\x01\x01" "0B" "\n",
    /* 20 */ nullptr,
    /* 21 */ "Unable to fetch config record for \"%s\" from view \"%s:%s\" : %s.\n",
    /* 22 */ "Unable to fetch config record from view \"%s:%s\" : %s.\n",
    /* 23 */ "More than one replica of a vob family is mounted. Using \"%s\"\n",
    /* 24 */ "created",
    /* 25 */ "noncritical",
    /* 26 */ "incremental repository",
    /* 27 */ "version-extended name",
    /* 28 */ "incremental target",
    /* 29 */ "Unable to fetch config record for \"%s\".\n",
    /* 30 */ "Error was detected in config record for target \"%s\" built in view \"%s\".\n",
    /* 31 */ "primary dep",
    /* 32 */ "Advertising non-shareable derived objects to be shareable by other views...\n",
    /* 33 */ "Derived object \"%s\" is now shareable.\n",
    /* 34 */ "Unable to advertise non-shareable derived object \"%s\": %s.\n",
    /* 35 */ "Unable to advertise missing non-shareable derived object\n  \"%s\"\n",
    /* 36 */ "Error computing build script hash for config record: %s\n",
    /* 37 */ "Unable to advertise non-shareable derived object (or some sibling of):\n\"%s\": %s.\n",
    /* 38 */ "Non-shareable derived objects cannot be shopped for or winked in by other views.\n",
    /* 39 */ "Error computing pathname of derived object \"%s\".\n",
    /* 40 */ "merged from previous CR",
    /* 41 */ "Working directory view \"%s\" does not match set view \"%s\"\n",
    /* 42 */ "Will set view to \"%s\"\n",
    /* 43 */ "View \"%s:%s\" cannot fetch config record for\nsub-DO \"%s\", which was a shareable object.  "
             "No other shareable objects in any view\nreferenced the sub-DO, so its CR was deleted.\n",
    /* 44 */ "Multiple object registry entries with the same UUID for view \"%s\", using first.\n",
    /* 45 */ "overwritten via rename",
    /* 46 */ "\x01\x01" "1B" "Object references VOB not recorded in CR:" "\x01\x01" "0B" "\n",
    /* 47 */ "      %s <vob_index=%d> " "\x01\x01" "1B" "[skipped]" "\x01\x01" "0B" "\n",
    /* 48 */ "Invalid multibyte character: %s\n",
    /* 49 */ "CR object index %d exceeds bounds of CR name table.\n",
    /* 50 */ "Non-shareable derived object \"%s\" is missing, ignored.\n",
};

// Number 0 marks a slot that holds no text yet.
constexpr std::array<unsigned short, CR_UTL_MSG_COUNT> make_numbers() {
    // The array starts all zero. Each slot with text gets its own index as its number, so slot 20
    // and slot 0 both end with 0. Slots beyond the initialisers of kTexts are null and also get 0.
    std::array<unsigned short, CR_UTL_MSG_COUNT> numbers{};
    for (unsigned short i = 0; i < CR_UTL_MSG_COUNT; ++i) numbers[i] = kTexts[i] != nullptr ? i : 0;
    return numbers;
}
// Computed at compile time, so the catalog needs no startup code and cannot see a partly built
// table.
constexpr std::array<unsigned short, CR_UTL_MSG_COUNT> kNumbers = make_numbers();

// The catalog points at kTexts and at the static kNumbers array. Both live for the whole program,
// so the returned address stays valid.
constexpr imsg_msg_table_t kCatalog = {"cm_lib", "cm/cr_utl", 58, CR_UTL_MSG_COUNT, kTexts, kNumbers.data()};

}  // namespace

// Callers, such as word in the dump code, format catalog entries by index through this pointer.
extern "C" const imsg_msg_table_t *_cr_utl_cm_msg_table_adr(void) { return &kCatalog; }
