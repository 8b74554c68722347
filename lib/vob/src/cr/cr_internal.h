// What the config-record modules share: their trace tag and source, and the texts they print.
#ifndef VOBSTORLIB_CR_INTERNAL_H
#define VOBSTORLIB_CR_INTERNAL_H

#include "../read_frame.h"
#include "vobstorlib/cr.h"
#include "vobstorlib/do.h"

namespace vob_cr {

inline constexpr vob_read::Module kModule{"vob/cr", "lib/vob/cr"};

// cr_set_data; with check_right the caller must have the right to create a record unless
// the handle replays.
tbs_status_t set_data(vob_vob_h_t vobh, tbs_dbid_t cr, const char *view_host, const char *view_path,
                      const tbs_uuid_t *view_uuid, const tbs_cr_compressed_t *data, bool check_right);

}  // namespace vob_cr

// Texts of the "vob/cr" catalog the modules print.
enum {
    CR_MSG_NOT_FOUND = 0,         // record dbid
    CR_MSG_NO_VIEW_SERVER = 1,    // status text
    CR_MSG_NO_VIEW_OBJECT = 2,
    CR_MSG_RM_REF_FAILED = 3,     // status text, replica, derived object
    CR_MSG_ADD_REF_FAILED = 4,    // status text, replica, derived object
    CR_MSG_NO_VOB_OBJECT = 5,
    CR_MSG_MUST_COPY = 6,         // first derived object
    CR_MSG_SUBS = 7,              // count
    CR_MSG_NO_SUBS = 8,
    CR_MSG_DONE = 9,              // first derived object
    CR_MSG_COLLAPSED = 10,        // count
    CR_MSG_MORE_DOS_LINE = 11,    // derived object
    CR_MSG_MORE_DOS = 12,         // derived object
    CR_MSG_END = 13,
    CR_MSG_NOT_IN_VIEW = 14,      // view host, host-local path, status text
    CR_MSG_IN_SUB = 15,           // derived object, VOB
    CR_MSG_IN_DO = 16,            // derived object, VOB
    CR_MSG_REMOVE_REFS_FAILED = 20,
    CR_MSG_NO_VIEW_OBJECT_ENTRY = 22,  // view uuid
    CR_MSG_VIEW_NOT_AVAILABLE = 23,    // view uuid
    CR_MSG_NO_REGISTRY = 24
};

#endif
