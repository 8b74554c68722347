// Version-map reads: the version a map selects for an element.
#include "../read_frame.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/type.h"
#include "vobstorlib/ver.h"

namespace {

constexpr vob_read::Module kModule{"vob/vermap", "lib/vob/vermap"};
constexpr int kWkBackstopLabel = 75;

}  // namespace

extern "C" tbs_status_t vermap_lookup_ver(vob_vob_h_t vobh, tbs_dbid_t map, tbs_dbid_t element, tbs_dbid_t *version) {
    constexpr const char *routine = "vermap_lookup_ver";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, version); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_checked(__LINE__, map, {VOB_MTYPE_LABEL_TYPE}); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = vob_read::check_object(vobh, kModule, routine, __LINE__, element,
                                                           {VOB_MTYPE_FILE_ELEM, VOB_MTYPE_DIR_ELEM});
        status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    tbs_dbid_t answer = 0;
    tbs_status_t status = elem_get_label_ver(vobh, element, map, &answer);
    if (status == TBS_ST_NOT_FOUND) {
        // An incremental map falls back on its base, the full map it is a subtype of; a full
        // map's supertype is the predefined BACKSTOP and labels nothing.
        tbs_dbid_t base = 0;
        tbs_dbid_t backstop = 0;
        status = type_get_supertype(vobh, map, &base);
        if (status == TBS_ST_OK && base != 0) status = map_get_wk_obj(vobh, kWkBackstopLabel, &backstop);
        if (status == TBS_ST_OK) {
            status = base != 0 && base != backstop ? elem_get_label_ver(vobh, element, base, &answer)
                                                   : TBS_ST_NOT_FOUND;
        }
    }
    if (status == TBS_ST_NOT_FOUND) return frame.not_found();
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end_with(version, answer);
}
