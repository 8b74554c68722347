/* Places of the product tree: $HELVANE_PRODUCT_HOME, else "product_home=" of
 * $HELVANE_HOME/config/host, else the install prefix. */
#ifndef TBSSVCLIB_TBS_PRODUCT_H
#define TBSSVCLIB_TBS_PRODUCT_H

#include "tbs_status.h"

/* Size of the buffers the product-place calls write into. */
#define TBS_PRODUCT_PATH_MAX 1024

#ifdef __cplusplus
extern "C" {
#endif

/* Each writes the directory's pathname into buffer (TBS_PRODUCT_PATH_MAX bytes), followed by
 * "\" and leaf when leaf is neither null nor empty. 0; TBS_ST_NAME_TOO_LONG with buffer
 * holding "" when the pathname does not fit; TBS_ST_INVALID_ARG for a null buffer. */
tbs_status_t tbs_product_dir(char *buffer, const char *leaf);
/* etc\ */
tbs_status_t tbs_product_config_dir(char *buffer, const char *leaf);
/* var\ (this host's private data) */
tbs_status_t tbs_product_host_priv_dir(char *buffer, const char *leaf);
/* log\ */
tbs_status_t tbs_product_log_dir(char *buffer, const char *leaf);
/* tool\ */
tbs_status_t tbs_product_tool_dir(char *buffer, const char *leaf);
/* tool\ in double quotes, for command lines. */
tbs_status_t tbs_product_tool_dir_quoted(char *buffer, const char *leaf);
/* server\ */
tbs_status_t tbs_product_server_dir(char *buffer, const char *leaf);

#ifdef __cplusplus
}
#endif

#endif
