// The view calls of the test program, answered from the view double of resolve_fixture.h.
#include <cstdio>

#include "ob/resolve_fixture.h"
#include "viewclilib/view_vstat.h"

namespace vobtest {

ViewDouble resolve_view;

}  // namespace vobtest

namespace {

tbs_status_t answer_xstat(const char *pname, view_vstat_t *vstat, int *version_extended) {
    const auto found = vobtest::resolve_view.entries.find(pname);
    if (found == vobtest::resolve_view.entries.end()) return TBS_ST_NO_SUCH_FILE;
    if (vstat != nullptr) {
        *vstat = view_vstat_t{};
        vstat->obj_oid = found->second.obj_oid;
        vstat->elem_oid = found->second.elem_oid;
    }
    if (version_extended != nullptr) *version_extended = 0;
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t view_get_xstat(const char *pname, int, view_vstat_t *vstat, tbs_oid_t *, tbs_uuid_t *,
                                       int *version_extended, tbs_uuid_t *) {
    return answer_xstat(pname, vstat, version_extended);
}

extern "C" tbs_status_t view_lget_xstat(const char *pname, int, view_vstat_t *vstat, tbs_oid_t *, tbs_uuid_t *,
                                        int *version_extended, tbs_uuid_t *) {
    return answer_xstat(pname, vstat, version_extended);
}

// The view of the names the view double knows, with a tag as a version-extended name shows it.
extern "C" tbs_status_t view_get_view_info(const char *pname, int, char *tag, size_t tag_size, char *, size_t, char *,
                                           size_t, char *, size_t, tbs_uuid_t *view_uuid) {
    if (vobtest::resolve_view.entries.count(pname) == 0) return TBS_ST_NO_SUCH_FILE;
    if (tag != nullptr && std::snprintf(tag, tag_size, "%s", "mine@@") >= static_cast<int>(tag_size)) {
        return TBS_ST_NAME_TOO_LONG;
    }
    if (view_uuid != nullptr) *view_uuid = vobtest::resolve_view.view_uuid;
    return TBS_ST_OK;
}
