/* XDR streams and primitives (RFC 4506) for code outside kssvclib.
 *
 * The stream and the primitives are libtirpc's; only kssvclib's sources include libtirpc's
 * headers, so the types are forward-declared here with libtirpc's own names and the
 * primitives with libtirpc's prototypes. All return non-zero on success. */
#ifndef KSSVCLIB_KS_XDR_H
#define KSSVCLIB_KS_XDR_H

#include <stddef.h>
#include <stdio.h>
#include <stdint.h>
#include <sys/types.h>

struct __rpc_xdr;
typedef struct __rpc_xdr XDR;
typedef int32_t bool_t;
typedef bool_t (*xdrproc_t)(XDR *, ...);
typedef uint32_t ks_uint32_t;
typedef uint64_t ks_uint64_t;
typedef int32_t ks_boolean_t;
typedef uint32_t ks_off32_t;
typedef int64_t ks_off64_t;

/* Operation of a stream. */
enum { KS_XDR_ENCODE = 0, KS_XDR_DECODE = 1, KS_XDR_FREE = 2 };

/* Cap on a string or array decoded from a peer when its field names no bound. */
#define KS_XDR_UNBOUNDED_CAP (16u * 1024u * 1024u)

#ifdef __cplusplus
extern "C" {
#endif

/* libtirpc primitives. */
bool_t xdr_void(void);
bool_t xdr_int(XDR *, int *);
bool_t xdr_u_int(XDR *, u_int *);
bool_t xdr_short(XDR *, short *);
bool_t xdr_u_short(XDR *, u_short *);
bool_t xdr_char(XDR *, char *);
bool_t xdr_u_char(XDR *, u_char *);
bool_t xdr_bool(XDR *, bool_t *);
bool_t xdr_enum(XDR *, int32_t *);
bool_t xdr_double(XDR *, double *);
bool_t xdr_hyper(XDR *, int64_t *);
bool_t xdr_u_hyper(XDR *, uint64_t *);
bool_t xdr_int32_t(XDR *, int32_t *);
bool_t xdr_u_int32_t(XDR *, uint32_t *);
bool_t xdr_int64_t(XDR *, int64_t *);
bool_t xdr_u_int64_t(XDR *, uint64_t *);
bool_t xdr_opaque(XDR *, char *, u_int);
bool_t xdr_bytes(XDR *, char **, u_int *, u_int);
bool_t xdr_string(XDR *, char **, u_int);
bool_t xdr_array(XDR *, char **, u_int *, u_int, u_int, xdrproc_t);
bool_t xdr_vector(XDR *, char *, u_int, u_int, xdrproc_t);
bool_t xdr_pointer(XDR *, char **, u_int, xdrproc_t);
void xdr_free(xdrproc_t, void *);

/* 32-bit wire forms of the system's long / u_long; encoding a value outside 32 bits fails. */
bool_t ks_xdr_long(XDR *, long *);
bool_t ks_xdr_u_long(XDR *, unsigned long *);

/* Stream state. */
int ks_xdr_getop(XDR *xdrs);
u_int ks_xdr_getpos(XDR *xdrs);
bool_t ks_xdr_setpos(XDR *xdrs, u_int pos);

/* Memory streams. The caller owns the stream storage: ks_xdr_new (zeroed) / ks_xdr_delete
 * (frees the storage only: destroy the stream first). */
XDR *ks_xdr_new(void);
void ks_xdr_delete(XDR *xdrs);
void ks_xdrmem_create(XDR *xdrs, char *bytes, u_int size, int op);
/* Stream over an open FILE (the caller keeps and closes the file). */
void ks_xdrstdio_create(XDR *xdrs, FILE *file, int op);
void ks_xdr_destroy(XDR *xdrs);

/* Growable encode stream that owns its bytes; position = length. Setting the position back
 * and writing overwrites in place. Fails a write that would pass 4 GiB. */
void xdrstg_create(XDR *xdrs, u_int initial_size);
/* Decode stream over the caller's bytes, which must outlive it; reading past length fails. */
void xdrstg_create_decode_buf(XDR *xdrs, const char *bytes, u_int length);
/* The encoded bytes of an xdrstg stream and their length (valid until the next write). */
const char *xdrstg_bytes(XDR *xdrs, u_int *length);
void xdrstg_destroy(XDR *xdrs);

/* Shared type encoders. */
bool_t xdr_ks_uint32_t(XDR *, ks_uint32_t *);
bool_t xdr_ks_uint64_t(XDR *, ks_uint64_t *);
bool_t xdr_ks_boolean_t(XDR *, ks_boolean_t *);
bool_t xdr_ks_off32_t(XDR *, ks_off32_t *);
bool_t xdr_ks_off64_t(XDR *, ks_off64_t *);
/* Two 32-bit words: seconds (signed), micro-seconds (0..999999; decode refuses more, encode
 * refuses seconds outside 32 bits or micro-seconds outside the range). */
struct timeval;
bool_t xdr_timeval(XDR *, struct timeval *);
/* 64-bit hypers. */
bool_t xdr_time_t(XDR *, int64_t *);
bool_t xdr_size_t(XDR *, uint64_t *);

/* A canonical pathname ("\" separators) as an XDR string of at most 1024 bytes; a longer
 * one fails either way, before anything is allocated. Decode fills the preset buffer when the
 * pointer is set (it must hold 1025 bytes), else allocates (malloc). The free operation
 * frees the string, so run it only over allocated ones. */
typedef char *ks_canon_pname_p_t;
typedef const char *ks_canon_pname_c_p_t;
#define KS_CANON_PNAME_MAX 1024
bool_t xdr_ks_canon_pname_p_t(XDR *, ks_canon_pname_p_t *);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero when the stream has operations (a create call set it up), else 0; 0 for null. */
int ks_xdr_is_open(XDR *xdrs);

#ifdef __cplusplus
}
#endif

#endif
