/* Credentials in text form, as the view and administration servers carry a view owner's. */
#ifndef KSSVCLIB_CREDUTL_STRING_H
#define KSSVCLIB_CREDUTL_STRING_H

#include <stdint.h>

#include "kssvclib/credutl.h"
#include "kssvclib/ks_xdr.h"

/* The user and primary group SID texts and the number of further groups (the groups
 * themselves do not travel in this form). Owns nothing. */
typedef struct credutl_string_credentials {
    char user[CREDUTL_SID_STR_SIZE];
    char group[CREDUTL_SID_STR_SIZE];
    uint32_t group_count;
} credutl_string_credentials_t;

/* The same with every further group's SID text; owns the array and its strings (malloc'd;
 * freed by credutl_free_whole_string_credentials or the encoder's free operation). */
typedef struct credutl_whole_string_credentials {
    char user[CREDUTL_SID_STR_SIZE];
    char group[CREDUTL_SID_STR_SIZE];
    uint32_t group_count;
    char **groups;
} credutl_whole_string_credentials_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Wire forms: user and group as XDR strings of at most 67 bytes, then the count (u_int); the
 * whole form then the groups as an array of at most 4096 such strings. Decoding the whole
 * form allocates the array; decoding a count of 0 leaves it null. */
bool_t xdr_credutl_string_credentials_t(XDR *xdrs, credutl_string_credentials_t *credentials);
bool_t xdr_credutl_whole_string_credentials_t(XDR *xdrs, credutl_whole_string_credentials_t *credentials);
/* Frees the groups of whole string credentials and clears the record; null is accepted. */
void credutl_free_whole_string_credentials(credutl_whole_string_credentials_t *credentials);
/* Text form to whole credentials: every SID text parsed; out->groups is allocated (null when
 * there is none; free with credutl_free_whole_credentials). 1072 for a text that is no SID, a
 * count above 4096 or groups missing, 1062 when memory runs out; out is then empty. */
tbs_status_t credutl_whole_string_credentials_to_whole_credentials(const credutl_whole_string_credentials_t *in,
                                                                   credutl_whole_credentials_t *out);

/* Flat credentials to text form: the user and group SID texts and the number of further
 * groups. 1072 for a null argument or a SID without text form (out then cleared). */
tbs_status_t credutl_sid_credentials_to_string_credentials(const credutl_sid_credentials_t *in,
                                                          credutl_string_credentials_t *out);
/* Whole credentials to whole text form; out->groups is allocated (null when there is none;
 * free with credutl_free_whole_string_credentials). 1072 for a null argument, a count above
 * 4096 or a SID without text form, 1062 when memory runs out; out is then empty. */
tbs_status_t credutl_whole_credentials_to_whole_string_credentials(const credutl_whole_credentials_t *in,
                                                                   credutl_whole_string_credentials_t *out);
/* The text form widened to the whole text form: user and group copied; the further groups,
 * which the text form does not carry, are left out (count 0, null array). 1072 for a null
 * argument (out then cleared). */
tbs_status_t credutl_string_credentials_to_whole_string_credentials(const credutl_string_credentials_t *in,
                                                                   credutl_whole_string_credentials_t *out);
/* Clears text-form credentials, which own nothing; null is accepted. */
void credutl_free_string_credentials(credutl_string_credentials_t *credentials);

#ifdef __cplusplus
}
#endif

#endif
