/* Identifiers of the object model shared by every deliverable. */
#ifndef HV_TBS_IDS_H
#define HV_TBS_IDS_H

#include <stdint.h>

/* 16-byte identifier of a VOB object. Travels as opaque[16]. */
typedef struct tbs_oid {
    unsigned char bytes[16];
} tbs_oid_t;

/* 16-byte identifier of a VOB, replica, replica family or view. */
typedef struct tbs_uuid {
    unsigned char bytes[16];
} tbs_uuid_t;

/* Identifier of an object inside one VOB's database. */
typedef uint32_t tbs_dbid_t;
typedef int32_t tbs_boolean_t;
typedef uint32_t tbs_byte_t;

#ifdef __cplusplus
extern "C" {
#endif
extern const tbs_oid_t TBS_OID_NULL;
extern const tbs_uuid_t TBS_UUID_NULL;
#ifdef __cplusplus
}
#endif

#endif
