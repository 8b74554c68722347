// The "vob/task" catalog of the task-link listing.
#include "hv_catalogs.h"
#include "vobstorlib/task.h"

namespace {

// kTexts and kNumbers run side by side, and the catalog's count comes from kNumbers. The two
// arrays must therefore keep the same length.
constexpr const char *kTexts[] = {
    /* 0 */ "VOB server must be at version 8.0.0.2 or later to process client request.\n",
};

constexpr unsigned short kNumbers[] = {1};

// The entry count is computed from kNumbers, which gives 1 here.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/task", HV_FACILITY_VOB_TASK,
                                       sizeof kNumbers / sizeof kNumbers[0], kTexts, kNumbers};

}  // namespace

// The server-too-old message in task.cpp is printed from this static catalog.
extern "C" const imsg_msg_table_t *_task_vob_msg_table_adr(void) { return &kCatalog; }
