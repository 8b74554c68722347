// Release calls of the activity, user, role-map and domain reads.
#include "db_procs_internal.h"
#include "db_release.h"

namespace {

// Shared by the two role release calls, whose replies differ only in decoder. Back must declare
// user_count, users_len and users for the rebuild.
template <class Back>
db_status_t free_users(db_db_h_t dbh, db_dbid_t *users, int user_count, bool_t (*decoder)(XDR *, Back *)) {
    // Value-initialised so that every field besides the rebuilt list is zero or null, and the
    // release has nothing else to free.
    Back back{};
    dbx::release_handed_list(dbh, &back, &back.user_count, &back.users_len, &back.users, user_count, users, decoder);
    // Release calls report DB_OK whatever happened during the release.
    return DB_OK;
}

}  // namespace

extern "C" {

// The handle goes unused: an info record is freed by its encoder alone, and the record itself
// stays with the caller.
db_status_t db_actype_free_info(db_db_h_t, vob_actype_info_t *info) {
    return dbx::release_info_record(info, xdr_vob_actype_info_t);
}

db_status_t db_activity_free_info(db_db_h_t, vob_activity_info_t *info) {
    return dbx::release_info_record(info, xdr_vob_activity_info_t);
}

db_status_t db_user_free_info(db_db_h_t, vob_user_info_t *info) {
    return dbx::release_info_record(info, xdr_vob_user_info_t);
}

db_status_t db_domain_free_info(db_db_h_t, vob_domain_info_t *info) {
    return dbx::release_info_record(info, xdr_vob_domain_info_t);
}

// Rebuilds a timeline reply around the caller's array. A null timeline or an entry_count of 0
// gives a length of 0, and the record is then freed through the handle's client, or by the decoder
// without one.
db_status_t db_activity_free_timeline(db_db_h_t dbh, u_int entry_count, vob_timeline_t *timeline) {
    db_activity_get_timeline_V3_back back{};
    dbx::release_handed_list(dbh, &back, &back.entry_count, &back.timeline_len, &back.timeline, entry_count, timeline,
                             xdr_db_activity_get_timeline_V3_back);
    return DB_OK;
}

// Same rebuild, with image_length as the count cell and the image bytes as the array.
db_status_t db_user_free_image(db_db_h_t dbh, tbs_byte_t *image, uint64_t image_length) {
    db_user_get_image_V3_back back{};
    dbx::release_handed_list(dbh, &back, &back.image_length, &back.image_len, &back.image, image_length, image,
                             xdr_db_user_get_image_V3_back);
    return DB_OK;
}

// The role map reply and the user list reply both carry a user array, so only the decoder passed
// differs.
db_status_t db_role_free_map(db_db_h_t dbh, db_dbid_t *users, int user_count) {
    return free_users(dbh, users, user_count, xdr_db_role_get_map_V3_back);
}

db_status_t db_role_free_users(db_db_h_t dbh, db_dbid_t *users, int user_count) {
    return free_users(dbh, users, user_count, xdr_db_role_get_users_V3_back);
}

}  // extern "C"
