// Components: the "vob/component" catalog and the baseline list.
#include "../act/act_cset_internal.h"
#include "../catalog.h"
#include "../read_frame.h"
#include "dbwirelib/db_pfl_procs.h"
#include "vobstorlib/pfl_component.h"

namespace {

// The tag is shared with the component write file, so both report under "vob/component".
constexpr vob_read::Module kModule{"vob/component", "lib/vob/pfl_component"};

using vob_catalog::Text;

// The write file fills NO_TYPE's %s with a VOB name, and NOT_IN_LIST's two %lu with a component
// dbid and a baseline dbid cast to unsigned long.
constexpr Text kTexts[] = {
    {PFL_COMPONENT_MSG_NOT_AVAILABLE, "<object not available>", 1},
    {PFL_COMPONENT_MSG_NO_ROOT_DIR, "Unable to store root directory \"%s\" for component.\n", 2},
    {PFL_COMPONENT_MSG_DUP_HLINK, "Duplicate hlink in component timeline.\n", 3},
    {PFL_COMPONENT_MSG_ONE_FOUNDATION, "Only one foundation hlink allowed to a component.\n", 4},
    {PFL_COMPONENT_MSG_DESTROYED, "Destroyed component \"%s\".\n", 5},
    {PFL_COMPONENT_MSG_NO_TYPE, "Unable to resolve well-known activity type for component object in VOB \"%s\"\n", 6},
    {PFL_COMPONENT_MSG_NOT_IN_LIST, "Object not found in component baseline list (component dbid:%lu, obj dbid:%lu)\n",
     7},
};

// Built at compile time, so the arrays behind kCatalog have static storage.
constexpr auto kSlots = vob_catalog::numbered<PFL_COMPONENT_MSG_COUNT>(kTexts, "");
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/component", 76, PFL_COMPONENT_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

// The write file's catalog() reads this same table.
extern "C" const imsg_msg_table_t *_pfl_component_vob_msg_table_adr(void) { return &kCatalog; }

extern "C" tbs_status_t pfl_component_get_baseline(vob_vob_h_t vobh, tbs_dbid_t component, stg_area_t area,
                                                   vob_baseline_t **entries, u_int *count) {
    // Reads a component's baseline list through the component-list database calls;
    // pfl_component_free_baseline frees through the same db_pfl_component_free_baseline.
    return vob_cset::read_owned_list(vobh, kModule, "pfl_component_get_baseline", component, VOB_MTYPE_COMPONENT,
                                     area, db_pfl_component_get_baseline, db_pfl_component_free_baseline, entries,
                                     count, true);
}

extern "C" tbs_status_t pfl_component_free_baseline(vob_vob_h_t vobh, vob_baseline_t *entries, u_int count) {
    constexpr const char *routine = "pfl_component_free_baseline";
    // Null entries are refused before the list is freed; count is passed through unchecked.
    if (vobh == nullptr || entries == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    return vob_cset::free_list(vobh, kModule, routine, db_pfl_component_free_baseline, entries, count);
}
