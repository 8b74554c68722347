/*
 * Defines the XDR routines for the object-model scalar types by expanding one macro over a list of
 * type names. Each generated xdr_ routine maps its value to a single unsigned 32-bit word through
 * xdr_u_int. Only the feature level is written out by hand, because it is signed. Adding a name to
 * the list is enough to get its routine, but each listed type must be u_int itself, since its
 * pointer is passed straight to xdr_u_int.
 */
#include "tbssvclib/tbs_xdr.h"

// Every scalar of the object model travels as one unsigned 32-bit word.
#define TBS_VOB_WORD_TYPES(X)                                                                                  \
    X(vob_mtype_t)                                                                                             \
    X(vob_mtype_class_t)                                                                                       \
    X(vob_object_flags_t)                                                                                      \
    X(vob_gen_num_t)                                                                                           \
    X(vob_ver_num_t)                                                                                           \
    X(vob_vtype_t)                                                                                             \
    X(vob_occurs_t)                                                                                            \
    X(vob_op_t)                                                                                                \
    X(vob_nsdir_offset_t)                                                                                      \
    X(vob_wkobj_t)                                                                                             \
    X(vob_evkind_t)                                                                                            \
    X(vob_oplog_op_t)                                                                                          \
    X(vob_oplog_id_t)                                                                                          \
    X(vob_oplog_order_t)                                                                                       \
    X(vob_master_kind_t)                                                                                       \
    X(vob_globalness_t)                                                                                        \
    X(vob_fk_preserve_t)                                                                                       \
    X(vob_mergetype_t)                                                                                         \
    X(vob_filter_entry_kind_t)                                                                                 \
    X(vob_lock_kind_t)                                                                                         \
    X(vob_namegen_rule_t)                                                                                      \
    X(vob_acl_enforced_t)                                                                                      \
    X(vob_evil_twin_enforcement_t)                                                                             \
    X(vob_task_type_t)                                                                                         \
    X(vob_image_kind_t)

// Pastes xdr_ before the type to form an extern "C" routine name. So X(vob_op_t) defines
// xdr_vob_op_t, the name that callers and the record encoders use.
#define TBS_DEFINE_WORD_ENCODER(type) \
    extern "C" bool_t xdr_##type(XDR *xdrs, type *value) { return xdr_u_int(xdrs, value); }

// Produces one definition per listed type. A type listed twice would be defined twice and fail to
// compile, and a type left out has no routine for any record that needs it.
TBS_VOB_WORD_TYPES(TBS_DEFINE_WORD_ENCODER)

// Signed: -1 marks a VOB being created.
extern "C" bool_t xdr_vob_feature_level_t(XDR *xdrs, vob_feature_level_t *value) { return xdr_int(xdrs, value); }
