/* Library start-up, version line and process modes. */
#ifndef KSSVCLIB_VERID_H
#define KSSVCLIB_VERID_H

#ifdef __cplusplus
extern "C" {
#endif

/* Library set-up; the library needs none, the call is kept for its callers. */
void ks_system_init(void);
/* Prints "kssvclib", the version and the build date as one plain line. */
void kssvclib_print_verid(void);

/* Non-zero when the process runs under the web interface (only ever set by ks_set_web_gui). */
int ks_web_gui(void);
/* Non-zero when a process under the web interface can prompt its user there: never (there is
 * no web layer). */
int ks_web_hvprompt(void);

/* Marks the process as a GUI process (non-zero) or not; prompts then go to the GUI. */
void ks_set_force_gui(int on);
/* Non-zero once ks_set_force_gui marked the process. */
int ks_force_gui(void);

#ifdef __cplusplus
}
#endif

/* Marks the process as a GUI process (non-zero) or not; prompts then go to the GUI. */
#ifdef __cplusplus
extern "C" {
#endif
void ks_set_force_gui(int on);
/* Non-zero once ks_set_force_gui marked the process. */
int ks_force_gui(void);
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif
/* Marks the process as running under the web interface (on non-zero) or not; ks_web_gui
 * answers it. There is no web layer here: only tests set it. */
void ks_set_web_gui(int on);
#ifdef __cplusplus
}
#endif

#endif
