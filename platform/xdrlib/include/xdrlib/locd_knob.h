/* The location broker's store of driver tunables (knobs) of this host: integer knobs 30 to
 * 47 and boolean knobs 49 to 54, in $HELVANE_HOME/locd/knobs ("knob=N value=V" lines), and
 * their install defaults in $HELVANE_HOME/locd/knob_defaults (same form). The scope and
 * reserved arguments of the callers (3, 0) are accepted and not used. Statuses: 0; 1072 for
 * a knob outside its range or a null out argument; the store's own failures. */
#ifndef XDRLIB_LOCD_KNOB_H
#define XDRLIB_LOCD_KNOB_H

#include <stdint.h>

#include "tbs_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* *is_set tells whether the knob holds a value; *value is it (0 when not set). */
tbs_status_t locd_knoblet_get_integer(int knob, int scope, int reserved, int *is_set, int32_t *value);
tbs_status_t locd_knoblet_get_boolean(int knob, int scope, int reserved, int *is_set, int *value);
tbs_status_t locd_knoblet_set_integer(int knob, int scope, int reserved, int32_t value);
tbs_status_t locd_knoblet_set_boolean(int knob, int scope, int reserved, int value);
/* Removes the knob's value: 0; 1052 when it held none. */
tbs_status_t locd_knoblet_unset_value(int knob, int scope, int reserved);

/* The knob's install default: 0; 1002 when it has none. */
tbs_status_t adm_host_knoblet_get_install_default_integer(int knob, int reserved, int32_t *value);
tbs_status_t adm_host_knoblet_get_install_default_boolean(int knob, int reserved, int *value);
/* Gives the knob its install default; without one, removes its value. 0; 1052 when there is
 * neither a default nor a value. */
tbs_status_t adm_host_knoblet_set_install_default(int knob, int reserved);
/* Test and tool hook: sets an install default. */
tbs_status_t adm_host_knoblet_define_install_default(int knob, int32_t value);

/* The site knob's value (knob 5: request for mastership enabled at this site) in the same
 * store: 0; 1002 when it holds none (*value 0 then); 1072 for another knob or a null out
 * argument. reserved is not used. */
tbs_status_t locd_knob_get_boolean(int knob, int reserved, int *value);
/* Test and tool hook: sets the site knob. */
tbs_status_t locd_knob_set_boolean(int knob, int value);

/* Knob values go to (and come from) directory/knobs instead of the home's store while a
 * directory is set; null ends it. Process-wide. */
void locd_knoblet_set_config_dir(const char *directory);

#ifdef __cplusplus
}
#endif

#endif
