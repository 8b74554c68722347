// The operation-log entry body: one record routine per record layout, the union routine that
// selects it by operation code, and the encode, decode and release calls.
#include <array>
#include <cstring>

#include "kssvclib/pfm.h"
#include "rpcrtlib/xdr_ez.h"
#include "tbssvclib/tbs_acl.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_xdr.h"
#include "vobstorlib/oplog.h"

namespace {

bool_t string(XDR *xdrs, char **text) { return xdr_ez_string8(xdrs, text, XDR_EZ_NO_BOUND); }

// Records, each field in its wire order.

bool_t mkdomain_v3(XDR *xdrs, vob_oplog_mkdomain_v3_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->domain_oid) && string(xdrs, &record->name_p) &&
           string(xdrs, &record->domain_id_p) && xdr_tbs_fstat_t(xdrs, &record->obj_fstat);
}

bool_t mkdomain(XDR *xdrs, vob_oplog_mkdomain_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->domain_oid) && string(xdrs, &record->name_p) &&
           string(xdrs, &record->domain_id_p) && xdr_tbs_fstat_db_t(xdrs, &record->obj_fstat);
}

bool_t moddomain(XDR *xdrs, vob_oplog_moddomain_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->domain_oid) && string(xdrs, &record->domain_id_p);
}

bool_t rmdomain(XDR *xdrs, vob_oplog_rmdomain_t *record) { return xdr_tbs_oid_t(xdrs, &record->domain_oid); }

bool_t mkstate_v1(XDR *xdrs, vob_oplog_mkstate_v1_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->state_oid) && string(xdrs, &record->name_p) &&
           xdr_tbs_oid_t(xdrs, &record->sttype_oid) && xdr_tbs_fstat_t(xdrs, &record->obj_fstat);
}

bool_t mkstate(XDR *xdrs, vob_oplog_mkstate_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->state_oid) && string(xdrs, &record->name_p) &&
           xdr_tbs_oid_t(xdrs, &record->sttype_oid) && xdr_tbs_fstat_db_t(xdrs, &record->obj_fstat);
}

bool_t rmstate(XDR *xdrs, vob_oplog_rmstate_t *record) { return xdr_tbs_oid_t(xdrs, &record->state_oid); }

bool_t mksttype_v1(XDR *xdrs, vob_oplog_mksttype_v1_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->sttype_oid) && string(xdrs, &record->name_p) &&
           xdr_tbs_oid_t(xdrs, &record->supertype_oid) && xdr_u_int(xdrs, &record->master_kind) &&
           xdr_tbs_fstat_t(xdrs, &record->obj_fstat);
}

bool_t mksttype(XDR *xdrs, vob_oplog_mksttype_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->sttype_oid) && string(xdrs, &record->name_p) &&
           xdr_tbs_oid_t(xdrs, &record->supertype_oid) && xdr_u_int(xdrs, &record->master_kind) &&
           xdr_tbs_fstat_db_t(xdrs, &record->obj_fstat);
}

bool_t modsttype(XDR *xdrs, vob_oplog_modsttype_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->sttype_oid) && xdr_tbs_oid_t(xdrs, &record->supertype_oid) &&
           xdr_u_int(xdrs, &record->master_kind);
}

bool_t rmsttype(XDR *xdrs, vob_oplog_rmsttype_t *record) { return xdr_tbs_oid_t(xdrs, &record->sttype_oid); }

bool_t policy_acl_entry(XDR *xdrs, vob_policy_acl_entry_t *entry) {
    return xdr_vob_mtype_t(xdrs, &entry->mtype) && xdr_tbs_sid_acl_h_t(xdrs, &entry->acl);
}

// A policy's ACL entries: the int count, then the array with its own count, which may not
// exceed the first.
bool_t policy_acls(XDR *xdrs, int *count, vob_policy_acl_entry_t **acls) {
    if (!xdr_int(xdrs, count) || *count < 0) return 0;
    const u_int announced = static_cast<u_int>(*count);
    u_int served = announced;
    if (!xdr_ez_parray(xdrs, reinterpret_cast<char **>(acls), &served, announced, sizeof(vob_policy_acl_entry_t),
                       reinterpret_cast<xdrproc_t>(policy_acl_entry), 0)) {
        return 0;
    }
    if (ks_xdr_getop(xdrs) != KS_XDR_DECODE || served == announced) return 1;
    // Fewer entries than announced: the release then frees the ones that came.
    *count = static_cast<int>(served);
    return 0;
}

bool_t mkpolicy(XDR *xdrs, vob_oplog_mkpolicy_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->policy_oid) && xdr_tbs_oid_t(xdrs, &record->cont_rolemap_oid) &&
           string(xdrs, &record->name_p) && xdr_vob_globalness_t(xdrs, &record->globalness) &&
           xdr_vob_fk_preserve_t(xdrs, &record->preserve_mode) && xdr_tbs_boolean_t(xdrs, &record->default_wk) &&
           policy_acls(xdrs, &record->num_acls, &record->acls);
}

bool_t modpolicy(XDR *xdrs, vob_oplog_modpolicy_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->policy_oid) && xdr_vob_globalness_t(xdrs, &record->globalness) &&
           xdr_vob_fk_preserve_t(xdrs, &record->preserve_mode) && policy_acls(xdrs, &record->num_acls, &record->acls);
}

bool_t rmpolicy(XDR *xdrs, vob_oplog_rmpolicy_t *record) { return xdr_tbs_oid_t(xdrs, &record->policy_oid); }

bool_t mkrolemap(XDR *xdrs, vob_oplog_mkrolemap_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->rolemap_oid) && xdr_tbs_oid_t(xdrs, &record->policy_oid) &&
           xdr_tbs_oid_t(xdrs, &record->cont_rolemap_oid) && string(xdrs, &record->name_p) &&
           xdr_vob_globalness_t(xdrs, &record->globalness) && xdr_vob_fk_preserve_t(xdrs, &record->preserve_mode) &&
           xdr_tbs_boolean_t(xdrs, &record->default_wk) && xdr_tbs_rolemap_acl_h_t(xdrs, &record->rolemap_acl);
}

bool_t modrolemap(XDR *xdrs, vob_oplog_modrolemap_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->rolemap_oid) && xdr_tbs_oid_t(xdrs, &record->policy_oid) &&
           xdr_vob_globalness_t(xdrs, &record->globalness) && xdr_vob_fk_preserve_t(xdrs, &record->preserve_mode) &&
           xdr_tbs_rolemap_acl_h_t(xdrs, &record->rolemap_acl);
}

bool_t set_wk_obj(XDR *xdrs, vob_oplog_set_wk_obj_t *record) {
    return xdr_u_int(xdrs, &record->wkobj) && xdr_tbs_oid_t(xdrs, &record->obj_oid);
}

bool_t setrolemap(XDR *xdrs, vob_oplog_setrolemap_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->object_oid) && xdr_tbs_oid_t(xdrs, &record->rolemap_oid) &&
           xdr_u_int(xdrs, &record->preserve_mode);
}

// The checkout layouts share their head and differ in the file-status form and the flags.
bool_t checkout_head(XDR *xdrs, vob_oplog_checkout_t *record, bool stored_fstat) {
    return xdr_tbs_oid_t(xdrs, &record->ckout_ver_oid) &&
           (stored_fstat ? xdr_tbs_fstat_db_t(xdrs, &record->fstat_db) : xdr_tbs_fstat_t(xdrs, &record->fstat)) &&
           xdr_tbs_oid_t(xdrs, &record->branch_oid) && xdr_tbs_oid_t(xdrs, &record->pred_ver_oid) &&
           xdr_vob_ver_num_t(xdrs, &record->pred_ver_num) && string(xdrs, &record->view_host) &&
           string(xdrs, &record->view_stg_path) && xdr_tbs_uuid_t(xdrs, &record->view_uuid);
}

bool_t checkout_v0(XDR *xdrs, vob_oplog_checkout_t *record) {
    return checkout_head(xdrs, record, false) && xdr_tbs_boolean_t(xdrs, &record->reserved);
}

bool_t checkout_v2(XDR *xdrs, vob_oplog_checkout_t *record) {
    return checkout_head(xdrs, record, false) && xdr_tbs_boolean_t(xdrs, &record->reserved) &&
           xdr_tbs_boolean_t(xdrs, &record->non_mastered);
}

bool_t checkout_v5(XDR *xdrs, vob_oplog_checkout_t *record) {
    return checkout_head(xdrs, record, true) && xdr_tbs_boolean_t(xdrs, &record->reserved) &&
           xdr_tbs_boolean_t(xdrs, &record->non_mastered);
}

bool_t checkout(XDR *xdrs, vob_oplog_checkout_t *record) {
    return checkout_head(xdrs, record, true) && xdr_tbs_boolean_t(xdrs, &record->pending) &&
           xdr_tbs_boolean_t(xdrs, &record->reserved) && xdr_tbs_boolean_t(xdrs, &record->non_mastered);
}

bool_t uncheckout_v0(XDR *xdrs, vob_oplog_uncheckout_t *record) { return xdr_tbs_oid_t(xdrs, &record->ckout_ver_oid); }

bool_t uncheckout(XDR *xdrs, vob_oplog_uncheckout_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->ckout_ver_oid) && xdr_tbs_boolean_t(xdrs, &record->srfm);
}

bool_t checkin_head(XDR *xdrs, vob_oplog_checkin_t *record, bool stored_fstat) {
    return xdr_tbs_oid_t(xdrs, &record->ver_oid) && xdr_vob_ver_num_t(xdrs, &record->ver_num) &&
           (stored_fstat ? xdr_tbs_fstat_db_t(xdrs, &record->fstat_db) : xdr_tbs_fstat_t(xdrs, &record->fstat)) &&
           xdr_tbs_oid_t(xdrs, &record->ckout_ver_oid);
}

bool_t checkin_v0(XDR *xdrs, vob_oplog_checkin_t *record) { return checkin_head(xdrs, record, false); }

bool_t checkin(XDR *xdrs, vob_oplog_checkin_t *record) { return checkin_head(xdrs, record, true); }

bool_t name_string(XDR *xdrs, char **text) { return string(xdrs, text); }

// The names of a derived object: the int count, then the names and the directories' oids,
// each array with its own count, which must equal the first.
bool_t checkin_names(XDR *xdrs, vob_oplog_checkin_t *record) {
    if (!xdr_int(xdrs, &record->name_count) || record->name_count < 0) return 0;
    const u_int announced = static_cast<u_int>(record->name_count);
    u_int names = announced;
    if (!xdr_ez_parray(xdrs, reinterpret_cast<char **>(&record->names), &names, announced, sizeof(char *),
                       reinterpret_cast<xdrproc_t>(name_string), 0)) {
        return 0;
    }
    const bool decoding = ks_xdr_getop(xdrs) == KS_XDR_DECODE;
    if (decoding && names != announced) {
        // The release then frees the names that came.
        record->name_count = static_cast<int>(names);
        return 0;
    }
    u_int oids = announced;
    if (!xdr_ez_parray(xdrs, reinterpret_cast<char **>(&record->dir_oids), &oids, announced, sizeof(tbs_oid_t),
                       reinterpret_cast<xdrproc_t>(xdr_tbs_oid_t), 0)) {
        return 0;
    }
    return !decoding || oids == announced;
}

bool_t checkin_do_v0(XDR *xdrs, vob_oplog_checkin_t *record) {
    return checkin_head(xdrs, record, false) && checkin_names(xdrs, record);
}

bool_t checkin_do(XDR *xdrs, vob_oplog_checkin_t *record) {
    return checkin_head(xdrs, record, true) && checkin_names(xdrs, record);
}

bool_t reserve(XDR *xdrs, vob_oplog_reserve_t *record) { return xdr_tbs_oid_t(xdrs, &record->ckout_ver_oid); }

bool_t chtype_elem(XDR *xdrs, vob_oplog_chtype_elem_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->elem_oid) && xdr_tbs_oid_t(xdrs, &record->eltype_oid);
}

bool_t chtype_branch(XDR *xdrs, vob_oplog_chtype_branch_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->branch_oid) && xdr_tbs_oid_t(xdrs, &record->brtype_oid);
}

// The branch-creation layouts: older (33, 139) or stored (170, 218) statuses, then the flags.
bool_t mkbranch_head(XDR *xdrs, vob_oplog_mkbranch_t *record, bool stored_fstat) {
    const auto fstat = [&](tbs_fstat_t *older, tbs_fstat_db_t *stored) {
        return stored_fstat ? xdr_tbs_fstat_db_t(xdrs, stored) : xdr_tbs_fstat_t(xdrs, older);
    };
    return xdr_tbs_oid_t(xdrs, &record->elem_oid) && xdr_tbs_oid_t(xdrs, &record->branch_oid) &&
           fstat(&record->branch_fstat, &record->branch_fstat_db) && xdr_tbs_oid_t(xdrs, &record->brtype_oid) &&
           xdr_tbs_oid_t(xdrs, &record->from_ver_oid) && xdr_tbs_oid_t(xdrs, &record->zero_ver_oid) &&
           fstat(&record->zero_ver_fstat, &record->zero_ver_fstat_db);
}

bool_t mkbranch_v0(XDR *xdrs, vob_oplog_mkbranch_t *record) { return mkbranch_head(xdrs, record, false); }

bool_t mkbranch_v2(XDR *xdrs, vob_oplog_mkbranch_t *record) {
    return mkbranch_head(xdrs, record, false) && xdr_tbs_boolean_t(xdrs, &record->explicit_master);
}

bool_t mkbranch_v5(XDR *xdrs, vob_oplog_mkbranch_t *record) {
    return mkbranch_head(xdrs, record, true) && xdr_tbs_boolean_t(xdrs, &record->explicit_master);
}

bool_t mkbranch(XDR *xdrs, vob_oplog_mkbranch_t *record) {
    return mkbranch_v5(xdrs, record) && xdr_tbs_boolean_t(xdrs, &record->pending) &&
           xdr_tbs_boolean_t(xdrs, &record->resolved);
}

bool_t rmname(XDR *xdrs, vob_oplog_rmname_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->dir_ver_oid) && string(xdrs, &record->name);
}

// The hyperlink layouts: the ends, then (112, 159) the status in its form and the time.
bool_t mkhlink_v0(XDR *xdrs, vob_oplog_mkhlink_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->hlink_vob_oid) && xdr_tbs_oid_t(xdrs, &record->hlink_oid) &&
           xdr_tbs_oid_t(xdrs, &record->from_vob_oid) && xdr_tbs_oid_t(xdrs, &record->from_obj_oid) &&
           xdr_tbs_oid_t(xdrs, &record->from_type_oid) && string(xdrs, &record->from_text) &&
           xdr_tbs_oid_t(xdrs, &record->to_vob_oid) && xdr_tbs_oid_t(xdrs, &record->to_obj_oid) &&
           xdr_tbs_oid_t(xdrs, &record->to_type_oid) && string(xdrs, &record->to_text) &&
           xdr_tbs_boolean_t(xdrs, &record->unidirectional);
}

bool_t mkhlink_v3(XDR *xdrs, vob_oplog_mkhlink_t *record) {
    return mkhlink_v0(xdrs, record) && xdr_tbs_fstat_t(xdrs, &record->fstat) &&
           xdr_time_t(xdrs, &record->create_time);
}

bool_t mkhlink(XDR *xdrs, vob_oplog_mkhlink_t *record) {
    return mkhlink_v0(xdrs, record) && xdr_tbs_fstat_db_t(xdrs, &record->fstat_db) &&
           xdr_time_t(xdrs, &record->create_time);
}

bool_t rmhlink(XDR *xdrs, vob_oplog_rmhlink_t *record) { return xdr_tbs_oid_t(xdrs, &record->hlink_oid); }

bool_t mktask(XDR *xdrs, vob_oplog_mktask_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->obj_oid) && xdr_int(xdrs, &record->task_kind) &&
           string(xdrs, &record->task_text_p);
}

// The mkelem layouts: the older file-status form below 148, set_master from 76, the role maps
// and the preserve mode only in 214.
template <vob_oplog_op_t Op>
bool_t mkelem(XDR *xdrs, vob_oplog_mkelem_t *record) {
    constexpr bool stored = Op >= VOB_OPLOG_OP_MKELEM_V4;
    const auto fstat = [&](tbs_fstat_t *older, tbs_fstat_db_t *db) {
        return stored ? xdr_tbs_fstat_db_t(xdrs, db) : xdr_tbs_fstat_t(xdrs, older);
    };
    if (!xdr_tbs_oid_t(xdrs, &record->elem_oid) || !fstat(&record->elem_fstat, &record->elem_fstat_db) ||
        !xdr_tbs_oid_t(xdrs, &record->eltype_oid) || !string(xdrs, &record->name_p) ||
        !xdr_tbs_oid_t(xdrs, &record->nsdir_ver_oid)) {
        return 0;
    }
    if (Op == VOB_OPLOG_OP_MKELEM && !xdr_tbs_oid_t(xdrs, &record->nsdir_rolemap_oid)) return 0;
    if (!xdr_int64_t(xdrs, &record->nsdir_ver_fstat_mtime) || !xdr_tbs_oid_t(xdrs, &record->main_branch_oid) ||
        !fstat(&record->main_branch_fstat, &record->main_branch_fstat_db) ||
        !xdr_tbs_oid_t(xdrs, &record->main_zero_ver_oid) ||
        !fstat(&record->main_zero_ver_fstat, &record->main_zero_ver_fstat_db)) {
        return 0;
    }
    if (Op != VOB_OPLOG_OP_MKELEM_V0 && !xdr_tbs_boolean_t(xdrs, &record->set_master)) return 0;
    if (Op != VOB_OPLOG_OP_MKELEM) return 1;
    return xdr_tbs_oid_t(xdrs, &record->rolemap_oid) && xdr_u_int(xdrs, &record->preserve_mode);
}

bool_t lnname(XDR *xdrs, vob_oplog_lnname_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->nsdir_ver_oid) && xdr_tbs_oid_t(xdrs, &record->obj_oid) &&
           string(xdrs, &record->name_p) && xdr_int64_t(xdrs, &record->nsdir_ver_fstat_mtime);
}

bool_t elem_set_crde(XDR *xdrs, vob_oplog_elem_set_crde_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->elem_oid) && xdr_tbs_oid_t(xdrs, &record->crde_oid);
}

bool_t rmelem(XDR *xdrs, vob_oplog_rmelem_t *record) { return xdr_tbs_oid_t(xdrs, &record->elem_oid); }

bool_t rmbranch(XDR *xdrs, vob_oplog_rmbranch_t *record) { return xdr_tbs_oid_t(xdrs, &record->branch_oid); }

// The count, the oids with their own count (which may not differ from the first), the flag.
bool_t rmver(XDR *xdrs, vob_oplog_rmver_t *record) {
    if (!xdr_int(xdrs, &record->ver_count) || record->ver_count < 0) return 0;
    const u_int announced = static_cast<u_int>(record->ver_count);
    u_int served = announced;
    if (!xdr_ez_parray(xdrs, reinterpret_cast<char **>(&record->ver_oids), &served, announced, sizeof(tbs_oid_t),
                       reinterpret_cast<xdrproc_t>(xdr_tbs_oid_t), 0)) {
        return 0;
    }
    if (served != announced) {
        record->ver_count = static_cast<int>(served);
        return 0;
    }
    return xdr_tbs_boolean_t(xdrs, &record->data_only);
}

bool_t setpvar(XDR *xdrs, vob_oplog_setpvar_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->obj_oid) && string(xdrs, &record->name_p) && string(xdrs, &record->value_p);
}

bool_t set_procdef(XDR *xdrs, vob_oplog_set_procdef_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->ver_oid) && xdr_tbs_uuid_t(xdrs, &record->instance_uuid) &&
           xdr_vob_procdef_rec_t(xdrs, &record->procdef);
}

bool_t mkactivity(XDR *xdrs, vob_oplog_mkactivity_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->activity_oid) && string(xdrs, &record->name_p) &&
           string(xdrs, &record->headline_p) && xdr_tbs_oid_t(xdrs, &record->stream_oid) &&
           xdr_tbs_fstat_db_t(xdrs, &record->obj_fstat) && xdr_tbs_oid_t(xdrs, &record->state_oid);
}

bool_t rmactivity(XDR *xdrs, vob_oplog_rmactivity_t *record) { return xdr_tbs_oid_t(xdrs, &record->activity_oid); }

bool_t modactivity(XDR *xdrs, vob_oplog_modactivity_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->activity_oid) && string(xdrs, &record->headline_p) &&
           xdr_tbs_oid_t(xdrs, &record->state_oid);
}

bool_t setactivity(XDR *xdrs, vob_oplog_setactivity_t *record) {
    return xdr_tbs_uuid_t(xdrs, &record->view_uuid) && xdr_tbs_oid_t(xdrs, &record->activity_oid);
}

bool_t unset_activity(XDR *xdrs, vob_oplog_unset_activity_t *record) {
    return xdr_tbs_uuid_t(xdrs, &record->view_uuid);
}

bool_t setstream(XDR *xdrs, vob_oplog_setstream_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->stream_oid) && xdr_tbs_uuid_t(xdrs, &record->view_uuid);
}

bool_t mkview_stream_db(XDR *xdrs, vob_oplog_mkview_stream_db_t *record) {
    return xdr_tbs_uuid_t(xdrs, &record->view_uuid) && string(xdrs, &record->host_p) &&
           string(xdrs, &record->host_path_p);
}

bool_t modactivity_cset_list(XDR *xdrs, vob_oplog_modactivity_cset_list_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->activity_oid) && xdr_vob_cset_ent_kind_t(xdrs, &record->kind) &&
           xdr_tbs_oid_t(xdrs, &record->hlink_oid) && xdr_tbs_oid_t(xdrs, &record->vob_oid) &&
           xdr_tbs_oid_t(xdrs, &record->crde_oid) && xdr_tbs_boolean_t(xdrs, &record->checkout);
}

bool_t mktimeline(XDR *xdrs, vob_oplog_mktimeline_t *record) {
    return string(xdrs, &record->name_p) && xdr_tbs_oid_t(xdrs, &record->timeline_oid) &&
           xdr_tbs_oid_t(xdrs, &record->stream_oid) && xdr_tbs_fstat_db_t(xdrs, &record->obj_fstat);
}

bool_t rmtimeline(XDR *xdrs, vob_oplog_rmtimeline_t *record) { return xdr_tbs_oid_t(xdrs, &record->timeline_oid); }

bool_t mkcomponent(XDR *xdrs, vob_oplog_mkcomponent_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->component_oid) && string(xdrs, &record->name_p) &&
           xdr_tbs_fstat_db_t(xdrs, &record->obj_fstat);
}

// An array of count entries: the array with its own count, which may not differ from count.
// A short array decoded leaves count at what came, for the release; the release leaves count.
template <class Entry>
bool_t counted(XDR *xdrs, int *count, Entry **entries, xdrproc_t routine) {
    if (*count < 0) return 0;
    const u_int announced = static_cast<u_int>(*count);
    u_int served = announced;
    if (!xdr_ez_parray(xdrs, reinterpret_cast<char **>(entries), &served, announced, sizeof(Entry), routine, 0)) {
        return 0;
    }
    if (served == announced || ks_xdr_getop(xdrs) != KS_XDR_DECODE) return 1;
    *count = static_cast<int>(served);
    return 0;
}

// The change-set count, the activities and their counts (both of that count), the status, the
// position, the count of moved indices and the indices.
bool_t mkbaseline(XDR *xdrs, vob_oplog_mkbaseline_t *record) {
    if (!xdr_tbs_oid_t(xdrs, &record->baseline_oid) || !string(xdrs, &record->name_p) ||
        !string(xdrs, &record->description_p) || !xdr_tbs_oid_t(xdrs, &record->parent_oid) ||
        !string(xdrs, &record->dep_list_p) || !xdr_int(xdrs, &record->cset_count)) {
        return 0;
    }
    // Both arrays are released with the decoded count; a short first array shortens it.
    int counts = record->cset_count;
    if (!counted(xdrs, &record->cset_count, &record->activity_oids, reinterpret_cast<xdrproc_t>(xdr_tbs_oid_t))) {
        return 0;
    }
    if (!counted(xdrs, &counts, &record->modcnts, reinterpret_cast<xdrproc_t>(xdr_u_int32_t))) {
        if (counts < record->cset_count) record->cset_count = counts;
        return 0;
    }
    return xdr_tbs_fstat_db_t(xdrs, &record->obj_fstat) && xdr_int32_t(xdrs, &record->position) &&
           xdr_int(xdrs, &record->move_count) &&
           counted(xdrs, &record->move_count, &record->moves, reinterpret_cast<xdrproc_t>(xdr_int32_t));
}

bool_t rmcomponent(XDR *xdrs, vob_oplog_rmcomponent_t *record) { return xdr_tbs_oid_t(xdrs, &record->component_oid); }

bool_t rmbaseline(XDR *xdrs, vob_oplog_rmbaseline_t *record) { return xdr_tbs_oid_t(xdrs, &record->baseline_oid); }

bool_t modbaseline(XDR *xdrs, vob_oplog_modbaseline_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->baseline_oid) && string(xdrs, &record->text_p);
}

bool_t modtimeline_list(XDR *xdrs, vob_oplog_modtimeline_list_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->timeline_oid) && xdr_tbs_oid_t(xdrs, &record->hlink_oid) &&
           xdr_int32_t(xdrs, &record->position) && xdr_vob_timeline_kind_t(xdrs, &record->kind);
}

bool_t delpvar(XDR *xdrs, vob_oplog_delpvar_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->activity_oid) && string(xdrs, &record->name_p);
}

bool_t modactivity_process(XDR *xdrs, vob_oplog_modactivity_process_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->activity_oid) && xdr_tbs_oid_t(xdrs, &record->proc_ver_oid) &&
           xdr_tbs_uuid_t(xdrs, &record->instance_uuid) && xdr_tbs_oid_t(xdrs, &record->state_oid);
}

bool_t mkrole_v3(XDR *xdrs, vob_oplog_mkrole_v3_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->role_oid) && string(xdrs, &record->name_p) &&
           xdr_tbs_fstat_t(xdrs, &record->obj_fstat);
}

bool_t mkrole(XDR *xdrs, vob_oplog_mkrole_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->role_oid) && string(xdrs, &record->name_p) &&
           xdr_tbs_fstat_db_t(xdrs, &record->obj_fstat);
}

bool_t rmrole(XDR *xdrs, vob_oplog_rmrole_t *record) { return xdr_tbs_oid_t(xdrs, &record->oid); }

// The user's fields up to the file status, both layouts.
template <class Record>
bool_t mkuser_fields(XDR *xdrs, Record *record) {
    return xdr_tbs_oid_t(xdrs, &record->user_oid) && string(xdrs, &record->name_p) &&
           string(xdrs, &record->full_name_p) && string(xdrs, &record->email_addr_p) &&
           xdr_int(xdrs, &record->identity_count) &&
           counted(xdrs, &record->identity_count, &record->identities,
                   reinterpret_cast<xdrproc_t>(xdr_vob_user_identity_t));
}

bool_t mkuser_v3(XDR *xdrs, vob_oplog_mkuser_v3_t *record) {
    return mkuser_fields(xdrs, record) && xdr_tbs_fstat_t(xdrs, &record->obj_fstat);
}

bool_t mkuser(XDR *xdrs, vob_oplog_mkuser_t *record) {
    return mkuser_fields(xdrs, record) && xdr_tbs_fstat_db_t(xdrs, &record->obj_fstat);
}

bool_t moduser(XDR *xdrs, vob_oplog_moduser_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->user_oid) && xdr_vob_user_update_t(xdrs, &record->update) &&
           string(xdrs, &record->full_name_p) && string(xdrs, &record->email_addr_p) &&
           xdr_ez_ppointer(xdrs, reinterpret_cast<char **>(&record->identity_p), sizeof(vob_user_identity_t),
                          reinterpret_cast<xdrproc_t>(xdr_vob_user_identity_t), 0) &&
           xdr_tbs_oid_t(xdrs, &record->rm_domain_oid);
}

using RecordRoutine = bool_t (*)(XDR *, void *);

template <class Record, bool_t (*routine)(XDR *, Record *)>
bool_t run(XDR *xdrs, void *record) {
    return routine(xdrs, static_cast<Record *>(record));
}

struct Arm {
    vob_oplog_op_t op;
    RecordRoutine routine;
};

// The codes that have a record; a new layout is one more line here and its arm in oplog.h.
constexpr Arm kArms[] = {
    {VOB_OPLOG_OP_MKELEM_V0, run<vob_oplog_mkelem_t, mkelem<VOB_OPLOG_OP_MKELEM_V0>>},
    {VOB_OPLOG_OP_RMELEM, run<vob_oplog_rmelem_t, rmelem>},
    {VOB_OPLOG_OP_MKBRANCH_V0, run<vob_oplog_mkbranch_t, mkbranch_v0>},
    {VOB_OPLOG_OP_RMBRANCH, run<vob_oplog_rmbranch_t, rmbranch>},
    {VOB_OPLOG_OP_RMVER, run<vob_oplog_rmver_t, rmver>},
    {VOB_OPLOG_OP_CHECKOUT_V0, run<vob_oplog_checkout_t, checkout_v0>},
    {VOB_OPLOG_OP_UNCHECKOUT_V0, run<vob_oplog_uncheckout_t, uncheckout_v0>},
    {VOB_OPLOG_OP_CHECKIN_V0, run<vob_oplog_checkin_t, checkin_v0>},
    {VOB_OPLOG_OP_CHECKIN_DO_V0, run<vob_oplog_checkin_t, checkin_do_v0>},
    {VOB_OPLOG_OP_RESERVE, run<vob_oplog_reserve_t, reserve>},
    {VOB_OPLOG_OP_UNRESERVE, run<vob_oplog_reserve_t, reserve>},
    {VOB_OPLOG_OP_LNNAME, run<vob_oplog_lnname_t, lnname>},
    {VOB_OPLOG_OP_RMNAME, run<vob_oplog_rmname_t, rmname>},
    {VOB_OPLOG_OP_MKHLINK_V0, run<vob_oplog_mkhlink_t, mkhlink_v0>},
    {VOB_OPLOG_OP_RMHLINK, run<vob_oplog_rmhlink_t, rmhlink>},
    {VOB_OPLOG_OP_CHTYPE_ELEM, run<vob_oplog_chtype_elem_t, chtype_elem>},
    {VOB_OPLOG_OP_CHTYPE_BRANCH, run<vob_oplog_chtype_branch_t, chtype_branch>},
    {VOB_OPLOG_OP_MKELEM_V1, run<vob_oplog_mkelem_t, mkelem<VOB_OPLOG_OP_MKELEM_V1>>},
    {VOB_OPLOG_OP_MKDOMAIN_V3, run<vob_oplog_mkdomain_v3_t, mkdomain_v3>},
    {VOB_OPLOG_OP_MODDOMAIN, run<vob_oplog_moddomain_t, moddomain>},
    {VOB_OPLOG_OP_MKSTATE_V1, run<vob_oplog_mkstate_v1_t, mkstate_v1>},
    {VOB_OPLOG_OP_MKSTTYPE_V1, run<vob_oplog_mksttype_v1_t, mksttype_v1>},
    {VOB_OPLOG_OP_RMSTTYPE, run<vob_oplog_rmsttype_t, rmsttype>},
    {VOB_OPLOG_OP_MODSTTYPE, run<vob_oplog_modsttype_t, modsttype>},
    {VOB_OPLOG_OP_MKHLINK_V3, run<vob_oplog_mkhlink_t, mkhlink_v3>},
    {VOB_OPLOG_OP_CHECKOUT_V1, run<vob_oplog_checkout_t, checkout_v0>},
    {VOB_OPLOG_OP_SETPVAR, run<vob_oplog_setpvar_t, setpvar>},
    {VOB_OPLOG_OP_SET_PROCDEF, run<vob_oplog_set_procdef_t, set_procdef>},
    {VOB_OPLOG_OP_RMDOMAIN, run<vob_oplog_rmdomain_t, rmdomain>},
    {VOB_OPLOG_OP_RMSTATE, run<vob_oplog_rmstate_t, rmstate>},
    {VOB_OPLOG_OP_SET_WK_OBJ, run<vob_oplog_set_wk_obj_t, set_wk_obj>},
    {VOB_OPLOG_OP_CHECKOUT_V2, run<vob_oplog_checkout_t, checkout_v2>},
    {VOB_OPLOG_OP_MKBRANCH_V2, run<vob_oplog_mkbranch_t, mkbranch_v2>},
    {VOB_OPLOG_OP_MKELEM_V4, run<vob_oplog_mkelem_t, mkelem<VOB_OPLOG_OP_MKELEM_V4>>},
    {VOB_OPLOG_OP_MKDOMAIN, run<vob_oplog_mkdomain_t, mkdomain>},
    {VOB_OPLOG_OP_MKSTATE, run<vob_oplog_mkstate_t, mkstate>},
    {VOB_OPLOG_OP_MKSTTYPE, run<vob_oplog_mksttype_t, mksttype>},
    {VOB_OPLOG_OP_MKHLINK, run<vob_oplog_mkhlink_t, mkhlink>},
    {VOB_OPLOG_OP_ELEM_SET_CRDE, run<vob_oplog_elem_set_crde_t, elem_set_crde>},
    {VOB_OPLOG_OP_MKBRANCH_V5, run<vob_oplog_mkbranch_t, mkbranch_v5>},
    {VOB_OPLOG_OP_CHECKOUT_V5, run<vob_oplog_checkout_t, checkout_v5>},
    {VOB_OPLOG_OP_CHECKIN, run<vob_oplog_checkin_t, checkin>},
    {VOB_OPLOG_OP_CHECKIN_DO, run<vob_oplog_checkin_t, checkin_do>},
    {VOB_OPLOG_OP_CHECKOUT, run<vob_oplog_checkout_t, checkout>},
    {VOB_OPLOG_OP_UNCHECKOUT, run<vob_oplog_uncheckout_t, uncheckout>},
    {VOB_OPLOG_OP_MKTIMELINE, run<vob_oplog_mktimeline_t, mktimeline>},
    {VOB_OPLOG_OP_RMTIMELINE, run<vob_oplog_rmtimeline_t, rmtimeline>},
    {VOB_OPLOG_OP_MKACTIVITY, run<vob_oplog_mkactivity_t, mkactivity>},
    {VOB_OPLOG_OP_RMACTIVITY, run<vob_oplog_rmactivity_t, rmactivity>},
    {VOB_OPLOG_OP_MODACTIVITY, run<vob_oplog_modactivity_t, modactivity>},
    {VOB_OPLOG_OP_SETACTIVITY, run<vob_oplog_setactivity_t, setactivity>},
    {VOB_OPLOG_OP_UNSET_ACTIVITY, run<vob_oplog_unset_activity_t, unset_activity>},
    {VOB_OPLOG_OP_SETSTREAM, run<vob_oplog_setstream_t, setstream>},
    {VOB_OPLOG_OP_UNSETSTREAM, run<vob_oplog_unset_activity_t, unset_activity>},
    {VOB_OPLOG_OP_MKVIEW_STREAM_DB, run<vob_oplog_mkview_stream_db_t, mkview_stream_db>},
    {VOB_OPLOG_OP_MKCOMPONENT, run<vob_oplog_mkcomponent_t, mkcomponent>},
    {VOB_OPLOG_OP_MKBASELINE, run<vob_oplog_mkbaseline_t, mkbaseline>},
    {VOB_OPLOG_OP_MODACTIVITY_CSET_LIST, run<vob_oplog_modactivity_cset_list_t, modactivity_cset_list>},
    {VOB_OPLOG_OP_RMCOMPONENT, run<vob_oplog_rmcomponent_t, rmcomponent>},
    {VOB_OPLOG_OP_RMBASELINE, run<vob_oplog_rmbaseline_t, rmbaseline>},
    {VOB_OPLOG_OP_MODBASELINE_DEP_LIST, run<vob_oplog_modbaseline_t, modbaseline>},
    {VOB_OPLOG_OP_MODBASELINE_DESC, run<vob_oplog_modbaseline_t, modbaseline>},
    {VOB_OPLOG_OP_MKTASK, run<vob_oplog_mktask_t, mktask>},
    {VOB_OPLOG_OP_RMTASK, run<vob_oplog_mktask_t, mktask>},
    {VOB_OPLOG_OP_MKPOLICY, run<vob_oplog_mkpolicy_t, mkpolicy>},
    {VOB_OPLOG_OP_MODPOLICY, run<vob_oplog_modpolicy_t, modpolicy>},
    {VOB_OPLOG_OP_RMPOLICY, run<vob_oplog_rmpolicy_t, rmpolicy>},
    {VOB_OPLOG_OP_MKROLEMAP, run<vob_oplog_mkrolemap_t, mkrolemap>},
    {VOB_OPLOG_OP_MODROLEMAP, run<vob_oplog_modrolemap_t, modrolemap>},
    {VOB_OPLOG_OP_SETROLEMAP, run<vob_oplog_setrolemap_t, setrolemap>},
    {VOB_OPLOG_OP_MKELEM, run<vob_oplog_mkelem_t, mkelem<VOB_OPLOG_OP_MKELEM>>},
    {VOB_OPLOG_OP_MODTIMELINE_LIST, run<vob_oplog_modtimeline_list_t, modtimeline_list>},
    {VOB_OPLOG_OP_MKBRANCH, run<vob_oplog_mkbranch_t, mkbranch>},
    {VOB_OPLOG_OP_DELPVAR, run<vob_oplog_delpvar_t, delpvar>},
    {VOB_OPLOG_OP_MODACTIVITY_PROCESS, run<vob_oplog_modactivity_process_t, modactivity_process>},
    {VOB_OPLOG_OP_MKROLE_V3, run<vob_oplog_mkrole_v3_t, mkrole_v3>},
    {VOB_OPLOG_OP_MKROLE, run<vob_oplog_mkrole_t, mkrole>},
    {VOB_OPLOG_OP_RMROLE, run<vob_oplog_rmrole_t, rmrole>},
    {VOB_OPLOG_OP_RMUSER, run<vob_oplog_rmrole_t, rmrole>},
    {VOB_OPLOG_OP_MKUSER_V3, run<vob_oplog_mkuser_v3_t, mkuser_v3>},
    {VOB_OPLOG_OP_MKUSER, run<vob_oplog_mkuser_t, mkuser>},
    {VOB_OPLOG_OP_MODUSER, run<vob_oplog_moduser_t, moduser>},
};

constexpr auto kRoutines = [] {
    std::array<RecordRoutine, VOB_OPLOG_OP_MAX + 1> routines{};
    for (const Arm &arm : kArms) routines[arm.op] = arm.routine;
    return routines;
}();

constexpr const char *kTag = "vob/oplog";

tbs_status_t routine_failed(const char *routine) {
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, routine, tbs_strerror(TBS_ST_FAILED));
    if (imsg_should_trace(kTag, 1)) {
        imsg_print_shared(IMSG_TRACE, kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, routine,
                          tbs_strerror(TBS_ST_FAILED));
    }
    return TBS_ST_FAILED;
}

void release(vob_oplog_data_t *data) {
    pfm_inhibit();
    xdr_ez_free(reinterpret_cast<xdrproc_t>(xdr_vob_oplog_data_t), data, 0);
    pfm_enable();
}

}  // namespace

extern "C" {

bool_t xdr_vob_oplog_data_body(XDR *xdrs, void *record, vob_oplog_op_t op, int /*flags*/) {
    if (op < VOB_OPLOG_OP_MIN || op > VOB_OPLOG_OP_MAX || kRoutines[op] == nullptr) return 0;
    return kRoutines[op](xdrs, record);
}

bool_t xdr_vob_oplog_data_t(XDR *xdrs, vob_oplog_data_t *data, int flags) {
    return xdr_vob_oplog_op_t(xdrs, &data->op) && xdr_vob_oplog_data_body(xdrs, &data->body, data->op, flags);
}

tbs_status_t oplog_encode_data(const vob_oplog_data_t *data, char **buffer, u_int *length, XDR **stream) {
    *stream = nullptr;
    XDR *xdrs = ks_xdr_new();
    xdrstg_create(xdrs, 1024);
    // Encoding only reads the record.
    if (!xdr_vob_oplog_data_t(xdrs, const_cast<vob_oplog_data_t *>(data), 0)) {
        ks_xdr_destroy(xdrs);
        ks_xdr_delete(xdrs);
        return routine_failed("xdr_vob_oplog_data_t (encode)");
    }
    *buffer = const_cast<char *>(xdrstg_bytes(xdrs, length));
    *stream = xdrs;
    return TBS_ST_OK;
}

tbs_status_t oplog_encode_free(XDR **stream) {
    if (stream == nullptr || *stream == nullptr) return TBS_ST_OK;
    pfm_inhibit();
    ks_xdr_destroy(*stream);
    ks_xdr_delete(*stream);
    *stream = nullptr;
    pfm_enable();
    return TBS_ST_OK;
}

tbs_status_t oplog_decode_data(const char *buffer, u_int length, vob_oplog_data_t *data, vob_oplog_data_t **out) {
    *out = nullptr;
    XDR *xdrs = ks_xdr_new();
    xdrstg_create_decode_buf(xdrs, buffer, length);
    std::memset(data, 0, sizeof *data);
    const bool_t decoded = xdr_vob_oplog_data_t(xdrs, data, 0);
    ks_xdr_destroy(xdrs);
    ks_xdr_delete(xdrs);
    if (!decoded) {
        // What the record got before the bytes ran out is released here.
        release(data);
        std::memset(data, 0, sizeof *data);
        return routine_failed("xdr_vob_oplog_data_t (decode)");
    }
    *out = data;
    return TBS_ST_OK;
}

tbs_status_t oplog_decode_free(vob_oplog_data_t **out) {
    if (out == nullptr || *out == nullptr) return TBS_ST_OK;
    release(*out);
    *out = nullptr;
    return TBS_ST_OK;
}

}  // extern "C"
