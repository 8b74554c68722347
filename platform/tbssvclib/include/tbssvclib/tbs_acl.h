/* Access-control lists: SID ACLs, role-map ACLs, permission sets, effective ACLs, the rights
 * a caller holds, and the generic ACL of the editors.
 *
 * Ownership: a handle (tbs_sid_acl_h_t, tbs_rolemap_acl_h_t) owns its entries and their
 * texts; a null handle is "no ACL". Texts handed in are copied. Every block comes from
 * stg_malloc, so the XDR free operation and the _free calls release the same memory.
 * Calls that can fail return 0 or a tbs_status_t: 1072 for a bad argument, 1062 when memory
 * runs out (outputs are then null). */
#ifndef TBSSVCLIB_TBS_ACL_H
#define TBSSVCLIB_TBS_ACL_H

#include <stdint.h>

#include "kssvclib/credutl.h"
#include "kssvclib/ks_xdr.h"
#include <tbs_ids.h>
#include "tbs_status.h"

/* A set of rights, one bit per right. */
typedef uint32_t tbs_acl_permission_set_t;

/* Identity kinds of an ACL entry or a role binding. Kinds 4 to 6 name no particular
 * account and carry CREDUTL_SID_NOBODY; kind 7 appears only in policy templates and names a
 * role by its name. */
enum {
    TBS_SID_ACL_KIND_USER = 1,
    TBS_SID_ACL_KIND_GROUP = 2,
    TBS_SID_ACL_KIND_DOMAIN = 3,
    TBS_SID_ACL_KIND_EVERYONE = 4,
    TBS_SID_ACL_KIND_OWNER_USER = 5,  /* "Owner-User": the owner of the protected object */
    TBS_SID_ACL_KIND_OWNER_GROUP = 6, /* "Owner-Group": the group of the protected object */
    TBS_SID_ACL_KIND_ROLE = 7
};

/* Caps, checked when encoding, decoding and editing. */
#define TBS_SID_ACL_MAX_ENTRIES 4096u      /* entries of an ACL or a fragment */
#define TBS_ROLEMAP_ACL_MAX_BINDINGS 4096u /* bindings of a role map */
#define TBS_SID_ACL_DOMAIN_MAX 255u        /* bytes of a domain name */
#define TBS_SID_ACL_NAME_MAX 256u          /* bytes of an account or role name */
/* Count word of a null handle on the wire. */
#define TBS_SID_ACL_NULL_COUNT 0xFFFFFFFFu

/* The identity of a principal. domain and name may be null (read as ""). Identities are
 * equal when their kinds are and: kinds 1 and 2, SIDs equal when both are usable, else
 * domain (ignoring case) and a non-empty name equal; kind 3, domain; kind 7, name; kinds 4
 * to 6, always. */
typedef struct tbs_sid_acl_id {
    uint32_t kind;
    char *domain;
    char *name;
    credutl_sid_t sid;
} tbs_sid_acl_id_t;

typedef struct tbs_sid_acl_entry {
    tbs_sid_acl_id_t id;
    tbs_acl_permission_set_t mask;
} tbs_sid_acl_entry_t;

/* At most one entry per identity. */
typedef struct tbs_sid_acl {
    uint32_t count;
    tbs_sid_acl_entry_t *entries;
} tbs_sid_acl_t;
typedef tbs_sid_acl_t *tbs_sid_acl_h_t;

/* A slice of an ACL: the entries from offset on. */
typedef struct tbs_sid_acl_fragment {
    uint32_t offset;
    uint32_t count;
    tbs_sid_acl_entry_t *entries;
} tbs_sid_acl_fragment_t;

/* A role bound to a principal (never a role). */
typedef struct tbs_rolemap_binding {
    char *role;
    tbs_sid_acl_id_t principal;
} tbs_rolemap_binding_t;

/* The policy a role map implements and its bindings, each (role, principal) pair once. */
typedef struct tbs_rolemap_acl {
    tbs_dbid_t policy;
    uint32_t count;
    tbs_rolemap_binding_t *bindings;
} tbs_rolemap_acl_t;
typedef tbs_rolemap_acl_t *tbs_rolemap_acl_h_t;

/* Names of the rights of one kind of object, in display order. */
typedef struct tbs_acl_perm_name {
    const char *name;
    tbs_acl_permission_set_t bits;
} tbs_acl_perm_name_t;

/* The four permission sets of a kind: Read, Change, a third one that is always 0, Full. */
typedef struct tbs_acl_generic_map {
    tbs_acl_permission_set_t read;
    tbs_acl_permission_set_t change;
    tbs_acl_permission_set_t unused;
    tbs_acl_permission_set_t full;
} tbs_acl_generic_map;

/* The generic map of the editors' ACLs. */
#define TBS_ACL_GENERIC_READ 0x1u
#define TBS_ACL_GENERIC_CHANGE 0x3u
#define TBS_ACL_GENERIC_FULL 0xFFFFu

/* An entry of the editors' generic ACL. The texts of an entry returned by
 * tbs_acl_next_entry belong to the ACL and stay valid until it changes. */
typedef struct tbs_acl_entry {
    uint32_t kind;
    const char *domain;
    const char *name;
    tbs_acl_permission_set_t mask;
} tbs_acl_entry_t;

typedef struct tbs_acl_h_t_struct tbs_acl_h_t_struct;
typedef tbs_acl_h_t_struct *tbs_acl_h_t;

/* Maps the SID of an identity of kind 1 or 2 into *out: 0, or a status when it cannot. */
typedef tbs_status_t (*tbs_acl_sid_map_proc_t)(void *context, const tbs_sid_acl_id_t *id, credutl_sid_t *out);

#ifdef __cplusplus
extern "C" {
#endif

extern const tbs_acl_generic_map tbs_acl_default_generic_map; /* {0x1, 0x3, 0, 0xFFFF} */

/* ---- identities ---- */

/* Non-zero when the identities are equal (see tbs_sid_acl_id_t). */
int tbs_sid_acl_id_eq(const tbs_sid_acl_id_t *a, const tbs_sid_acl_id_t *b);
/* Frees the texts of an identity this library filled (tbs_sid_acl_utl_id_from_str) and
 * clears them; the record is the caller's. */
void tbs_sid_acl_id_free(tbs_sid_acl_id_t *id);

/* Principal text to identity: "user:[domain\]name", "group:[domain\]name", "domain:name",
 * "everyone", "role:name", "Owner-User", "Owner-Group" (kind words ignore case). The name of
 * a user or group is an account of this host's password or group database, or a SID text
 * ("S-1-22-1-1000"). 0 with out's texts allocated (free with tbs_sid_acl_id_free); 1072 for
 * a malformed text, 1002 for an unknown account; out is untouched on failure. */
tbs_status_t tbs_sid_acl_utl_id_from_str(const char *text, tbs_sid_acl_id_t *out);

/* ---- SID ACLs ---- */

/* A new empty ACL into *acl. */
tbs_status_t tbs_sid_acl_create(tbs_sid_acl_h_t *acl);
/* A deep copy of acl into *copy; a null acl gives a null copy. */
tbs_status_t tbs_sid_acl_copy(tbs_sid_acl_h_t acl, tbs_sid_acl_h_t *copy);
/* Frees the ACL and everything it owns; null is accepted. Always 0. */
tbs_status_t tbs_sid_acl_free(tbs_sid_acl_h_t acl);
/* Non-zero when both hold the same identities with the same masks, in any order; two null
 * handles are equal, a null and a non-null one are not. */
int tbs_sid_acl_cmp_acl(tbs_sid_acl_h_t a, tbs_sid_acl_h_t b);
/* Looks up the entry of entry->id: 0 with entry->mask set to its mask, 1002 when the ACL
 * (possibly null) has none. */
tbs_status_t tbs_sid_acl_find_entry(tbs_sid_acl_h_t acl, tbs_sid_acl_entry_t *entry);
/* Adds the entry, or replaces the mask of the entry of the same identity. 1072 for a null
 * ACL, a kind outside 1..7, a role without name, or a text over its cap. */
tbs_status_t tbs_sid_acl_set_entry(tbs_sid_acl_h_t acl, const tbs_sid_acl_entry_t *entry);
/* A copy of acl in which every user entry names the credentials' user and every group
 * entry their primary group (domain cleared, name set to the SID's text); entries that
 * become equal are merged, masks OR-ed. A null acl gives a null copy. */
tbs_status_t tbs_sid_acl_replace_sid_ids(tbs_sid_acl_h_t acl, const credutl_sid_credentials_t *credentials,
                                         tbs_sid_acl_h_t *out);
/* A copy of acl whose user and group SIDs are mapped by proc; entries that become equal are
 * merged, masks OR-ed. When proc fails for an entry: with drop 0 the call returns that
 * status and *out is null; with drop non-zero the entry is left out and counted in
 * *dropped (may be null). */
tbs_status_t tbs_sid_acl_map_ids(tbs_sid_acl_h_t acl, tbs_acl_sid_map_proc_t proc, void *context, int drop,
                                 tbs_sid_acl_h_t *out, uint32_t *dropped);

/* The rights the ACL grants a caller: the OR of the masks of the entries naming the
 * caller's user, its primary group or one of its groups, the domain (ignoring case; null
 * matches no domain entry), everyone, and, when given, "Owner-User" if the caller is
 * owner_user and "Owner-Group" if it belongs to owner_group. Entries of kinds 1 and 2 count
 * only by a usable SID. A null ACL or null caller grants nothing. */
tbs_acl_permission_set_t tbs_sid_acl_get_rights(tbs_sid_acl_h_t acl, const credutl_whole_credentials_t *caller,
                                                const char *domain, const credutl_sid_t *owner_user,
                                                const credutl_sid_t *owner_group);

/* ---- role maps ---- */

/* Replaces the bindings of *acl with count bindings (duplicates kept once); a null *acl is
 * first made (policy 0). 1072 for an empty role, a principal of kind 7 or outside 1..6, a
 * text over its cap, or more than TBS_ROLEMAP_ACL_MAX_BINDINGS bindings; *acl is then
 * unchanged. */
tbs_status_t tbs_rolemap_acl_set_bindings(tbs_rolemap_acl_h_t *acl, uint32_t count,
                                          const tbs_rolemap_binding_t *bindings);
/* The effective ACL of a policy template under a role map: each template entry of kind 7 is
 * replaced by one entry per principal bound to that role, with the entry's mask; every
 * other entry is copied; a principal named more than once gets the OR of its masks. A role
 * without binding (or a null role map) contributes nothing. A null template gives a null
 * ACL. */
tbs_status_t tbs_rolemap_acl_generate_effective_acl(tbs_sid_acl_h_t template_acl, tbs_rolemap_acl_h_t rolemap,
                                                    tbs_sid_acl_h_t *out);
/* As tbs_sid_acl_replace_sid_ids, over the principals of the bindings. */
tbs_status_t tbs_rolemap_acl_replace_sid_ids(tbs_rolemap_acl_h_t acl, const credutl_sid_credentials_t *credentials,
                                             tbs_rolemap_acl_h_t *out);
/* As tbs_sid_acl_map_ids, over the principals of the bindings. */
tbs_status_t tbs_rolemap_acl_map_ids(tbs_rolemap_acl_h_t acl, tbs_acl_sid_map_proc_t proc, void *context, int drop,
                                     tbs_rolemap_acl_h_t *out, uint32_t *dropped);
/* Non-zero when a binding's principal equals id. */
int tbs_rolemap_contains_id(tbs_rolemap_acl_h_t acl, const tbs_sid_acl_id_t *id);
/* Non-zero when both have the same policy and the same bindings in any order; two null
 * handles are equal. */
int tbs_rolemap_acl_cmp(tbs_rolemap_acl_h_t a, tbs_rolemap_acl_h_t b);
/* Frees the role map and everything it owns; null is accepted. Always 0. */
tbs_status_t tbs_rolemap_acl_free(tbs_rolemap_acl_h_t acl);

/* ---- permissions and texts ---- */

/* Non-zero when set holds every right of wanted. */
int tbs_acl_add_and_check_perms(tbs_acl_permission_set_t wanted, tbs_acl_permission_set_t set);
/* Text of a set: "Read", "Change" or "Full" when it equals that set of map (map may be
 * null), else the names of the table's rights it holds in table order, joined by ",", with
 * any remaining bits as one hexadecimal number; "none" for 0. The text stays valid until the
 * calling thread's next call. */
const char *tbs_acl_utl_perm_set_to_str(tbs_acl_permission_set_t set, const tbs_acl_perm_name_t *table,
                                        uint32_t count, const tbs_acl_generic_map *map);
/* Prints one line per entry to standard output (message kind 0): the principal text, the
 * SID for users and groups, and the rights named by table (count names). "<no ACL>" for a
 * null handle. 1072 for a null table with a count. */
tbs_status_t tbs_sid_acl_utl_print(tbs_sid_acl_h_t acl, const tbs_acl_perm_name_t *table, uint32_t count);
/* Prints the policy and one line per binding, as above. */
tbs_status_t tbs_rolemap_acl_utl_print(tbs_rolemap_acl_h_t acl);

/* ---- the editors' generic ACL ---- */

/* A new empty ACL, or null when memory runs out. */
tbs_acl_h_t_struct *tbs_acl_create(void);
uint32_t tbs_acl_num_entries(const tbs_acl_h_t_struct *acl);
/* The entry at *cursor (start at 0), advancing the cursor; null at the end. */
const tbs_acl_entry_t *tbs_acl_next_entry(const tbs_acl_h_t_struct *acl, uint32_t *cursor);
/* Adds the identity (kind, domain, name of entry; its mask is not used) with mask, or
 * replaces the mask of the equal entry (identity rules of tbs_sid_acl_id_t without SIDs).
 * 1072 for a kind outside 1..7 or a text over its cap. */
tbs_status_t tbs_acl_set_entry(tbs_acl_h_t_struct *acl, const tbs_acl_entry_t *entry, tbs_acl_permission_set_t mask);
/* Removes the equal entry: 0, or 1002 when there is none. */
tbs_status_t tbs_acl_remove_entry(tbs_acl_h_t_struct *acl, const tbs_acl_entry_t *entry);
/* Frees *acl and clears the handle variable; null is accepted. */
void tbs_acl_free(tbs_acl_h_t_struct **acl);

/* ---- encoders ----
 * Identity: kind (u_int), domain (string<255>), name (string<256>), SID (opaque[34]); null
 * texts travel as "". ACL: count (u_int; 0xFFFFFFFF for a null handle) then the entries
 * {identity, mask (u_int)}, at most 4096. Fragment: offset (u_int), count, entries (at most
 * 4096). Role map: policy (dbid), count (0xFFFFFFFF for a null handle, the policy then 0)
 * then the bindings {role (string<256>), principal}, at most 4096. Permission set: u_int.
 * Decoding a handle allocates it (the handle variable should be null); a failed decode
 * leaves it null. The free operation frees the handle and clears the variable. */
bool_t xdr_tbs_sid_acl_id_t(XDR *xdrs, tbs_sid_acl_id_t *id);
bool_t xdr_tbs_sid_acl_entry_t(XDR *xdrs, tbs_sid_acl_entry_t *entry);
bool_t xdr_tbs_sid_acl_h_t(XDR *xdrs, tbs_sid_acl_h_t *acl);
bool_t xdr_tbs_sid_acl_fragment_t(XDR *xdrs, tbs_sid_acl_fragment_t *fragment);
bool_t xdr_tbs_rolemap_acl_h_t(XDR *xdrs, tbs_rolemap_acl_h_t *acl);
bool_t xdr_tbs_acl_permission_set_t(XDR *xdrs, tbs_acl_permission_set_t *set);

#ifdef __cplusplus
}
#endif

#endif
