/* Selectors: building, reading, texts, comparison, hashing and replica location.
 *
 * Every call traces its entry and exit under the tag "fkinfo" at level 3. Refusals that the
 * text below calls internal errors are logged through tbs_log_int_error under "fkinfo". */
#ifndef FKINFO_FKINFO_SELECTOR_H
#define FKINFO_FKINFO_SELECTOR_H

#include <stdint.h>

#include "fkinfo/fkinfo_types.h"
#include "tbs_status.h"
#include "xdrlib/rgy.h"

/* Family used when a replica set selector is compared as a bb selector. */
#define FKINFO_DUMMY_FAMILY "dummy"

/* Result of a comparison that could not be made (logged as an internal error). */
#define FKINFO_CMP_ERROR 42

#ifdef __cplusplus
extern "C" {
#endif

/* ---- building ---- */

/* Type 1 selector of the replica of the VOB. 0; 1072 when an argument is null. */
tbs_status_t fkinfo_new_vob_selector(const tbs_oid_t *replica_oid, const tbs_oid_t *vob_oid,
                                     fkinfo_selector_t *selector);
/* Type 2 selector. 0; 1072 when a text is null or empty or the output null; 1001 when a text
 * does not fit its buffer. Both refusals are logged as internal errors. */
tbs_status_t fkinfo_new_bb_selector(const char *family, const char *clan, const char *replica_set,
                                    const char *replica_set_uuid, fkinfo_selector_t *selector);
/* Replica set selector, with the checks and statuses of fkinfo_new_bb_selector. */
tbs_status_t fkinfo_new_replica_set_selector(const char *clan, const char *replica_set, const char *replica_set_uuid,
                                             fkinfo_replica_set_selector_t *out);
/* Copies clan, replica set and identifier text of a bb selector (its type is not checked).
 * 0; 1072 for a null argument; 1001 when a text does not fit. */
tbs_status_t fkinfo_selector_get_replica_set(const fkinfo_selector_t *selector, fkinfo_replica_set_selector_t *out);
/* Clears the whole selector (type 0); null does nothing. */
void fkinfo_selector_nullify(fkinfo_selector_t *selector);

/* ---- reading ---- */

/* 1 when the selector is null or of type 0, else 0. */
int fkinfo_selector_is_null(const fkinfo_selector_t *selector);
/* 1 or 2; 0 for a null selector or any other type. */
fkinfo_component_type_t fkinfo_get_selector_type(const fkinfo_selector_t *selector);

/* Identifiers of a type 1 selector. 0; 1072, with the invalid-argument message, for another
 * type or a null argument. fkinfo_selector_to_oids gives the replica first. */
tbs_status_t fkinfo_selector_to_vob_oid(const fkinfo_selector_t *selector, tbs_oid_t *vob_oid);
tbs_status_t fkinfo_selector_to_replica_oid(const fkinfo_selector_t *selector, tbs_oid_t *replica_oid);
tbs_status_t fkinfo_selector_to_oids(const fkinfo_selector_t *selector, tbs_oid_t *replica_oid, tbs_oid_t *vob_oid);

/* Fields of a type 2 selector into buffers of FKINFO_NAME_SIZE (the identifier text:
 * FKINFO_UUID_STR_SIZE) bytes. 0; 1072, with the invalid-argument message, for another type,
 * a null argument or a text that does not fit. fkinfo_selector_to_bb_strs fills the four in
 * this order and stops at the first failure. */
tbs_status_t fkinfo_selector_to_bb_family_str(const fkinfo_selector_t *selector, char *family);
tbs_status_t fkinfo_selector_to_bb_clan_str(const fkinfo_selector_t *selector, char *clan);
tbs_status_t fkinfo_selector_to_bb_replica_set_str(const fkinfo_selector_t *selector, char *replica_set);
tbs_status_t fkinfo_selector_to_bb_replica_set_uuid_str(const fkinfo_selector_t *selector, char *replica_set_uuid);
tbs_status_t fkinfo_selector_to_bb_strs(const fkinfo_selector_t *selector, char *family, char *clan,
                                        char *replica_set, char *replica_set_uuid);

/* ---- texts ----
 * Each writes into buffer (FKINFO_TEXT_SIZE bytes) and returns it; null, after an internal
 * error, for a selector of neither type 1 nor 2, a null argument or a text that does not fit. */

/* Type 1: the VOB identifier's text; type 2: family "." clan. */
char *fkinfo_selector_to_family_str(const fkinfo_selector_t *selector, char *buffer);
/* As fkinfo_selector_to_family_str with the file-name form of the identifier. */
char *fkinfo_selector_to_family_dstr(const fkinfo_selector_t *selector, char *buffer);
/* Type 1: the replica identifier's text; type 2: the replica set. */
char *fkinfo_selector_to_replica_str(const fkinfo_selector_t *selector, char *buffer);
/* Type 1: VOB text "." replica text; type 2: family "." clan "." replica set. */
char *fkinfo_selector_to_str(const fkinfo_selector_t *selector, char *buffer);
/* clan "." replica set. */
char *fkinfo_replica_set_selector_to_str(const fkinfo_replica_set_selector_t *selector, char *buffer);

/* ---- comparing: -1, 0, 1, or FKINFO_CMP_ERROR after an internal error ---- */

/* Both types must be 1 or 2; type 1 sorts before type 2. Type 1: the VOB identifiers; type
 * 2: the clans, then the families, ignoring white space. */
int fkinfo_selector_family_cmp(const fkinfo_selector_t *a, const fkinfo_selector_t *b);
/* The family comparison, then the replicas: identifiers (type 1), or replica set and then
 * its identifier text ignoring white space (type 2). */
int fkinfo_selector_cmp(const fkinfo_selector_t *a, const fkinfo_selector_t *b);
/* The replica comparison alone; selectors of different families are an internal error. */
int fkinfo_selector_replica_cmp(const fkinfo_selector_t *a, const fkinfo_selector_t *b);
/* 1 when fkinfo_selector_cmp gives 0, else 0. */
int fkinfo_selector_eq(const fkinfo_selector_t *a, const fkinfo_selector_t *b);
/* fkinfo_selector_cmp of bb selectors of family FKINFO_DUMMY_FAMILY made from each; a
 * selector with an empty field, which cannot make one, gives FKINFO_CMP_ERROR. */
int fkinfo_replica_set_selector_cmp(const fkinfo_replica_set_selector_t *a, const fkinfo_replica_set_selector_t *b);
int fkinfo_replica_set_selector_eq(const fkinfo_replica_set_selector_t *a, const fkinfo_replica_set_selector_t *b);

/* ---- hashing ----
 * Type 1: tbs_oid_to_hash32 of the VOB (replica) identifier. Type 2: the sum over the first
 * four characters at most of the family (replica set), character i taken as a signed 8-bit
 * value shifted left by 8*i bits. Any other type or a null selector: internal error, 0. */
uint32_t fkinfo_selector_to_family_hash(const fkinfo_selector_t *selector);
uint32_t fkinfo_selector_to_replica_hash(const fkinfo_selector_t *selector);

/* ---- replica location ---- */

/* Sets *is_local when a registry entry of the replica named by the type 1 selector is on this
 * host. When entry is given and the replica is local, *entry receives that registry entry,
 * which the caller frees with rgy_delete_entry; otherwise *entry is null. 0; 1072 for a
 * selector of another type or a null argument; a failing registry call's status. */
tbs_status_t fkinfo_is_local_vob_replica(const fkinfo_selector_t *selector, int *is_local, rgy_entry_t *entry);

#ifdef __cplusplus
}
#endif

#endif
