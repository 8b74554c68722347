/* The version line every library and program prints. */
#ifndef KSSVCLIB_VERID_LINE_H
#define KSSVCLIB_VERID_LINE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Width of the name column of a version line. */
#define KS_VERID_NAME_WIDTH 33

/* Prints "%-*s %s (%s)\n" (width KS_VERID_NAME_WIDTH) as one plain message: name, version
 * (null: the product's version) and the build date text, usually the caller's __DATE__. */
void ks_print_verid_line(const char *name, const char *version, const char *build_date);

/* As ks_print_verid_line, with the build label when one is set (not null or empty):
 * "%-*s %s \"%s\" (%s)\n" (name, version, label, build date). */
void ks_print_verid_label_line(const char *name, const char *version, const char *build_label, const char *build_date);

#ifdef __cplusplus
}
#endif

#endif
