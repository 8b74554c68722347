// The "vob/vermap" catalog of the version-map writes.
#include "vobstorlib/ver_msg.h"

namespace {

// Texts indexed by the VERMAP_MSG_* values that vermap_w.cpp passes to imsg_print, so their order
// must match those values; the %s and %d fields are filled by those callers.
constexpr const char *kTexts[VERMAP_MSG_COUNT] = {
    "Possible stranded temporary lbtype name found: \"%s\".\n",
    "Cannot create vermap with normal lbtype prev_vermap.\n",
    "Cannot import a locked lbtype.\n",
    "Cannot import a global lbtype.\n",
    "Cannot import LATEST.\n",
    "Cannot import CHECKEDOUT.\n",
    "Cannot import a per-branch lbtype.\n",
    "Cannot import a shared lbtype.\n",
    "Cannot delete a version map that is in use as a backstop.\n",
    "Cannot import an already imported lbtype.\n",
    "Cannot create hlink of type \"%s\" from \"%s\" to \"%s\".\n",
    "Prev vermap dbid %d is missing a prev hlink.\n",
    "Prev hlink of prev vermap dbid %d is unavailable.\n",
};

// Message numbers, one per text and in the same order.
constexpr unsigned short kNumbers[VERMAP_MSG_COUNT] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

// Pairs both arrays with the catalog's tag; VERMAP_MSG_COUNT is the length of each.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/vermap", 73, VERMAP_MSG_COUNT, kTexts, kNumbers};

}  // namespace

// vermap_w.cpp reaches the catalog only through this function; it returns the address of a static
// table.
extern "C" const imsg_msg_table_t *_vermap_vob_msg_table_adr(void) { return &kCatalog; }
