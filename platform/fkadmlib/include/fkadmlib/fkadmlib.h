/* Version line of fkadmlib, the replication administration library. */
#ifndef FKADMLIB_FKADMLIB_H
#define FKADMLIB_FKADMLIB_H

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "fkadmlib", the version and the build date as one plain line. */
void fkadmlib_print_verid(void);

#ifdef __cplusplus
}
#endif

#endif
