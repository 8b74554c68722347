// The library's shared catalog "fkinfo" and its version line.
#include "fkinfo/fkinfo_msg.h"

#ifndef REPLINFOLIB_VERSION
#define REPLINFOLIB_VERSION "0.0.0"
#endif

namespace {

// Position i of kTexts pairs with position i of kNumbers. The two static_asserts below keep the
// arrays the same length and tie the last text to FKINFO_MSG_UNRECOGNIZABLE.
constexpr const char *kTexts[] = {
    "Name component \"%s\" too long to be part of a replica set selector.\n",
    "fread failed in syncmgr_dct_pkt_check()\n",
    "%s: packet version is too new.\n",
    "Unable to access \"%s\": %s\n",
    "\"%s\" is not a file\n",
    "Unable to open pkt file %s : %s\n",
    "Cannot check DCT packet header from \"%s\"\n",
    "Unable to create XDR stream for reading.\n",
    "Unable to create XDR stream for writing.\n",
    "Invalid file_type! \n",
    "env variable %s not allowed\n",
    "Cannot interpret the string \"%s\" as a synchronization manager job identifier.  Ignoring it.\n",
    "Attribute key not found for replica %s in registry\n",
    "Replica %s is not marked as REPLICATED in registry\n",
    "\"%s\" is unrecognizable to Helvane Farlink.\n",
};

// The numbers skip a value after 23, so they are not the index plus a constant. Inserting a text
// means inserting its number at the same position.
constexpr unsigned short kNumbers[] = {17, 18, 19, 20, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31, 32};

static_assert(sizeof kTexts / sizeof kTexts[0] == sizeof kNumbers / sizeof kNumbers[0]);
// Adding a text without moving FKINFO_MSG_UNRECOGNIZABLE to the new last index stops the build
// here.
static_assert(sizeof kTexts / sizeof kTexts[0] == FKINFO_MSG_UNRECOGNIZABLE + 1);

constexpr imsg_msg_table_t kCatalog = {
    "fkinfo_lib", "fkinfo", 1, static_cast<unsigned short>(sizeof kTexts / sizeof kTexts[0]), kTexts, kNumbers,
};

}  // namespace

// Returns the address of a static catalog that lives for the whole program, so callers never free
// it.
extern "C" const imsg_msg_table_t *_fkinfo_fkinfo_msg_table_adr(void) { return &kCatalog; }

extern "C" void replinfolib_print_verid(void) {
    // Prints the name left-justified in a 33-character field, then the version (0.0.0 when the
    // build defines no REPLINFOLIB_VERSION) and the compile date.
    imsg_print(IMSG_PLAIN, &kCatalog, IMSG_LITERAL, "%-*s %s (%s)\n", 33, "replinfolib", REPLINFOLIB_VERSION,
               __DATE__);
}
