// Release calls of the activity, user, role-map and domain reads.
#include "db_procs_internal.h"
#include "dbx_frame.h"
#include "kssvclib/stg.h"

namespace {

template <class T>
db_status_t free_record(T *info, bool_t (*encoder)(XDR *, T *)) {
    if (info != nullptr) {
        xdr_ez_free(dbx::proc(encoder), info, 0);
    }
    return DB_OK;
}

// A new cell holding value for an optional or pointer field of a rebuilt result record;
// null when memory runs out (the field then travels as absent and the array is freed by
// its own length).
template <class T>
T *cell(T value) {
    T *made = static_cast<T *>(stg_malloc(sizeof(T)));
    if (made != nullptr) {
        *made = value;
    }
    return made;
}

// Releases a result record rebuilt from what a call handed over, the way a reply is.
template <class Back>
void release_result(db_db_h_t dbh, Back *back, bool_t (*decoder)(XDR *, Back *)) {
    const xdrproc_t routine = dbx::proc(decoder);
    CLIENT *client = dbx::client_of(dbh);
    if (client == nullptr || !ks_clnt_freeres(client, routine, back)) {
        xdr_ez_free(routine, back, 0);
    }
}

u_int entries_of(long count) { return count > 0 ? static_cast<u_int>(count) : 0; }

template <class Back>
db_status_t free_users(db_db_h_t dbh, db_dbid_t *users, int user_count, bool_t (*decoder)(XDR *, Back *)) {
    Back back{};
    back.user_count = cell(user_count);
    back.users = users;
    back.users_len = users != nullptr ? entries_of(user_count) : 0;
    release_result(dbh, &back, decoder);
    return DB_OK;
}

}  // namespace

extern "C" {

db_status_t db_actype_free_info(db_db_h_t, vob_actype_info_t *info) { return free_record(info, xdr_vob_actype_info_t); }

db_status_t db_activity_free_info(db_db_h_t, vob_activity_info_t *info) {
    return free_record(info, xdr_vob_activity_info_t);
}

db_status_t db_user_free_info(db_db_h_t, vob_user_info_t *info) { return free_record(info, xdr_vob_user_info_t); }

db_status_t db_domain_free_info(db_db_h_t, vob_domain_info_t *info) { return free_record(info, xdr_vob_domain_info_t); }

db_status_t db_activity_free_timeline(db_db_h_t dbh, u_int entry_count, vob_timeline_t *timeline) {
    db_activity_get_timeline_V3_back back{};
    back.entry_count = cell(entry_count);
    back.timeline = timeline;
    back.timeline_len = timeline != nullptr ? entry_count : 0;
    release_result(dbh, &back, xdr_db_activity_get_timeline_V3_back);
    return DB_OK;
}

db_status_t db_user_free_image(db_db_h_t dbh, tbs_byte_t *image, uint64_t image_length) {
    db_user_get_image_V3_back back{};
    back.image_length = cell(image_length);
    back.image = image;
    back.image_len = image != nullptr ? static_cast<u_int>(image_length) : 0;
    release_result(dbh, &back, xdr_db_user_get_image_V3_back);
    return DB_OK;
}

db_status_t db_role_free_map(db_db_h_t dbh, db_dbid_t *users, int user_count) {
    return free_users(dbh, users, user_count, xdr_db_role_get_map_V3_back);
}

db_status_t db_role_free_users(db_db_h_t dbh, db_dbid_t *users, int user_count) {
    return free_users(dbh, users, user_count, xdr_db_role_get_users_V3_back);
}

}  // extern "C"
