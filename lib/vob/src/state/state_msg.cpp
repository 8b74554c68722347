// The "vob/state" and "vob/sttype" catalogs.
#include "../catalog.h"
#include "hv_catalogs.h"
#include "vobstorlib/state.h"
#include "vobstorlib/sttype.h"

namespace {

using vob_catalog::Text;

// Each text is keyed by its message constant rather than by its place in this list, so the order
// here is free; a constant with no entry holds the "" passed to by_index below.
constexpr Text kStateTexts[] = {
    {STATE_MSG_WAITING, "Predefined state of type \"waiting\"."},
    {STATE_MSG_READY, "Predefined state of type \"ready\"."},
    {STATE_MSG_ACTIVE, "Predefined state of type \"active\"."},
    {STATE_MSG_COMPLETE, "Predefined state of type \"complete\"."},
    {STATE_MSG_ABANDONED, "Predefined state of type \"abandoned\"."},
    {STATE_MSG_NOT_AVAILABLE, "<object not available>"},
    {STATE_MSG_DESTROYED, "Destroyed state \"%s\".\n"},
};

// Several of these take a %s for the type name, filled by the imsg calls in sttype_w.cpp; the
// predefined-type texts become the comments of the five roots made by sttype_define_default.
constexpr Text kSttypeTexts[] = {
    {STTYPE_MSG_DESTROYED, "Destroyed state type \"%s\"."},
    {STTYPE_MSG_WAITING,
     "Predefined state type to represent work that is not yet started\nand is waiting for dependencies to be "
     "satisfied."},
    {STTYPE_MSG_CHANGED, "Changed definition of type."},
    {STTYPE_MSG_STATES_EXIST, "There are states of type \"%s\".\n"},
    {STTYPE_MSG_TRTYPE_REFS,
     "Can't delete state type \"%s\" because of references to it in trigger type restriction lists.\n"},
    {STTYPE_MSG_ACTIVE, "Predefined state type to represent activities that are in progress."},
    {STTYPE_MSG_COMPLETE, "Predefined state type to represent activities that are finished."},
    {STTYPE_MSG_ABANDONED, "Predefined state type to represent activities that have been dropped."},
    {STTYPE_MSG_REPLICATED, "When removing a type from a replicated VOB, must remove all states of that type .\n"},
    {STTYPE_MSG_READY,
     "Predefined state type to represent work that is not yet started\nfor which all dependencies have been "
     "satisfied."},
};

// Built at compile time; the catalog keeps pointers into these arrays, which live for the whole
// program as namespace-scope constants, so the table's pointers stay valid for any caller.
constexpr auto kStateSlots = vob_catalog::by_index<STATE_MSG_COUNT>(kStateTexts, "");
// STATE_MSG_COUNT sets both the slot count and the catalog's declared size, which keeps the two in
// step.
constexpr imsg_msg_table_t kStateCatalog = {"vob_lib",          "vob/state", HV_FACILITY_VOB_STATE, STATE_MSG_COUNT,
                                            kStateSlots.texts.data(), kStateSlots.numbers.data()};
constexpr auto kSttypeSlots = vob_catalog::by_index<STTYPE_MSG_COUNT>(kSttypeTexts, "");
constexpr imsg_msg_table_t kSttypeCatalog = {"vob_lib",
                                             "vob/sttype",
                                             HV_FACILITY_VOB_STTYPE,
                                             STTYPE_MSG_COUNT,
                                             kSttypeSlots.texts.data(),
                                             kSttypeSlots.numbers.data()};

}  // namespace

// C-linkage accessors; state_w.cpp and sttype_w.cpp reach the catalogs only through these, for
// event comments, removal texts and error prints.
extern "C" const imsg_msg_table_t *_state_vob_msg_table_adr(void) { return &kStateCatalog; }
extern "C" const imsg_msg_table_t *_sttype_vob_msg_table_adr(void) { return &kSttypeCatalog; }
