// The "trigger" catalog of the trigger modules (facility 45).
#include "vobstorlib/trig.h"

namespace {

// Message texts indexed by their position in this catalog, where entry i pairs with kNumbers[i].
// The %-directives are filled by whoever logs the message, as set_type_variables does with an int
// mtype.
constexpr const char *kTexts[] = {
    /*  0 */ "Trigger environment variable table corrupt at index [%d]\n",
    /*  1 */ "Unknown format type in trigger environment variable table at index [%d]\n",
    /*  2 */ "Invalid environment variable \"%d\" passed to %s()\n",
    /*  3 */ "Unable to allocate storage for environment variable table at index [%d]\n",
    /*  4 */ "Unknown action kind \"%d\"\n",
    /*  5 */ "Bad trigger session magic number: \"%x\"\n",
    /*  6 */ "Unable to set trigger environment variable \"%s%s\": %s\n",
    /*  7 */ "Fire trigger -exec \"%s\"\n",
    /*  8 */ "Unknown operation kind \"%s\"\n",
    /*  9 */ "Unable to fetch triggers.\n",
    /* 10 */ "Firing pre-operation trigger type \"%s\"...\n",
    /* 11 */ "Firing post-operation trigger type \"%s\"...\n",
    /* 12 */ "... trigger type \"%s\" done.\n",
    /* 13 */ "*** trigger type \"%s\" denies operation permission.\n",
    /* 14 */ "Unable to substitute environment variables in \"%s\"\n",
    /* 15 */ "Unable to apply label from built-in trigger action.\n",
    /* 16 */ "Trigger action \"-exec %s\" unable to run: %s\n",
    /* 17 */ "Trigger script for \"%s\" returned failed exit status\n",
    /* 18 */ "Label type \"%s\" (\"%s\") does not exist.\n",
    /* 19 */ "Invalid syntax in attribute assignment:\n\t\"%s\"\n",
    /* 20 */ "Attribute type \"%s\" (\"%s\") does not exist.\n",
    /* 21 */ "Invalid syntax in attribute value: \"%s\"\n",
    /* 22 */ "Unable to apply attribute from built-in trigger action.\n",
    /* 23 */ "the operation",
    /* 24 */ "\x01\x01" "1BTrigger \"%s\" has refused to let %s proceed.\x01\x01" "0B\n",
    /* 25 */ "Trigger applying label %s.\n",
    /* 26 */ "Trigger applying attribute %s=%s.\n",
    /* 27 */ "Trigger applying attribute %s=\"%s\".\n",
    /* 28 */ "Unknown mtype \"%d\"\n",
    /* 29 */ "Invalid syntax in hyperlink assignment:\n\t\"%s\"\n",
    /* 30 */ "Hyperlink type \"%s\" (\"%s\") does not exist.\n",
    /* 31 */ "Unable to apply hyperlink from built-in trigger action.\n",
    /* 32 */ "Trigger applying hyperlink %s.\n",
    /* 33 */ "Unable to set pname environment variable.\n",
    /* 34 */ "Fire trigger -execunix \"%s\"\n",
    /* 35 */ "Fire trigger -execwin \"%s\"\n",
    /* 36 */ "Trigger type \"%s\" has -exec action(s) for other platform types, but none for this one.\n",
    /* 37 */ ("Interactive triggers are not supported in the Web interface.\nIf the trigger was interactive, it may "
              "have failed for that reason.\n"),
    /* 38 */ "Invalid opvec for VOB feature level (%x %x %x %x %x)\n",
};

// The numbers reported for each text, in the same order. They skip values, so index 28 carries 36
// and the last index, 38, carries 51.
constexpr unsigned short kNumbers[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                       21, 22, 23, 24, 25, 26, 27, 28, 36, 38, 39, 40, 41, 42, 43, 44, 45, 47, 51};

// Both tables must hold exactly TRIG_MSG_COUNT entries, so adding a text without its number, or
// the reverse, fails to compile.
static_assert(sizeof kTexts / sizeof kTexts[0] == TRIG_MSG_COUNT);
static_assert(sizeof kNumbers / sizeof kNumbers[0] == TRIG_MSG_COUNT);

// Facility of this catalog, stored in kCatalog beside the count and both tables.
constexpr unsigned kFacility = 45;
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "trigger", kFacility, TRIG_MSG_COUNT, kTexts, kNumbers};

}  // namespace

// Returns the address of the single static catalog, which set_type_variables passes to
// tbs_log_int_error; it lives for the whole program.
extern "C" const imsg_msg_table_t *_trig_vob_msg_table_adr(void) { return &kCatalog; }
