/* The operation log: entry bodies and their encoding, the entry as replay hands it to a
 * write, the event of a replayed write, the rule for new entries during replay, the missing
 * input of replay and the replica-neutral file status that entries carry.
 *
 * An entry body (vob_oplog_data_t) is the operation code followed by the record the code
 * selects; on the wire the code and then the record's fields in order, nothing else. */
#ifndef VOBSTORLIB_OPLOG_H
#define VOBSTORLIB_OPLOG_H

#include <stdint.h>

#include "kssvclib/imsg.h"
#include "kssvclib/ks_xdr.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_acl.h"
#include "tbssvclib/tbs_cr.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"
#include "vobstorlib/utl_d.h"

/* Operation codes that have a record here. */
enum {
    VOB_OPLOG_OP_MKATTYPE_V2 = 5,
    VOB_OPLOG_OP_MKATTYPE_V3 = 81,
    VOB_OPLOG_OP_MKATTYPE = 141,
    VOB_OPLOG_OP_RMATTYPE = 6,
    VOB_OPLOG_OP_RMALL_OF_ATTYPE = 7,
    VOB_OPLOG_OP_MODATTYPE_V2 = 8,
    VOB_OPLOG_OP_MODATTYPE = 87,
    VOB_OPLOG_OP_MKBRTYPE_V2 = 9,
    VOB_OPLOG_OP_RMBRTYPE = 10,
    VOB_OPLOG_OP_RMALL_OF_BRTYPE = 11,
    VOB_OPLOG_OP_MODBRTYPE_V2 = 12,
    VOB_OPLOG_OP_MKBRTYPE_V3 = 82,
    VOB_OPLOG_OP_MODBRTYPE = 88,
    VOB_OPLOG_OP_MKBRTYPE = 142,
    VOB_OPLOG_OP_MKACTYPE_V3 = 92,
    VOB_OPLOG_OP_RMACTYPE = 93,
    VOB_OPLOG_OP_MODACTYPE = 95,
    VOB_OPLOG_OP_MKACTYPE = 150,
    VOB_OPLOG_OP_MKLBTYPE_V2 = 21,
    VOB_OPLOG_OP_RMLBTYPE = 22,
    VOB_OPLOG_OP_RMALL_OF_LBTYPE = 23,
    VOB_OPLOG_OP_MODLBTYPE_V2 = 24,
    VOB_OPLOG_OP_MKLBTYPE_V3 = 85,
    VOB_OPLOG_OP_MODLBTYPE = 90,
    VOB_OPLOG_OP_MKLBTYPE = 145,
    VOB_OPLOG_OP_MKELTYPE_V2 = 13,
    VOB_OPLOG_OP_RMELTYPE = 14,
    VOB_OPLOG_OP_RMALL_OF_ELTYPE = 15,
    VOB_OPLOG_OP_MODELTYPE_V2 = 16,
    VOB_OPLOG_OP_MKELTYPE_V3 = 83,
    VOB_OPLOG_OP_MODELTYPE_V3 = 89,
    VOB_OPLOG_OP_MKELTYPE_SIDS = 143,
    VOB_OPLOG_OP_MKELTYPE = 160,
    VOB_OPLOG_OP_MODELTYPE = 161,
    VOB_OPLOG_OP_MKHLTYPE_V2 = 17,
    VOB_OPLOG_OP_RMHLTYPE = 18,
    VOB_OPLOG_OP_RMALL_OF_HLTYPE = 19,
    VOB_OPLOG_OP_MODHLTYPE_V2 = 20,
    VOB_OPLOG_OP_MODHLTYPE = 72,
    VOB_OPLOG_OP_MKHLTYPE_V3 = 84,
    VOB_OPLOG_OP_MKHLTYPE = 144,
    VOB_OPLOG_OP_MKELEM_V0 = 31,
    VOB_OPLOG_OP_RMELEM = 32,
    VOB_OPLOG_OP_MKBRANCH_V0 = 33,
    VOB_OPLOG_OP_RMBRANCH = 34,
    VOB_OPLOG_OP_RMVER = 35,
    VOB_OPLOG_OP_CHECKOUT_V0 = 36,
    VOB_OPLOG_OP_UNCHECKOUT_V0 = 37,
    VOB_OPLOG_OP_CHECKIN_V0 = 38,
    VOB_OPLOG_OP_CHECKIN_DO_V0 = 39,
    VOB_OPLOG_OP_RESERVE = 40,
    VOB_OPLOG_OP_UNRESERVE = 41,
    VOB_OPLOG_OP_LNNAME = 42,
    VOB_OPLOG_OP_RMNAME = 43,
    VOB_OPLOG_OP_MKLABEL = 44,
    VOB_OPLOG_OP_RMLABEL = 45,
    VOB_OPLOG_OP_MKHLINK_V0 = 48,
    VOB_OPLOG_OP_RMHLINK = 49,
    VOB_OPLOG_OP_CHTYPE_ELEM = 50,
    VOB_OPLOG_OP_CHTYPE_BRANCH = 51,
    VOB_OPLOG_OP_PROTECT_V3 = 54,
    VOB_OPLOG_OP_MKUSER_V3 = 94,
    VOB_OPLOG_OP_MKDOMAIN_V3 = 100,
    VOB_OPLOG_OP_MODDOMAIN = 101,
    VOB_OPLOG_OP_MKROLE_V3 = 102,
    VOB_OPLOG_OP_MKSTATE_V1 = 103,
    VOB_OPLOG_OP_MKSTTYPE_V1 = 104,
    VOB_OPLOG_OP_RMSTTYPE = 105,
    VOB_OPLOG_OP_MODSTTYPE = 106,
    VOB_OPLOG_OP_MKELEM_V1 = 76,
    VOB_OPLOG_OP_MKHLINK_V3 = 112,
    VOB_OPLOG_OP_CHECKOUT_V1 = 113,
    VOB_OPLOG_OP_SETPVAR = 114,
    VOB_OPLOG_OP_SET_PROCDEF = 115,
    VOB_OPLOG_OP_MODACTIVITY_PROCESS = 119,
    VOB_OPLOG_OP_MODUSER = 120,
    VOB_OPLOG_OP_RMDOMAIN = 125,
    VOB_OPLOG_OP_RMUSER = 126,
    VOB_OPLOG_OP_RMROLE = 127,
    VOB_OPLOG_OP_RMSTATE = 128,
    VOB_OPLOG_OP_RAISE_FAMILY_FEATURE_LEVEL = 131,
    VOB_OPLOG_OP_SET_WK_OBJ = 133,
    VOB_OPLOG_OP_CHECKOUT_V2 = 134,
    VOB_OPLOG_OP_MKBRANCH_V2 = 139,
    VOB_OPLOG_OP_MKELEM_V4 = 148,
    VOB_OPLOG_OP_PROTECT = 149,
    VOB_OPLOG_OP_MKDOMAIN = 152,
    VOB_OPLOG_OP_MKROLE = 153,
    VOB_OPLOG_OP_MKSTATE = 154,
    VOB_OPLOG_OP_MKSTTYPE = 155,
    VOB_OPLOG_OP_MKUSER = 156,
    VOB_OPLOG_OP_MKHLINK = 159,
    VOB_OPLOG_OP_ELEM_SET_CRDE = 165,
    VOB_OPLOG_OP_DELPVAR = 166,
    VOB_OPLOG_OP_MKBRANCH_V5 = 170,
    VOB_OPLOG_OP_CHECKOUT_V5 = 171,
    VOB_OPLOG_OP_CHECKIN = 172,
    VOB_OPLOG_OP_CHECKIN_DO = 173,
    VOB_OPLOG_OP_CHECKOUT = 175,
    VOB_OPLOG_OP_UNCHECKOUT = 176,
    VOB_OPLOG_OP_MODSTREAM_CSPEC = 177,
    VOB_OPLOG_OP_MKPROJECT = 178,
    VOB_OPLOG_OP_RMPROJECT = 179,
    VOB_OPLOG_OP_MKTIMELINE = 180,
    VOB_OPLOG_OP_RMTIMELINE = 181,
    VOB_OPLOG_OP_RMFOLDER = 182,
    VOB_OPLOG_OP_MKFOLDER = 183,
    VOB_OPLOG_OP_CHFOLDER = 184,
    VOB_OPLOG_OP_CHPROJECT = 185,
    VOB_OPLOG_OP_MKACTIVITY = 186,
    VOB_OPLOG_OP_RMACTIVITY = 187,
    VOB_OPLOG_OP_MODACTIVITY = 188,
    VOB_OPLOG_OP_SETACTIVITY = 189,
    VOB_OPLOG_OP_UNSET_ACTIVITY = 190,
    VOB_OPLOG_OP_SETSTREAM = 191,
    VOB_OPLOG_OP_UNSETSTREAM = 192,
    VOB_OPLOG_OP_MKVIEW_STREAM_DB = 193,
    VOB_OPLOG_OP_MKCOMPONENT = 194,
    VOB_OPLOG_OP_MKBASELINE = 195,
    VOB_OPLOG_OP_MODACTIVITY_CSET_LIST = 196,
    VOB_OPLOG_OP_RMCOMPONENT = 197,
    VOB_OPLOG_OP_RMBASELINE = 198,
    VOB_OPLOG_OP_MODBASELINE_DEP_LIST = 199,
    VOB_OPLOG_OP_MODBASELINE_DESC = 200,
    VOB_OPLOG_OP_MKTASK = 201,
    VOB_OPLOG_OP_RMTASK = 202,
    VOB_OPLOG_OP_PROTECTVOB = 203,
    VOB_OPLOG_OP_MKSTREAM = 204,
    VOB_OPLOG_OP_RMSTREAM = 205,
    VOB_OPLOG_OP_MKPOLICY = 206,
    VOB_OPLOG_OP_MODPOLICY = 207,
    VOB_OPLOG_OP_RMPOLICY = 209,
    VOB_OPLOG_OP_MKROLEMAP = 210,
    VOB_OPLOG_OP_MODROLEMAP = 211,
    VOB_OPLOG_OP_SETROLEMAP = 213,
    VOB_OPLOG_OP_MKELEM = 214,
    VOB_OPLOG_OP_PROTECTVOB_ACL = 215,
    VOB_OPLOG_OP_MODTIMELINE_LIST = 216,
    VOB_OPLOG_OP_MKBRANCH = 218,
};

/* 100: a domain created, file status in the older form. */
typedef struct vob_oplog_mkdomain_v3 {
    tbs_oid_t domain_oid;
    char *name_p;
    char *domain_id_p;
    tbs_fstat_t obj_fstat;
} vob_oplog_mkdomain_v3_t;

/* 152: a domain created, file status in the stored form. */
typedef struct vob_oplog_mkdomain {
    tbs_oid_t domain_oid;
    char *name_p;
    char *domain_id_p;
    tbs_fstat_db_t obj_fstat;
} vob_oplog_mkdomain_t;

/* 101: a domain's identifier changed. */
typedef struct vob_oplog_moddomain {
    tbs_oid_t domain_oid;
    char *domain_id_p;
} vob_oplog_moddomain_t;

/* 125: a domain deleted. */
typedef struct vob_oplog_rmdomain {
    tbs_oid_t domain_oid;
} vob_oplog_rmdomain_t;

/* 103: a state created, file status in the older form. */
typedef struct vob_oplog_mkstate_v1 {
    tbs_oid_t state_oid;
    char *name_p;
    tbs_oid_t sttype_oid;
    tbs_fstat_t obj_fstat;
} vob_oplog_mkstate_v1_t;

/* 154: a state created, file status in the stored form. */
typedef struct vob_oplog_mkstate {
    tbs_oid_t state_oid;
    char *name_p;
    tbs_oid_t sttype_oid;
    tbs_fstat_db_t obj_fstat;
} vob_oplog_mkstate_t;

/* 128: a state deleted. */
typedef struct vob_oplog_rmstate {
    tbs_oid_t state_oid;
} vob_oplog_rmstate_t;

/* 104: a state type created, file status in the older form; a root has a null supertype. */
typedef struct vob_oplog_mksttype_v1 {
    tbs_oid_t sttype_oid;
    char *name_p;
    tbs_oid_t supertype_oid;
    vob_master_kind_t master_kind;
    tbs_fstat_t obj_fstat;
} vob_oplog_mksttype_v1_t;

/* 155: a state type created, file status in the stored form. */
typedef struct vob_oplog_mksttype {
    tbs_oid_t sttype_oid;
    char *name_p;
    tbs_oid_t supertype_oid;
    vob_master_kind_t master_kind;
    tbs_fstat_db_t obj_fstat;
} vob_oplog_mksttype_t;

/* 106: a state type's supertype and mastership kind set. */
typedef struct vob_oplog_modsttype {
    tbs_oid_t sttype_oid;
    tbs_oid_t supertype_oid;
    vob_master_kind_t master_kind;
} vob_oplog_modsttype_t;

/* 105: a state type deleted. */
typedef struct vob_oplog_rmsttype {
    tbs_oid_t sttype_oid;
} vob_oplog_rmsttype_t;

/* The ACL a policy sets for one meta type. The other sub-records of bodies
 * (vob_oplog_replica_id_t, vob_rptype_filter_entry_t, vob_user_identity_t) come with their
 * encoders from tbssvclib/vob_records.h. */
typedef struct vob_policy_acl_entry {
    vob_mtype_t mtype;
    tbs_sid_acl_h_t acl;
} vob_policy_acl_entry_t;

/* 206: a policy created. On the wire num_acls, then the array with its own count. */
typedef struct vob_oplog_mkpolicy {
    tbs_oid_t policy_oid;
    tbs_oid_t cont_rolemap_oid; /* the role map governing the policy, or null */
    char *name_p;
    vob_globalness_t globalness;
    vob_fk_preserve_t preserve_mode;
    tbs_boolean_t default_wk;
    int num_acls;
    vob_policy_acl_entry_t *acls;
} vob_oplog_mkpolicy_t;

/* 207: a policy's templates changed. */
typedef struct vob_oplog_modpolicy {
    tbs_oid_t policy_oid;
    vob_globalness_t globalness;
    vob_fk_preserve_t preserve_mode;
    int num_acls;
    vob_policy_acl_entry_t *acls;
} vob_oplog_modpolicy_t;

/* 209: a policy deleted. */
typedef struct vob_oplog_rmpolicy {
    tbs_oid_t policy_oid;
} vob_oplog_rmpolicy_t;

/* 210: a role map created. */
typedef struct vob_oplog_mkrolemap {
    tbs_oid_t rolemap_oid;
    tbs_oid_t policy_oid;       /* null without a policy */
    tbs_oid_t cont_rolemap_oid; /* the role map governing the new one, or null */
    char *name_p;
    vob_globalness_t globalness;
    vob_fk_preserve_t preserve_mode;
    tbs_boolean_t default_wk;
    tbs_rolemap_acl_h_t rolemap_acl;
} vob_oplog_mkrolemap_t;

/* 211: a role map's policy or ACL changed. */
typedef struct vob_oplog_modrolemap {
    tbs_oid_t rolemap_oid;
    tbs_oid_t policy_oid;
    vob_globalness_t globalness;
    vob_fk_preserve_t preserve_mode;
    tbs_rolemap_acl_h_t rolemap_acl;
} vob_oplog_modrolemap_t;
/* 133: a well-known object recorded. */
typedef struct vob_oplog_set_wk_obj {
    uint32_t wkobj;
    tbs_oid_t obj_oid;
} vob_oplog_set_wk_obj_t;

/* 213: the role map of an object set; preserve_mode is the writing replica's. */
typedef struct vob_oplog_setrolemap {
    tbs_oid_t object_oid;
    tbs_oid_t rolemap_oid; /* TBS_OID_NULL for none */
    uint32_t preserve_mode;
} vob_oplog_setrolemap_t;

/* 36, 113, 134, 171, 175: a checkout. One record for the five layouts: 36 and 113 carry the
 * file status in the older form (fstat) and the reserved flag alone, 134 also the
 * non-mastered flag, 171 the stored form (fstat_db) with both flags, 175 also the pending
 * flag; on the wire each layout has only its own fields, in the order below. */
typedef struct vob_oplog_checkout {
    tbs_oid_t ckout_ver_oid;
    tbs_fstat_t fstat;
    tbs_fstat_db_t fstat_db;
    tbs_oid_t branch_oid;
    tbs_oid_t pred_ver_oid;
    vob_ver_num_t pred_ver_num;
    char *view_host;
    char *view_stg_path;
    tbs_uuid_t view_uuid;
    tbs_boolean_t pending;
    tbs_boolean_t reserved;
    tbs_boolean_t non_mastered;
} vob_oplog_checkout_t;

/* 37 and 176: an uncheckout; srfm only in 176. */
typedef struct vob_oplog_uncheckout {
    tbs_oid_t ckout_ver_oid;
    tbs_boolean_t srfm;
} vob_oplog_uncheckout_t;

/* 38, 39, 172, 173: a checkin. 38 and 39 carry the file status in the older form (fstat),
 * 172 and 173 the stored form (fstat_db); 39 and 173, the checkin of a derived object, also
 * its names, each with the identifier of its directory (null for none). On the wire: the new
 * version, its number, the file status, the checked-out version, then for 39 and 173 the
 * name count, the directories and the names, each array with its own count equal to it. */
typedef struct vob_oplog_checkin {
    tbs_oid_t ver_oid;
    vob_ver_num_t ver_num;
    tbs_fstat_t fstat;
    tbs_fstat_db_t fstat_db;
    tbs_oid_t ckout_ver_oid;
    int name_count;
    char **names;
    tbs_oid_t *dir_oids;
} vob_oplog_checkin_t;

/* 40 and 41: a checkout made reserved or unreserved. */
typedef struct vob_oplog_reserve {
    tbs_oid_t ckout_ver_oid;
} vob_oplog_reserve_t;

/* 50: an element's type changed. */
typedef struct vob_oplog_chtype_elem {
    tbs_oid_t elem_oid;
    tbs_oid_t eltype_oid;
} vob_oplog_chtype_elem_t;

/* 51: a branch's type changed. */
typedef struct vob_oplog_chtype_branch {
    tbs_oid_t branch_oid;
    tbs_oid_t brtype_oid;
} vob_oplog_chtype_branch_t;
/* 31, 76, 148, 214: an element created. One record for the four layouts: 31 and 76 carry
 * the three file statuses in the older form (elem_fstat, main_branch_fstat,
 * main_zero_ver_fstat), 148 and 214 in the stored form (the _db fields); set_master is in
 * 76, 148 and 214, the two role maps and preserve_mode only in 214; on the wire each layout
 * has only its own fields, in the order below. */
typedef struct vob_oplog_mkelem {
    tbs_oid_t elem_oid;
    tbs_fstat_t elem_fstat;
    tbs_fstat_db_t elem_fstat_db;
    tbs_oid_t eltype_oid;
    char *name_p;
    tbs_oid_t nsdir_ver_oid;     /* null without a parent directory */
    tbs_oid_t nsdir_rolemap_oid; /* the parent element's role map */
    struct timeval nsdir_ver_fstat_mtime;
    tbs_oid_t main_branch_oid;
    tbs_fstat_t main_branch_fstat;
    tbs_fstat_db_t main_branch_fstat_db;
    tbs_oid_t main_zero_ver_oid;
    tbs_fstat_t main_zero_ver_fstat;
    tbs_fstat_db_t main_zero_ver_fstat_db;
    tbs_boolean_t set_master;
    tbs_oid_t rolemap_oid; /* null for none */
    uint32_t preserve_mode;
} vob_oplog_mkelem_t;

/* 42: an object catalogued under a name in a directory version, whose modification time
 * becomes nsdir_ver_fstat_mtime. */
typedef struct vob_oplog_lnname {
    tbs_oid_t nsdir_ver_oid;
    tbs_oid_t obj_oid;
    char *name_p;
    struct timeval nsdir_ver_fstat_mtime;
} vob_oplog_lnname_t;

/* 165: an element's component root directory element set (null for none). */
typedef struct vob_oplog_elem_set_crde {
    tbs_oid_t elem_oid;
    tbs_oid_t crde_oid;
} vob_oplog_elem_set_crde_t;

/* 32: an element deleted. */
typedef struct vob_oplog_rmelem {
    tbs_oid_t elem_oid;
} vob_oplog_rmelem_t;

/* 34: a branch deleted with its sub-branches and versions. */
typedef struct vob_oplog_rmbranch {
    tbs_oid_t branch_oid;
} vob_oplog_rmbranch_t;

/* 35: versions deleted, or only their data when data_only is set. */
typedef struct vob_oplog_rmver {
    int ver_count;
    tbs_oid_t *ver_oids;
    tbs_boolean_t data_only;
} vob_oplog_rmver_t;
/* 33, 139, 170, 218: a branch made on an element with its version 0. 33 and 139 carry the
 * file statuses in the older form (fstat), 170 and 218 the stored form (fstat_db); 139 and
 * later add the explicit-mastership flag, 218 the pending and resolved flags. */
typedef struct vob_oplog_mkbranch {
    tbs_oid_t elem_oid;
    tbs_oid_t branch_oid;
    tbs_fstat_t branch_fstat;
    tbs_fstat_db_t branch_fstat_db;
    tbs_oid_t brtype_oid;
    tbs_oid_t from_ver_oid;
    tbs_oid_t zero_ver_oid;
    tbs_fstat_t zero_ver_fstat;
    tbs_fstat_db_t zero_ver_fstat_db;
    tbs_boolean_t explicit_master;
    tbs_boolean_t pending;
    tbs_boolean_t resolved;
} vob_oplog_mkbranch_t;

/* 48, 112, 159: a hyperlink made. 48 has fields up to unidirectional; 112 adds the file
 * status in the older form (fstat) and the creation time, 159 the stored form (fstat_db) and
 * the time. A null oid stands for a missing end; a type oid the VOB does not know is null. */
typedef struct vob_oplog_mkhlink {
    tbs_oid_t hlink_vob_oid;
    tbs_oid_t hlink_oid;
    tbs_oid_t from_vob_oid;
    tbs_oid_t from_obj_oid;
    tbs_oid_t from_type_oid;
    char *from_text;
    tbs_oid_t to_vob_oid;
    tbs_oid_t to_obj_oid;
    tbs_oid_t to_type_oid;
    char *to_text;
    tbs_boolean_t unidirectional;
    tbs_fstat_t fstat;
    tbs_fstat_db_t fstat_db;
    int64_t create_time;
} vob_oplog_mkhlink_t;

/* 49: a hyperlink deleted. */
typedef struct vob_oplog_rmhlink {
    tbs_oid_t hlink_oid;
} vob_oplog_rmhlink_t;

/* 43: a name removed from a directory version, whose modification time becomes
 * nsdir_ver_fstat_mtime. */
typedef struct vob_oplog_rmname {
    tbs_oid_t dir_ver_oid;
    char *name;
    struct timeval nsdir_ver_fstat_mtime;
} vob_oplog_rmname_t;

/* 201: a task linked to an object; 202 (the same layout): the link removed. task_kind is the
 * link's second word (the link's own kind is 0 at every replica). */
typedef struct vob_oplog_mktask {
    tbs_oid_t obj_oid;
    int task_kind;
    char *task_text_p;
} vob_oplog_mktask_t;

/* 114: a process variable of an object set; the value exactly as the caller gave it. */
typedef struct vob_oplog_setpvar {
    tbs_oid_t obj_oid;
    char *name_p;
    char *value_p;
} vob_oplog_setpvar_t;

/* 115: a process definition stored and associated with a version; procdef may be null on
 * the wire (an optional record), and a decoded one belongs to the body. */
typedef struct vob_oplog_set_procdef {
    tbs_oid_t ver_oid;
    tbs_uuid_t instance_uuid;
    vob_procdef_rec_t *procdef;
} vob_oplog_set_procdef_t;
/* 186: a change-set activity created; the stream null for none. */
typedef struct vob_oplog_mkactivity {
    tbs_oid_t activity_oid;
    char *name_p;
    char *headline_p;
    tbs_oid_t stream_oid;
    tbs_fstat_db_t obj_fstat;
    tbs_oid_t state_oid;
} vob_oplog_mkactivity_t;
/* 187: a change-set activity deleted. */
typedef struct vob_oplog_rmactivity {
    tbs_oid_t activity_oid;
} vob_oplog_rmactivity_t;
/* 188: a change-set activity's headline or state changed, as asked: a null headline and a null
 * state ask for no change of their own. */
typedef struct vob_oplog_modactivity {
    tbs_oid_t activity_oid;
    char *headline_p;
    tbs_oid_t state_oid;
} vob_oplog_modactivity_t;
/* 189: the current activity of the view set (the null identifier: none). */
typedef struct vob_oplog_setactivity {
    tbs_uuid_t view_uuid;
    tbs_oid_t activity_oid;
} vob_oplog_setactivity_t;
/* 190: the view's current activity removed; 192 (the same layout): its stream removed. */
typedef struct vob_oplog_unset_activity {
    tbs_uuid_t view_uuid;
} vob_oplog_unset_activity_t;
/* 191: the stream of the view set (the null identifier: none). */
typedef struct vob_oplog_setstream {
    tbs_oid_t stream_oid;
    tbs_uuid_t view_uuid;
} vob_oplog_setstream_t;
/* 193: the view's database entity created (or found) with its server host and storage path. */
typedef struct vob_oplog_mkview_stream_db {
    tbs_uuid_t view_uuid;
    char *host_p;
    char *host_path_p;
} vob_oplog_mkview_stream_db_t;
/* 196: an entry added to the change set of a change-set activity for the change hyperlink of a
 * version of the VOB vob_oid in the component of crde_oid (null for none). */
typedef struct vob_oplog_modactivity_cset_list {
    tbs_oid_t activity_oid;
    vob_cset_ent_kind_t kind;
    tbs_oid_t hlink_oid;
    tbs_oid_t vob_oid;
    tbs_oid_t crde_oid;
    tbs_boolean_t checkout;
} vob_oplog_modactivity_cset_list_t;
/* 177: a stream's config spec set. */
typedef struct vob_oplog_modstream_cspec {
    tbs_oid_t stream_oid;
    char *cspec_p;
} vob_oplog_modstream_cspec_t;
/* 178: a project (or a project template) created in its folder (null for none); the name
 * as checked. */
typedef struct vob_oplog_mkproject {
    tbs_oid_t project_oid;
    char *name_p;
    tbs_oid_t folder_oid;
    tbs_fstat_db_t obj_fstat;
    tbs_boolean_t is_template;
} vob_oplog_mkproject_t;
/* 179: a project deleted. */
typedef struct vob_oplog_rmproject {
    tbs_oid_t project_oid;
} vob_oplog_rmproject_t;
/* 180: a timeline created for the stream (null for none); the name as checked. */
typedef struct vob_oplog_mktimeline {
    char *name_p;
    tbs_oid_t timeline_oid;
    tbs_oid_t stream_oid;
    tbs_fstat_db_t obj_fstat;
} vob_oplog_mktimeline_t;
/* 181: a timeline deleted. */
typedef struct vob_oplog_rmtimeline {
    tbs_oid_t timeline_oid;
} vob_oplog_rmtimeline_t;
/* 182: a folder deleted. */
typedef struct vob_oplog_rmfolder {
    tbs_oid_t folder_oid;
} vob_oplog_rmfolder_t;
/* 183: a folder created under its parent (null for none); the name as checked. */
typedef struct vob_oplog_mkfolder {
    tbs_oid_t parent_oid;
    tbs_oid_t folder_oid;
    char *name_p;
    tbs_fstat_db_t obj_fstat;
} vob_oplog_mkfolder_t;
/* 184: a folder moved under a new parent (null for none). */
typedef struct vob_oplog_chfolder {
    tbs_oid_t folder_oid;
    tbs_oid_t parent_oid;
} vob_oplog_chfolder_t;
/* 185: a project moved to a new folder (null for none). */
typedef struct vob_oplog_chproject {
    tbs_oid_t project_oid;
    tbs_oid_t folder_oid;
} vob_oplog_chproject_t;
/* 194: a component created. */
typedef struct vob_oplog_mkcomponent {
    tbs_oid_t component_oid;
    char *name_p;
    tbs_fstat_db_t obj_fstat;
} vob_oplog_mkcomponent_t;
/* 195: a baseline created in its parent (a timeline or a component) at position (-1: the
 * end), with the entries at the moved indices placed right behind it; the name before the
 * name check. activity_oids and modcnts hold cset_count entries each, the change-set list. */
typedef struct vob_oplog_mkbaseline {
    tbs_oid_t baseline_oid;
    char *name_p;
    char *description_p;
    tbs_oid_t parent_oid;
    char *dep_list_p;
    int cset_count;
    tbs_oid_t *activity_oids;
    uint32_t *modcnts;
    tbs_fstat_db_t obj_fstat;
    int32_t position;
    int move_count;
    int32_t *moves;
} vob_oplog_mkbaseline_t;
/* 197: a component deleted (its baselines went by entries of their own before it). */
typedef struct vob_oplog_rmcomponent {
    tbs_oid_t component_oid;
} vob_oplog_rmcomponent_t;
/* 198: a baseline deleted. */
typedef struct vob_oplog_rmbaseline {
    tbs_oid_t baseline_oid;
} vob_oplog_rmbaseline_t;
/* 199: a baseline's dependency list set; 200 (the same layout): its description. */
typedef struct vob_oplog_modbaseline {
    tbs_oid_t baseline_oid;
    char *text_p;
} vob_oplog_modbaseline_t;
/* 204: a stream (or a stream template) created under its parent with its three internal
 * folders (the stream folder first); the name as checked. */
typedef struct vob_oplog_mkstream {
    tbs_oid_t stream_oid;
    char *name_p;
    tbs_oid_t parent_oid;
    tbs_oid_t stream_folder_oid;
    tbs_oid_t activity_folder_oid;
    tbs_oid_t timeline_folder_oid;
    tbs_fstat_db_t obj_fstat;
    tbs_boolean_t is_template;
} vob_oplog_mkstream_t;
/* 205: a stream deleted. */
typedef struct vob_oplog_rmstream {
    tbs_oid_t stream_oid;
} vob_oplog_rmstream_t;
/* 216: a foundation hyperlink added to a timeline at position (-1: the end). */
typedef struct vob_oplog_modtimeline_list {
    tbs_oid_t timeline_oid;
    tbs_oid_t hlink_oid;
    int32_t position;
    vob_timeline_kind_t kind;
} vob_oplog_modtimeline_list_t;
/* Records of the codes below share one C record per operation where the layouts are
 * cumulative; each code's row of the descriptor table names the members its layout carries,
 * in wire order. Members named _db hold the stored file-status form of the newer layouts. */

/* 1, 65, 77, 140, 169: a replica created. 1 and 65 carry the older identity (replica_info_v2),
 * the others the full one; 169 the preserve mode instead of the flag; 65, 77 the older file
 * status, 140 and 169 the stored form. epochs: how far each replica's log is held. */
typedef struct vob_oplog_mkreplica {
    tbs_oid_t replica_oid;
    char *name_p;
    tbs_oid_t rptype_oid;
    vob_replica_info_v2_t *replica_info_v2; /* null for none */
    vob_replica_info_t *replica_info;       /* null for none */
    tbs_boolean_t preserve;
    vob_fk_preserve_t preserve_mode;
    int epoch_count;
    vob_oplog_replica_id_t *epochs;
    tbs_fstat_t obj_fstat;
    tbs_fstat_db_t obj_fstat_db;
} vob_oplog_mkreplica_t;

/* 2, 73: a replica removed; force only in 73. */
typedef struct vob_oplog_rmreplica {
    tbs_oid_t replica_oid;
    tbs_boolean_t force;
} vob_oplog_rmreplica_t;

/* 3, 78, 138, 168: a replica changed. 3 carries the older identity, the others the full one;
 * set_preserve only in 138; preserve_mode (instead of the flag) only in 168. */
typedef struct vob_oplog_modreplica {
    tbs_oid_t replica_oid;
    vob_replica_info_v2_t *replica_info_v2;
    vob_replica_info_t *replica_info;
    tbs_boolean_t set_preserve;
    tbs_boolean_t preserve;
    vob_fk_preserve_t preserve_mode;
} vob_oplog_modreplica_t;

/* 4: a replica renamed. */
typedef struct vob_oplog_rnreplica {
    tbs_oid_t replica_oid;
    char *name_p;
} vob_oplog_rnreplica_t;

/* 56: a replica restored, with the epoch row it restarts from. */
typedef struct vob_oplog_restorereplica {
    tbs_oid_t replica_oid;
    int epoch_count;
    vob_oplog_replica_id_t *epochs;
} vob_oplog_restorereplica_t;

/* 57: a restore acknowledged. */
typedef struct vob_oplog_ackrestorereplica {
    tbs_oid_t replica_oid;
    int64_t op_time;
} vob_oplog_ackrestorereplica_t;

/* 79: a recovery completed. */
typedef struct vob_oplog_restore_complete {
    tbs_oid_t replica_oid;
    int64_t recovery_time;
} vob_oplog_restore_complete_t;

/* 131: the family's feature level raised; 132: one replica's (replica_oid unused in 131). */
typedef struct vob_oplog_raise_feature_level {
    tbs_oid_t replica_oid;
    vob_feature_level_t new_flevel;
} vob_oplog_raise_feature_level_t;

/* 25, 63, 146: a replica type created; the file status in 63 (older form) and 146 (stored). */
typedef struct vob_oplog_mkrptype {
    tbs_oid_t rptype_oid;
    char *name_p;
    tbs_oid_t supertype_oid;
    tbs_oid_t gateway_replica_oid; /* null for none */
    int filter_count;
    vob_rptype_filter_entry_t *filter;
    tbs_fstat_t obj_fstat;
    tbs_fstat_db_t obj_fstat_db;
} vob_oplog_mkrptype_t;

/* 28: a replica type's gateway and filter changed. */
typedef struct vob_oplog_modrptype {
    tbs_oid_t rptype_oid;
    tbs_oid_t gateway_replica_oid;
    int filter_count;
    vob_rptype_filter_entry_t *filter;
} vob_oplog_modrptype_t;

/* 6, 10, 14, 18, 22, 26, 93: a type removed; 7, 11, 15, 19, 23, 27: all instances of a type
 * removed. */
typedef struct vob_oplog_rmtype {
    tbs_oid_t type_oid;
} vob_oplog_rmtype_t;

/* 29: a type renamed. */
typedef struct vob_oplog_rntype {
    tbs_oid_t type_oid;
    char *name_p;
} vob_oplog_rntype_t;

/* 5, 58, 81, 141: an attribute type created; file status from 58 on (older form; stored in
 * 141), globalness from 81 on. */
typedef struct vob_oplog_mkattype {
    tbs_oid_t attype_oid;
    char *name_p;
    vob_occurs_t occurs;
    vob_attype_vinfo_t vinfo;
    vob_master_kind_t master_kind;
    tbs_fstat_t obj_fstat;
    tbs_fstat_db_t obj_fstat_db;
    vob_globalness_t globalness;
} vob_oplog_mkattype_t;

/* 8, 87: an attribute type changed; globalness only in 87. */
typedef struct vob_oplog_modattype {
    tbs_oid_t attype_oid;
    vob_occurs_t occurs;
    vob_attype_vinfo_t vinfo;
    vob_master_kind_t master_kind;
    vob_globalness_t globalness;
} vob_oplog_modattype_t;

/* 9, 59, 82, 142: a branch type created (file status and globalness as for 5...141). */
typedef struct vob_oplog_mkbrtype {
    tbs_oid_t brtype_oid;
    char *name_p;
    vob_occurs_t occurs;
    tbs_fstat_t obj_fstat;
    tbs_fstat_db_t obj_fstat_db;
    vob_globalness_t globalness;
} vob_oplog_mkbrtype_t;

/* 12, 88: a branch type changed; globalness only in 88. */
typedef struct vob_oplog_modbrtype {
    tbs_oid_t brtype_oid;
    vob_occurs_t occurs;
    vob_globalness_t globalness;
} vob_oplog_modbrtype_t;

/* 13, 60, 83, 143, 160: an element type created; mergetype only in 160. */
typedef struct vob_oplog_mkeltype {
    tbs_oid_t eltype_oid;
    char *name_p;
    tbs_oid_t supertype_eltype_oid;
    vob_mtype_t elem_mtype;
    char *mgr_name_p;
    tbs_boolean_t preserve_time;
    int attype_count;
    tbs_oid_t *attype_oids;
    tbs_fstat_t obj_fstat;
    tbs_fstat_db_t obj_fstat_db;
    vob_globalness_t globalness;
    vob_mergetype_t mergetype;
} vob_oplog_mkeltype_t;

/* 16, 89, 161: an element type changed; globalness from 89, mergetype in 161. */
typedef struct vob_oplog_modeltype {
    tbs_oid_t eltype_oid;
    tbs_oid_t supertype_eltype_oid;
    vob_mtype_t elem_mtype;
    char *mgr_name_p;
    tbs_boolean_t preserve_time;
    int attype_count;
    tbs_oid_t *attype_oids;
    vob_globalness_t globalness;
    vob_mergetype_t mergetype;
} vob_oplog_modeltype_t;

/* 17, 61, 84, 144: a hyperlink type created; attypes_only only in 17, the file status from 61
 * on, globalness from 84 on. */
typedef struct vob_oplog_mkhltype {
    tbs_oid_t hltype_oid;
    char *name_p;
    vob_occurs_t from_occurs;
    vob_occurs_t to_occurs;
    int attype_count;
    tbs_oid_t *attype_oids;
    tbs_boolean_t attypes_only;
    vob_master_kind_t master_kind;
    tbs_fstat_t obj_fstat;
    tbs_fstat_db_t obj_fstat_db;
    vob_globalness_t globalness;
} vob_oplog_mkhltype_t;

/* 20, 72: a hyperlink type changed; attypes_only only in 20, globalness only in 72. */
typedef struct vob_oplog_modhltype {
    tbs_oid_t hltype_oid;
    vob_occurs_t from_occurs;
    vob_occurs_t to_occurs;
    int attype_count;
    tbs_oid_t *attype_oids;
    tbs_boolean_t attypes_only;
    vob_master_kind_t master_kind;
    vob_globalness_t globalness;
} vob_oplog_modhltype_t;

/* 21, 62, 85, 145: a label type created. */
typedef struct vob_oplog_mklbtype {
    tbs_oid_t lbtype_oid;
    char *name_p;
    vob_occurs_t occurs;
    vob_master_kind_t master_kind;
    tbs_fstat_t obj_fstat;
    tbs_fstat_db_t obj_fstat_db;
    vob_globalness_t globalness;
} vob_oplog_mklbtype_t;

/* 24, 90: a label type changed; globalness only in 90. */
typedef struct vob_oplog_modlbtype {
    tbs_oid_t lbtype_oid;
    vob_occurs_t occurs;
    vob_master_kind_t master_kind;
    vob_globalness_t globalness;
} vob_oplog_modlbtype_t;

/* 30, 147: a symbolic link made, its status in the older (30) or stored (147) form. */
typedef struct vob_oplog_mkslink {
    tbs_oid_t slink_oid;
    tbs_fstat_t slink_fstat;
    tbs_fstat_db_t slink_fstat_db;
    char *name_p;
    char *link_text_p;
    tbs_oid_t nsdir_ver_oid;
    struct timeval nsdir_ver_fstat_mtime;
} vob_oplog_mkslink_t;

/* 74: a symbolic link removed. */
typedef struct vob_oplog_rmslink {
    tbs_oid_t slink_oid;
} vob_oplog_rmslink_t;

/* 44, 45: a label attached or removed. */
typedef struct vob_oplog_mklabel {
    tbs_oid_t obj_oid;
    tbs_oid_t lbtype_oid;
} vob_oplog_mklabel_t;

/* 46: an attribute attached; 47 (value unused): removed. */
typedef struct vob_oplog_mkattr {
    tbs_oid_t obj_oid;
    tbs_oid_t attype_oid;
    vob_value_t value;
} vob_oplog_mkattr_t;

/* 71: an object renamed. */
typedef struct vob_oplog_rename {
    tbs_oid_t obj_oid;
    char *name_p;
} vob_oplog_rename_t;

/* 80: the comment of an object's event changed. */
typedef struct vob_oplog_chevent {
    tbs_oid_t object_oid;
    vob_evkind_t kind;
    char *comment_p;
} vob_oplog_chevent_t;

/* 52: an object locked; 53 (lock_kind unused): unlocked. */
typedef struct vob_oplog_lock {
    tbs_oid_t obj_oid;
    vob_lock_kind_t lock_kind;
} vob_oplog_lock_t;

/* 54, 149: an object's file status set (older form in 54, stored in 149). */
typedef struct vob_oplog_protect {
    tbs_oid_t obj_oid;
    tbs_fstat_t obj_fstat;
    tbs_fstat_db_t obj_fstat_db;
} vob_oplog_protect_t;

/* 55, 75, 217: an object's master replica changed; set_default from 75, clear_pending in 217. */
typedef struct vob_oplog_chmaster {
    tbs_oid_t obj_oid;
    tbs_oid_t replica_oid;
    tbs_boolean_t set_default;
    tbs_boolean_t clear_pending;
} vob_oplog_chmaster_t;

/* 135: a version map made. */
typedef struct vob_oplog_mkvermap {
    char *name_p;
    tbs_oid_t lbtype_oid;
    tbs_oid_t backstop_oid;
} vob_oplog_mkvermap_t;

/* 136: a version map promoted. */
typedef struct vob_oplog_promotevermap {
    tbs_oid_t vermap_oid;
} vob_oplog_promotevermap_t;

/* 137: a version map imported by its label type. */
typedef struct vob_oplog_importvermap {
    tbs_oid_t lbtype_oid;
} vob_oplog_importvermap_t;

/* 162, 163: versions labelled or unlabelled with a version map's label type in one batch. */
typedef struct vob_oplog_vermap_labels {
    tbs_oid_t lbtype_oid;
    int version_count;
    tbs_oid_t *version_oids;
} vob_oplog_vermap_labels_t;

/* 92, 150: an activity type created (older or stored file status). */
typedef struct vob_oplog_mkactype {
    tbs_oid_t actype_oid;
    char *name_p;
    tbs_oid_t supertype_oid;
    tbs_fstat_t obj_fstat;
    tbs_fstat_db_t obj_fstat_db;
    vob_master_kind_t master_kind;
    vob_namegen_rule_t namegen_rule;
    char *namegen_format_p;
    tbs_oid_t proc_elem_oid;
    char *proc_ver_sel_p;
    vob_globalness_t globalness;
} vob_oplog_mkactype_t;

/* 95: an activity type changed (name and file status unused). */
typedef vob_oplog_mkactype_t vob_oplog_modactype_t;

/* 102, 153: a role created. */
typedef struct vob_oplog_mkrole {
    tbs_oid_t role_oid;
    char *name_p;
    tbs_fstat_t obj_fstat;
    tbs_fstat_db_t obj_fstat_db;
} vob_oplog_mkrole_t;

/* A record of one identifier: 117 a checkpoint, 126 a user, 127 a role removed. */
typedef struct vob_oplog_rmobj {
    tbs_oid_t obj_oid;
} vob_oplog_rmobj_t;

/* 96, 151: a process-model activity created (older or stored file status). */
typedef struct vob_oplog_mkactivity_pm {
    tbs_oid_t activity_oid;
    char *name_p;
    char *title_p;
    tbs_oid_t actype_oid;
    tbs_oid_t parent_activity_oid;
    tbs_oid_t role_oid;
    int user_count;
    tbs_oid_t *user_oids;
    tbs_oid_t proc_ver_oid;
    tbs_uuid_t proc_instance_uuid;
    tbs_oid_t state_oid;
    u_int planned_duration;
    int64_t planned_start;
    int64_t planned_end;
    vob_sched_priority_t priority;
    tbs_boolean_t isolated;
    tbs_fstat_t obj_fstat;
    tbs_fstat_db_t obj_fstat_db;
    int64_t dtsm;
} vob_oplog_mkactivity_pm_t;

/* 98: a process-model activity changed; update says which fields the change sets. */
typedef struct vob_oplog_modactivity_pm {
    tbs_oid_t activity_oid;
    vob_act_update_t update;
    char *title_p;
    tbs_oid_t role_oid;
    int user_count;
    tbs_oid_t *user_oids;
    char *config_spec_p;
    char *view_p;
    u_int planned_duration;
    int64_t planned_start;
    int64_t planned_end;
    u_int actual_duration;
    vob_sched_priority_t priority;
    tbs_oid_t rm_map_role_oid;
    tbs_oid_t map_role_oid;
    int map_count;
    tbs_oid_t *map_obj_oids;
} vob_oplog_modactivity_pm_t;

/* 108: an activity's type and process version changed. */
typedef struct vob_oplog_chtype_activity {
    tbs_oid_t activity_oid;
    tbs_oid_t actype_oid;
    tbs_oid_t proc_ver_oid;
} vob_oplog_chtype_activity_t;

/* 109: an activity moved under a new parent. */
typedef struct vob_oplog_mvactivity {
    tbs_oid_t activity_oid;
    tbs_oid_t parent_activity_oid;
} vob_oplog_mvactivity_t;

/* 118: an activity's state and actual times set. */
typedef struct vob_oplog_modactivity_state {
    tbs_oid_t activity_oid;
    tbs_oid_t state_oid;
    int64_t actual_start;
    int64_t actual_end;
    int64_t dtsm;
} vob_oplog_modactivity_state_t;

/* 119: an activity's process version and instance set. */
typedef struct vob_oplog_modactivity_process {
    tbs_oid_t activity_oid;
    tbs_oid_t proc_ver_oid;
    tbs_uuid_t proc_instance_uuid;
    tbs_oid_t state_oid;
} vob_oplog_modactivity_process_t;

/* 166: a process variable of an activity deleted. */
typedef struct vob_oplog_delpvar {
    tbs_oid_t activity_oid;
    char *var_name_p;
} vob_oplog_delpvar_t;

/* 129: an activity's change-set modification count set. */
typedef struct vob_oplog_modactivity_cset_modcnt {
    tbs_oid_t activity_oid;
    u_int mod_cnt;
} vob_oplog_modactivity_cset_modcnt_t;

/* 110, 157, 167, 174: a checkpoint made; the older file status in 110, stored from 157,
 * enter_at_index from 167, the reorder list in 174. activity_oids and mod_cnts hold act_count
 * entries each. */
typedef struct vob_oplog_mkcheckpoint {
    tbs_oid_t checkpoint_oid;
    char *name_p;
    char *title_p;
    tbs_oid_t act_oid;
    vob_config_kind_t config_kind;
    char *config_spec;
    u_int act_count;
    tbs_oid_t *activity_oids;
    int *mod_cnts;
    tbs_fstat_t obj_fstat;
    tbs_fstat_db_t obj_fstat_db;
    int enter_at_index;
    u_int num_reorder_ents;
    int *reorder_ents_p;
} vob_oplog_mkcheckpoint_t;

/* 111: a checkpoint changed. */
typedef struct vob_oplog_modcheckpoint {
    tbs_oid_t checkpoint_oid;
    vob_chkpnt_update_t update;
    char *title_p;
    vob_config_kind_t config_kind;
    u_int act_count;
    tbs_oid_t *activity_oids;
    int *mod_cnts;
    char *config_spec;
} vob_oplog_modcheckpoint_t;

/* 94, 156: a user created with its identities (older or stored file status). */
typedef struct vob_oplog_mkuser {
    tbs_oid_t user_oid;
    char *name_p;
    char *full_name_p;
    char *email_addr_p;
    int identity_count;
    vob_user_identity_t *identities;
    tbs_fstat_t obj_fstat;
    tbs_fstat_db_t obj_fstat_db;
} vob_oplog_mkuser_t;

/* 120: a user changed; identity_p (null for none) is added, the identity of the domain
 * rm_domain_oid (null for none) removed. */
typedef struct vob_oplog_moduser {
    tbs_oid_t user_oid;
    vob_user_update_t update;
    char *full_name_p;
    char *email_addr_p;
    vob_user_identity_t *identity_p;
    tbs_oid_t rm_domain_oid;
} vob_oplog_moduser_t;

/* 68: a user's objects bound to a view; 121 (without the host fields): unbound. */
typedef struct vob_oplog_setwork {
    tbs_oid_t user_oid;
    tbs_uuid_t view_uuid;
    char *view_hostname_p;
    char *view_host_pname_p;
    int obj_count;
    tbs_oid_t *obj_oids;
} vob_oplog_setwork_t;

/* 203: the VOB's evil-twin enforcement set. */
typedef struct vob_oplog_protectvob {
    tbs_oid_t vob_oid;
    vob_evil_twin_enforcement_t evil_twin_enforcement_level;
    tbs_boolean_t evil_twin_case_sensitive;
} vob_oplog_protectvob_t;

/* 215: the VOB's ACL enforcement set. */
typedef struct vob_oplog_protectvob_acl {
    tbs_oid_t vob_oid;
    vob_acl_enforced_t acl_enforcement_level;
    vob_fk_preserve_t preserve_mode;
} vob_oplog_protectvob_acl_t;

/* An entry body: op selects the arm of body. */
typedef struct vob_oplog_data {
    vob_oplog_op_t op;
    union {
        vob_oplog_mkdomain_v3_t mkdomain_v3;
        vob_oplog_moddomain_t moddomain;
        vob_oplog_rmdomain_t rmdomain;
        vob_oplog_mkdomain_t mkdomain;
        vob_oplog_mkpolicy_t mkpolicy;
        vob_oplog_modpolicy_t modpolicy;
        vob_oplog_rmpolicy_t rmpolicy;
        vob_oplog_mkrolemap_t mkrolemap;
        vob_oplog_modrolemap_t modrolemap;
        vob_oplog_set_wk_obj_t set_wk_obj;
        vob_oplog_setrolemap_t setrolemap;
        vob_oplog_checkout_t checkout;
        vob_oplog_uncheckout_t uncheckout;
        vob_oplog_checkin_t checkin; /* 38, 39, 172, 173 */
        vob_oplog_reserve_t reserve; /* 40 and 41 */
        vob_oplog_chtype_elem_t chtype_elem;
        vob_oplog_chtype_branch_t chtype_branch;
        vob_oplog_mkbranch_t mkbranch; /* 33, 139, 170 and 218 */
        vob_oplog_rmname_t rmname;
        vob_oplog_mkhlink_t mkhlink; /* 48, 112 and 159 */
        vob_oplog_rmhlink_t rmhlink;
        vob_oplog_mkstate_v1_t mkstate_v1;
        vob_oplog_mkstate_t mkstate;
        vob_oplog_rmstate_t rmstate;
        vob_oplog_mksttype_v1_t mksttype_v1;
        vob_oplog_mksttype_t mksttype;
        vob_oplog_modsttype_t modsttype;
        vob_oplog_rmsttype_t rmsttype;
        vob_oplog_mktask_t mktask;
        vob_oplog_mktask_t rmtask;
        vob_oplog_mkelem_t mkelem; /* 31, 76, 148, 214 */
        vob_oplog_lnname_t lnname;
        vob_oplog_elem_set_crde_t elem_set_crde;
        vob_oplog_rmelem_t rmelem;
        vob_oplog_rmbranch_t rmbranch;
        vob_oplog_rmver_t rmver;
        vob_oplog_setpvar_t setpvar;
        vob_oplog_set_procdef_t set_procdef;
        vob_oplog_mkactivity_t mkactivity;
        vob_oplog_rmactivity_t rmactivity;
        vob_oplog_modactivity_t modactivity;
        vob_oplog_setactivity_t setactivity;
        vob_oplog_unset_activity_t unset_activity;
        vob_oplog_setstream_t setstream;
        vob_oplog_unset_activity_t unsetstream;
        vob_oplog_mkview_stream_db_t mkview_stream_db;
        vob_oplog_modactivity_cset_list_t modactivity_cset_list;
        vob_oplog_modstream_cspec_t modstream_cspec;
        vob_oplog_mkproject_t mkproject;
        vob_oplog_rmproject_t rmproject;
        vob_oplog_mktimeline_t mktimeline;
        vob_oplog_rmtimeline_t rmtimeline;
        vob_oplog_rmfolder_t rmfolder;
        vob_oplog_mkfolder_t mkfolder;
        vob_oplog_chfolder_t chfolder;
        vob_oplog_chproject_t chproject;
        vob_oplog_mkcomponent_t mkcomponent;
        vob_oplog_mkbaseline_t mkbaseline;
        vob_oplog_rmcomponent_t rmcomponent;
        vob_oplog_rmbaseline_t rmbaseline;
        vob_oplog_modbaseline_t modbaseline; /* 199 and 200 */
        vob_oplog_mkstream_t mkstream;
        vob_oplog_rmstream_t rmstream;
        vob_oplog_modtimeline_list_t modtimeline_list;
        vob_oplog_mkreplica_t mkreplica; /* 1, 65, 77, 140, 169 */
        vob_oplog_rmreplica_t rmreplica; /* 2, 73 */
        vob_oplog_modreplica_t modreplica; /* 3, 78, 138, 168 */
        vob_oplog_rnreplica_t rnreplica;
        vob_oplog_restorereplica_t restorereplica;
        vob_oplog_ackrestorereplica_t ackrestorereplica;
        vob_oplog_restore_complete_t restore_complete;
        vob_oplog_raise_feature_level_t raise_feature_level; /* 131, 132 */
        vob_oplog_mkrptype_t mkrptype; /* 25, 63, 146 */
        vob_oplog_modrptype_t modrptype;
        vob_oplog_rmtype_t rmtype; /* the type removals and removals of all instances */
        vob_oplog_rntype_t rntype;
        vob_oplog_mkattype_t mkattype; /* 5, 58, 81, 141 */
        vob_oplog_modattype_t modattype; /* 8, 87 */
        vob_oplog_mkbrtype_t mkbrtype; /* 9, 59, 82, 142 */
        vob_oplog_modbrtype_t modbrtype; /* 12, 88 */
        vob_oplog_mkeltype_t mkeltype; /* 13, 60, 83, 143, 160 */
        vob_oplog_modeltype_t modeltype; /* 16, 89, 161 */
        vob_oplog_mkhltype_t mkhltype; /* 17, 61, 84, 144 */
        vob_oplog_modhltype_t modhltype; /* 20, 72 */
        vob_oplog_mklbtype_t mklbtype; /* 21, 62, 85, 145 */
        vob_oplog_modlbtype_t modlbtype; /* 24, 90 */
        vob_oplog_mkslink_t mkslink; /* 30, 147 */
        vob_oplog_rmslink_t rmslink;
        vob_oplog_mklabel_t mklabel; /* 44 */
        vob_oplog_mklabel_t rmlabel; /* 45 */
        vob_oplog_mkattr_t mkattr; /* 46 */
        vob_oplog_mkattr_t rmattr; /* 47 */
        vob_oplog_rename_t rename;
        vob_oplog_chevent_t chevent;
        vob_oplog_lock_t lock; /* 52 */
        vob_oplog_lock_t unlock; /* 53 */
        vob_oplog_protect_t protect; /* 54, 149 */
        vob_oplog_chmaster_t chmaster; /* 55, 75, 217 */
        vob_oplog_mkvermap_t mkvermap;
        vob_oplog_promotevermap_t promotevermap;
        vob_oplog_importvermap_t importvermap;
        vob_oplog_vermap_labels_t vermap_labels; /* 162, 163 */
        vob_oplog_mkactype_t mkactype; /* 92, 150 */
        vob_oplog_modactype_t modactype;
        vob_oplog_mkrole_t mkrole; /* 102, 153 */
        vob_oplog_rmobj_t rmrole;
        vob_oplog_rmobj_t rmuser;
        vob_oplog_rmobj_t rmcheckpoint;
        vob_oplog_mkactivity_pm_t mkactivity_pm; /* 96, 151 */
        vob_oplog_modactivity_pm_t modactivity_pm; /* 98 */
        vob_oplog_chtype_activity_t chtype_activity;
        vob_oplog_mvactivity_t mvactivity;
        vob_oplog_modactivity_state_t modactivity_state;
        vob_oplog_modactivity_process_t modactivity_process;
        vob_oplog_delpvar_t delpvar;
        vob_oplog_modactivity_cset_modcnt_t modactivity_cset_modcnt;
        vob_oplog_mkcheckpoint_t mkcheckpoint; /* 110, 157, 167, 174 */
        vob_oplog_modcheckpoint_t modcheckpoint;
        vob_oplog_mkuser_t mkuser; /* 94, 156 */
        vob_oplog_moduser_t moduser;
        vob_oplog_setwork_t setwork; /* 68 */
        vob_oplog_setwork_t unsetwork; /* 121 */
        vob_oplog_protectvob_t protectvob;
        vob_oplog_protectvob_acl_t protectvob_acl;
    } body;
} vob_oplog_data_t;

/* The config-record chain of a derived-object checkin: a record's content, derived objects
 * (the first names the record), hashes and dependencies, and its sub-records, each either a
 * record sent before (kind 1: its first derived object; the null identifier when it could not
 * be resolved) or nested (kind 2). */
struct oplog_cr_info;
typedef struct oplog_cr_ref {
    int32_t kind;
    union {
        tbs_oid_t first_do;
        struct oplog_cr_info *nested;
    } u;
} oplog_cr_ref_t;
typedef struct oplog_cr_info {
    tbs_cr_compressed_t *data;
    int do_count;
    tbs_oid_t *dos;
    uint32_t pdep_hash;
    uint32_t script_hash;
    int dep_count;
    tbs_cr_dep_hash_t *deps;
    int sub_count;
    oplog_cr_ref_t *subs;
} oplog_cr_info_t;

/* A log entry as the export read hands it out and replay hands it to a write. */
typedef struct vob_oplog_entry {
    vob_oplog_op_t op;
    tbs_oid_t replica_oid;           /* the origin replica */
    vob_oplog_id_t oplog_id;         /* in the origin's log; 0 for a relocation entry */
    int64_t op_time;                 /* seconds, at the origin */
    int32_t event_count;             /* 0 or 1 */
    vob_event_legacy_info_t *event;  /* null when event_count is 0 */
    uint32_t data_size;
    char *data;                      /* the encoded body */
    int64_t create_time;
    vob_oplog_order_t order;
    tbs_oid_t version_oid;
    struct oplog_cr_info *cr_info;
} vob_oplog_entry_t;

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/oplog" catalog (27 texts). */
const imsg_msg_table_t *_oplog_vob_msg_table_adr(void);
enum {
    OPLOG_MSG_NO_NEW_ENTRY = 25 /* operation word */
};
#define OPLOG_MSG_COUNT 27

/* The XDR routine of the whole body (encode, decode, free): the code, then its record. An
 * operation code without a record here fails. flags: pass 0. */
bool_t xdr_vob_oplog_data_t(XDR *xdrs, vob_oplog_data_t *data, int flags);
/* The record of op alone, at record (the body union). */
bool_t xdr_vob_oplog_data_body(XDR *xdrs, void *record, vob_oplog_op_t op, int flags);

/* Encodes *data. On success *buffer and *length are the bytes and *stream owns them until
 * oplog_encode_free. Failures print the routine-failed message under "vob/oplog" and
 * return 1001 (the stream is then released and *stream null). */
tbs_status_t oplog_encode_data(const vob_oplog_data_t *data, char **buffer, u_int *length, XDR **stream);
/* Releases an encoding stream and nulls *stream; null arguments do nothing. 0. */
tbs_status_t oplog_encode_free(XDR **stream);
/* Decodes length bytes into the caller's *data (cleared first). On success *out points at
 * data, which owns what decoding allocated until oplog_decode_free. Short or damaged bytes
 * and a code without a record print the routine-failed message and return 1001; nothing
 * stays allocated then and *out stays null. */
tbs_status_t oplog_decode_data(const char *buffer, u_int length, vob_oplog_data_t *data, vob_oplog_data_t **out);
/* Releases what decoding allocated in **out and nulls *out; null arguments do nothing. 0. */
tbs_status_t oplog_decode_free(vob_oplog_data_t **out);

/* The event a replayed entry carries, or the current user's (fetched once per process) at
 * the entry's time with operation kind 0. *event points at a process-wide record that the
 * next call overwrites. An entry with more than one event: internal error, 1001. */
tbs_status_t oplog_get_event(vob_vob_h_t vobh, const vob_oplog_entry_t *entry, vob_event_info_t **event);
/* Whether a write made while the handle replays another entry may append an entry of its
 * own with the code op: in repair mode any, else only 57 while the local replica does not
 * await recovery. entry must be null and the handle replaying: else an internal error and
 * 1001. *local_replica is the local replica's dbid, fetched when 0. A refusal logs message
 * 25 as an internal error and returns 1001; a failure on the way is returned. */
tbs_status_t oplog_ok_to_store_new_entry(vob_vob_h_t vobh, vob_oplog_op_t op, const vob_oplog_entry_t *entry,
                                         tbs_dbid_t *local_replica);
/* Remembers the identifier a replayed entry named and this VOB lacks (process-wide). */
void oplog_save_missing_oid(const tbs_oid_t *oid);

/* The file status as log entries carry it: with preserve set, owner and group mapped to the
 * remote form of the VOB's host; else both the nobody identity. Null arguments: internal
 * error and 1072. A failure of the mapping is returned. */
tbs_status_t oplog_set_fstat_db(vob_vob_h_t vobh, const tbs_fstat_db_t *fstat, int preserve, tbs_fstat_db_t *out);
/* The same, into the older form. */
tbs_status_t oplog_set_fstat(vob_vob_h_t vobh, const tbs_fstat_db_t *fstat, int preserve, tbs_fstat_t *out);
/* A policy's ACL entry as log entries carry it: the meta type, and a new ACL with its user and
 * group identities mapped to the remote form of the VOB's host (null stays null); free
 * out->acl with tbs_sid_acl_free. Null arguments: internal error and 1072. A failure of the
 * mapping is returned and *out is then cleared. */
tbs_status_t oplog_set_obj_acl(vob_vob_h_t vobh, const vob_policy_acl_entry_t *entry, vob_policy_acl_entry_t *out);
/* The same for a role map's ACL; free *out with tbs_rolemap_acl_free. */
tbs_status_t oplog_set_rolemap_acl(vob_vob_h_t vobh, tbs_rolemap_acl_h_t acl, tbs_rolemap_acl_h_t *out);

/* A checkout's values as a replayed entry gives them, identifiers mapped to dbids. */
typedef struct oplog_checkout_args {
    tbs_oid_t ckout_ver_oid; /* the new version's: it does not exist yet */
    tbs_fstat_db_t fstat;    /* stored form; owner and group as the entry carries them */
    tbs_dbid_t branch;
    tbs_dbid_t pred_ver;
    vob_ver_num_t pred_ver_num;
    const char *view_host; /* owned by the decoded body */
    const char *view_stg_path;
    tbs_uuid_t view_uuid;
    tbs_boolean_t pending;
    tbs_boolean_t reserved;
    tbs_boolean_t non_mastered;
} oplog_checkout_args_t;

/* Fills *body with a checkout entry of the code the VOB's feature level selects (175 from
 * level 6, 171 at 5, 134 at 2 to 4, 113 at 1, 36 at 0): the new version ckout_ver with its
 * stored file status (fstat, in the replica-neutral form of oplog_set_fstat_db or
 * oplog_set_fstat with the local replica's preserve mode), the branch, the version taken
 * from and its number, the view and the flags the layout has. The body's strings are the
 * caller's. A failure on the way (an unknown object: 1002) is returned. */
tbs_status_t oplog_store_checkout(vob_vob_h_t vobh, tbs_dbid_t ckout_ver, const tbs_fstat_db_t *fstat,
                                  tbs_dbid_t branch, tbs_dbid_t pred_ver, vob_ver_num_t pred_ver_num,
                                  const char *view_host, const char *view_stg_path, const tbs_uuid_t *view_uuid,
                                  tbs_boolean_t pending, tbs_boolean_t reserved, tbs_boolean_t non_mastered,
                                  vob_oplog_data_t *body);
/* The values of a decoded checkout body (any of its five codes); flags a layout lacks are 0
 * and a file status in the older form is converted. An identifier of the branch or the
 * version taken from that the VOB lacks is remembered (oplog_save_missing_oid), 1028. A
 * body of another code: internal error, 1001. */
tbs_status_t oplog_get_checkout(vob_vob_h_t vobh, const vob_oplog_data_t *body, oplog_checkout_args_t *out);
/* A checkin's values as a replayed entry gives them. */
typedef struct oplog_checkin_args {
    tbs_oid_t ckout_ver_oid; /* the checked-out version */
    tbs_oid_t data_oid;      /* the new version's identity */
    tbs_fstat_db_t fstat;    /* stored form; owner and group as the entry carries them */
    vob_ver_num_t ver_num;
    int name_count;          /* derived object: its names (owned by the decoded body) */
    char **names;
    tbs_dbid_t *dirs;        /* and their directories (0 for none); free with stg_free */
} oplog_checkin_args_t;

/* Fills *body with a checkin entry: 172 from feature level 5, 38 below: the new version's
 * identity and number, its stored file status (replica-neutral, with the local replica's
 * preserve mode) and the checked-out version's identity. A failure on the way is returned. */
tbs_status_t oplog_store_checkin(vob_vob_h_t vobh, const tbs_oid_t *ver_oid, vob_ver_num_t ver_num,
                                 const tbs_fstat_db_t *fstat, const tbs_oid_t *ckout_ver_oid, vob_oplog_data_t *body);
/* The same for a derived object checked in (173 from level 5, 39 below), with its name_count
 * names and their directories (dbids; 0 gives the null identifier). dir_oids is the caller's
 * room for name_count identifiers, which the body then points at, as at names. */
tbs_status_t oplog_store_checkin_do(vob_vob_h_t vobh, const tbs_oid_t *ver_oid, vob_ver_num_t ver_num,
                                    const tbs_fstat_db_t *fstat, const tbs_oid_t *ckout_ver_oid, int name_count,
                                    char **names, const tbs_dbid_t *dirs, tbs_oid_t *dir_oids,
                                    vob_oplog_data_t *body);
/* The values of a decoded checkin body (38 or 172; an older file status converted); the
 * name outputs stay empty. A body of another code: internal error, 1001. */
tbs_status_t oplog_get_checkin(vob_vob_h_t vobh, const vob_oplog_data_t *body, oplog_checkin_args_t *out);
/* The same for 39 or 173, with the names and their directories mapped to dbids (an
 * identifier the VOB lacks is remembered, 1028; out->dirs is then null). */
tbs_status_t oplog_get_checkin_do(vob_vob_h_t vobh, const vob_oplog_data_t *body, oplog_checkin_args_t *out);
/* The record of each sub-record of node into subs (node->sub_count of them): one sent before
 * is the record of its derived object here (unknown: remembered, 1028), a nested one is
 * stored (oplog_store_cr). counter, when given, counts the records stored. */
tbs_status_t oplog_store_sub_cr(vob_vob_h_t vobh, const oplog_cr_info_t *node, tbs_dbid_t *subs, int *counter);
/* The record node describes, over the sub-records subs: the one its first derived object has
 * (given node's content when it only named a view), else a new one. */
tbs_status_t oplog_store_one_cr(vob_vob_h_t vobh, const oplog_cr_info_t *node, const tbs_dbid_t *subs,
                                tbs_dbid_t *cr);
/* A nested node with its sub-records; the record's dbid into *cr. counter, when given,
 * counts the records stored: at every 1000th every open transaction level of the handle is
 * ended (committed) and as many write levels are started again. 1062 when memory runs out;
 * failures of the stores and of the commit are returned. */
tbs_status_t oplog_store_cr(vob_vob_h_t vobh, const oplog_cr_info_t *node, tbs_dbid_t *cr, int *counter);

/* A branch creation's values as a replayed entry gives them: the element, branch type and
 * parent version mapped to dbids, the new objects' identifiers, both statuses in the stored
 * form (owner and group as the entry carries them) and the flags its layout has (0 else). */
typedef struct oplog_mkbranch_args {
    tbs_dbid_t element;
    tbs_dbid_t branch_type;
    tbs_dbid_t from_ver;
    tbs_oid_t branch_oid;
    tbs_oid_t zero_ver_oid;
    tbs_fstat_db_t branch_fstat;
    tbs_fstat_db_t zero_ver_fstat;
    tbs_boolean_t explicit_master;
    tbs_boolean_t pending;
    tbs_boolean_t resolved;
} oplog_mkbranch_args_t;

/* Fills *body with a branch-creation entry of the code the VOB's feature level selects (218
 * from level 9, 170 at 5 to 8, 139 at 2 to 4, 33 below): the element, the new branch with its
 * stored status, its type, the parent version, version 0 with its stored status (both
 * statuses in the replica-neutral form of the local replica's preserve mode) and the flags
 * the layout has. An object given as 0 leaves its identifier null (a branch or version not in
 * this VOB, whose identifier the caller sets). A failure on the way is returned. */
tbs_status_t oplog_store_mkbranch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t branch,
                                  const tbs_fstat_db_t *branch_fstat, tbs_dbid_t branch_type, tbs_dbid_t from_ver,
                                  tbs_dbid_t zero_ver, const tbs_fstat_db_t *zero_ver_fstat,
                                  tbs_boolean_t explicit_master, tbs_boolean_t pending, tbs_boolean_t resolved,
                                  vob_oplog_data_t *body);
/* The values of a decoded branch-creation body (any of its four codes). An identifier of the
 * element, type or parent version that the VOB lacks is remembered, 1028. A body of another
 * code: internal error, 1001. */
tbs_status_t oplog_get_mkbranch(vob_vob_h_t vobh, const vob_oplog_data_t *body, oplog_mkbranch_args_t *out);
/* The dbid of an identifier a replayed entry names: 0 for the null identifier; one the VOB
 * lacks is remembered (oplog_save_missing_oid), 1028. */
tbs_status_t oplog_oid_to_dbid(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t *dbid);

/* The export read of the local log, its trim, the config-record chains entries carry and
 * the data size an entry records. */

/* "vob/oplog" texts of the export read. */
enum {
    OPLOG_MSG_GAP = 17,         /* entries may be missing */
    OPLOG_MSG_NO_ENTRY = 22,    /* replica name, oplog id */
    OPLOG_MSG_FIRST_ENTRY = 23, /* replica name, oplog id */
    OPLOG_MSG_DBID = 24         /* dbid, in place of a name */
};

/* Where an export read stands between calls: the buffers of entries read from the
 * database, which the entries handed out point into. */
typedef struct oplog_cursor oplog_cursor_t;

/* Reads entries of the local log in order, at most max per call, into entries (*count
 * of them, always set). reverse: the database's direction flag. start: the first order
 * read (0: none); stop: no entry above it is returned, and the read ends there (0: none).
 * A filter (filter_count above 0 and filter given; normally the receiver's epoch row)
 * passes only entries whose replica it names with an id below the entry's; a new read
 * with a filter starts at the first entry it lacks: a position whose next entry is not
 * in the log prints messages 22, 23 and 17 and gives 1001, a position no longer in the
 * log gives the database's not-found status. one_only: the first entry that passes, then
 * stop. no_extras: no event, version or config-record chain is read. events: room for one
 * event per entry (the entries' events point there). *cursor: null on the first call,
 * then the caller's until oplog_close_cursor; the entries stay valid until
 * oplog_free_entries. 0 with *count 0 at the end of the log; 1062 when memory runs out
 * before any entry could be handed out. On failure what this call handed out is released,
 * and a cursor it created is closed. */
tbs_status_t oplog_next_entries(vob_vob_h_t vobh, int reverse, vob_oplog_order_t start, vob_oplog_order_t stop,
                                int filter_count, const vob_epoch_row_entry_t *filter, int max, int one_only,
                                int no_extras, vob_event_legacy_info_t *events, oplog_cursor_t **cursor,
                                vob_oplog_entry_t *entries, int *count);
/* Releases what the last oplog_next_entries handed out (count entries: their events and
 * chains) and the buffers no entry uses any more. 0. */
tbs_status_t oplog_free_entries(vob_vob_h_t vobh, oplog_cursor_t *cursor, int count, vob_oplog_entry_t *entries);
/* Releases the cursor with all its buffers and nulls *cursor; a null cursor does nothing. 0. */
tbs_status_t oplog_close_cursor(vob_vob_h_t vobh, oplog_cursor_t **cursor);
/* The local order of the entry {replica, id}; 1002 when the local log no longer holds it. */
tbs_status_t oplog_id_to_order(vob_vob_h_t vobh, tbs_dbid_t replica, vob_oplog_id_t id, vob_oplog_order_t *order);

/* Deletes the oldest entries of the local log of a replicated VOB: with by_time those
 * created before time (seconds), else those at or below order_limit; the first entry that
 * is not old ends the trim. At most HELVANE_MAX_OPLOG_TRIM_ENTRIES (1 to 100, default 100)
 * per write transaction level; inside a caller's write transaction the trim commits or
 * aborts with it. *count: entries deleted (by the passes that committed, on failure). An
 * unreplicated VOB: 0, count 0. */
tbs_status_t oplog_trim_entries(vob_vob_h_t vobh, int by_time, int64_t time, vob_oplog_order_t order_limit,
                                int *count);

/* The chain of the config record cr into *node: its content, derived objects, hashes,
 * dependencies and sub-records, a sub-record already in *sent (dbid to first derived
 * object, created here when null) as a kind-1 reference, else nested (kind 2). Each record
 * built is entered in *sent after its sub-records. In a read transaction level of its own.
 * A null node: 1072. On failure (1062 when memory runs out) *sent is deleted and nulled
 * and nothing is left in *node. Free the node's contents with oplog_free_cr_info. */
tbs_status_t oplog_build_cr_info(vob_vob_h_t vobh, hash_table_t **sent, tbs_dbid_t cr, oplog_cr_info_t *node);
/* The same inside the caller's long read: each record read counts a step of restart
 * (utl_restart_trans on *dbh, which a restart replaces). */
tbs_status_t oplog_build_cr_info_punctuated(vob_vob_h_t vobh, hash_table_t **sent, tbs_dbid_t cr,
                                            oplog_cr_info_t *node, db_db_h_t *dbh, utl_trans_restart_t *restart);
/* Frees the node's contents, nested nodes included, and clears it; null does nothing. */
void oplog_free_cr_info(vob_vob_h_t vobh, oplog_cr_info_t *node);

/* The data size the entry's record gives the version it creates: 32-bit in codes 33, 139,
 * 38 and 39, 64-bit in 170, 218, 172 and 173 (*has_size 1); other codes *has_size 0. 0, or
 * the decoding failure. */
tbs_status_t oplog_get_ver_size(const vob_oplog_entry_t *entry, uint64_t *size, int *has_size);

/* The text dump of log entries. Lines go through the "vob/oplog" catalog with the output
 * kind of the entry call (plain output otherwise); errors are printed as errors. */

/* Prints entry: with long_form its header (order, operation, origin, id, times, version,
 * event comments, whether config-record information and data are present, data size), else
 * the one-line short form ("?" for an origin this VOB cannot name); with with_body, after a
 * separator in the long form, the decoded body (oplog_dump_data). lookup: resolve printed
 * identifiers to names (view: the view tag names are formed through, may be null or empty).
 * output_kind is in force during the call and the kind before is restored on every way out.
 * Code 0 prints nothing: 0. A null entry: 1072. A body that does not decode: the decoder's
 * status after its message; a code the dump cannot print: 1001 after its message; a failed
 * resolution of the short form's origin: its status. */
tbs_status_t oplog_dump_entry_genl(vob_vob_h_t vobh, const vob_oplog_entry_t *entry, int long_form, int with_body,
                                   int lookup, const char *view, int output_kind);
/* oplog_dump_entry_genl with plain output. */
tbs_status_t oplog_dump_entry(vob_vob_h_t vobh, const vob_oplog_entry_t *entry, int long_form, int with_body,
                              int lookup, const char *view);
/* Prints a decoded body field by field under the fields' names. A code without a record, or
 * one the dump does not print (58 to 62, 65): "Operation not supported" as an error, 1001.
 * A null body: 1072. Else 0; failed look-ups only shorten their lines. */
tbs_status_t oplog_dump_data(vob_vob_h_t vobh, const vob_oplog_data_t *data, int lookup, const char *view);
/* One identifier line: label and identifier text, with lookup the object's name ("*object not
 * found*" for one this VOB lacks, "*no view*" for a path-named kind without a view, "?" when
 * it has none) and with with_mtype its meta type; a line that would pass 70 characters goes
 * on under the label. 0, 1072 for a null oid or label, or the status of a failed look-up
 * (the line is ended then). */
tbs_status_t oplog_dump_oid(vob_vob_h_t vobh, const tbs_oid_t *oid, const char *view, const char *label, int lookup,
                            int with_mtype);
/* A policy's ACL entries: per entry its meta type ("obj mtype") and its ACL with the rights
 * of that meta type; an entry whose rights or ACL cannot be printed is reported (tbs message
 * 46) and the next one follows. 0. */
tbs_status_t oplog_dump_acl_entries(int count, const vob_policy_acl_entry_t *acls);
/* A role map's ACL (tbs_rolemap_acl_utl_print); its failure is reported and returned. */
tbs_status_t oplog_dump_rolemap_entries(tbs_rolemap_acl_h_t acl);

/* Public calls of the operation log. Each but the last three runs behind the call barrier
 * around the inner call of the same name without "vob_" (a transaction the inner call leaves
 * open is aborted and the call gives 1001; a raised failure aborts and travels on). */

/* oplog_next_entries forward from the start of the log, through the filter. */
tbs_status_t vob_oplog_next_entries(vob_vob_h_t vobh, int filter_count, const vob_epoch_row_entry_t *filter, int max,
                                    int one_only, vob_event_legacy_info_t *events, oplog_cursor_t **cursor,
                                    vob_oplog_entry_t *entries, int *count);
/* oplog_next_entries between start and stop (0: open), without a filter. */
tbs_status_t vob_oplog_next_entries_in_range(vob_vob_h_t vobh, int reverse, vob_oplog_order_t start,
                                             vob_oplog_order_t stop, int max, int one_only,
                                             vob_event_legacy_info_t *events, oplog_cursor_t **cursor,
                                             vob_oplog_entry_t *entries, int *count);
/* The same for every entry, with no extras: no event, version or config-record chain is read
 * (the entries' event, version_oid and cr_info stay null). */
tbs_status_t vob_oplog_init_oplog_range(vob_vob_h_t vobh, int reverse, vob_oplog_order_t start, vob_oplog_order_t stop,
                                        int max, oplog_cursor_t **cursor, vob_oplog_entry_t *entries, int *count);
tbs_status_t vob_oplog_free_entries(vob_vob_h_t vobh, oplog_cursor_t *cursor, int count, vob_oplog_entry_t *entries);
tbs_status_t vob_oplog_close_cursor(vob_vob_h_t vobh, oplog_cursor_t **cursor);
/* oplog_dump_entry. */
tbs_status_t vob_oplog_dump_entry(vob_vob_h_t vobh, const vob_oplog_entry_t *entry, int long_form, int with_body,
                                  int lookup, const char *view);
tbs_status_t vob_oplog_id_to_order(vob_vob_h_t vobh, tbs_dbid_t replica, vob_oplog_id_t id, vob_oplog_order_t *order);
/* Trims the entries created before time (seconds); *count: entries deleted. */
tbs_status_t vob_oplog_trim_entries(vob_vob_h_t vobh, int64_t time, int *count);
/* Replays one received entry (data_pathname: where its version data lies; view: for the dumps
 * of failed entries), or each entry of a null-terminated array (ignored: passed on unused). */
tbs_status_t vob_oplog_replay_entry(vob_vob_h_t vobh, vob_oplog_entry_t *entry, const char *data_pathname,
                                    const char *view);
tbs_status_t vob_oplog_replay_entries_in_batch(vob_vob_h_t vobh, vob_oplog_entry_t **entries, int ignored,
                                               const char *view);

/* Plain calls (no barrier). */
/* oplog_get_ver_size. */
tbs_status_t vob_oplog_get_ver_size(const vob_oplog_entry_t *entry, uint64_t *size, int *has_size);
/* The label type of a label entry's body (length bytes at data): for codes 44 and 45 the dbid
 * of the record's lbtype_oid into *dbid (0 for the null identifier; 0 for a type this VOB
 * lacks, which is saved as the missing input, and status 0); any other code 1072 with *dbid
 * 0. A body that does not decode: the decoder's status. A null dbid: 1072. */
tbs_status_t vob_label_oplog_decode_data(vob_vob_h_t vobh, const char *data, u_int length, tbs_dbid_t *dbid);

#ifdef __cplusplus
}
#endif

#endif
