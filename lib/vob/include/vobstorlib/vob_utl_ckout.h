/* The client checkout of one element in one view, and the view-side work that makes the
 * checked-out file. */
#ifndef VOBSTORLIB_VOB_UTL_CKOUT_H
#define VOBSTORLIB_VOB_UTL_CKOUT_H

#include <stdint.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"
#include "vobstorlib/vob_utl_check.h"

#ifdef __cplusplus
extern "C" {
#endif

struct view_handle;
struct view_fhandle;

/* Whether branch belongs to the stream of the view's activity: a caller record whose second
 * word is the test. */
typedef struct vob_utl_stream_test vob_utl_stream_test_t;
typedef tbs_status_t (*vob_utl_stream_test_proc_t)(vob_utl_stream_test_t *test, vob_vob_h_t vobh,
                                                    tbs_dbid_t branch, int *member);
struct vob_utl_stream_test {
    void *context;
    vob_utl_stream_test_proc_t proc;
};

/* Checks out element (at pname in the view) on branch from version (0: the latest) and makes
 * its data at out_pname (null: no view-side work). *ckout_ver gets the checked-out version
 * once the inner checkout succeeded, also when a later step fails. */
tbs_status_t vob_utl_checkout_pvt(vob_vob_h_t vobh, const char *pname, const char *out_pname, tbs_dbid_t element,
                                  tbs_dbid_t branch, tbs_dbid_t version, int process_view, struct view_handle *view,
                                  const char *view_tag, const char *view_host, const char *view_stg_path,
                                  const tbs_uuid_t *view_uuid, uint32_t options, const tbs_dbid_t *merge_from,
                                  int merge_count, const vob_event_info_t *event, vob_utl_co_choice_proc_t choose,
                                  void *choose_context, vob_utl_stream_test_t *stream_test, vob_op_t parent_op,
                                  vob_utl_co_reqmaster_proc_t request_master, tbs_dbid_t *ckout_ver);

/* The view-side work of a checkout: the checked-out data at out_pname (wink-in or cleartext
 * copy, ".checkedout" fallback, hijack merge). *data_version and *winked_in report it. */
tbs_status_t vob_utl_checkout_view_work(const char *pname, struct view_handle *view, vob_vob_h_t vobh,
                                        tbs_dbid_t ckout_ver, tbs_dbid_t element, int no_data, int preserve_time,
                                        const char *view_tag, const tbs_uuid_t *view_uuid,
                                        const struct view_fhandle *fhandle, const char *out_pname,
                                        const char *hijacked_pname, int snapshot, int hijacked, int hijack_differs,
                                        tbs_dbid_t merge_base, tbs_dbid_t loaded_version, tbs_dbid_t *data_version,
                                        int *winked_in);

/* Saves the file at pname (nothing there: 0) under the first free ".keep", ".keep.1", ...
 * name, by rename or, with copy, by copy; text 76 names it. */
tbs_status_t vob_utl_keep_private_file(const char *pname, int copy);

/* Makes pname writable with the version's stored mode; with preserve_time its times become
 * the version's modification time. Failures are warnings; always 0. */
tbs_status_t vob_utl_set_ckout_file_mode(const char *pname, const tbs_fstat_db_t *fstat, int preserve_time);

/* Checks in the view's checkout of branch (element at pname) from the view's file or from
 * data_pname; *new_ver gets the new version. parent_op is exported to triggers as POP_KIND. */
tbs_status_t vob_utl_checkin_with_pop(vob_vob_h_t vobh, const char *pname, const char *data_pname,
                                      tbs_dbid_t element, tbs_dbid_t branch, const char *view_tag,
                                      const char *view_host, const char *view_stg_path, const tbs_uuid_t *view_uuid,
                                      int compare, int option_a, int option_b, int keep, int option_c, int option_d,
                                      const vob_event_info_t *event, vob_op_t parent_op, tbs_dbid_t *new_ver);
tbs_status_t vob_utl_checkin(vob_vob_h_t vobh, const char *pname, const char *data_pname, tbs_dbid_t element,
                             tbs_dbid_t branch, const char *view_tag, const char *view_host,
                             const char *view_stg_path, const tbs_uuid_t *view_uuid, int compare, int option_a,
                             int option_b, int keep, int option_c, int option_d, const vob_event_info_t *event,
                             tbs_dbid_t *new_ver);

/* Cancels the view's checkout of branch; keep saves the view's file under a ".keep" name. */
tbs_status_t vob_utl_uncheckout_with_pop(vob_vob_h_t vobh, const char *pname, tbs_dbid_t element, tbs_dbid_t branch,
                                         int srfm, const char *view_tag, const char *view_host,
                                         const char *view_stg_path, const tbs_uuid_t *view_uuid, int keep,
                                         const vob_event_info_t *event, vob_op_t parent_op);
tbs_status_t vob_utl_uncheckout(vob_vob_h_t vobh, const char *pname, tbs_dbid_t element, tbs_dbid_t branch,
                                const char *view_tag, const char *view_host, const char *view_stg_path,
                                const tbs_uuid_t *view_uuid, int keep, const vob_event_info_t *event);
tbs_status_t vob_utl_uncheckout_srfm(vob_vob_h_t vobh, const char *pname, tbs_dbid_t element, tbs_dbid_t branch,
                                     int srfm, const char *view_tag, const char *view_host,
                                     const char *view_stg_path, const tbs_uuid_t *view_uuid, int keep,
                                     const vob_event_info_t *event);

/* A reserved checkout of branch's latest version checked in at once from data_pname (not
 * looked for in a VOB with no_vob_lookup); *version gets the new version. */
tbs_status_t vob_utl_import_version(vob_vob_h_t vobh, const char *pname, const char *data_pname, int no_vob_lookup,
                                    tbs_dbid_t element, tbs_dbid_t branch, const char *view_tag,
                                    const char *view_host, const char *view_stg_path, const tbs_uuid_t *view_uuid,
                                    int option_a, int option_b, const vob_event_info_t *event, int snapshot,
                                    tbs_dbid_t *version);

/* What the view-side work after a checkin or uncheckout found. */
typedef struct vob_utl_ci_view_state {
    int text_mode;
    int snapshot;
    int web_view;
    int automatic;
    int loaded;
    int set_aside;
    int update_running;
} vob_utl_ci_view_state_t;

/* The view's file after a checkin (new_ver, the data's oid) or an uncheckout (new_ver 0). */
tbs_status_t vob_utl_checkin_view_work(vob_vob_h_t vobh, const char *pname, vob_mtype_t elem_mtype,
                                       const char *view_tag, const char *view_host, const char *view_stg_path,
                                       const tbs_uuid_t *view_uuid, const tbs_oid_t *data_oid, int keep,
                                       const char *data_pname, int change_oid, tbs_dbid_t new_ver, int report,
                                       vob_utl_ci_view_state_t *state);

/* The VOB (none: null) and the oid the view shows for pname. */
tbs_status_t vob_utl_checkin_resolve_data(const char *pname, int must_exist, vob_vob_h_t *vobh, tbs_oid_t *oid);

/* One version of an atomic checkin: the view's checkout of branch (element at pname in the
 * view) checked in from the view's file. new_ver is the output. */
typedef struct vob_utl_atomic_checkin {
    int32_t reserved; /* the engine keeps the item's index here in its own copies */
    vob_vob_h_t vobh;
    tbs_dbid_t element;
    tbs_dbid_t branch;
    char pname[1024];
    char view_tag[256];
    char view_host[256];
    char view_stg_path[1024];
    tbs_uuid_t view_uuid;
    vob_event_info_t event;
    int32_t keep; /* keep flag of the view-side work */
    tbs_dbid_t new_ver;
} vob_utl_atomic_checkin_t;

/* Checks in count items, possibly of several VOBs, so that in each VOB either all of its
 * versions or none become new versions (one write transaction per VOB, the VOBs in the order
 * they first occur). compare asks whether the view selects each new version (text 133);
 * option_a skips the file-system step and the clean-up of old containers (and is the
 * checkins' cr_flag), option_b their keep_times, option_c their data_store. All pre-operation
 * triggers run before any VOB is written, the post-operation triggers after all. Refused
 * before any write with 1001: a version in an activity's change set (text 1030), a VOB
 * without atomic checkin enabled (text 1026), more versions for one VOB than
 * HELVANE_ATOMIC_CHECKIN_LIMIT allows (default 1000; text 1029). A failing VOB leaves the
 * VOBs before it checked in (their outputs set, their post-operation triggers run) and
 * returns its failure. An empty list: 0. */
tbs_status_t vob_utl_atomic_checkin(vob_utl_atomic_checkin_t *items, int count, int compare, int option_a,
                                    int option_b, int option_c);
/* The checkin of one VOB's items (all of the same VOB, else text 1027 and 1001): each
 * prepared, its data stored, then every database write in one write transaction that any
 * failure aborts (containers stored for it are deleted again). A data file changed between
 * the preparation and the storing: text 1035 and 1001. HELVANE_ATOMIC_CHECKIN_TEST=n fails
 * the write of the item with index n (1001). Each item's new_ver is set after the commit. */
tbs_status_t vob_utl_atomic_checkin_internal(vob_utl_atomic_checkin_t *items, int count, int compare, int option_a,
                                             int option_b, int option_c);

/* The object's stored mode, under the umask, set on pname. */
tbs_status_t vob_utl_set_file_mode_from_obj(tbs_dbid_t object, const char *pname, vob_vob_h_t vobh);

#ifdef __cplusplus
}
#endif

#endif
