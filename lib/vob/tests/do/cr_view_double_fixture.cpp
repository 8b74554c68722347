// The view client's config-record calls of the main test program, answered by the double of
// cr_view_double.h.
#include "do/cr_view_double.h"

struct view_handle;

namespace crtest {

// The one double that every function below reads; tests arm it and then put it back to its
// defaults with reset().
ViewCrDouble view_cr_double;

}  // namespace crtest

namespace {

// Only the address of this int is used: every handle the double hands out points here, and no
// function below reads through the handle.
int handle_record;  // what the double's view handles point at

}  // namespace

extern "C" tbs_status_t view_get_handle_by_uuid(const tbs_uuid_t *, const char *, const char *, int,
                                                struct view_handle **out) {
    *out = nullptr;
    // *out is set to null first, so a caller sees a null handle on the unarmed path as well, where
    // the answer is TBS_ST_NOT_APPLICABLE.
    if (!crtest::view_cr_double.answering) return TBS_ST_NOT_APPLICABLE;
    *out = reinterpret_cast<struct view_handle *>(&handle_record);
    return TBS_ST_OK;
}

extern "C" const char *view_get_host_path(struct view_handle *) { return "/views/double.vws"; }

extern "C" tbs_status_t view_cr_get(struct view_handle *, const tbs_oid_t *, unsigned int,
                                    tbs_cr_compressed_t **content) {
    // The count goes up before anything else, so tests can tell that the view was asked even when
    // no answer is armed.
    ++crtest::view_cr_double.gets;
    *content = nullptr;
    // *content is null when the armed callback runs, so a callback that fills nothing leaves null.
    // With no callback the answer is TBS_ST_NOT_FOUND.
    return crtest::view_cr_double.get ? crtest::view_cr_double.get(content) : TBS_ST_NOT_FOUND;
}

extern "C" int view_cr_free(struct view_handle *, tbs_cr_compressed_t *) { return 1; }

// Adding or removing a VOB reference changes nothing here and always reports success.
extern "C" tbs_status_t view_cr_add_vob_ref(struct view_handle *, const tbs_oid_t *, unsigned int,
                                            const tbs_oid_t *) {
    return TBS_ST_OK;
}

extern "C" tbs_status_t view_cr_rm_vob_ref(struct view_handle *, const tbs_oid_t *, unsigned int,
                                           const tbs_oid_t *) {
    return TBS_ST_OK;
}
