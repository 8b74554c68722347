// The element info record: building it from the database, lookups, comparison and release.
#include <cstring>
#include <vector>

#include "../read_frame.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/hash.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_info.h"
#include "vobstorlib/obj.h"

namespace {

// Module identity passed to every vob_read trace, argument check and read level in this file, so
// all of its reports carry the same names.
constexpr vob_read::Module kModule{"vob/elem", "lib/vob/elem_info"};
// Block size for the storage area that owns the whole info record; every record, array and copied
// path name made here lives in that area and goes away with one stg_delete_area.
constexpr size_t kAreaBlock = 512;
// Initial slot count for the objects and containers hash tables; kTableGrowth is the argument
// handed to hash_set_dynamic when each table is made.
constexpr size_t kTableSlots = 100;
constexpr int kTableGrowth = 3;
// Largest number of dbids asked of each cursor call; each batch size also sets the length of the
// buffer that call fills, so the max passed and the buffer length stay equal.
constexpr int kVersionBatch = 32;
constexpr int kCheckoutBatch = 8;
constexpr int kSubBranchBatch = 8;
// Length of the stack buffer passed to db_container_get_pname for a container's path name.
constexpr int kPathSize = 1024;

// Appends item to a growable array of pointers in area, made on first use.
template <class T>
bool append(stg_area_t area, T ***array, int *count, T *item) {
    // A null array means nothing was appended yet; records from make start zeroed, so count is 0
    // here as well.
    if (*array == nullptr) {
        *array = static_cast<T **>(grow_array_create(area, sizeof(T *), 1));
        if (*array == nullptr) return false;
    }
    // Asks for room for count+1 entries; on failure neither the array pointer nor count changes
    // and false is returned.
    auto **grown = static_cast<T **>(grow_array_reserve(*array, static_cast<size_t>(*count) + 1));
    if (grown == nullptr) return false;
    *array = grown;
    // The item is stored before count is bumped, so count equals the number of filled entries.
    grown[(*count)++] = item;
    return true;
}

// Gives the record stored under dbid, or null when the table was never made or has no such key; a
// missing table is the normal state of a record with no entries of that kind.
void *lookup(hash_table_t *table, tbs_dbid_t dbid) {
    if (table == nullptr) return nullptr;
    auto **slot = static_cast<void **>(hash_int_lookup(table, dbid));
    return slot != nullptr ? *slot : nullptr;
}

// Prints the out-of-memory message and gives the status to return, so callers can write return
// no_memory().
tbs_status_t no_memory() {
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY_2);
    return TBS_ST_NO_MEMORY;
}

// Enters record under dbid, making the table on first insertion.
tbs_status_t enter(hash_table_t **table, tbs_dbid_t dbid, void *record) {
    // Tables start absent, so an info record with no containers makes no containers table; the
    // first insertion creates it.
    if (*table == nullptr) {
        *table = hash_int_create(kTableSlots, sizeof(void *));
        if (*table == nullptr) return no_memory();
        hash_set_dynamic(*table, kTableGrowth);
    }
    void *slot = nullptr;
    // The slot returned holds one pointer, as sized at creation, and receives record; every caller
    // here looks dbid up first, so each key is entered once.
    if (hash_int_enter(*table, dbid, &slot) < 0) return no_memory();
    *static_cast<void **>(slot) = record;
    return TBS_ST_OK;
}

// Allocates a T in area and zero-fills it, so each pointer field is null and each count 0 until
// set; gives null when the area cannot supply the block.
template <class T>
T *make(stg_area_t area) {
    void *block = stg_alloc(area, sizeof(T));
    if (block != nullptr) std::memset(block, 0, sizeof(T));
    return static_cast<T *>(block);
}

// Fills a record inside the caller's read level. A database failure is left in db_failure
// (with its line) for the caller to report; other failures are reported where they happen.
class Builder {
public:
    // Holds the handles and flags for one build; info_ is the record being filled, which the
    // caller owns and frees if the build fails.
    Builder(vob_vob_h_t vobh, db_db_h_t dbh, elem_info_t *info, bool recurse, bool ckouts)
        : vobh_(vobh), dbh_(dbh), info_(info), recurse_(recurse), ckouts_(ckouts) {}

    // Set only by db_failed; it stays DB_OK when a failure came from a non-database call, and the
    // caller uses that to choose how to report.
    db_status_t db_failure = DB_OK;
    int line = 0;

    // Adds one branch and, with recurse, all its versions and through them all sub-branches, so
    // the branch tree below it is walked depth first. A dbid already in objects returns at once,
    // which stops repeats when a branch is reached twice or was also passed in explicitly.
    tbs_status_t add_branch(tbs_dbid_t dbid) {
        if (lookup(info_->objects, dbid) != nullptr) return TBS_ST_OK;
        auto *branch = make<elem_info_branch_t>(info_->area);
        if (branch == nullptr) return no_memory();
        branch->obj.kind = ELEM_INFO_BRANCH;
        branch->obj.dbid = dbid;
        if (!(info_->options & ELEM_INFO_NO_BRANCH_OIDS)) {
            if (const tbs_status_t status = map_obj_get_oid(vobh_, dbid, &branch->obj.oid); status != TBS_ST_OK) {
                return status;
            }
        }
        // Entered before recursing, so any later path back to this branch returns at the lookup
        // above.
        if (const tbs_status_t status = enter(&info_->objects, dbid, branch); status != TBS_ST_OK) return status;
        if (!append(info_->area, &info_->branches, &info_->branch_count, branch)) return no_memory();
        if (recurse_) {
            if (const tbs_status_t status = add_versions_of(dbid); status != TBS_ST_OK) return status;
        }
        // Checkouts are looked for only on branches added here; each checked-out version on this
        // branch is added like any other version.
        return ckouts_ ? add_checkouts_on(dbid) : TBS_ST_OK;
    }

    // Adds one version, its container and, with recurse, its sub-branches. Branches and versions
    // share the objects table, so a dbid already present as either kind is skipped.
    tbs_status_t add_version(tbs_dbid_t dbid) {
        if (lookup(info_->objects, dbid) != nullptr) return TBS_ST_OK;
        auto *version = make<elem_info_ver_t>(info_->area);
        if (version == nullptr) return no_memory();
        version->obj.kind = ELEM_INFO_VERSION;
        version->obj.dbid = dbid;
        if (!(info_->options & ELEM_INFO_NO_VER_OIDS)) {
            if (const tbs_status_t status = map_obj_get_oid(vobh_, dbid, &version->obj.oid); status != TBS_ST_OK) {
                return status;
            }
        }
        // Version numbers come straight from the database, so a failure is kept in db_failure with
        // this line rather than reported here.
        if (!(info_->options & ELEM_INFO_NO_VER_NUMS)) {
            if (const db_status_t db_status = db_ver_get_ver_num(dbh_, dbid, &version->ver_num); db_status != DB_OK) {
                return db_failed(db_status, __LINE__);
            }
        }
        // The container is attached before the version goes into objects; if attaching fails, the
        // version is in neither objects nor vers.
        if (const tbs_status_t status = attach_container(version); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = enter(&info_->objects, dbid, version); status != TBS_ST_OK) return status;
        if (!append(info_->area, &info_->vers, &info_->ver_count, version)) return no_memory();
        return recurse_ ? add_sub_branches_of(dbid) : TBS_ST_OK;
    }

    // Each version's branch record, when the record holds it.
    tbs_status_t link_branches() {
        // Runs after all explicit branches and versions are in, so a version finds its branch
        // whatever order they were added in. Example: versions 40 and 41 on branch 7 both point to
        // 7's record if 7 was added, and both get null if it was not.
        for (int i = 0; i < info_->ver_count; ++i) {
            elem_info_ver_t *version = info_->vers[i];
            tbs_dbid_t branch = 0;
            if (const tbs_status_t status = map_ver_get_branch(vobh_, version->obj.dbid, &branch);
                status != TBS_ST_OK) {
                return status;
            }
            auto *found = static_cast<elem_info_obj_t *>(lookup(info_->objects, branch));
            // A dbid that maps to a version record, or to nothing, leaves the version's branch
            // null.
            version->branch = found != nullptr && found->kind == ELEM_INFO_BRANCH
                                  ? reinterpret_cast<elem_info_branch_t *>(found)
                                  : nullptr;
        }
        return TBS_ST_OK;
    }

private:
    // Records the database status and the line where it happened, then returns TBS_ST_FAILED so
    // the normal status chain stops the build.
    tbs_status_t db_failed(db_status_t db_status, int at) {
        db_failure = db_status;
        line = at;
        return TBS_ST_FAILED;
    }

    // Finds or makes the record for a version's container and links the two both ways. Example:
    // two versions in container 90 share one record whose ver_count reaches 2, and the path name
    // is read from the database only for the first.
    tbs_status_t attach_container(elem_info_ver_t *version) {
        db_dbid_t dbid = 0;
        const db_status_t db_status = db_ver_get_container(dbh_, version->obj.dbid, &dbid);
        // No container, or a zero container dbid, is not an error: the version keeps the null cont
        // it got from make.
        if (db_status == DB_NOT_FOUND || (db_status == DB_OK && dbid == 0)) return TBS_ST_OK;
        if (db_status != DB_OK) return db_failed(db_status, __LINE__);
        auto *cont = static_cast<elem_info_cont_t *>(lookup(info_->containers, dbid));
        if (cont == nullptr) {
            char pname[kPathSize] = "";
            if (const db_status_t read = db_container_get_pname(dbh_, dbid, sizeof pname, pname); read != DB_OK) {
                return db_failed(read, __LINE__);
            }
            cont = make<elem_info_cont_t>(info_->area);
            // The name is copied into the area because pname is a stack buffer that ends with this
            // call.
            if (cont == nullptr || (cont->pname = stg_area_strdup(info_->area, pname)) == nullptr) return no_memory();
            cont->dbid = dbid;
            if (const tbs_status_t status = enter(&info_->containers, dbid, cont); status != TBS_ST_OK) return status;
            if (!append(info_->area, &info_->conts, &info_->cont_count, cont)) return no_memory();
        }
        if (!append(info_->area, &cont->vers, &cont->ver_count, version)) return no_memory();
        version->cont = cont;
        return TBS_ST_OK;
    }

    // Runs a batch iterator to its end, adding each item; a cursor left by a failure is closed.
    template <class Next, class Add>
    tbs_status_t each(int batch, Next next, Add add) {
        // The cursor starts null and is handed back on each call; the loop ends when a call leaves
        // it null.
        ob_cursor_t *cursor = nullptr;
        do {
            // A fresh buffer on each pass, sized to the batch the next function is told to fill.
            std::vector<tbs_dbid_t> items(static_cast<size_t>(batch));
            int count = 0;
            tbs_status_t status = next(&cursor, items.data(), &count);
            // Items are added only from calls that leave the cursor open; the call that leaves it
            // null ends the loop.
            for (int i = 0; status == TBS_ST_OK && cursor != nullptr && i < count; ++i) {
                status = add(items[static_cast<size_t>(i)]);
            }
            if (status != TBS_ST_OK) {
                // Closes a cursor still open so a failed walk does not leave it behind; the first
                // failing status is returned.
                ob_cursor_close(vobh_, &cursor);
                return status;
            }
        } while (cursor != nullptr);
        return TBS_ST_OK;
    }

    // Adding a version may, with recurse, add sub-branches that call back into add_branch, so
    // cursors can be open at several depths at once.
    tbs_status_t add_versions_of(tbs_dbid_t branch) {
        return each(
            kVersionBatch,
            [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) {
                return branch_next_vers(vobh_, branch, cursor, kVersionBatch, items, count);
            },
            [&](tbs_dbid_t version) { return add_version(version); });
    }

    tbs_status_t add_sub_branches_of(tbs_dbid_t version) {
        return each(
            kSubBranchBatch,
            [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) {
                return ver_next_sub_branches(vobh_, version, cursor, kSubBranchBatch, items, count);
            },
            [&](tbs_dbid_t branch) { return add_branch(branch); });
    }

    // Walks every checkout of the whole element and keeps those whose branch matches; it runs once
    // per added branch, so the element's checkouts are scanned again for each branch.
    tbs_status_t add_checkouts_on(tbs_dbid_t branch) {
        ob_cursor_t *cursor = nullptr;
        do {
            ver_ckout_info_t infos[kCheckoutBatch];
            int count = 0;
            tbs_status_t status = elem_next_ckouts(vobh_, info_->element, &cursor, kCheckoutBatch, infos, &count);
            for (int i = 0; status == TBS_ST_OK && cursor != nullptr && i < count; ++i) {
                if (infos[i].branch == branch) status = add_version(infos[i].version);
            }
            if (status != TBS_ST_OK) {
                ob_cursor_close(vobh_, &cursor);
                return status;
            }
        } while (cursor != nullptr);
        return TBS_ST_OK;
    }

    vob_vob_h_t vobh_;
    db_db_h_t dbh_;
    elem_info_t *info_;
    bool recurse_;
    bool ckouts_;
};

}  // namespace

// Builds a new element info record inside a read level and hands it to the caller, who releases it
// with elem_info_free. Explicit branches come first, then explicit versions, then the branch
// links, and a dbid reached more than one way is recorded once.
extern "C" tbs_status_t elem_get_elem_info_ckouts(vob_vob_h_t vobh, tbs_dbid_t element, unsigned options,
                                                  const tbs_dbid_t *branches, int branch_count,
                                                  const tbs_dbid_t *versions, int version_count, int recurse,
                                                  int ckouts, elem_info_t **info) {
    constexpr const char *routine = "elem_get_elem_info_ckouts";
    vob_read::trace_called(kModule, routine);
    // info must be writable before anything else, since every later return relies on having set it
    // to null first.
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, info); status != TBS_ST_OK) {
        return status;
    }
    *info = nullptr;
    // A positive count with a null array is rejected through check_outputs; a zero count with a
    // null array is accepted and adds nothing.
    if ((branch_count > 0 && branches == nullptr) || (version_count > 0 && versions == nullptr)) {
        return vob_read::check_outputs(kModule, routine, __LINE__, static_cast<const void *>(nullptr));
    }
    vob_read::Level frame(vobh, kModule, routine);
    // The element must be a file or directory element; anything else fails before any storage is
    // made.
    if (const tbs_status_t status =
            frame.start_checked(__LINE__, element, {VOB_MTYPE_FILE_ELEM, VOB_MTYPE_DIR_ELEM});
        status != TBS_ST_OK) {
        return status;
    }
    const stg_area_t area = stg_create_area(kAreaBlock);
    // make is skipped when the area could not be created, and both cases are reported as out of
    // memory.
    elem_info_t *record = area != STG_AREA_NULL ? make<elem_info_t>(area) : nullptr;
    if (record == nullptr) {
        stg_delete_area(area);
        return frame.fail(no_memory(), __LINE__);
    }
    record->area = area;
    record->options = options;
    record->vobh = vobh;
    record->element = element;
    Builder builder(vobh, frame.dbh(), record, recurse != 0, ckouts != 0);
    // Element-wide fields are read in a fixed order, and the first failure skips all later steps,
    // including every builder call.
    tbs_status_t status = map_obj_get_oid(vobh, element, &record->element_oid);
    if (status == TBS_ST_OK) status = map_obj_get_type(vobh, element, &record->eltype);
    if (status == TBS_ST_OK) status = elem_get_pool(vobh, element, ELEM_POOL_SOURCE, &record->source_pool);
    if (status == TBS_ST_OK) status = obj_get_fstat_db(vobh, element, OBJ_LINE_COUNT_STORED, &record->fstat);
    for (int i = 0; status == TBS_ST_OK && i < branch_count; ++i) status = builder.add_branch(branches[i]);
    for (int i = 0; status == TBS_ST_OK && i < version_count; ++i) status = builder.add_version(versions[i]);
    // With ELEM_INFO_NO_BRANCH_LINKS each version's branch stays null.
    if (status == TBS_ST_OK && !(options & ELEM_INFO_NO_BRANCH_LINKS)) status = builder.link_branches();
    if (status != TBS_ST_OK) {
        elem_info_free(&record);
        // A database failure is reported with its own status and the builder line where it
        // happened; any other failure with this line.
        if (builder.db_failure != DB_OK) return frame.fail_db(builder.db_failure, builder.line);
        return frame.fail(status, __LINE__);
    }
    // The read level is ended before the record is handed out; if ending fails, the finished
    // record is freed and not returned.
    if (status = frame.end(); status != TBS_ST_OK) {
        elem_info_free(&record);
        return status;
    }
    *info = record;
    return TBS_ST_OK;
}

extern "C" tbs_status_t elem_get_elem_info(vob_vob_h_t vobh, tbs_dbid_t element, unsigned options,
                                           const tbs_dbid_t *branches, int branch_count, const tbs_dbid_t *versions,
                                           int version_count, int recurse, elem_info_t **info) {
    // The checkout-aware form with checkouts off.
    return elem_get_elem_info_ckouts(vobh, element, options, branches, branch_count, versions, version_count, recurse,
                                     0, info);
}

// Branches and versions share one table keyed by dbid, so this can also return a version record;
// check its kind to tell which.
extern "C" tbs_status_t elem_info_get_branch(const elem_info_t *info, tbs_dbid_t dbid, elem_info_obj_t **record) {
    return elem_info_get_ver(info, dbid, record);
}

extern "C" tbs_status_t elem_info_get_ver(const elem_info_t *info, tbs_dbid_t dbid, elem_info_obj_t **record) {
    if (const tbs_status_t status = vob_read::check_outputs(kModule, "elem_info_get_ver", __LINE__, info, record);
        status != TBS_ST_OK) {
        return status;
    }
    *record = static_cast<elem_info_obj_t *>(lookup(info->objects, dbid));
    // NOT_FOUND when the dbid was never added or the record has no objects table at all.
    return *record != nullptr ? TBS_ST_OK : TBS_ST_NOT_FOUND;
}

extern "C" tbs_status_t elem_info_get_cont(const elem_info_t *info, tbs_dbid_t dbid, elem_info_cont_t **cont) {
    if (const tbs_status_t status = vob_read::check_outputs(kModule, "elem_info_get_cont", __LINE__, info, cont);
        status != TBS_ST_OK) {
        return status;
    }
    *cont = static_cast<elem_info_cont_t *>(lookup(info->containers, dbid));
    return *cont != nullptr ? TBS_ST_OK : TBS_ST_NOT_FOUND;
}

// Returns 0 when equal and 1 otherwise; two nulls are equal, one null is not. Only element type,
// source pool and containers are compared, the containers pairwise in insertion order, so the same
// containers added in another order count as different.
extern "C" int elem_info_equal(const elem_info_t *first, const elem_info_t *second) {
    if (first == nullptr || second == nullptr) return first == second ? 0 : 1;
    if (first->eltype != second->eltype || first->source_pool != second->source_pool ||
        first->cont_count != second->cont_count) {
        return 1;
    }
    for (int i = 0; i < first->cont_count; ++i) {
        const elem_info_cont_t *a = first->conts[i];
        const elem_info_cont_t *b = second->conts[i];
        if (a->dbid != b->dbid || std::strcmp(a->pname, b->pname) != 0) return 1;
    }
    return 0;
}

// Clears the caller's pointer first, then deletes the two tables, which live outside the area,
// then the area, which holds the record itself and every record in it; the area goes last because
// record's fields are read until then. A null pointer or null record does nothing.
extern "C" tbs_status_t elem_info_free(elem_info_t **info) {
    if (info == nullptr || *info == nullptr) return TBS_ST_OK;
    elem_info_t *record = *info;
    *info = nullptr;
    hash_delete_ht(record->objects);
    hash_delete_ht(record->containers);
    stg_delete_area(record->area);
    return TBS_ST_OK;
}
