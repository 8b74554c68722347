// The want-flag call of procedure 210, the release of what it hands over, and the lookup of
// config records by oid pointers (procedure 336).
#include <new>
#include <vector>

#include "db_procs_internal.h"
#include "db_release.h"
#include "dbwirelib/db_derived.h"

extern "C" {

// Each output pointer doubles as its want flag, so the server is asked for a part only when the
// caller gave somewhere to put it. An array part is requested when either its array pointer or its
// count pointer is non-null; passing only object_count, for example, still asks for the objects.
db_status_t db_cr_get(db_db_h_t dbh, ks_uint32_t config_record, db_dbid_t *view, tbs_cr_compressed_t **data,
                      tbs_oid_t **objects, int *object_count, db_dbid_t **subrecords, int *subrecord_count,
                      ks_uint32_t *word_1, ks_uint32_t *word_2, tbs_cr_dep_hash_t **hashes, int *hash_count) {
    return db_cr_get_remote(dbh, config_record, view != nullptr, view, data != nullptr, data,
                            objects != nullptr || object_count != nullptr, objects, object_count,
                            subrecords != nullptr || subrecord_count != nullptr, subrecords, subrecord_count,
                            word_1 != nullptr, word_1, word_2 != nullptr, word_2,
                            hashes != nullptr || hash_count != nullptr, hashes, hash_count);
}

// Rebuilds the reply record the getter handed over, so that release_result frees data and the
// three arrays through the record's own encoder. Each array's length comes from dbx::entries with
// its pointer and count, so the counts given should be the ones the getter returned.
db_status_t db_cr_free(db_db_h_t dbh, tbs_cr_compressed_t *data, tbs_oid_t *objects, int object_count,
                       db_dbid_t *subrecords, int subrecord_count, tbs_cr_dep_hash_t *hashes, int hash_count) {
    db_cr_get_remote_V3_back back{};
    back.object_count = dbx::cell(object_count);
    back.subrecord_count = dbx::cell(subrecord_count);
    back.hash_count = dbx::cell(hash_count);
    back.data = data;
    back.objects = objects;
    back.objects_len = dbx::entries(objects, object_count);
    back.subrecords = subrecords;
    back.subrecords_len = dbx::entries(subrecords, subrecord_count);
    back.hashes = hashes;
    back.hashes_len = dbx::entries(hashes, hash_count);
    dbx::release_result(dbh, &back, xdr_db_cr_get_remote_V3_back);
    // The outcome of the release is not checked, so this call answers DB_OK in every case.
    return DB_OK;
}

db_status_t db_cr_lookup_by_dos(db_db_h_t dbh, int object_count, const tbs_oid_t *const *objects,
                                db_dbid_t *config_records, int *answered) {
    // A negative count, or a positive count with no array, is refused before anything is sent. A
    // count of 0 with a null array is accepted and sends an empty set.
    if (object_count < 0 || (object_count > 0 && objects == nullptr)) {
        return DB_ERROR;
    }
    std::vector<tbs_oid_t> oids;
    // The vector is reserved inside try because bad_alloc must not cross the extern "C" boundary.
    // After the reserve, push_back does not reallocate.
    try {
        oids.reserve(static_cast<std::size_t>(object_count));
    } catch (const std::bad_alloc &) {
        return DB_ERROR;
    }
    for (int i = 0; i < object_count; ++i) {
        if (objects[i] == nullptr) {
            return DB_ERROR;
        }
        // The oids are copied into one contiguous block, because the oid-array call takes them by
        // value, not by pointer. A single null element fails the whole lookup with DB_ERROR.
        oids.push_back(*objects[i]);
    }
    return db_cr_lookup_by_dos_oids(dbh, object_count, oids.data(), config_records, answered);
}

}  // extern "C"
