// The "cm/cm_do" catalog of derived objects on the client side and their wink-in.
#include <array>

#include "cm/cm_do.h"
#include "hv_catalogs.h"

namespace {

// Texts in the order of the CM_DO_MSG enumerators; the static_assert below checks only their
// count, not that each text sits at its enumerator's position.
constexpr const char *kTexts[] = {
    "Unable to check for existence of \"%s\" - %s\n",
    "Unable to remove \"%s\" prior to winkin - %s\n",
    "Unable to get view file handle for \"%s\" - %s\n",
    "Unable to winkin derived object \"%s\" - %s\n",
    "Winked in derived object \"%s\"\n",
    "Unable to wink in derived object \"%s\"\n",
    "Unable to get current view information\n",
    "Unable to connect to view \"%s\"\n",
    "Unable to invalidate VVFS cache entry for name \"%s\" in directory \"%s\" - %s\n",
    "Unable to get view file system info for \"%s\" - %s\n",
    "There is no current view\n",
    "Unable to determine view for destination directory \"%s\" - %s\n",
    "Created directory \"%s\" for derived object winkin\n",
};
static_assert(std::size(kTexts) == CM_DO_MSG_COUNT);

// The message numbers come from hv_catalog::slot_numbers, one per text, computed at compile time.
constexpr std::array<unsigned short, CM_DO_MSG_COUNT> kNumbers = hv_catalog::slot_numbers<CM_DO_MSG_COUNT>();

constexpr imsg_msg_table_t kCatalog = {"cm_lib", "cm/cm_do", 81, CM_DO_MSG_COUNT, kTexts, kNumbers.data()};

}  // namespace

// Returns the address of a constant with static storage, so every call yields the same table.
extern "C" const imsg_msg_table_t *_cm_do_cm_msg_table_adr(void) { return &kCatalog; }
