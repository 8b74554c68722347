/* Switches of the file-system driver for workspace lookups. */
#ifndef TBSSVCLIB_TBS_VVFS_H
#define TBSSVCLIB_TBS_VVFS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Bits of tbs_vvfs_ws_flags. */
enum {
    TBS_VVFS_WS_NO_DRIVER = 0x1,  /* the driver is not used */
    TBS_VVFS_WS_DRIVER_ONLY = 0x2 /* the snapshot-view layer is not used */
};

/* The switches: "vvfs_ws_flags=" of config/host (decimal, or hexadecimal with 0x), else
 * 0x1 (no driver). A value that is not a number counts as absent. */
unsigned int tbs_vvfs_ws_flags(void);

#ifdef __cplusplus
}
#endif

#endif
