// The "cm/cm_cr" catalog and the library-wide "cm" catalog, which holds no texts.
#include <array>

#include "cm/cm_cr.h"
#include "hv_catalogs.h"

namespace {

// Texts in message index order; the static_assert ties their count to CM_CR_MSG_COUNT.
constexpr const char *kTexts[] = {
    "Unable to obtain View info from VOB\n",
    "Unable to contact View - %s\n",
    "Unable to free VOB heap storage for config record\n",
    "Unable to get config record data from View - %s\n",
    "Unable to get the object registry information for view %s: %s\n",
    "Unable to get the tag registry information for view %s in region %s: %s\n",
    "Unable to get the default registry region: %s\n",
    "Previous location was %s:%s\n",
    ("View \"%s:%s\" unavailable -\nThis process will not contact the view again for %d minutes.\n"
     "NOTE: Other processes may try to contact the view.\n"),
    "There are %d views in the down view cache\n",
    "Unable to get config record data from view '%s:%s' - %s\n",
};
static_assert(std::size(kTexts) == CM_CR_MSG_COUNT);

// Computed at compile time, one number per text slot.
constexpr std::array<unsigned short, CM_CR_MSG_COUNT> kNumbers = hv_catalog::slot_numbers<CM_CR_MSG_COUNT>();

constexpr imsg_msg_table_t kCatalog = {"cm_lib", "cm/cm_cr", 80, CM_CR_MSG_COUNT, kTexts, kNumbers.data()};
// Holds no texts: a count of 0 and null arrays.
constexpr imsg_msg_table_t kLibraryCatalog = {"cm_lib", "cm", 57, 0, nullptr, nullptr};

}  // namespace

// Both return addresses of static constants, valid for the life of the process.
extern "C" const imsg_msg_table_t *_cm_cr_cm_msg_table_adr(void) { return &kCatalog; }
extern "C" const imsg_msg_table_t *_cm_cm_msg_table_adr(void) { return &kLibraryCatalog; }
