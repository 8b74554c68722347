// The rebuild of an element's missing and corrupt containers, run by the element check
// session's fix step: the state its steps share and the steps themselves.
#ifndef VOBSTORLIB_SRC_CK_CK_REBUILD_H
#define VOBSTORLIB_SRC_CK_CK_REBUILD_H

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vobstorlib/ck_elem.h"

namespace ck_rebuild {

using VerChecks = std::unordered_map<const elem_info_ver_t *, ck_elem_ver_check_t>;

// One rebuild of the session's element.
struct Rebuild {
    explicit Rebuild(ck_elem_session_t &checked) : session(checked), info(*checked.info) {}
    ~Rebuild();
    Rebuild(const Rebuild &) = delete;
    Rebuild &operator=(const Rebuild &) = delete;

    ck_elem_ver_check_t &check(const elem_info_ver_t *version) { return checks.at(version); }
    bool is_root(const elem_info_ver_t *version) const {
        return version->ver_num == 0 && version->branch != nullptr &&
               version->branch->obj.dbid == session.main_branch;
    }
    // A container with data: neither the no-data marker nor one without a name.
    bool has_pname(const elem_info_cont_t *cont) const { return cont != &marker && cont->pname != nullptr; }
    // A new container record named pname, appended to the new containers; null when out of memory.
    elem_info_cont_t *new_container(const char *pname);
    // The version bound to the no-data marker (ck_elem_ver_make_ndata).
    void make_ndata(elem_info_ver_t *version);

    ck_elem_session_t &session;
    elem_info_t &info;
    VerChecks checks;
    // Alternate containers in search order, with the hashes of the element's own container
    // names and version oids, built on first use.
    std::vector<ck_elem_alt_cont_t *> alts;
    bool own_built = false;
    std::unordered_set<std::string> own_pnames;
    bool oids_built = false;
    std::unordered_set<std::string> ver_oids;
    elem_info_cont_t marker{};
    std::vector<elem_info_cont_t *> new_conts;
    elem_info_t *fresh = nullptr;  // the element read again for the update
    std::string temporary;         // a constructed cleartext not yet removed
};

}  // namespace ck_rebuild

// The repair of the session's missing and corrupt containers: the pool roots checks, the
// version records, the alternate containers, then the rebuild and the database update.
tbs_status_t ck_elem_fix_ndata_conts(ck_elem_session_t *session);
// Every version given its data again in new containers; the database updated on consent.
tbs_status_t ck_elem_rebuild_containers(ck_rebuild::Rebuild *rb);
// The predecessor's entry in the element info; null for the root version.
tbs_status_t ck_elem_ver_get_pred_ver(ck_rebuild::Rebuild *rb, const elem_info_ver_t *version,
                                      elem_info_ver_t **pred);
// From predecessor pred: the version whose current container holds usable data, and the
// version the database names as holding the predecessor's data.
tbs_status_t ck_elem_ver_get_data_pred_ver(ck_rebuild::Rebuild *rb, elem_info_ver_t *pred, elem_info_ver_t **source,
                                           elem_info_ver_t **data_version);
// The version's cleartext: from the cleartext pool, an alternate container or its recorded
// container; *ndata when none could be found (the version is then bound to no data).
tbs_status_t ck_elem_ver_get_data(ck_rebuild::Rebuild *rb, elem_info_ver_t *version, bool *temporary, bool *ndata,
                                  size_t size, char *path);
// The version's cleartext built from the first alternate container holding it; 1002 for none.
tbs_status_t ck_elem_ver_get_alt_data(ck_rebuild::Rebuild *rb, elem_info_ver_t *version, bool *temporary,
                                      size_t size, char *path);
// The version's cleartext out of a container, by its manager; *temporary when it was written
// into a temporary file.
tbs_status_t ck_elem_construct_version(ck_rebuild::Rebuild *rb, elem_info_ver_t *version, const char *manager,
                                       tbs_dbid_t pool, const char *container, bool *temporary, size_t size,
                                       char *path);
// The version's data stored through the type manager after its data source's, and the
// version bound to the container that holds it now.
tbs_status_t ck_elem_ver_upd_cont(ck_rebuild::Rebuild *rb, tbs_dbid_t pred, const char *path,
                                  elem_info_ver_t *source, elem_info_ver_t *version);

// Alternate containers: container files of the element in the source pools that the database
// does not name.
tbs_status_t ck_elem_find_alt_conts(ck_rebuild::Rebuild *rb);
// The manager name and the container info of an alternate.
tbs_status_t ck_elem_get_alt_cont_ver_info(ck_rebuild::Rebuild *rb, ck_elem_alt_cont_t *alt);
void ck_elem_alt_cont_is_related(ck_rebuild::Rebuild *rb, const ck_elem_alt_cont_t *alt, int *related);
void ck_elem_is_own_cont(ck_rebuild::Rebuild *rb, tbs_dbid_t pool, const char *pname, int *own);
int ck_elem_alt_cont_has_ver(ck_elem_alt_cont_t *alt, const elem_info_ver_t *version);
// The first alternate holding the version; 1002 when none.
tbs_status_t ck_elem_ver_find_alt_cont(ck_rebuild::Rebuild *rb, const elem_info_ver_t *version,
                                       ck_elem_alt_cont_t **alt);
// The bad container of version replaced by a pruned copy of the best alternate (source: its
// data source, may be null); *done when it was.
tbs_status_t ck_elem_try_optimized_rebind(ck_rebuild::Rebuild *rb, const elem_info_ver_t *version,
                                          const elem_info_ver_t *source, int *done);
// The evaluation's entry compared with its bad container.
void ck_elem_compare_diff_set_cont(int index, ck_elem_diff_set_t *evaluation, ck_rebuild::Rebuild *rb);
// The entry's alternate copied into the element's pool without the versions and branches the
// bad container lacks; the copy's name into name.
tbs_status_t ck_elem_clone_and_prune_alt_cont(ck_rebuild::Rebuild *rb, const ck_elem_diff_set_t *evaluation,
                                              int index, size_t size, char *name);
// The bad container's versions bound to the clone named name, those its entry lacks made "ndata".
tbs_status_t ck_elem_adjust_cloned_cont_ver_binding(const ck_elem_diff_set_t *evaluation, ck_rebuild::Rebuild *rb,
                                                    int index, const char *name);

#endif
