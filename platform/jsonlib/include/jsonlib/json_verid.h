/* Version line of jsonlib. */
#ifndef JSONLIB_JSON_VERID_H
#define JSONLIB_JSON_VERID_H

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "jsonlib", the version and the build date as one plain line. */
void jsonlib_print_verid(void);

#ifdef __cplusplus
}
#endif

#endif
