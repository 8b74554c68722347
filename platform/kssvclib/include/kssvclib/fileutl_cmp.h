/* Byte comparison of two files. */
#ifndef KSSVCLIB_FILEUTL_CMP_H
#define KSSVCLIB_FILEUTL_CMP_H

#ifdef __cplusplus
extern "C" {
#endif

/* Compares the bytes of two files (pathnames in the forms of fileutl.h): 0 when they are the
 * same, 1 when they differ in length or content, FILEUTL_ERRNO_FAILURE with errno set when
 * either cannot be opened or read (EISDIR for a directory). */
int fileutl_cmp(const char *a, const char *b);

#ifdef __cplusplus
}
#endif

#endif
