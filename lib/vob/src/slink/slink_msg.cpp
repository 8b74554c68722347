// The "vob/slink" catalog: the symbolic-link modules print no texts of their own.
#include "hv_catalogs.h"
#include "vobstorlib/slink.h"

namespace {

constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/slink", HV_FACILITY_VOB_SLINK, 0, nullptr, nullptr};

}  // namespace

extern "C" const imsg_msg_table_t *_slink_vob_msg_table_adr(void) { return &kCatalog; }
