// The "vob/obj" catalog. Slots not yet printed by any module hold a neutral text until their
// module fills them; an index never changes its meaning.
#include <cinttypes>

#include "../catalog.h"
#include "vobstorlib/obj_msg.h"

namespace {

// Neutral text for every slot up to OBJ_MSG_COUNT that kTexts leaves without an entry.
constexpr const char *kUnused = "Error in the object module.\n";

using vob_catalog::Text;

// Each entry pairs a catalog index with a printf-style format, and some carry a third number.
// Callers must pass arguments that match the conversions. OBJ_MSG_BATCH_HLINKS_START takes one
// int, the per_trans value that trace_line passes. OBJ_MSG_BATCH_HLINKS_FALLBACK has no
// conversion, so its default 0 is ignored. PRIu64 from <cinttypes> keeps OBJ_MSG_DUMP_U64 right
// for a 64-bit argument on any platform. OBJ_MSG_DUMP_LONG and both hyperlink-delete texts use %lu
// or %ld, so their callers must pass long values.
constexpr Text kTexts[] = {
    {OBJ_MSG_DUMP_VIEW, "%s=\"%s:%s\" (%s)", 21},
    {OBJ_MSG_DUMP_VERSION_ROW, "  %3u: %u\n", 22},
    {OBJ_MSG_DUMP_CKOUT_ROW, "       %u", 23},
    {OBJ_MSG_DUMP_ATTR_ROW, "  %s = %s\n", 30},
    {OBJ_MSG_DUMP_NUMBER, "%u", 106},
    {OBJ_MSG_DUMP_HEADING, "%s:", 142},
    {OBJ_MSG_DUMP_PAIR, "%s=%s", 143},
    {OBJ_MSG_DUMP_QUOTED, "%s=\"%s\"", 144},
    {OBJ_MSG_DUMP_LONG, "%s=%lu", 145},
    {OBJ_MSG_DUMP_LISTED, "%8u  %s", 150},
    {OBJ_MSG_DUMP_SIGNED, "%s=%d", 152},
    {OBJ_MSG_DUMP_HEX, "%s=0x%x", 160},
    {OBJ_MSG_DUMP_U64, "%s=%" PRIu64, 218},
    {OBJ_MSG_DUMP_UNSIGNED, "%s=%u", 233},
    {OBJ_MSG_DUMP_WIDE, "%s=%8u", 234},
    {OBJ_MSG_DUMP_DBID, "%s=%u (0x%x)", 235},
    {OBJ_MSG_OID_EXISTS, "Cannot create an object with oid %s -- already exists.\n", 31},
    {OBJ_MSG_CROSS_VOB_HLINK,
     "Cannot delete a cross-VOB hyperlink (vob_oid=%s, hlinkh=%ld) on an object whose dbid is %ld, because one of "
     "the VOB tags is unavailable.\n",
     33},
    {OBJ_MSG_HLINK_DELETE_PROBLEM,
     "A problem occurred while deleting a hyperlink (vob_oid=%s, hlinkh=%ld) on an object whose dbid is %ld.\n", 34},
    {OBJ_MSG_INVAL_TROUBLE, "Trouble invalidating object in vvfs/view caches: %s.\n", 36},
    {OBJ_MSG_NOT_PROCESS_VOB, "Unable to create %s in VOB \"%s\" because it is not a project VOB.\n"},
    {OBJ_MSG_ATTR_EXISTS, "Object already has an attribute of type \"%s\".\n"},
    {OBJ_MSG_NO_ATTR, "No attribute of type \"%s\" on object.\n"},
    {OBJ_MSG_ADDED_ATTR, "Added attribute \"%s\" with value %s."},
    {OBJ_MSG_ATTR_VERSIONS_ONLY, "Attributes of type \"%s\" are allowed only on versions.\n"},
    {OBJ_MSG_ATTR_ON_ELEMENT, "A version of the element already has an attribute of type \"%s\".\n"},
    {OBJ_MSG_ATTR_ON_BRANCH, "A version on the branch already has an attribute of type \"%s\".\n"},
    {OBJ_MSG_INVAL_NAME_TROUBLE, "Trouble invalidating name \"%s\" in vvfs/view caches: %s.\n", 37},
    {OBJ_MSG_PREDEFINED_DELETE, "Cannot delete a predefined object.\n"},
    {OBJ_MSG_TRIGGER_ON_LIST, "Trigger type \"%s\" is already on the object's list.\n"},
    {OBJ_MSG_NO_INHERITANCE_LIST, "Only namespace directories have an inheritance list.\n"},
    {OBJ_MSG_ALL_ELEMENT_TRIGGER, "Can't attach trigger \"%s\" because it is an all element trigger.\n"},
    {OBJ_MSG_TRIGGER_ALREADY_ON, "Trigger \"%s\" is already on object.\n"},
    {OBJ_MSG_TRIGGER_RESTRICTED, "Trigger \"%s\" not attached because of element type restriction.\n"},
    {OBJ_MSG_TRIGGER_NOT_FOUND, "Trigger \"%s\" not found.\n"},
    {OBJ_MSG_VOB_NOT_IN_VIEW, "Unable to locate VOB \"%s\" from view \"%s\" server host \"%s\".\n"},
    {OBJ_MSG_WS_NOT_UPDATED, "Snapshot view was not updated.  Feature not yet implemented.\n"},
    {OBJ_MSG_WS_OBJ_TROUBLE, "Trouble updating object in snapshot view: %s.\n"},
    {OBJ_MSG_WS_NAME_TROUBLE, "Trouble updating name \"%s\" in snapshot view: %s.\n"},
    {OBJ_MSG_WS_SEPARATE_UPDATE,
     "A separate update may need to be performed in order to reflect the results of the operation in the snapshot "
     "view.\n"},
    {OBJ_MSG_WS_MOVE_VIEWS, "Source and destination of a move must be in the same view.\n"},
    {OBJ_MSG_WS_MOVE_FAILED, "Unable to update snapshot view for %s%s%s.\n"},
    {OBJ_MSG_WS_LOST_FOUND, "Lost and found directory will not automatically be updated in the snapshot view.\n"},
    {OBJ_MSG_WS_LOST_FOUND_UPDATE,
     "A separate update may need to be performed in order to reflect the addition of the new element in the lost "
     "and found directory.\n"},
    {OBJ_MSG_WS_BUSY_NAME,
     "The snapshot view cannot be updated to reflect the results of the operation on \"%s\" because another update "
     "operation is in progress (since %s by %s (process %s)).\n"},
    {OBJ_MSG_WS_BUSY,
     "The snapshot view cannot be updated to reflect the results of the operation because another update operation "
     "is in progress (since %s by %s (process %s)).\n"},
    {OBJ_MSG_WS_SYNC_UPDATE,
     "A separate update may need to be performed in order to correctly synchronize the state of the object in the "
     "snapshot view.\n"},
    {OBJ_MSG_BLOCKING_CKOUT, "A checkout on branch with oid:%s prevents transfer of mastership of its branch type.\n",
     200},
    {OBJ_MSG_BRANCH_LOCKED,
     "The branch with oid:%s is locked, which prevents transfer of mastership of its branch type.\n", 201},
    {OBJ_MSG_BRANCH_DENIED,
     "Requests for mastership of the branch with oid:%s are denied, which prevents transfer of mastership of its "
     "type.\n",
     202},
    {OBJ_MSG_BRTYPE_LOCKED, "The branch type with oid:%s is locked, which prevents transfer of its mastership.\n", 203},
    {OBJ_MSG_UNKNOWN_MERGETYPE, "Unknown mergetype - possibly set by newer client.\n", 206},
    {OBJ_MSG_BATCH_HLINKS_START, "    obj_next_batch_hlinks: start trans for next %d db records.\n", 227},
    {OBJ_MSG_BATCH_HLINKS_FALLBACK,
     "    obj_next_batch_hlinks: server does not support new RPC, falling back to single transaction RPC.\n", 228},
};

// Builds OBJ_MSG_COUNT slots from kTexts at compile time, with kUnused as the neutral text, and
// keeps the texts and numbers as two arrays.
constexpr auto kSlots = vob_catalog::numbered<OBJ_MSG_COUNT>(kTexts, kUnused);
// The table points into kSlots, a namespace-scope constant, so both pointers stay valid for the
// whole program. OBJ_MSG_COUNT is the entry count, matching the two slot arrays.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/obj", 32, OBJ_MSG_COUNT, kSlots.texts.data(),
                                       kSlots.numbers.data()};

}  // namespace

// Returns the address of the one static table. trace_line in the hyperlink code passes it to
// imsg_print_shared together with an OBJ_MSG_ index.
extern "C" const imsg_msg_table_t *_obj_vob_msg_table_adr(void) { return &kCatalog; }
