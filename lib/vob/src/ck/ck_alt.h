// Alternate containers of an element: container files in the source pools that the database
// does not name, searched once per rebuild, used for one version's data or cloned whole in an
// optimized rebind.
#ifndef VOBSTORLIB_SRC_CK_CK_ALT_H
#define VOBSTORLIB_SRC_CK_CK_ALT_H

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "../read_frame.h"
#include "vobstorlib/ck_elem.h"

namespace ck_alt {

using VerChecks = std::unordered_map<const elem_info_ver_t *, ck_elem_ver_check_t>;

// What an optimized rebind made: the clone's name and the bad container's versions it lacks.
struct Rebind {
    bool done = false;
    std::string container;
    std::vector<elem_info_ver_t *> missing;
};

class Alternates {
public:
    Alternates(ck_elem_session_t &session, const VerChecks &checks) : s_(session), checks_(checks) {}
    ~Alternates();
    Alternates(const Alternates &) = delete;
    Alternates &operator=(const Alternates &) = delete;

    // ck_elem_find_alt_conts
    tbs_status_t find_alt_conts();
    const std::vector<ck_elem_alt_cont_t *> &list() const { return alts_; }
    // ck_elem_ver_find_alt_cont: the first alternate holding the version; 1002 when none.
    tbs_status_t ver_find_alt_cont(const elem_info_ver_t *version, ck_elem_alt_cont_t **alt);
    // ck_elem_try_optimized_rebind for version (data source source, may be null).
    tbs_status_t try_optimized_rebind(const elem_info_ver_t *version, const elem_info_ver_t *source, Rebind *rebind);

private:
    tbs_status_t get_alt_cont_ver_info(ck_elem_alt_cont_t *alt);
    bool alt_cont_is_related(const ck_elem_alt_cont_t *alt);
    bool is_own_cont(tbs_dbid_t pool, const char *pname);
    bool alt_cont_has_ver(ck_elem_alt_cont_t *alt, const tbs_oid_t &oid);
    void compare_diff_set_cont(int index, ck_elem_diff_set_t *evaluation);
    tbs_status_t clone_and_prune_alt_cont(const ck_elem_diff_set_cont_t &entry, const elem_info_cont_t *bad,
                                          std::string *clone);
    tbs_status_t scan_pool(tbs_dbid_t pool, const char *related);

    ck_elem_session_t &s_;
    const VerChecks &checks_;
    std::vector<ck_elem_alt_cont_t *> alts_;
    bool own_built_ = false;
    std::unordered_set<std::string> own_pnames_;
    bool oids_built_ = false;
    std::unordered_set<std::string> ver_oids_;
};

}  // namespace ck_alt

#endif
