/* cmilib, the change-management interface layer: its version line and the repair of task
 * links. The repair is a stand-in: it records each call and answers a configured status. */
#ifndef CMILIB_CMILIB_H
#define CMILIB_CMILIB_H

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "cmilib", the version and the build date as one plain line. */
void cmilib_print_verid(void);

/* Files of the stand-in repair under $HELVANE_HOME: each call appends the line
 * "<verbose> <preview> <migrate> <path or ->" to CMI_REPAIR_CALLS; CMI_REPAIR_STATUS holds
 * the number the calls answer (0 when the file is absent or holds no number). */
#define CMI_REPAIR_CALLS "cmilib/repair_calls"
#define CMI_REPAIR_STATUS "cmilib/repair_status"

/* Repairs the task links (verbose, preview, migrate: 0 or 1; the repair file or null).
 * 0 on success. */
int cmi_repair(int verbose, int preview, int migrate, const char *repair_file);

#ifdef __cplusplus
}
#endif

#endif
