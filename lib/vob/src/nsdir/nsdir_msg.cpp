// The "vob/nsdir" catalog shared by the directory reads and writes; an index never changes its
// meaning.
#include "../catalog.h"
#include "vobstorlib/nsdir.h"

namespace {

constexpr int kCount = 26;
constexpr const char *kUnused = "Error in a directory operation.\n";

constexpr vob_catalog::Text kTexts[] = {
    {NSDIR_MSG_NOT_CHECKED_OUT, "Can't modify directory because it is not checked out.\n"},
};

constexpr auto kSlots = vob_catalog::by_index<kCount>(kTexts, kUnused);
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/nsdir", 24, kCount, kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

extern "C" const imsg_msg_table_t *_nsdir_vob_msg_table_adr(void) { return &kCatalog; }
