// Shared by the pool modules: container pathnames, the container life cycle and the ACLs
// that containers carry.
#ifndef VOBSTORLIB_POOL_INTERNAL_H
#define VOBSTORLIB_POOL_INTERNAL_H

#include <stddef.h>
#include <sys/time.h>

#include <string>

#include "../read_frame.h"
#include "kssvclib/credutl.h"
#include "kssvclib/ks_xdr.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_acl.h"
#include "tbssvclib/tbs_fstat.h"
#include "vobstorlib/map.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/vobsvr.h"

namespace pool_mod {

constexpr vob_read::Module kPool{"vob/pool", "lib/vob/pool"};
// VOBs from this feature level on may enforce ACLs on containers, from this enforcement level.
constexpr int kFeatureLevelAcls = 8;
constexpr int kAclsEnforced = 2;
// The "vob" catalog's warning that a pool's file system does not take ACLs (pathname, status
// text).
constexpr int kVobMsgFsNoAcls = 120;

// An ACL record owning its SID-ACL.
struct OwnedAcl {
    vob_eacl_obj_mappable_t record = vob_eacl_obj_mappable_t_NULL;
    OwnedAcl() = default;
    OwnedAcl(const OwnedAcl &) = delete;
    OwnedAcl &operator=(const OwnedAcl &) = delete;
    ~OwnedAcl() { reset(); }
    void reset() {
        if (record.acl != nullptr) tbs_sid_acl_free(record.acl);
        record = vob_eacl_obj_mappable_t_NULL;
    }
    void take(OwnedAcl &other) {
        reset();
        record = other.record;
        other.record = vob_eacl_obj_mappable_t_NULL;
    }
    tbs_status_t copy_of(const vob_eacl_obj_mappable_t &given) {
        reset();
        record = given;
        record.acl = nullptr;
        return given.acl != nullptr ? tbs_sid_acl_copy(given.acl, &record.acl) : TBS_ST_OK;
    }
};

// The two bucket directories of a hash: "<hash mod 67>\\<(hash >> 6) mod 67>" in "%lx".
std::string pool_bucket_dirs(uint32_t hash);
// The temporary-name counter after current: 1 to 65535, then 0.
int pool_next_tmp_counter(int current);
// The container pathname of leaf under the two bucket directories of oid; with make_dirs the
// directories are first made on the server, outer first (an existing one accepted).
tbs_status_t pool_gen_pname_in_pool(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *oid, const char *leaf,
                                    bool make_dirs, size_t size, char *buffer);
// A fresh temporary container pathname for oid, its bucket directories made.
tbs_status_t pool_gen_tmp_container_pname(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *oid, size_t size,
                                          char *buffer);
// "<prefix><oid text><suffix>" as a leaf (null prefix and suffix: none); 1084 past 255.
tbs_status_t pool_gen_oid_leaf(const char *prefix, const tbs_oid_t *oid, const char *suffix, size_t size,
                               char *buffer);
// The pathname the VOB server takes: the pool's storage-relative pathname and the container.
tbs_status_t pool_server_pname(vob_vob_h_t vobh, tbs_dbid_t pool, const char *container, size_t size, char *buffer);

// Makes directories of a pool on the server, named relative to the pool's directory (an
// existing one accepted).
class PoolDirs {
public:
    tbs_status_t init(vob_vob_h_t vobh, tbs_dbid_t pool);
    tbs_status_t make(const char *relative) const;

private:
    vob_vob_h_t vobh_ = nullptr;
    char client_pool_[POOL_PNAME_SIZE] = "";   // the pool's client pathname
    char storage_pool_[POOL_PNAME_SIZE] = "";  // the VOB storage joined with the pool's relative pathname
};

// The effective ACL that containers of the object's data carry: under rolemap when given,
// else under the role map of the object's element (the object itself for a file element, a
// version's or a branch's element); the object is named by dbid, or by oid when dbid is 0.
// A copy of the file-element ACL of that role map's effective ACLs, or an empty ACL when it
// has none; the null ACL for other kinds of object. *acl is the caller's to reset.
tbs_status_t pool_eacl_from_obj(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t dbid, tbs_dbid_t rolemap,
                                OwnedAcl *acl);
// Appends "Problematic element oid: <text>" to this user's problem-element log in the
// temporary directory; the first write of the process starts the log anew. A log that cannot
// be written is skipped after a warning.
void pool_log_problem_element(const char *oid_text);
// The identifier text of a container pathname: up to 32 characters after its first "-"
// ("" when it has none).
std::string pool_container_oid_text(const char *pathname);

// The life cycle's steps. Every one that writes a pool asks acc_check_modpool_data first.
// Creates the container at pathname (relative to the pool) for the status's owner and group,
// mode OR 0620, its file type; the server's pathname into buffer. The _db form converts the
// stored status to the full form and back into the caller's record.
tbs_status_t pool_create_container(vob_vob_h_t vobh, const char *pathname, tbs_dbid_t pool, int temporary,
                                   const tbs_fstat_full_t *fstat, size_t size, char *buffer);
tbs_status_t pool_create_container_db(vob_vob_h_t vobh, const char *pathname, tbs_dbid_t pool, int temporary,
                                      tbs_fstat_db_t *fstat, size_t size, char *buffer);
// A new temporary container for the object's data, bucketed by its oid.
tbs_status_t pool_create_tmp_container(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t pool,
                                       const tbs_fstat_full_t *fstat, size_t size, char *buffer);
tbs_status_t pool_create_tmp_container_db(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t pool,
                                          const tbs_fstat_db_t *fstat, size_t size, char *buffer);
// Writes the container's data through to disk (no permission asked).
tbs_status_t pool_fsync_container(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname);
// Takes the write rights 0222 away from the container.
tbs_status_t pool_reprotect_container(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname);
// Renames the container (no permission asked); 1067 silent, other failures after a warning.
tbs_status_t pool_rename_container(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname,
                                   const char *new_pathname);
// Makes every directory of the pathname but its leaf; the VOB storage must be reachable from
// this client (else tbs message 25 and 1001).
tbs_status_t pool_mkdirs(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname);

// Makes the temporary container permanent under permanent (both relative to the pool), as
// the VOB's feature level and ACL enforcement allow (see pool.h); the server's pathname less
// the pool part into buffer (when not null), its size and time where given.
tbs_status_t pool_make_container_permanent(vob_vob_h_t vobh, tbs_dbid_t pool, const char *tmp_pathname,
                                           const char *permanent, const credutl_sid_credentials_t *identity,
                                           const vob_eacl_obj_mappable_t *acl, int report_exists, u_int mode,
                                           size_t size, char *buffer, ks_uint64_t *data_size, struct timeval *time);

// The pause in milliseconds before the busy retry with index retry (0 for the first) of a
// container transfer, random being a draw of rand: growing from 10-509 to 1760-2259, then
// 3510-4509.
long pool_xfer_retry_pause_ms(int retry, int random);
// Test hook: the next transfer reads the retry limit (numbered parameter 33) again.
void pool_xfer_reload_settings_for_tests();

}  // namespace pool_mod

#endif
