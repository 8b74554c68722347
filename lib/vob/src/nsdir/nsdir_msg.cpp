// The "vob/nsdir" catalog shared by the directory reads and writes; an index never changes its
// meaning.
#include "../catalog.h"
#include "vobstorlib/nsdir.h"

namespace {

constexpr int kCount = 26;
constexpr const char *kUnused = "Error in a directory operation.\n";

constexpr vob_catalog::Text kTexts[] = {
    {NSDIR_MSG_NO_ENTRY, "Entry named \"%s\" does not exist.\n"},
    {NSDIR_MSG_NOT_CHECKED_OUT, "Can't modify directory because it is not checked out.\n"},
    {NSDIR_MSG_NO_LONGER_REFERENCED, "Object \"%s\" no longer referenced.\n"},
    {NSDIR_MSG_MOVED_TO_LOST_FOUND, "Moving object to vob lost+found directory as \"%s\".\n"},
    {NSDIR_MSG_UNCATALOGED, "Uncataloged %s \"%s\"."},
    {NSDIR_MSG_KEEP_LOST_FOUND, "Can't remove lost+found from initial version of VOB's root directory.\n"},
    {NSDIR_MSG_REPLICATED_CHECKED_IN, "Cannot modify a checked-in directory version in a replicated VOB.\n"},
    {NSDIR_MSG_KEEP_COMPONENT_ROOT,
     "Can't remove a component root directory element from initial version of VOB's root directory.\n"},
};

constexpr auto kSlots = vob_catalog::by_index<kCount>(kTexts, kUnused);
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/nsdir", 24, kCount, kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

extern "C" const imsg_msg_table_t *_nsdir_vob_msg_table_adr(void) { return &kCatalog; }
