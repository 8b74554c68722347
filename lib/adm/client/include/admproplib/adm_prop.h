/* Host properties: registry regions and hosts, the executables directory, the file-system
 * driver's settings, the automount prefix, alternate host names, product versions and
 * components, and the admin-access check; each asked of a host's administration server or,
 * for an empty (or null) host where a local form exists, read on this host.
 *
 * A remote operation binds a fresh client handle and frees it before returning; a failure to
 * bind prints "adm" index 57 with the host and is returned; a failing procedure prints index
 * 61 with the host and the status text and its status is returned. A text that does not fit
 * the caller's buffer is refused (1084 from a server's reply, 1001 for a local text) and
 * nothing is copied. */
#ifndef ADMPROPLIB_ADM_PROP_H
#define ADMPROPLIB_ADM_PROP_H

#include <stdint.h>

#include "admproplib/adm_protocol.h"

#define ADM_PROP_HOSTNAME_SIZE 64
#define ADM_PROP_REGION_SIZE 33
#define ADM_PROP_PATH_SIZE 1024
#define ADM_PROP_VERSIONS_SIZE 4096
#define ADM_PROP_COMPONENTS_SIZE 6000
/* Names and values of product versions and components are shorter than this. */
#define ADM_PROP_FIELD_MAX 100

/* A property text and its parsed copy. */
typedef struct adm_prop_text {
    int32_t length; /* of the raw text with its NUL */
    char *parsed;   /* owned copy cut into fields by the parse calls; null until parsed */
    char *raw;      /* owned: the text as received */
} adm_prop_text_t;

/* Every property of a host (starts zeroed). */
typedef struct adm_prop {
    char host_name[ADM_PROP_HOSTNAME_SIZE];
    char registry_host[ADM_PROP_HOSTNAME_SIZE];
    char registry_backup_host[ADM_PROP_HOSTNAME_SIZE];
    char region[ADM_PROP_REGION_SIZE];
    char peer_region[ADM_PROP_REGION_SIZE];
    char executables_directory[ADM_PROP_PATH_SIZE];
    char automount_prefix[ADM_PROP_PATH_SIZE];
    ks_uint32_t vvfs_word;
    adm_vvfs_settings_t vvfs_settings;
    char *alternate_hostnames; /* owned, or null */
    adm_prop_text_t product_versions;
    adm_prop_text_t product_components;
} adm_prop_t;

/* One product: strings into the parsed copy; version null when the entry has none. */
typedef struct adm_product_version {
    char *name;
    char *version;
    char *second;
    char *third;
} adm_product_version_t;

/* One component: strings into the parsed copy, "" when absent. */
typedef struct adm_product_component {
    char *name;
    char *installed_version; /* after ":I=" */
    char *r_value;           /* after ",R=" */
    char *m_value;           /* after ",M=" */
} adm_product_component_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Region and peer region (size bytes each). 1072 when either buffer is null. */
tbs_status_t adm_prop_get_region_names(const char *host, uint32_t size, char *region, char *peer_region);
/* A null text is sent as ""; a text longer than 32 characters: 1072. */
tbs_status_t adm_prop_set_region_names(const char *host, const char *region, const char *peer_region);
/* Registry server and backup hosts. 1072 when either buffer is null. */
tbs_status_t adm_prop_get_registry_hostnames(const char *host, uint32_t size, char *server_host, char *backup_host);
/* A null text is sent as ""; a text of 64 characters or more: 1072. */
tbs_status_t adm_prop_set_registry_hostnames(const char *host, const char *server_host, const char *backup_host);
/* 1001 for a null buffer. */
tbs_status_t adm_prop_get_executables_directory(const char *host, uint32_t size, char *buffer);
/* 1001 for a null buffer. */
tbs_status_t adm_prop_get_automount_prefix(const char *host, uint32_t size, char *buffer);
/* 1072 for a null buffer. */
tbs_status_t adm_prop_get_alternate_hostnames(const char *host, uint32_t size, char *buffer);
/* Splits text in place into its white-space separated names, storing at most max_count of
 * them in names and their number in *count. 1072 for a null text, array or count. */
tbs_status_t adm_prop_parse_alternate_hostnames(int unused, char *text, int max_count, char **names, int *count);
/* Always asks a server (an empty host: this host's). Both outs null: 0 at once. */
tbs_status_t adm_prop_get_vvfs_settings(const char *host, ks_uint32_t *word, adm_vvfs_settings_t *settings);
/* Null settings are sent as zeros. */
tbs_status_t adm_prop_set_vvfs_settings(const char *host, ks_uint32_t word, const adm_vvfs_settings_t *settings);

/* Fill the record (its raw text allocated: 4096 / 6000 bytes; free with the matching free
 * call). 1001 for a null record or when the text cannot be had. */
tbs_status_t adm_prop_get_product_versions(const char *host, adm_prop_text_t *record);
tbs_status_t adm_prop_get_product_components(const char *host, adm_prop_text_t *record);
/* Cut a copy of the raw text into at most max_count entries (strings into the record's
 * parsed copy, which replaces an earlier one). 1001 for a null argument, an entry that does
 * not parse, or a name or value of 100 characters or more (*count then holds the entries
 * parsed before it). */
tbs_status_t adm_prop_parse_product_versions(adm_prop_text_t *record, int max_count, adm_product_version_t *entries,
                                             int *count);
tbs_status_t adm_prop_parse_product_components(adm_prop_text_t *record, int max_count,
                                               adm_product_component_t *entries, int *count);
/* Free the parsed copy and the raw text and clear the record; 1001 for a null record. */
tbs_status_t adm_prop_free_product_versions(adm_prop_text_t *record);
tbs_status_t adm_prop_free_product_components(adm_prop_text_t *record);

/* 0 when the access bits may administer host, 1063 otherwise. */
tbs_status_t adm_prop_check_admin_access(const char *host, unsigned long access);

/* Every property of host (an empty host: this host's server) into *properties; 1072 for a
 * null record or a host name of 64 characters or more. The result is 0 when any property
 * after the registry host names could be read (the others left zero); otherwise the status
 * of the registry host names, and the record is freed. */
tbs_status_t adm_prop_get_properties(const char *host, adm_prop_t *properties);
/* Frees what the record owns and zeroes it. 0. */
tbs_status_t adm_prop_free_properties(adm_prop_t *properties);

/* Local forms: the text with its NUL into buffer (size bytes) and its length with the NUL
 * into *length; 1001 when the source cannot be read or the text does not fit. */
tbs_status_t adm_prop_get_executables_directory_local(uint32_t size, uint32_t *length, char *buffer);
tbs_status_t adm_prop_get_automount_prefix_local(uint32_t size, uint32_t *length, char *buffer);
tbs_status_t adm_prop_get_alternate_hostnames_local(uint32_t size, uint32_t *length, char *buffer);
/* The same, setting record->length. */
tbs_status_t adm_prop_get_product_versions_local(uint32_t size, adm_prop_text_t *record, char *buffer);
tbs_status_t adm_prop_get_product_components_local(uint32_t size, adm_prop_text_t *record, char *buffer);
/* 1 when numbered parameter 44 can be read and holds 0, else 0. */
int adm_is_remote_configuration_allowed_local(void);
/* Access 0 and 4 are allowed; 2 and 6 when remote configuration is allowed; else 1063. */
tbs_status_t adm_prop_check_admin_access_local(unsigned long access);

#ifdef __cplusplus
}
#endif

#endif
