// The "vob/nsdir" catalog of the directory modules.
#include "vobstorlib/nsdir.h"

namespace {

constexpr const char *kTexts[] = {
    /* 2 */ "Can't modify directory because it is not checked out.\n",
};

constexpr unsigned short kNumbers[] = {2};

static_assert(sizeof kTexts / sizeof kTexts[0] == sizeof kNumbers / sizeof kNumbers[0]);

constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/nsdir", 24, sizeof kNumbers / sizeof kNumbers[0], kTexts,
                                       kNumbers};

}  // namespace

extern "C" const imsg_msg_table_t *_nsdir_vob_msg_table_adr(void) { return &kCatalog; }
