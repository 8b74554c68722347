// Symbolic-link writes: creation with its first name, fresh or from a "mkslink" entry, and
// deletion with every name.
#include <cstring>

#include "../write_frame.h"
#include "dbwirelib/db_type_procs.h"
#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_fstat.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/slink.h"
#include "vobstorlib/utl.h"
#include "../replay_row.h"

namespace {

constexpr vob_read::Module kModule{"vob/slink", "lib/vob/slink_w"};
// These values match the numbers registered by the replay rows at the end. The older creation
// entry carries the link's status in converted form, the newer one in stored (db) form.
constexpr auto kOpMkslinkV3 = static_cast<vob_oplog_op_t>(30);
constexpr auto kOpMkslink = static_cast<vob_oplog_op_t>(147);
constexpr auto kOpRmslink = static_cast<vob_oplog_op_t>(74);
// From this feature level, local creations log the stored-form entry. Below it, a received
// stored-form entry is refused.
constexpr int kStoredFormLevel = 2;
constexpr int kRmslinkLevel = 1;
// From this feature level, a new link takes its group from the directory's element instead of from
// a group picked against the VOB owner.
constexpr int kGroupFromParentLevel = 8;
// Octal 0777 sets read, write and search for owner, group and others.
constexpr tbs_fmode_t kLinkMode = 0777;

// The group of the directory version's element.
tbs_status_t parent_group(vob_vob_h_t vobh, tbs_dbid_t dir_version, credutl_sid_t *group) {
    tbs_dbid_t element = 0;
    if (const tbs_status_t status = map_ver_get_elem(vobh, dir_version, &element); status != TBS_ST_OK) return status;
    tbs_fstat_db_t parent{};
    // The group is written only after both lookups succeed, so on failure *group keeps the value
    // the caller put there.
    if (const tbs_status_t status = obj_get_stored_fstat_db(vobh, element, &parent); status != TBS_ST_OK) return status;
    *group = parent.group;
    return TBS_ST_OK;
}

// Owner and group of a link created here: the caller, and the group of the directory's
// element from feature level 8, else the group picked for the caller against the VOB owner
// (the caller's primary group when none or several fit).
tbs_status_t fresh_identity(vob_vob_h_t vobh, int level, tbs_dbid_t dir_version,
                            const credutl_sid_credentials_t &vob_owner, credutl_sid_credentials_t *identity) {
    credutl_whole_credentials_t caller{};
    // Without the caller's credentials there is no owner to give. The failure is logged and
    // reported as TBS_ST_FAILED.
    if (credutl_get_whole_credentials(&caller) != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "credutl_get_whole_credentials",
                   tbs_strerror(TBS_ST_FAILED));
        return TBS_ST_FAILED;
    }
    // Starts from the caller's primary group. That value stays when the picking below finds none
    // or several.
    credutl_sid_t group = caller.group;
    tbs_status_t status = TBS_ST_OK;
    if (level >= kGroupFromParentLevel) {
        status = parent_group(vobh, dir_version, &group);
    } else {
        credutl_whole_credentials_t owner{};
        // A failed conversion is returned without a log line. The owner's credentials are freed
        // only when conversion succeeded.
        status = credutl_sid_credentials_to_whole(&vob_owner, &owner);
        if (status == TBS_ST_OK) {
            status = utl_pick_group_for_object(&caller, &owner, &group);
            credutl_free_whole_credentials(&owner);
            // Busy and not-found both fall back to the primary group and count as success. Any
            // other failure is logged and returned, but identity is still filled below.
            if (status == TBS_ST_SERVER_BUSY || status == TBS_ST_NOT_FOUND) {
                group = caller.group;
                status = TBS_ST_OK;
            } else if (status != TBS_ST_OK) {
                imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED,
                           "utl_pick_group_for_object", tbs_strerror(status));
            }
        }
    }
    identity->user = caller.user;
    identity->group = group;
    // The caller's credentials are released on every path once user and group have been taken.
    credutl_free_whole_credentials(&caller);
    return status;
}

// Owner and group of a replayed link: the entry's when it carries both and the local replica
// preserves identities (or the entry is a relocation); otherwise the VOB owner, with the
// group of the directory's element from feature level 8.
tbs_status_t replayed_identity(vob_vob_h_t vobh, vob_write::LoggedWrite &write, int level, tbs_dbid_t dir_version,
                               const credutl_sid_credentials_t &vob_owner, tbs_fstat_db_t *fstat) {
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = write.local_replica(&local); status != TBS_ST_OK) return status;
    int preserving = 0;
    // With no local replica id (0), the preserve flag is not read and counts as off.
    if (local != 0) {
        if (const tbs_status_t status = obj_get_flag(vobh, local, OBJ_FLAG_PRESERVE_BOTH, &preserving);
            status != TBS_ST_OK) {
            return status;
        }
    }
    // Example: with oplog_id 0 and both ids real, the entry's owner and group stand even when the
    // local replica does not preserve. With preserving set and oplog_id 5, they also stand.
    if (vob_write::real_identity(fstat->owner) && vob_write::real_identity(fstat->group) &&
        (preserving != 0 || write.entry()->oplog_id == 0)) {
        return TBS_ST_OK;
    }
    // From level 8 the VOB owner's group is then replaced by the directory element's group. A
    // failure there leaves the owner already overwritten.
    fstat->owner = vob_owner.user;
    fstat->group = vob_owner.group;
    return level >= kGroupFromParentLevel ? parent_group(vobh, dir_version, &fstat->group) : TBS_ST_OK;
}

// The cataloguing of a replayed link: an "lnname" entry under the received entry's origin and
// id, so that it replays the same way everywhere.
tbs_status_t catalog_replayed(vob_vob_h_t vobh, const vob_oplog_entry_t &received, const vob_oplog_mkslink_t &mkslink,
                              const tbs_oid_t &link_oid) {
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_LNNAME;
    body.body.lnname.nsdir_ver_oid = mkslink.nsdir_ver_oid;
    body.body.lnname.obj_oid = link_oid;
    body.body.lnname.name_p = mkslink.name_p;
    body.body.lnname.nsdir_ver_fstat_mtime = mkslink.nsdir_ver_fstat_mtime;
    char *bytes = nullptr;
    u_int length = 0;
    XDR *stream = nullptr;
    if (const tbs_status_t status = oplog_encode_data(&body, &bytes, &length, &stream); status != TBS_ST_OK) {
        return status;
    }
    // The copy keeps the received entry's origin and id. Only the op and the encoded data are
    // swapped for the lnname ones.
    vob_oplog_entry_t lnname = received;
    lnname.op = VOB_OPLOG_OP_LNNAME;
    lnname.data = bytes;
    lnname.data_size = length;
    // Only the synthesized entry is passed, with directory, name and object left zero or null; the
    // lnname body carries those.
    const tbs_status_t status = nsdir_catalog_obj(vobh, 0, nullptr, 0, 0, 0, 1, nullptr, &lnname, 0, 1);
    // The encoding stays alive until the catalog call returns, because lnname.data points at its
    // bytes.
    oplog_encode_free(&stream);
    return status;
}

}  // namespace

// Creates a link and catalogs its first name. A local call has a null entry; a replay receives a
// creation entry whose fields replace dir_version, name, text and event. The order is: settle the
// fstat, obtain the oid and mastership, check access, create the object, store the text, catalog,
// log, end the write. Each failure after write.start goes through write.fail. With log 0, no body
// is built and append is told not to log.
extern "C" tbs_status_t slink_create_cat_loggable(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name,
                                                  const char *text, int checkout_required, int replicated_ok,
                                                  const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                                  int master_check, int log, tbs_dbid_t *link) {
    constexpr const char *routine = "slink_create_cat_loggable";
    vob_read::trace_called(kModule, routine);
    if (link != nullptr) *link = 0;
    // link is required in both modes. A local call must also supply directory, name and text,
    // since no entry will supply them.
    if (link == nullptr || (entry == nullptr && (dir_version == 0 || name == nullptr || text == nullptr))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    const credutl_sid_credentials_t *vob_owner = nullptr;
    // Fetched before the write starts; both identity paths below need the VOB owner.
    if (const tbs_status_t status = map_get_vob_owner(vobh, &vob_owner); status != TBS_ST_OK) return status;
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    tbs_fstat_db_t fstat{};
    tbs_oid_t oid{};
    tbs_dbid_t master = 0;
    if (write.replaying()) {
        // A stored-form entry cannot be applied below level 2. A v3 entry is accepted at any
        // level.
        if (entry->op == kOpMkslink && level < kStoredFormLevel) {
            return write.fail(vob_write::require_feature_level_named(vobh, kStoredFormLevel, "v4 slink create"),
                              __LINE__);
        }
        if (const tbs_status_t status = write.admit(); status != TBS_ST_OK) return write.fail(status, __LINE__);
        const vob_oplog_data_t &received = write.body();
        // Only the two creation layouts can be read as an mkslink body.
        if (received.op != kOpMkslink && received.op != kOpMkslinkV3) {
            return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
        }
        const vob_oplog_mkslink_t &body = received.body.mkslink;
        // Maps the directory version's oid to its local id.
        if (const tbs_status_t status = write.dbid_of(body.nsdir_ver_oid, &dir_version); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        name = body.name_p;
        text = body.link_text_p;
        event = write.event();
        if (received.op == kOpMkslink) {
            fstat = body.slink_fstat_db;
        } else {
            tbs_fstat_cvt_to_db(&body.slink_fstat, 0, &fstat);
        }
        // Checked only after the entry's fields are taken, since a malformed entry may lack any of
        // them.
        if (dir_version == 0 || name == nullptr || text == nullptr) {
            return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
        }
        if (const tbs_status_t status = replayed_identity(vobh, write, level, dir_version, *vob_owner, &fstat);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    } else {
        credutl_sid_credentials_t identity{};
        tbs_status_t status = fresh_identity(vobh, level, dir_version, *vob_owner, &identity);
        // The fstat is initialised only when the identity was settled, with owner, group and
        // kLinkMode.
        if (status == TBS_ST_OK) status = utl_fstat_init(vobh, VOB_MTYPE_SYMLINK, &identity, kLinkMode, &fstat);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        // Size is the text's byte count without the terminator; "a/b" gives 3. The link count is 1
        // for the single name cataloged below.
        fstat.size = std::strlen(text);
        fstat.nlink = 1;
    }
    // A replay reuses the entry's oid; a local call passes an empty oid.
    if (const tbs_status_t status =
            write.new_object(write.replaying() ? write.body().body.mkslink.slink_oid : tbs_oid_t{}, &oid, &master);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // The access check is given the settled group, so the identity code above must run first.
    if (const tbs_status_t status = acc_check_mkslink(vobh, &fstat.group); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    tbs_dbid_t made = 0;
    tbs_dbid_t event_dbid = 0;
    // Created without a name (nullptr), because the name enters the directory through cataloguing
    // below.
    if (const tbs_status_t status = obj_create_with_oid(vobh, &oid, nullptr, VOB_MTYPE_SYMLINK, 0, master, event,
                                                        &fstat, &made, &event_dbid);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // The text can only be stored once made holds the new object's id.
    if (const db_status_t db_status = db_slink_set_text(write.dbh(), made, text); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    // A replay catalogs through a synthesized lnname entry carrying the received origin and id. A
    // local call catalogs directly, with the caller's checkout, replication and master-check
    // flags.
    const tbs_status_t cataloged =
        write.replaying()
            ? catalog_replayed(vobh, *entry, write.body().body.mkslink, oid)
            : nsdir_catalog_obj(vobh, dir_version, name, made, checkout_required, 0, replicated_ok, event, nullptr, 0,
                                master_check);
    if (cataloged != TBS_ST_OK) return write.fail(cataloged, __LINE__);

    int replicated = 0;
    if (const tbs_status_t status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    vob_oplog_data_t body{};
    // A body is built only for a local creation that asks to log in a replicated VOB. Otherwise
    // append gets an empty body (local) or the received one (replay).
    if (!write.replaying() && log != 0 && replicated != 0) {
        // Example: at feature level 1 the entry is kOpMkslinkV3 with the converted fstat. At level
        // 2 or higher it is kOpMkslink with the stored form.
        body.op = level >= kStoredFormLevel ? kOpMkslink : kOpMkslinkV3;
        vob_oplog_mkslink_t &mkslink = body.body.mkslink;
        mkslink.slink_oid = oid;
        // const_cast only to fit the body's non-const char * fields.
        mkslink.name_p = const_cast<char *>(name);
        mkslink.link_text_p = const_cast<char *>(text);
        tbs_fstat_db_t directory{};
        tbs_dbid_t local = 0;
        bool preserve = false;
        // Each step below runs only if every earlier one succeeded; the first failure ends the
        // logging.
        tbs_status_t status = map_obj_get_oid_readthru(vobh, dir_version, &mkslink.nsdir_ver_oid);
        if (status == TBS_ST_OK) {
            status = map_obj_get_fstat_db_no_perm(vobh, dir_version, &directory);
            // directory then stays zeroed, so the logged mtime is 0.
            if (status == TBS_ST_NOT_FOUND) status = TBS_ST_OK;  // a version without a stored status
        }
        if (status == TBS_ST_OK) status = write.local_replica(&local);
        // The resulting flag is passed on to the fstat setter as 1 or 0.
        if (status == TBS_ST_OK) status = write.preserves_identities(local, &preserve);
        if (status == TBS_ST_OK) {
            mkslink.nsdir_ver_fstat_mtime = directory.mtime;
            status = body.op == kOpMkslink ? oplog_set_fstat_db(vobh, &fstat, preserve ? 1 : 0, &mkslink.slink_fstat_db)
                                           : oplog_set_fstat(vobh, &fstat, preserve ? 1 : 0, &mkslink.slink_fstat);
        }
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    // The event record's id goes with the entry; the last argument tells append whether to log.
    if (const tbs_status_t status = write.append(write.replaying() ? write.body() : body, event_dbid, log != 0);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // *link is set only after the write ends successfully, so any failure leaves it 0.
    if (const tbs_status_t status = write.end(); status != TBS_ST_OK) return status;
    *link = made;
    return TBS_ST_OK;
}

// Same as the loggable form with log fixed at 1.
extern "C" tbs_status_t slink_create_cat(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name, const char *text,
                                         int checkout_required, int replicated_ok, const vob_event_info_t *event,
                                         const vob_oplog_entry_t *entry, int master_check, tbs_dbid_t *link) {
    return slink_create_cat_loggable(vobh, dir_version, name, text, checkout_required, replicated_ok, event, entry,
                                     master_check, 1, link);
}

// Removes every name of a link. In a replicated VOB it also deletes the object and appends an
// rmslink entry. A replay takes the link from the entry's oid, and the event from the write.
extern "C" tbs_status_t slink_delete(vob_vob_h_t vobh, tbs_dbid_t link, const vob_event_info_t *event,
                                     const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "slink_delete";
    vob_read::trace_called(kModule, routine);
    // Refused inside a transaction, before any write begins.
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    // Both modes need level 1; only the name reported on refusal differs.
    if (const tbs_status_t status = vob_write::require_feature_level_named(
            vobh, kRmslinkLevel, write.replaying() ? "v3 rmslink" : "remove symbolic link");
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (write.replaying()) {
        if (const tbs_status_t status = write.admit(); status != TBS_ST_OK) return write.fail(status, __LINE__);
        if (write.body().op != kOpRmslink) return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
        if (const tbs_status_t status = write.dbid_of(write.body().body.rmslink.slink_oid, &link);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        event = write.event();
    }
    // A local call with link 0, or a replay whose oid maps to 0, is an internal error.
    if (link == 0) return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    if (const tbs_status_t status =
            vob_read::check_object(vobh, kModule, routine, __LINE__, link, {VOB_MTYPE_SYMLINK});
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (const tbs_status_t status = acc_check_rmslink(vobh, link); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    int replicated = 0;
    if (const tbs_status_t status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    tbs_oid_t oid{};
    // The oid is read while the link still has its names, because the logged body needs it. A
    // replay appends the received body instead, so it skips the lookup.
    if (replicated != 0 && !write.replaying()) {
        if (const tbs_status_t status = map_obj_get_oid(vobh, link, &oid); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    // In a VOB that is not replicated the removal of the last name deletes the link.
    if (const tbs_status_t status = obj_uncat_from_all(vobh, link, event); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // In a replicated VOB the object outlives its names, so it is deleted here and the removal
    // entry appended.
    if (replicated != 0) {
        if (const tbs_status_t status = obj_delete(vobh, link, event); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        vob_oplog_data_t body{};
        body.op = kOpRmslink;
        body.body.rmslink.slink_oid = oid;
        // Appended with event id 0, unlike creation, which passes the event record's id.
        if (const tbs_status_t status = write.append(write.replaying() ? write.body() : body, 0);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    return write.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({30, 147}, {.write = [](const vob_replay::Call &call) {
                   tbs_dbid_t made = 0;
                   // Every creation input except replicated_ok, passed as 1, comes from the entry.
                   // The new id is discarded.
                   return slink_create_cat(call.vobh, 0, nullptr, nullptr, 0, 1, nullptr, call.entry, 0, &made);
               }});
// link 0 and a null event are replaced by the entry's oid and the write's event.
VOB_REPLAY_ROW({74},
               {.write = [](const vob_replay::Call &call) { return slink_delete(call.vobh, 0, nullptr, call.entry); }});
