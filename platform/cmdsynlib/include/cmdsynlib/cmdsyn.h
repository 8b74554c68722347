/* Command syntax shared by the command tools. */
#ifndef CMDSYNLIB_CMDSYN_H
#define CMDSYNLIB_CMDSYN_H

#include "kssvclib/stg.h"
#include "tbs_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Turns each of the count names in arguments into the object selector of the meta-type kind
 * (vob_mtype_t): "<kind>:<name>", followed by "@" and vob when vob is neither null nor empty
 * and the name does not already name its VOB with "@". Kind 1 (a VOB) makes "vob:<name>".
 * The selectors are allocated in area and replace the entries of arguments. 0; 1072 (after
 * an error message) for a kind without selectors or an empty name, arguments then unchanged;
 * 1062 when memory runs out. */
tbs_status_t cmdsyn_argv_to_objsels(int kind, const char *vob, char **arguments, int count, stg_area_t area);

#ifdef __cplusplus
}
#endif

#endif
