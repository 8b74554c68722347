/* Runtime encoders of optional records, strings and arrays.
 *
 * Wire forms: an optional value is a bool present flag followed by the value when present; an
 * array is a u_int count followed by the elements; a vector is the elements alone. Each
 * routine follows the XDR stream's operation (encode, decode, free) and returns non-zero on
 * success.
 *
 * Decoding checks every length and count against its bound before it allocates, so a peer
 * cannot make a decoder allocate more than the bound allows. Memory a decoder allocates comes
 * from stg_malloc (kssvclib/stg.h) and is released by the free operation, or by stg_free /
 * free for a handed-over block the caller releases itself.
 *
 * Element and record routines are called as routine(stream, address of the element). */
#ifndef RPCRTLIB_XDR_EZ_H
#define RPCRTLIB_XDR_EZ_H

#include "kssvclib/ks_xdr.h"

/* The bound of a string field that names none. Such a field still refuses more than
 * KS_XDR_UNBOUNDED_CAP (16 MiB) bytes. */
#define XDR_EZ_NO_BOUND (-1)

#ifdef __cplusplus
extern "C" {
#endif

/* A string that may be null: present flag, then an XDR string. bound is the most bytes
 * without the terminator (negative: no bound, capped at 16 MiB). Encoding a longer string
 * fails. Decoding always allocates a new string (null when absent); the free operation frees
 * it and clears the pointer. */
bool_t xdr_ez_string8(XDR *xdrs, char **string, int bound);

/* An optional record kept in the caller's storage: present flag, then the record. Decode
 * needs *pointer to address the caller's record of size bytes, which it clears and fills;
 * when absent *pointer becomes null. The free operation frees what the record points to,
 * not the record. flags: pass 0. */
bool_t xdr_ez_pointer(XDR *xdrs, char **pointer, u_int size, xdrproc_t routine, int flags);

/* Same wire form; decode allocates the record (size bytes, zeroed) and hands it to the
 * caller; the free operation frees its contents and the record and clears the pointer. */
bool_t xdr_ez_ppointer(XDR *xdrs, char **pointer, u_int size, xdrproc_t routine, int flags);

/* A record that is always present (no flag); encoding a null pointer fails. Decode fills
 * *pointer when it is set, else allocates the record; the free operation frees the contents
 * and the record and clears the pointer, so it is for decoded (allocated) records only. */
bool_t xdr_ez_reference(XDR *xdrs, char **pointer, u_int size, xdrproc_t routine);

/* An array in the caller's storage: u_int count, then the elements. *array must address room
 * for max elements of size bytes when the count is not zero. Decode refuses a count above
 * max, clears the elements it fills and sets *count. The free operation frees what the
 * *count elements point to, not the array. flags: pass 0. A count shared by several arrays
 * is encoded once by the caller, the arrays then with xdr_ez_vector. */
bool_t xdr_ez_array(XDR *xdrs, char **array, u_int *count, u_int max, u_int size, xdrproc_t routine,
                    int flags);

/* Same wire form; decode allocates the array (zeroed; null for a count of 0) and hands it to
 * the caller. The free operation frees the *count elements' contents and the array, then
 * clears the pointer and the count. With max above 16 MiB / size the decoded array is still
 * capped at 16 MiB. */
bool_t xdr_ez_parray(XDR *xdrs, char **array, u_int *count, u_int max, u_int size, xdrproc_t routine,
                     int flags);

/* As xdr_ez_parray with the count an int placed ahead of the array; a negative count does
 * not encode. The free operation uses the count as it was on entry and then sets it to 0. */
bool_t xdr_ez_p2array(XDR *xdrs, int *count, char **array, u_int max, u_int size, xdrproc_t routine,
                      int flags);

/* count elements of size bytes at array, without a count on the wire. Decode clears them
 * first; the free operation frees what they point to. */
bool_t xdr_ez_vector(XDR *xdrs, char *array, u_int count, u_int size, xdrproc_t routine);

/* Runs routine in free mode over the record: frees what the record points to, not the record
 * itself. flags: pass 0. */
void xdr_ez_free(xdrproc_t routine, void *record, int flags);

#ifdef __cplusplus
}
#endif

#endif
