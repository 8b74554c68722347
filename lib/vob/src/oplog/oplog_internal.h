// What the operation-log modules share with each other and with the replay tests.
#ifndef VOBSTORLIB_SRC_OPLOG_INTERNAL_H
#define VOBSTORLIB_SRC_OPLOG_INTERNAL_H

#include "tbs_ids.h"

#include "tbs_status.h"
#include "vob_types.h"
#include "kssvclib/hash.h"
#include "vobstorlib/map.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/utl_d.h"

// The feature level a replayed record layout needs and the vocabulary index of the word that
// names the layout; false for a layout any level takes.
bool oplog_layout_level(vob_oplog_op_t op, int *level, int *word);

// The identifier oplog_save_missing_oid last remembered (null when none).
void oplog_get_missing_oid(tbs_oid_t *oid);

// Makes the next replay read the trace level of "vob/oplog_replay" again (tests).
void oplog_replay_reset_trace_settings();

// The VOB's feature level, and whether its local replica preserves every identity (the
// owner and group a new entry's file status carries).
tbs_status_t oplog_entry_context(vob_vob_h_t vobh, int *feature_level, bool *preserve);

// The chain of the config record cr into *out, or with out null the records only marked
// in *sent; as oplog_build_cr_info_punctuated otherwise (restart may be null).
tbs_status_t oplog_build_cr_chain(vob_vob_h_t vobh, hash_table_t **sent, tbs_dbid_t cr, oplog_cr_info_t *out,
                                  db_db_h_t *dbh, utl_trans_restart_t *restart);

#endif
