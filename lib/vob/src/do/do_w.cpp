// Derived-object writes: recording a derived object built in a view, and deleting derived
// objects with their containers and references.
#include <vector>

#include "do_internal.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_derived_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/do.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pool.h"

namespace {

// Module identity for the traces and failure reports of this file.
constexpr vob_read::Module kModule{"vob/do", "lib/vob/do_w"};
// Operation code handed to acc_check_do_create.
constexpr vob_op_t kOpMakeDo = 34;

// Where a derived object's data lives, read in an open level of the objects' area.
struct Location {
    tbs_oid_t oid{};
    // shared, pool and container are filled together by do_get_locn_info.
    tbs_boolean_t shared = 0;
    tbs_dbid_t pool = 0;
    tbs_dbid_t container = 0;
    char pname[POOL_PNAME_SIZE] = "";  // the container's, while the database still knows it

    // A container exists only for a shared object with a nonzero container id. A default Location
    // has shared 0 and never has one, which do_delete_dos relies on for the entries it skips.
    bool has_container() const { return shared != 0 && container != 0; }
};

// The oid and location of a derived object, the removal check unless skipped, and the
// container's path name when with_pname and there is one. Failures fail the level.
tbs_status_t read_location(vob_vob_h_t vobh, vob_read::Level &level, tbs_dbid_t object, bool check,
                           bool with_pname, Location *where) {
    // Each step fails the level itself, so callers return the status as it is and do not fail the
    // level a second time.
    if (const tbs_status_t status = map_obj_get_oid(vobh, object, &where->oid); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (const tbs_status_t status = do_get_locn_info(vobh, object, &where->shared, &where->pool, &where->container);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (check) {
        // With check set, acc_check_rmdo must allow removing this object, given its pool and
        // sharing, before anything is deleted.
        if (const tbs_status_t status = acc_check_rmdo(vobh, object, where->pool, where->shared);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    // The name is read before obj_delete because pool_delete_container needs it after the object's
    // record is gone. It is skipped when the container is kept, since only the removal uses it.
    if (with_pname && where->has_container()) {
        if (const db_status_t db_status =
                db_container_get_pname(level.dbh(), where->container, sizeof where->pname, where->pname);
            db_status != DB_OK) {
            return level.fail_db(db_status, __LINE__);
        }
    }
    return TBS_ST_OK;
}

// The body of do_delete and do_delete_no_cntr.
tbs_status_t do_delete_int(vob_vob_h_t vobh, tbs_dbid_t object, int skip_check, int nested, bool remove_container) {
    constexpr const char *routine = "do_delete_int";
    vob_read::trace_called(kModule, routine);
    // A top-level call (nested 0) is refused while a transaction is open. Nested calls skip this
    // check, and they also leave the reference rows alone (see the end).
    if (nested == 0) {
        if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
            status != TBS_ST_OK) {
            return status;
        }
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // A zero object is rejected after the level starts, so the failure aborts the level through
    // level.fail.
    if (object == 0) return level.fail(vob_read::invalid_arg(kModule, routine, __LINE__), __LINE__);
    const vob_mtype_t allowed[] = {VOB_MTYPE_DERIVED_OBJECT};
    // Only derived objects may be deleted here; any other metatype fails the level.
    if (const tbs_status_t status = vob_read::check_mtype(vobh, kModule, routine, __LINE__, object, allowed);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    Location where;
    // skip_check 0 runs the removal check, and the container's name is read only when
    // remove_container says the container will go.
    if (const tbs_status_t status = read_location(vobh, level, object, skip_check == 0, remove_container, &where);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = obj_delete(vobh, object, nullptr); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // The level commits before the container is touched, so a failed commit leaves the container
    // in place.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    // The derived object is gone whatever happens to its file.
    if (remove_container && where.has_container()) (void)pool_delete_container(vobh, where.pool, where.pname);
    // The references go in their own level of the reference-count area after this one has
    // committed. A failure there is returned although the object is already deleted.
    if (nested == 0) return do_oid_delete_ref(vobh, &where.oid);
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t do_create(vob_vob_h_t vobh, const tbs_oid_t *oid, const tbs_dbid_t *dirs,
                                  const char *const *names, int name_count, const char *view_host,
                                  const char *view_path, const tbs_uuid_t *view_uuid, tbs_dbid_t config_record,
                                  const tbs_fstat_db_t *fstat, tbs_dbid_t *object) {
    constexpr const char *routine = "do_create";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, object); status != TBS_ST_OK) {
        return status;
    }
    const credutl_sid_credentials_t *owner = nullptr;
    if (const tbs_status_t status = map_get_vob_owner(vobh, &owner); status != TBS_ST_OK) return status;
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // Checked after start_write, so these failures go through level.fail like every later step.
    if (name_count < 0 || (name_count > 0 && (dirs == nullptr || names == nullptr))) {
        return level.fail(vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED), __LINE__);
    }
    // Every named directory must be a directory element; the first one that is not fails the whole
    // create.
    for (int i = 0; i < name_count; ++i) {
        if (const tbs_status_t status =
                vob_read::check_object(vobh, kModule, routine, __LINE__, dirs[i], {VOB_MTYPE_DIR_ELEM});
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    if (view_host == nullptr || view_path == nullptr || view_uuid == nullptr || oid == nullptr || fstat == nullptr) {
        return level.fail(vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED), __LINE__);
    }
    // The access check uses the new object's fstat before any record is made.
    if (const tbs_status_t status = acc_check_do_create(kOpMakeDo, vobh, fstat); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    tbs_dbid_t made = 0;
    // The object record is made under the caller's oid, and its dbid comes back in made, which
    // every later step and the result use.
    if (const tbs_status_t status = obj_create_with_oid(vobh, oid, nullptr, VOB_MTYPE_DERIVED_OBJECT, 0, 0, nullptr,
                                                        fstat, &made, nullptr);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    db_dbid_t view = 0;
    tbs_boolean_t created = 0;
    // Gives the view's id for the given uuid, host and path, which db_do_set_info then attaches to
    // the object.
    if (const db_status_t db_status = db_view_create(level.dbh(), view_uuid, view_host, view_path, &view, &created);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // The dbids are copied into db_dbid_t form and the names into an array of non-const pointers,
    // the forms db_do_set_info takes. A null name is passed as an empty string, and both vectors
    // hold name_count entries.
    std::vector<db_dbid_t> directories(dirs, dirs + name_count);
    std::vector<ks_canon_pname_p_t> texts;
    for (int i = 0; i < name_count; ++i) texts.push_back(const_cast<char *>(names[i] != nullptr ? names[i] : ""));
    // Names, view and config_record are recorded in the same level, so a failure here also undoes
    // obj_create_with_oid.
    if (const db_status_t db_status = db_do_set_info(level.dbh(), made, directories.data(), texts.data(), name_count,
                                                     0, view, 0, config_record);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // Commits the level and hands made back through object.
    return level.end_with(object, made);
}

extern "C" tbs_status_t do_delete(vob_vob_h_t vobh, tbs_dbid_t object, int skip_check, int nested) {
    vob_read::trace_called(kModule, "do_delete");
    // Deletes the object and, if it has one, its container.
    return do_delete_int(vobh, object, skip_check, nested, true);
}

extern "C" tbs_status_t do_delete_no_cntr(vob_vob_h_t vobh, tbs_dbid_t object, int skip_check, int nested) {
    vob_read::trace_called(kModule, "do_delete_no_cntr");
    // Same path as do_delete, but the container stays and its name is never read.
    return do_delete_int(vobh, object, skip_check, nested, false);
}

// Works in three phases: read and check every entry in one level, delete all the objects in one
// write level, then remove the containers and the reference rows. A failed check in the first
// phase returns before anything is deleted.
extern "C" tbs_status_t do_delete_dos(vob_vob_h_t vobh, int count, tbs_dbid_t *objects) {
    constexpr const char *routine = "do_delete_dos";
    vob_read::trace_called(kModule, routine);
    if (count < 0 || (count > 0 && objects == nullptr)) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // where and oids are indexed like objects; a skipped entry keeps a default Location and
    // TBS_OID_NULL.
    std::vector<Location> where(static_cast<size_t>(count));
    std::vector<tbs_oid_t> oids(static_cast<size_t>(count), TBS_OID_NULL);
    {
        vob_read::Level level(vobh, kModule, routine);
        if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
        for (int i = 0; i < count; ++i) {
            vob_mtype_t mtype = 0;
            // A zero entry keeps mtype 0 and is skipped without a lookup.
            if (objects[i] != 0) {
                if (const tbs_status_t status = map_obj_get_mtype(vobh, objects[i], &mtype); status != TBS_ST_OK) {
                    return level.fail(status, __LINE__);
                }
            }
            // Each skipped entry is zeroed in the caller's array, which the later phases use to
            // pass over it.
            if (mtype != VOB_MTYPE_DERIVED_OBJECT) {
                objects[i] = 0;
                continue;
            }
            if (const tbs_status_t status = read_location(vobh, level, objects[i], true, true, &where[i]);
                status != TBS_ST_OK) {
                return status;
            }
            oids[i] = where[i].oid;
        }
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    }
    {
        vob_read::Level level(vobh, kModule, routine);
        if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
        // All deletions share one write level, so a failure aborts every one of them while the
        // containers and references are still untouched.
        for (int i = 0; i < count; ++i) {
            if (objects[i] == 0) continue;
            if (const tbs_status_t status = obj_delete(vobh, objects[i], nullptr); status != TBS_ST_OK) {
                return level.fail(status, __LINE__);
            }
        }
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    }
    // Containers are removed only after the deletions commit, and their statuses are ignored.
    for (const Location &gone : where) {
        if (gone.has_container()) (void)pool_delete_container(vobh, gone.pool, gone.pname);
    }
    // All count oids go to the reference deletion, including the TBS_OID_NULL ones.
    return do_oid_delete_refs(vobh, count, oids.data());
}
