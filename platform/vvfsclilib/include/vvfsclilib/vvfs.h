/* Control of the file-system driver. There is no driver here: an in-process stand-in answers
 * the control operations from $HELVANE_HOME/vvfs/. The driver counts as absent while the file
 * $HELVANE_HOME/vvfs/absent exists.
 *
 * Operation 60 (cache sizes), record of 96 bytes in and out: a version word (must be 7, else
 * status 1007), a flag word (bit i: slot i was given) and 22 signed 32-bit slots. The driver
 * fills every slot whose flag bit is clear, and leaves the flag word as it was, from the
 * scaling factor S of slot 16: slot 16 when flagged and positive; otherwise (not flagged, or
 * -1 asking for the default) S = 4, which is then written into slot 16. Computed values:
 *   slots 0 to 15:  (slot + 1) * 100 * S
 *   slot 19:        50 * S
 *   slots 17, 18, 20, 21: 1000 * S, 2000 * S, 300 * S, 400 * S
 * A factor above 1000 is refused with status 1072. */
#ifndef VVFSCLILIB_VVFS_H
#define VVFSCLILIB_VVFS_H

#include <stddef.h>
#include <stdint.h>

#include "tbs_status.h"

typedef struct vvfs_root_s *vvfs_root_t;

/* Operation codes the stand-in answers. */
enum { VVFS_OP_CACHE_SIZES = 60 };

#define VVFS_TUNABLES_VERSION 7
#define VVFS_TUNABLES_SIZE 96
#define VVFS_DEFAULT_SCALE 4

#ifdef __cplusplus
extern "C" {
#endif

/* A handle on the driver, or null with *status 1003 when it is absent. */
vvfs_root_t vvfs_view_root_open(tbs_status_t *status);
/* The same, printing nothing (this layer prints nothing in either form). */
vvfs_root_t vvfs_view_root_open_sil(tbs_status_t *status, int silent);
void vvfs_view_root_close(vvfs_root_t root);

/* Runs a control operation on record (size bytes, read and written in place). Negative with
 * *error set on a system error (EINVAL for an unknown operation or a record of the wrong
 * size); otherwise 0 with the driver's status in *status. path holds the pathname
 * descriptor {pathname, length, size, object pathname, length, size} (all zero here). */
int vvfs_cmd(vvfs_root_t root, int *error, tbs_status_t *status, int operation, int sub_operation,
             const uintptr_t path[6], void *record, size_t size);

/* The control block of vvfs_mcb_cmd, in field order with natural pointer widths: the
 * operation, the control flags (VVFS_CMD_NOFOLLOW, VVFS_CMD_OPTION of vvfsclilib/vvfs_mount.h),
 * the pathname and its object form (each with its length and its size with the terminator;
 * null and zeros for none), the argument record and its size, and the status the driver
 * answers. */
typedef struct vvfs_mcb {
    uint32_t op;
    uint32_t flags;
    const char *pname;
    uint32_t pname_len;
    uint32_t pname_size;
    const char *objpname;
    uint32_t objpname_len;
    uint32_t objpname_size;
    uint32_t arg_size;
    void *arg;
    tbs_status_t status;
} vvfs_mcb_t;

/* Runs the control block's operation as vvfs_cmd does (the flags as the sub-operation, the
 * argument as the record). Negative with errno set on a system error (EINVAL also for a
 * null block); otherwise 0 with the driver's status in block->status. */
int vvfs_mcb_cmd(vvfs_root_t root, vvfs_mcb_t *block);

/* Knob writes go to directory's host configuration while it is set; null ends it. */
void vvfs_set_host_config_dir(const char *directory);

#ifdef __cplusplus
}
#endif

#endif
