// The "cm/bldr_vob" catalog of writing config records and derived objects after a build.
#include <array>

#include "cm/bldr_vob.h"
#include "hv_catalogs.h"

namespace {

// Message texts indexed by position: a caller passes a slot index and then the arguments its
// format asks for, in order. For example, slot 10 takes two strings, the derived object's pathname
// and then the name of the object it matches. Slot 17 takes two unsigned long values. Slots 23,
// 27, 30 and 31 are single texts built from adjacent string literals.
constexpr const char *kTexts[] = {
    /* 0 */ "VOB \"%s\" missing config record for derived object (OID) \"%s\"\n",
    /* 1 */ "Unable to access config record in VOB \"%s\" - %s\n",
    /* 2 */ "VOB \"%s\" missing sub derived object (OID) \"%s\"\n",
    /* 3 */ "Cannot store \"%s\" as a derived object - not in VOB namespace directory\n",
    /* 4 */ "Creating derived object \"%s\"\n",
    /* 5 */ "Unable to create derived object \"%s\" - %s\n",
    /* 6 */ "Created derived object \"%s\"\n",
    /* 7 */ "Unable to compute full pathname for derived object \"%s\"\n",
    /* 8 */ "Unable to get file system information for new derived object \"%s\" - %s\n",
    /* 9 */ "Cannot convert version \"%s\" to derived object version - not yet implemented\n",
    /* 10 */ "Derived object \"%s\" is same object as \"%s\"\n",
    /* 11 */ "Unable to invalidate VVFS cache entry for \"%s\" - %s\n",
    /* 12 */ "Derived object modified; cannot be stored in VOB.\n",
    /* 13 */ "Interference from another process?\n",
    /* 14 */ "Unable to change meta type of \"%s\" to create derived object reference count - %s\n",
    /* 15 */ "Migrating CR for sub derived object (OID) \"%s\"\n",
    /* 16 */ "from VOB \"%s\" to VOB \"%s\"\n",
    /* 17 */ "predef dep hash is %lu\nbld script hash is %lu\n",
    /* 18 */ "Done with subCRs, creating new CR in VOB \"%s\"\n",
    /* 19 */ "New config record has %d subCRs\n",
    /* 20 */ "Collapsed subCR array has %d entries\n",
    /* 21 */ "Derived object \"%s\" not found; cannot be stored in VOB.\n",
    /* 22 */ "Derived object \"%s\" modified; cannot be stored in VOB.\n",
    /* 23 */
    "A sub- or sibling non-shareable derived object could not be advertised.\n"
    "As a result, one or more DO's will remain non-shareable.  As such,\n"
    "they cannot be shared by other views until explicitly winked in in this view.\n",
    /* 24 */ "Config record data no longer available for \"%s\".\n",
    /* 25 */ "Failed view query for DO shareability; assuming 'shareable': %s\n",
    /* 26 */ "Overriding view property; these DO's will be: %s\n",
    /* 27 */
    "The makefile used to build this derived object may not accurately\n"
    "declare the dependencies of target \"%s\".  As a result, if non-shareable derived objects\n"
    "were built for this target and later advertised by explicit winkin,\n"
    "make may not actually find and share those advertised DO's.\n",
    /* 28 */ "A config record for \"%s\" already exists in VOB.\nWill use existing config record.\n",
    /* 29 */ "A config record already exists in VOB.\nWill use existing config record.\n",
    /* 30 */
    "An attempt to create a config record for \"%s\" in VOB failed.\n"
    "The VOB claims the CR already exists, but is not an exact match.\n",
    /* 31 */
    "An attempt to create a config record in VOB failed.\n"
    "The VOB claims the CR already exists, but is not an exact match.\n",
    /* 32 */ "Beginning sleepy wait for CR's DOs to appear.\n",
    /* 33 */ "Sleepy wait succeeded.\n",
    /* 34 */ "Sleepy wait timed out.  Attempting to create them...\n",
    /* 35 */ "A derived object \"%s\" already exists in VOB.  Will use it.\n",
    /* 36 */ "CR entry for \"%s\" references VOB not recorded in CR\n",
    /* 37 */ "Processing %d subDOs...\n",
    /* 38 */ "Getting subCRs in %d chunks of up to %d each...\n",
    /* 39 */ "CR for subDO (OID) \"%s\" not in parent VOB.\n",
    /* 40 */ "Looking for subCR in VOB \"%s\".\n",
    /* 41 */ "CR for subDO (OID) \"%s\" known to same VOB as home VOB.\n",
    /* 42 */ "CR for subDO (OID) \"%s\" already in VOB \"%s\".\n",
    /* 43 */ "CR for subDO (OID) \"%s\" in this view.\n",
    /* 44 */ "CR for subDO (OID) \"%s\" unelevated in another view.\n",
    /* 45 */ "Cannot determine view information of config rec for subDO (OID) \"%s\".\n",
};
// Compile-time check that the text array and BLDR_VOB_MSG_COUNT stay equal. Adding or removing a
// text without changing the count, or the reverse, stops the build, so the catalog can never give
// a count that runs past the array.
static_assert(std::size(kTexts) == BLDR_VOB_MSG_COUNT);

// One number per slot, computed at compile time by hv_catalog::slot_numbers. It is sized by the
// same count as the texts, so the table below pairs every text with a number.
constexpr std::array<unsigned short, BLDR_VOB_MSG_COUNT> kNumbers = hv_catalog::slot_numbers<BLDR_VOB_MSG_COUNT>();

// Holds the library name, the catalog name, a numeric field, the count, the texts and the per-slot
// numbers. It is a constant with static storage in the anonymous namespace, so its address stays
// valid for the whole run.
constexpr imsg_msg_table_t kCatalog = {"cm_lib", "cm/bldr_vob", 82, BLDR_VOB_MSG_COUNT, kTexts,
                                       kNumbers.data()};

}  // namespace

// C-linkage accessor that returns the same table address on every call. The say, trace and detail
// helpers in bldr_vob_internal.h format their messages through it, and C code can reach it too.
extern "C" const imsg_msg_table_t *_bldr_vob_cm_msg_table_adr(void) { return &kCatalog; }
