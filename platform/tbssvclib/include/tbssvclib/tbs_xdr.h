/* Encoders of the shared records, used by every client and stand-in server.
 *
 * Each takes the stream and the record and returns non-zero on success. In decode
 * mode strings and byte arrays are allocated when their pointer is null (a preset
 * pointer is filled in place); free mode releases what the record points to, never
 * the record itself. Decoding refuses a string or array over its bound. */
#ifndef TBSSVCLIB_TBS_XDR_H
#define TBSSVCLIB_TBS_XDR_H

#include <stdint.h>
#include <sys/types.h>

#include "kssvclib/ks_xdr.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_cr.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_names.h"
#include "vob_types.h"
#include <tbs_ids.h>

#ifdef __cplusplus
extern "C" {
#endif

/* opaque[16] */
bool_t xdr_tbs_oid_t(XDR *xdrs, tbs_oid_t *oid);
bool_t xdr_tbs_uuid_t(XDR *xdrs, tbs_uuid_t *uuid);
/* bool / int / u_int */
bool_t xdr_tbs_boolean_t(XDR *xdrs, tbs_boolean_t *value);
bool_t xdr_tbs_status_t(XDR *xdrs, tbs_status_t *status);
bool_t xdr_tbs_dbid_t(XDR *xdrs, tbs_dbid_t *dbid);
bool_t xdr_tbs_fmode_t(XDR *xdrs, tbs_fmode_t *mode);
bool_t xdr_tbs_text_mode_t(XDR *xdrs, tbs_text_mode_t *mode);
bool_t xdr_pid_t(XDR *xdrs, pid_t *pid);
/* A call counter of a request header, or the xid of a reply: u_int. */
typedef u_int xid_t;
bool_t xdr_xid_t(XDR *xdrs, xid_t *xid);
/* hyper */
bool_t ostrel_xdr_int64(XDR *xdrs, int64_t *value);

/* Fields in record order (times as two 32-bit words). */
bool_t xdr_tbs_fstat_t(XDR *xdrs, tbs_fstat_t *status);
bool_t xdr_tbs_fstat_db_t(XDR *xdrs, tbs_fstat_db_t *status);

/* Format (u_int), then the bytes (count + opaque, at most 16 MiB). */
bool_t xdr_tbs_cr_compressed_t(XDR *xdrs, tbs_cr_compressed_t *record);
/* Two u_int. */
bool_t xdr_tbs_cr_dep_hash_t(XDR *xdrs, tbs_cr_dep_hash_t *hash);

/* XDR strings bounded by TBS_NAME_MAX, TBS_PNAME_MAX, TBS_HOSTNAME_MAX; a null string
 * does not encode. */
bool_t xdr_tbs_name_t(XDR *xdrs, tbs_name_t *name);
bool_t xdr_tbs_pname_t(XDR *xdrs, tbs_pname_t *name);
bool_t xdr_tbs_hostname_t(XDR *xdrs, tbs_hostname_t *name);

/* Scalars of the object model: one 32-bit word each (int for the feature level). */
bool_t xdr_vob_mtype_t(XDR *xdrs, vob_mtype_t *value);
bool_t xdr_vob_mtype_class_t(XDR *xdrs, vob_mtype_class_t *value);
bool_t xdr_vob_object_flags_t(XDR *xdrs, vob_object_flags_t *value);
bool_t xdr_vob_feature_level_t(XDR *xdrs, vob_feature_level_t *value);
bool_t xdr_vob_gen_num_t(XDR *xdrs, vob_gen_num_t *value);
bool_t xdr_vob_ver_num_t(XDR *xdrs, vob_ver_num_t *value);
bool_t xdr_vob_vtype_t(XDR *xdrs, vob_vtype_t *value);
bool_t xdr_vob_occurs_t(XDR *xdrs, vob_occurs_t *value);
bool_t xdr_vob_op_t(XDR *xdrs, vob_op_t *value);
bool_t xdr_vob_nsdir_offset_t(XDR *xdrs, vob_nsdir_offset_t *value);
bool_t xdr_vob_wkobj_t(XDR *xdrs, vob_wkobj_t *value);
bool_t xdr_vob_evkind_t(XDR *xdrs, vob_evkind_t *value);
bool_t xdr_vob_oplog_op_t(XDR *xdrs, vob_oplog_op_t *value);
bool_t xdr_vob_oplog_id_t(XDR *xdrs, vob_oplog_id_t *value);
bool_t xdr_vob_oplog_order_t(XDR *xdrs, vob_oplog_order_t *value);
bool_t xdr_vob_master_kind_t(XDR *xdrs, vob_master_kind_t *value);
bool_t xdr_vob_globalness_t(XDR *xdrs, vob_globalness_t *value);
bool_t xdr_vob_fk_preserve_t(XDR *xdrs, vob_fk_preserve_t *value);
bool_t xdr_vob_mergetype_t(XDR *xdrs, vob_mergetype_t *value);
bool_t xdr_vob_filter_entry_kind_t(XDR *xdrs, vob_filter_entry_kind_t *value);
bool_t xdr_vob_lock_kind_t(XDR *xdrs, vob_lock_kind_t *value);
bool_t xdr_vob_namegen_rule_t(XDR *xdrs, vob_namegen_rule_t *value);
bool_t xdr_vob_acl_enforced_t(XDR *xdrs, vob_acl_enforced_t *value);
bool_t xdr_vob_evil_twin_enforcement_t(XDR *xdrs, vob_evil_twin_enforcement_t *value);
bool_t xdr_vob_task_type_t(XDR *xdrs, vob_task_type_t *value);
bool_t xdr_vob_image_kind_t(XDR *xdrs, vob_image_kind_t *value);

#ifdef __cplusplus
}
#endif

#endif
