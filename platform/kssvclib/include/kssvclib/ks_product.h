/* The product's installation directory. */
#ifndef KSSVCLIB_KS_PRODUCT_H
#define KSSVCLIB_KS_PRODUCT_H

#include "tbs_status.h"

/* Size of the buffer ks_product_dir writes into. */
#define KS_PRODUCT_PATH_MAX 1024

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the installation directory into buffer (KS_PRODUCT_PATH_MAX bytes):
 * $HELVANE_PRODUCT_HOME, else "product_home=" of $HELVANE_HOME/config/host, else the install
 * prefix; followed by "\" and leaf when leaf is neither null nor empty. 0; 1084 with buffer
 * holding "" when the pathname does not fit; 1072 for a null buffer. */
tbs_status_t ks_product_dir(char *buffer, const char *leaf);

#ifdef __cplusplus
}
#endif

#endif
