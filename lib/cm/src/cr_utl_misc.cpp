// Small config-record routines: view hints, pathname separators, object lookup, VOB lists,
// file-system object order.
#include <cstring>

#include "cm/cr_utl.h"
#include "kssvclib/pfm.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/vob_ob_mount.h"
#include "vobstorlib/vob_ob_vob.h"

namespace {

// Written to *index by cr_utl_find_objdesc when no object matches.
constexpr const char *kTag = "cm/cr_utl";
constexpr uint32_t kNoObject = 10000000;

void log_no_memory(int line) {
    tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY, __FILE__, line, 0);
}

// Copies length bytes and adds a terminator; returns nullptr when allocation fails.
char *copy_part(stg_area_t area, const char *from, size_t length) {
    auto *text = static_cast<char *>(stg_alloc(area, length + 1));
    if (text == nullptr) return nullptr;
    std::memcpy(text, from, length);
    text[length] = '\0';
    return text;
}

}  // namespace

extern "C" {

// The host is the text before the first ':', and the path is everything after it. Example:
// "srv:/tmp/v" gives "srv" and "/tmp/v"; "/tmp/v" gives "" and "/tmp/v". If copying the host
// fails, both outputs stay null.
void cr_utl_burst_view_hint_pn(const char *view_hint_pn, stg_area_t area, char **host_name_p, char **local_path_p) {
    if (host_name_p == nullptr) pfm_assert_fail("host_name_p != NULL", __FILE__, __LINE__);
    if (local_path_p == nullptr) pfm_assert_fail("local_path_p != NULL", __FILE__, __LINE__);
    if (view_hint_pn == nullptr) pfm_assert_fail("view_hint_pn != NULL", __FILE__, __LINE__);
    *host_name_p = nullptr;
    *local_path_p = nullptr;
    const char *colon = std::strchr(view_hint_pn, ':');
    const size_t host_length = colon != nullptr ? static_cast<size_t>(colon - view_hint_pn) : 0;
    const char *path = colon != nullptr ? colon + 1 : view_hint_pn;
    *host_name_p = copy_part(area, view_hint_pn, host_length);
    if (*host_name_p == nullptr) {
        log_no_memory(__LINE__);
        return;
    }
    *local_path_p = copy_part(area, path, std::strlen(path));
    if (*local_path_p == nullptr) log_no_memory(__LINE__);
}

// Converts in place and leaves '\' and all other characters unchanged.
void cr_utl_ppn_decanon(char *pname) {
    if (pname == nullptr) return;
    for (char *at = pname; *at != '\0'; ++at) {
        if (*at == '/') *at = '\\';
    }
}

// Returns the first object whose ver_oid matches and stores its position.
cr_obj_t *cr_utl_find_objdesc(const cr_t *cr, const tbs_oid_t *ver_oid, uint32_t *index) {
    for (uint32_t i = 0; i < cr->num_objs; ++i) {
        if (tbs_oid_eq(&cr->objs[i]->ver_oid, ver_oid)) {
            *index = i;
            return cr->objs[i];
        }
    }
    *index = kNoObject;
    return nullptr;
}

// Does nothing when *vobhs is already set. At least one slot is allocated, so a record with no
// VOBs still gets a non-null array.
tbs_status_t cr_utl_require_cr_voblist(const cr_t *cr, vob_vob_h_t **vobhs) {
    if (*vobhs != nullptr) return TBS_ST_OK;
    auto *array = static_cast<vob_vob_h_t *>(stg_malloc(sizeof(vob_vob_h_t) * (cr->num_vobs > 0 ? cr->num_vobs : 1)));
    if (array == nullptr) {
        log_no_memory(__LINE__);
        return TBS_ST_FAILED;
    }
    for (uint32_t i = 0; i < cr->num_vobs; ++i) {
        // A VOB that cannot be turned into a handle leaves a null slot.
        if (vob_ob_vob_oid_to_vobh(&cr->vobs[i]->vob_oid, &array[i], nullptr) != TBS_ST_OK) array[i] = nullptr;
    }
    *vobhs = array;
    return TBS_ST_OK;
}

// Null handles are skipped, and a failing lock query counts as not locked.
int cr_utl_any_locked_voblist(const vob_vob_h_t *vobhs, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (vobhs[i] == nullptr) continue;
        int inconsistent = 0;
        int locked = 0;
        if (vob_ob_is_locked(vobhs[i], 0, &inconsistent, &locked) == TBS_ST_OK && locked != 0) return 1;
    }
    return 0;
}

int cr_utl_compare_fs_objs(cr_utl_fs_obj_desc_t a, cr_utl_fs_obj_desc_t b) {
    // Two descriptors with equal value64 and value32 compare equal even when their keys differ.
    if (a.value64 == b.value64 && a.value32 == b.value32) return 0;
    // Otherwise the first key byte orders them in descending order, then value32 and value64
    // ascending. Example: keys 'a' and 'b' give 1, putting 'a' after 'b'.
    if (*a.key != *b.key) return *b.key > *a.key ? 1 : -1;
    if (a.value32 != b.value32) return a.value32 < b.value32 ? -1 : 1;
    return a.value64 < b.value64 ? -1 : 1;
}

}  // extern "C"
