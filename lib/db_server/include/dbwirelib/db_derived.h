/* Hand-written calls of the config-record procedures: the want-flag read (procedure 210),
 * the release of what it hands over, and the lookup by oid pointers (procedure 336). The
 * derived-object counterparts (procedure 86) are declared in dbrpc.h. */
#ifndef DBWIRELIB_DB_DERIVED_H
#define DBWIRELIB_DB_DERIVED_H

#include "dbwirelib/db_derived_procs.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Runs procedure 210 asking only for what the out-parameters want, in groups: view; data;
 * (objects, object count); (sub-records, their count); word 1; word 2; (hashes, their
 * count). The data and the three arrays are handed over: release them with db_cr_free. */
db_status_t db_cr_get(db_db_h_t dbh, ks_uint32_t config_record, db_dbid_t *view, tbs_cr_compressed_t **data,
                      tbs_oid_t **objects, int *object_count, db_dbid_t **subrecords, int *subrecord_count,
                      ks_uint32_t *word_1, ks_uint32_t *word_2, tbs_cr_dep_hash_t **hashes, int *hash_count);

/* Releases what db_cr_get handed over (any of it may be null). Returns 0. */
db_status_t db_cr_free(db_db_h_t dbh, tbs_cr_compressed_t *data, tbs_oid_t *objects, int object_count,
                       db_dbid_t *subrecords, int subrecord_count, tbs_cr_dep_hash_t *hashes, int hash_count);

/* The config records of object_count derived objects, given as pointers to their oids; the
 * server answers the first *answered of them into config_records (room for object_count).
 * 1 without a call when object_count is negative or an oid pointer is null. */
db_status_t db_cr_lookup_by_dos(db_db_h_t dbh, int object_count, const tbs_oid_t *const *objects,
                                db_dbid_t *config_records, int *answered);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
