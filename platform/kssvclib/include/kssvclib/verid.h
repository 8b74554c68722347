/* Library start-up and version line. */
#ifndef KSSVCLIB_VERID_H
#define KSSVCLIB_VERID_H

#ifdef __cplusplus
extern "C" {
#endif

/* Library set-up; the library needs none, the call is kept for its callers. */
void ks_system_init(void);
/* Prints "kssvclib", the version and the build date as one plain line. */
void kssvclib_print_verid(void);

#ifdef __cplusplus
}
#endif

/* Non-zero when the process runs under the web interface. There is no web layer here: 0. */
#ifdef __cplusplus
extern "C" {
#endif
int ks_web_gui(void);
#ifdef __cplusplus
}
#endif

#endif
