// The "vob/obj" catalog. Slots not yet printed by any module hold a neutral text until their
// module fills them; an index never changes its meaning.
#include <iterator>

#include "../sparse_catalog.h"
#include "vobstorlib/obj_msg.h"

namespace {

// Text given to every catalog slot that has no entry in kTexts.
constexpr const char *kUnused = "Error in the object module.\n";

using vob_catalog::Text;

// Each entry pairs a slot index with its message number and its format text. The %s and %d
// arguments are supplied by the module that prints the message.
constexpr Text kTexts[] = {
    {OBJ_MSG_BLOCKING_CKOUT, 200,
     "A checkout on branch with oid:%s prevents transfer of mastership of its branch type.\n"},
    {OBJ_MSG_BRANCH_LOCKED, 201,
     "The branch with oid:%s is locked, which prevents transfer of mastership of its branch type.\n"},
    {OBJ_MSG_BRANCH_DENIED, 202,
     "Requests for mastership of the branch with oid:%s are denied, which prevents transfer of mastership of its "
     "type.\n"},
    {OBJ_MSG_BRTYPE_LOCKED, 203, "The branch type with oid:%s is locked, which prevents transfer of its mastership.\n"},
    {OBJ_MSG_UNKNOWN_MERGETYPE, 206, "Unknown mergetype - possibly set by newer client.\n"},
    {OBJ_MSG_BATCH_HLINKS_START, 227, "    obj_next_batch_hlinks: start trans for next %d db records.\n"},
    {OBJ_MSG_BATCH_HLINKS_FALLBACK, 228,
     "    obj_next_batch_hlinks: server does not support new RPC, falling back to single transaction RPC.\n"},
};

// Spreads the sparse entries over OBJ_MSG_COUNT slots at compile time and gives every remaining
// slot kUnused.
constexpr vob_catalog::Sparse<OBJ_MSG_COUNT, std::size(kTexts)> kSlots(kTexts, kUnused);
// Library name, catalog name, 32, slot count, then the parallel text and number arrays of kSlots.
// These arrays have static storage, so the table's pointers stay valid for the whole program.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/obj", 32, OBJ_MSG_COUNT, kSlots.texts.data(),
                                       kSlots.numbers.data()};

}  // namespace

// Returns the address of a static constant table, which callers may keep and must not free.
extern "C" const imsg_msg_table_t *_obj_vob_msg_table_adr(void) { return &kCatalog; }
