/* Operations on object and VOB identifiers (the types are in the shared tbs_ids.h). */
#ifndef TBSSVCLIB_TBS_IDS_H
#define TBSSVCLIB_TBS_IDS_H

#include <stdint.h>
#include <stdio.h>

/* Angle brackets: a quoted name would find this header itself. */
#include <tbs_ids.h>
#include "tbs_status.h"

/* Text form: lower-case 8-4-4-4-12 hex digits, bytes in order (36 characters).
 * Buffers are sized TBS_ID_STR_SIZE; readers accept up to TBS_ID_STR_MAX characters. */
#define TBS_ID_STR_LEN 36
#define TBS_ID_STR_MAX 51
#define TBS_ID_STR_SIZE (TBS_ID_STR_MAX + 1)
/* File-name form: 32 lower-case hex digits. */
#define TBS_ID_DSTR_LEN 32
#define TBS_ID_DSTR_SIZE (TBS_ID_DSTR_LEN + 1)

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero when the identifiers are equal. */
int tbs_oid_eq(const tbs_oid_t *a, const tbs_oid_t *b);
int tbs_uuid_eq(const tbs_uuid_t *a, const tbs_uuid_t *b);
/* <0, 0, >0 in byte order. */
int tbs_oid_cmp(const tbs_oid_t *a, const tbs_oid_t *b);
int tbs_uuid_cmp(const tbs_uuid_t *a, const tbs_uuid_t *b);

/* FNV-1a 32 over the 16 bytes; the same on every host (stored in change sets). */
uint32_t tbs_oid_to_hash32(const tbs_oid_t *oid);
uint32_t tbs_uuid_to_hash32(const tbs_uuid_t *uuid);

/* Writes the text form into buffer (at least TBS_ID_STR_SIZE bytes); returns buffer. */
char *tbs_oid_to_str(const tbs_oid_t *oid, char *buffer);
char *tbs_uuid_to_str(const tbs_uuid_t *uuid, char *buffer);

/* Parses the text form (any case) or 32 bare hex digits; nothing else may surround it.
 * 0, or TBS_ST_INVALID_ARG with *out cleared. */
tbs_status_t tbs_str_to_oid(const char *text, tbs_oid_t *out);
tbs_status_t tbs_str_to_uuid(const char *text, tbs_uuid_t *out);

/* Reads one identifier from the stream: white space is skipped, then at most limit
 * characters up to the next white space are taken. Returns 1 when one was read, 0 when
 * the word is not an identifier (or longer than limit), EOF at the end of the stream. */
int tbs_fscanf_oid(FILE *stream, tbs_oid_t *out, int limit);
int tbs_fscanf_uuid(FILE *stream, tbs_uuid_t *out, int limit);

/* File-name form into buffer (at least TBS_ID_DSTR_SIZE bytes); returns buffer. */
char *tbs_oid_to_dstr(const tbs_oid_t *oid, char *buffer);
char *tbs_uuid_to_dstr(const tbs_uuid_t *uuid, char *buffer);
/* Parses 32 hex digits; 0, or TBS_ST_INVALID_ARG with *out cleared. */
tbs_status_t tbs_dstr_to_oid(const char *text, tbs_oid_t *out);
tbs_status_t tbs_dstr_to_uuid(const char *text, tbs_uuid_t *out);

/* Byte copies between the two kinds. */
void tbs_oid_to_uuid(const tbs_oid_t *in, tbs_uuid_t *out);
void tbs_uuid_to_oid(const tbs_uuid_t *in, tbs_oid_t *out);

/* A new random (version 4) identifier. */
void tbs_uuid_gen(tbs_uuid_t *out);

#ifdef __cplusplus
}
#endif

#endif
