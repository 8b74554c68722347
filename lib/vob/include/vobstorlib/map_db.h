/* The database session of a VOB handle and its nested transactions.
 *
 * A caller keeps a transaction token (a db_db_h_t that starts null): map_db_start_trans
 * stores the session in it, the database procedures take it as their handle, and
 * map_db_end_trans or map_db_abort_trans set it back to null. Only the outermost end
 * commits; an abort ends the server-side transaction at once and the outer levels only
 * count down. Intents: 1 read, 2 write, 3 write of the second kind (sent as 2). Areas: 1 the
 * main object area, 2 derived objects, view references and locks. Misuse of the nesting is
 * an internal error and 1001. */
#ifndef VOBSTORLIB_MAP_DB_H
#define VOBSTORLIB_MAP_DB_H

#include "tbs_status.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the session with the intent, or changes the intent of the open one; failures end
 * with "Trouble opening VOB database". */
tbs_status_t map_db_open(vob_vob_h_t vobh, int intent);
/* Changes the intent (2 and 3 replace each other without a call). Inside a transaction a
 * read request keeps the write intent; any other change is refused (1001). With db_status
 * the database status is handed back unreported (the result is then non-zero on failure). */
tbs_status_t map_db_set_intent(int intent, vob_vob_h_t vobh, int *db_status);
/* Starts one transaction level; *token becomes the session. The first level fetches the
 * VOB's transaction information unless it is a read on an open session whose information
 * is fresh and no new command text was recorded. */
tbs_status_t map_db_start_trans(vob_vob_h_t vobh, int area, int intent, db_db_h_t *token);
/* Ends one level (a null token does nothing); level 1 commits. A failed commit leaves the
 * transaction and the token as they were for the caller's abort. */
tbs_status_t map_db_end_trans(vob_vob_h_t vobh, db_db_h_t *token);
/* Aborts the transaction (one level); *token becomes null unless the abort failed. */
tbs_status_t map_db_abort_trans(vob_vob_h_t vobh, db_db_h_t *token);
/* Commits every level; *count the levels ended. */
tbs_status_t map_really_end_trans(vob_vob_h_t vobh, int *count);
/* Starts count levels again. */
tbs_status_t map_restart_trans_at_level(vob_vob_h_t vobh, int area, int intent, int count);
/* The session; open_flag opens one for reading; require_trans refuses outside a
 * transaction. */
tbs_status_t map_get_dbh(vob_vob_h_t vobh, int open_flag, int require_trans, db_db_h_t *dbh);
int map_db_trans_in_progress(vob_vob_h_t vobh);
int map_db_in_write_trans(vob_vob_h_t vobh);
tbs_status_t map_get_curr_trans_info(vob_vob_h_t vobh, int *area, int *intent, int *level);
tbs_status_t map_half_trans_committed(vob_vob_h_t vobh, int *flag);
tbs_status_t map_set_half_trans_committed(vob_vob_h_t vobh, int flag);
/* Adds delta to the user transaction count; 0 resets it. */
tbs_status_t map_db_adjust_user_trans_count(vob_vob_h_t vobh, int delta);
tbs_status_t map_db_start_user_trans(vob_vob_h_t vobh, int area, int intent);
tbs_status_t map_db_end_user_trans(vob_vob_h_t vobh);
tbs_status_t map_db_abort_user_trans(vob_vob_h_t vobh);
/* An operation group: a read transaction that later reads share, ended after 50 ms or by
 * map_db_stop_op_group. */
tbs_status_t map_db_start_op_group(vob_vob_h_t vobh);
tbs_status_t map_db_stop_op_group(vob_vob_h_t vobh);
/* Closes the session whatever holds it; 0. */
tbs_status_t map_db_really_close(vob_vob_h_t vobh);
/* Closes the session unless cursors or a transaction are open (1001 with a message). */
tbs_status_t map_db_close(vob_vob_h_t vobh);
/* Closes now, or when the open transaction ends. */
void map_db_try_close(vob_vob_h_t vobh);
/* map_db_close, then on success map_unregister_vob / map_close_resources. */
tbs_status_t map_db_close_vob(vob_vob_h_t *vobh);
tbs_status_t map_db_close_resources(vob_vob_h_t *vobh);
/* map_db_close on every handle's session; the first refusal ends the walk (1001). */
tbs_status_t map_db_close_all(void);
/* Closes every session idle (no transaction) for more than 300 seconds. */
tbs_status_t map_db_close_idle(void);
/* Switches the 60-second idle close of the handle's session on or off. */
tbs_status_t map_db_enable_idle_timeout(vob_vob_h_t vobh, int flag);
/* The library status of a database status, with its message. */
tbs_status_t map_db_report_error(vob_vob_h_t vobh, int db_status);
/* The same, then the failure line with path and line while the tag traces at level 1. */
tbs_status_t map_db_report_error_trace(vob_vob_h_t vobh, int db_status, const char *tag, const char *path, int line);
/* The end of a public call: a transaction left open without a user transaction is aborted
 * ("Transaction in progress -- forcing abort") and gives 1001 (or the abort's failure). */
tbs_status_t map_db_end_api_call(vob_vob_h_t vobh);
/* A failure unwinding a public call: aborts; 0. */
tbs_status_t map_db_abort_api_call(vob_vob_h_t vobh);

#ifdef __cplusplus
}
#endif

#endif
