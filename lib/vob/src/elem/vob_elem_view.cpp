// The version of an element that a view selects, found through the element's path name.
#include <cstring>

#include "kssvclib/fileutl.h"
#include "tbssvclib/tbs_pname.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/vob_elem.h"
#include "vobstorlib/vob_resolve.h"

extern "C" tbs_status_t vob_elem_get_view_version(vob_vob_h_t vobh, tbs_dbid_t element, const char *tag,
                                                  unsigned flags, tbs_dbid_t *version) {
    char pname[FILEUTL_MAX_PNAME];
    const tbs_status_t status = vob_obj_to_pname_flags(vobh, element, tag, nullptr, flags, sizeof pname, pname);
    if (status != TBS_ST_OK) return status;
    tbs_strip_ver_ext_chars(pname);
    char marker[8];
    tbs_version_ext_pname("", nullptr, sizeof marker, marker);
    // An element reached only through a version-extended directory has no version of its own
    // in the view.
    for (const char *at = std::strstr(pname, marker); at != nullptr; at = std::strstr(at + 1, marker)) {
        const char next = at[std::strlen(marker)];
        if (next == '/' || next == '\\') return TBS_ST_NOT_FOUND;
    }
    vob_vob_h_t resolved = nullptr;
    return vob_resolve_ver(pname, (flags & VOB_OBJ_TO_PNAME_QUIET) != 0 ? 1 : 0, &resolved, version);
}
