// The "vob/oplog" catalog of the operation-log modules: the texts of the entry dump (0 to 14,
// 18, 26), of replay (9, 15, 16, 19, 20), of the export read (17, 22 to 24) and of the rule
// for new entries during replay (25).
#include "../catalog.h"
#include "hv_catalogs.h"
#include "vobstorlib/oplog.h"

namespace {

using vob_catalog::Text;

// Each entry pairs a message number with its printf format. Callers must pass arguments that match
// its conversions, for example an unsigned long and a string for 15.
constexpr Text kTexts[] = {
    {0, "%lu:\n"},
    {1, "%s= %s"},
    {2, "%s= %s\n"},
    {3, "%s= \"%s\""},
    {4, "%s= %lu"},
    {5, "%s= %d"},
    {6, "%s= 0x%x"},
    {7, "%s= %lu sec, %lu usec"},
    {8, "------------\n"},
    {9, "Operation not supported: %s.\n"},
    {10, " (%s)"},
    {11, "%*s"},
    {12, "%s= "},
    {13, " (%s: %s)"},
    {14, "%lu: op=%s rep=%s id=%lu\n"},
    {15, "Unable to replay oplog entry %lu: %s.\n"},
    {16, "Continuing replay despite the error.\n"},
    {OPLOG_MSG_GAP, "Gap in oplog entries may indicate missing oplog entries.\n"},
    {18, "%s= %s"},
    {19, "Skipped oplog entry \"%s\" due to missing input: %s\n"},
    {20, "Element was modified %hu times during this operation.\n"},
    {21, "Unable to read oplog entries.\n"},
    {OPLOG_MSG_NO_ENTRY, "Can not find oplog from replica \"%s\" with id %lu\n"},
    {OPLOG_MSG_FIRST_ENTRY, "First oplog entry from replica \"%s\" is %lu\n"},
    {OPLOG_MSG_DBID, "(dbid: %lu)"},
    {OPLOG_MSG_NO_NEW_ENTRY, "Can not store a _new_ oplog entry during replay.\nNew operation is \"%s\".\n"},
    {26, "Missing configuration record for oplog id: %lu.\n"},
};
// Checks only how many entries there are, not that their numbers are distinct or in order.
static_assert(sizeof kTexts / sizeof kTexts[0] == OPLOG_MSG_COUNT, "every text of the catalog is given");

// Slots indexed by message number, built by by_index from kTexts and the general operation-log
// text.
constexpr auto kSlots = vob_catalog::by_index<OPLOG_MSG_COUNT>(kTexts, "Error in the operation log.\n");
// Points into kSlots, whose static constexpr storage keeps the text and number arrays valid for
// the whole run.
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/oplog", HV_FACILITY_VOB_OPLOG, OPLOG_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

// Returns the same static table on every call, with C linkage so C callers can reach it.
extern "C" const imsg_msg_table_t *_oplog_vob_msg_table_adr(void) { return &kCatalog; }
