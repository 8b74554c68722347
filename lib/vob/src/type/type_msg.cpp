// The "vob/type" catalog of the generic type modules.
#include "vobstorlib/type.h"

namespace {

// Message format strings, one per message, in the same order as kNumbers. The number in front of
// each text is the message number kNumbers gives it. The catalog has no texts numbered 7 to 11 or
// 29.
constexpr const char *kTexts[] = {
    /*  1 */ "Type is obsolete: \"%s\".\n",
    /*  2 */ "Type definition would result in circular supertypes.\n",
    /*  3 */ "Type cannot be changed from shared to unshared mastership.\n",
    /*  4 */ "Name was supplied (\"%s\"), but %s \"%s\" allows generated names only.\n",
    /*  5 */ "No name was supplied, but %s \"%s\" does not support generated names.\n",
    /*  6 */ "Trouble generating name from format \"%s\".\n",
    /* 12 */ "Automatically created %s from global definition in VOB \"%s\".",
    /* 13 */ "%s \"%s\" not found and cannot be auto-created because global type in VOB %s is obsolete.\n",
    /* 14 */ "Automatically created %s \"%s\" from global definition in VOB \"%s\".\n",
    /* 15 */ "Trouble finding the global definition for local type \"%s\".\n",
    /* 16 */ "Too many global definitions for local type \"%s\".\n",
    /* 17 */ "%s \"%s\" not found in VOB \"%s\" and no global type definition can be found.\n",
    /* 18 */ "AdminVOB unavailable, unable to draw \"%s\" GlobalDefinition hyperlink.\n",
    /* 19 */ "Cannot copy trigger type \"%s\" because %s \"%s\" (which is in its restriction list), does not "
             "exist in the destination VOB.\n",
    /* 20 */ "Global types (and their local copies) can not be copied to a different name.\n",
    /* 21 */ "Unable to acquire %s \"%s\" in %s.\n",
    /* 22 */ "Failed to acquire %d of %d possible %ss \"%s\".\n",
    /* 23 */ "Type acquire aborted due to internal error.\n",
    /* 24 */ "INTERNAL ERROR: type_compare_type_data called with unsupported meta-type\n",
    /* 25 */ "Unable to replace lock on %s \"%s\" in %s.  Lock will not match user specification.\n",
    /* 26 */ "Type must be mastered in original replica \"%s\" to use copy type.\n",
    /* 27 */ "Copied supertype \"%s\".\n",
    /* 28 */ "Local type \"%s\" has duplicate hyperlinks to its global definition.\n",
    /* 30 */ "Types with modmaster property can't be changed to shared mastership.\n",
    /* 31 */ "Unable to read current information for \"%s\": %s.\n",
};

// Message numbers that line up by index with kTexts: the i-th number names the i-th text. For
// example, index 6 pairs number 12 with the "Automatically created %s ..." text.
constexpr unsigned short kNumbers[] = {1,  2,  3,  4,  5,  6,  12, 13, 14, 15, 16, 17, 18,
                                       19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 31};

// Keeps the two arrays the same length, so adding a text without its number, or the reverse, fails
// to compile.
static_assert(sizeof kTexts / sizeof kTexts[0] == sizeof kNumbers / sizeof kNumbers[0]);
// Pins the count at 25, so a new message must change both arrays and this assertion together.
static_assert(sizeof kNumbers / sizeof kNumbers[0] == 25);

// The entry count is taken from kNumbers rather than written out, so it follows the arrays that
// the assertions above tie together.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/type", 34, sizeof kNumbers / sizeof kNumbers[0], kTexts,
                                       kNumbers};

}  // namespace

// Returns the address of the single static catalog, which lives for the whole program. It has C
// linkage, so the imsg_print calls here and in C code can fetch this module's messages through it.
extern "C" const imsg_msg_table_t *_type_vob_msg_table_adr(void) { return &kCatalog; }
