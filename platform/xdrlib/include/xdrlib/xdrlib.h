/* Library set-up and version line of xdrlib. */
#ifndef XDRLIB_XDRLIB_H
#define XDRLIB_XDRLIB_H

#ifdef __cplusplus
extern "C" {
#endif

/* Installs the location broker as kssvclib's server resolver, so that
 * ks_clnt_create(host, program, version, transport) finds registered servers. Idempotent;
 * the first locd_ call does the same. */
void xdrlib_init(void);

/* Prints "xdrlib", the version and the build date as a plain message. */
void xdrlib_print_verid(void);

#ifdef __cplusplus
}
#endif

#endif
