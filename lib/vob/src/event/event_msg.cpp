// The "vob/event" catalog of the event modules.
#include "vobstorlib/event.h"

namespace {

// Texts by message number, paired entry for entry with kNumbers.
constexpr const char *kTexts[] = {
    /* 0 */ "Invalid event identifier: \"%s\".\n",
    /* 1 */ "Unable to complete chevent.\n",
};

constexpr unsigned short kNumbers[] = {0, 1};

// Keeps the two tables the same length, so a text added without its number fails to compile.
static_assert(sizeof kTexts / sizeof kTexts[0] == sizeof kNumbers / sizeof kNumbers[0]);

constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/event", 19, sizeof kNumbers / sizeof kNumbers[0], kTexts,
                                       kNumbers};

}  // namespace

// The catalog imsg_print reads for this module's messages.
extern "C" const imsg_msg_table_t *_event_vob_msg_table_adr(void) { return &kCatalog; }
