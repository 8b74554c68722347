/* Config records in their stored (compressed) form and their dependency hashes. */
#ifndef TBSSVCLIB_TBS_CR_H
#define TBSSVCLIB_TBS_CR_H

#include <stdint.h>

/* A config record as stored: a format number and the record's bytes. Decoding
 * allocates bytes; free it with xdr_free(xdr_tbs_cr_compressed_t, record). */
typedef struct tbs_cr_compressed {
    uint32_t format;
    uint32_t length;
    char *bytes;
} tbs_cr_compressed_t;

/* Hashes of a config record's element and version dependencies. */
typedef struct tbs_cr_dep_hash {
    uint32_t elem_hash;
    uint32_t ver_hash;
} tbs_cr_dep_hash_t;

#endif
