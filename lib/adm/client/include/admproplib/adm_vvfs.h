/* Tunables of this host's file-system driver, kept by the location broker's knob store:
 * integer knobs 30 to 47 in slots, boolean knobs 49, 53, 50, 51, 52 and 54 as states. */
#ifndef ADMPROPLIB_ADM_VVFS_H
#define ADMPROPLIB_ADM_VVFS_H

#include <stdint.h>

#include "tbs_status.h"

#define ADM_VVFS_TUNABLES_VERSION 7
#define ADM_VVFS_SLOTS 22
#define ADM_VVFS_STATES 6

/* The driver's record: bit i of flags set means slot i holds a value. Knobs 31 to 46 are
 * slots 0 to 15, knob 30 slot 16, knob 47 slot 19; slots 17, 18, 20 and 21 only the driver
 * fills. Written: -2 removes a knob, -1 restores its install default. */
typedef struct adm_vvfs_tunables {
    int32_t version;
    uint32_t flags;
    int32_t slots[ADM_VVFS_SLOTS];
} adm_vvfs_tunables_t;

/* States read: 1 on, 2 off, 3 not set. Written: 0 remove, 1 on, 2 off, 3 leave unchanged. */
typedef struct adm_vvfs_cache_states {
    int32_t states[ADM_VVFS_STATES];
} adm_vvfs_cache_states_t;

#ifdef __cplusplus
extern "C" {
#endif

/* The host's current knobs. The first failing knob read is returned (what was read so far
 * kept). */
tbs_status_t adm_vvfs_get_tunables(adm_vvfs_tunables_t *tunables, adm_vvfs_cache_states_t *states);
/* The install defaults; integer knobs without one get the driver's computed value with their
 * flag bit clear, boolean knobs without one state 1. */
tbs_status_t adm_vvfs_get_default_tunables(adm_vvfs_tunables_t *tunables, adm_vvfs_cache_states_t *states);
/* Writes the flagged knobs and the states (to config_dir's host configuration when given),
 * stopping at the first failure; knobs written before it stay. 1007 for a record version
 * other than 7 (nothing written); 1001 when the file-creation mask cannot be set. The mask
 * is OR-ed with 0133 while the knobs are written and restored after. */
tbs_status_t adm_vvfs_set_tunables(const adm_vvfs_tunables_t *tunables, const adm_vvfs_cache_states_t *states,
                                   const char *config_dir);
/* Has the driver compute the cache sizes from slot 16 (only knob 30 marked as given). */
tbs_status_t adm_vvfs_compute_tunables(adm_vvfs_tunables_t *tunables);

#ifdef __cplusplus
}
#endif

#endif
