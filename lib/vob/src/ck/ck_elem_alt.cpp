// Alternate containers of an element and the optimized rebind that clones the best of them.
#include "ck_rebuild.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "../read_frame.h"
#include "ck_msg.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/tsop.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/utl_d.h"

namespace {

constexpr vob_read::Module kModule{"vob/ck_elem", "lib/vob/ck_elem_w"};
constexpr std::size_t kPathSize = 1024;
// Pool selector passed to utl_get_all_pools when listing the pools to search for alternates.
constexpr int kSourcePools = 1;
// Kinds stored in Content.kind. Unseen contents of each kind become extra versions or extra
// branches of an alternate.
constexpr int kKindVersion = 0;
constexpr int kKindBranch = 1;
// Option bits given to fileutl_cp when copying the chosen alternate into the temporary container.
constexpr int kCopyOptions = 0x5003;

const imsg_msg_table_t *emsg() { return _ck_elem_vob_msg_table_adr(); }
bool tracing(int level) { return imsg_should_trace(kModule.tag, level) != 0; }
void trace(int level, const std::string &text) {
    if (tracing(level)) imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL, text.c_str());
}
// Uses the raw bytes of the oid as the key, so two keys match exactly when memcmp of the oids
// would.
std::string key_of(const tbs_oid_t &oid) { return std::string(reinterpret_cast<const char *>(&oid), sizeof oid); }

const char *summary_name(int32_t summary) {
    switch (summary) {
    case CK_DIFF_UNCOMPUTED: return "<uncomputed diff summary>";
    case CK_DIFF_EQUAL: return "equal";
    case CK_DIFF_SUPERSET: return "proper superset";
    case CK_DIFF_SUBSET: return "proper subset";
    case CK_DIFF_INTERSECTING: return "partially intersecting";
    case CK_DIFF_DISJOINT: return "disjoint";
    default: return "<unrecognized diff summary>";
    }
}

// Appends to an array of the evaluation's area, doubling it when full (10 at first).
template <class T>
bool push(stg_area_t area, T **array, int *count, int *capacity, const T &value) {
    // The capacity grows 0, 10, 20, 40 and so on; the 11th push, for example, allocates 20 slots
    // and copies 10. The old block is not freed, because it belongs to the area and goes with it.
    // On allocation failure the value is not stored and the array is unchanged.
    if (*count == *capacity) {
        const int grown = *capacity == 0 ? 10 : *capacity * 2;
        auto *bigger = static_cast<T *>(stg_alloc(area, sizeof(T) * static_cast<std::size_t>(grown)));
        if (bigger == nullptr) return false;
        if (*count > 0) std::memcpy(bigger, *array, sizeof(T) * static_cast<std::size_t>(*count));
        *array = bigger;
        *capacity = grown;
    }
    (*array)[(*count)++] = value;
    return true;
}

// The content hash's record: the oid, then seen flag and kind.
struct Content {
    // The oid comes first, so the record's leading sizeof(tbs_oid_t) bytes are what the hash
    // stores as the key.
    tbs_oid_t oid;
    // Set when a version of the bad container, or its branch, matches this entry. Entries still
    // unseen after the comparison count as extras.
    unsigned char seen;
    unsigned char kind;
};

// Traced at level 2 each time the selection replaces its current best.
void tentative(const ck_elem_diff_set_cont_t &entry) {
    if (!tracing(2)) return;
    char line[kPathSize] = "";
    std::snprintf(line, sizeof line, "Tentatively selecting \"%s\" alt cont (%d missing and %d extra vers)\n",
                  entry.alt != nullptr ? entry.alt->pname : "", entry.missing_count, entry.extra_ver_count);
    imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL, line);
}

// Compares version pointers, not oids, against the entry's missing list.
bool lacks(const ck_elem_diff_set_cont_t &entry, const elem_info_ver_t *version) {
    for (int i = 0; i < entry.missing_count; ++i) {
        if (entry.missing[i] == version) return true;
    }
    return false;
}

}  // namespace

// The pathname is cracked for the manager name, and tsop info is read only when that succeeds.
// Either failure prints CK_ELEM_CANT_PROCESS_CONT. A failing caller must still free alt->info.
tbs_status_t ck_elem_get_alt_cont_ver_info(ck_rebuild::Rebuild *rb, ck_elem_alt_cont_t *alt) {
    tbs_oid_t naming{};
    tbs_status_t status = pool_crack_source_cont_pname(rb->session.vobh, alt->pool, alt->pname, sizeof alt->mgr_name,
                                                       alt->mgr_name, &naming, 0, nullptr);
    if (status == TBS_ST_OK) {
        status = tsop_get_cont_info(rb->session.vobh, alt->mgr_name, alt->pool, alt->pname, &alt->info);
    }
    if (status != TBS_ST_OK) imsg_print(IMSG_ERROR, emsg(), CK_ELEM_CANT_PROCESS_CONT, alt->pname);
    return status;
}

// When the container's info names an element, relatedness is decided by that element's oid alone.
// Otherwise the alternate is related if any of its version oids is among the element's versions,
// and that oid set is built once per Rebuild on first need.
void ck_elem_alt_cont_is_related(ck_rebuild::Rebuild *rb, const ck_elem_alt_cont_t *alt, int *related) {
    *related = 0;
    if (alt->info->elem != nullptr) {
        *related = std::memcmp(&alt->info->elem->oid, &rb->info.element_oid, sizeof(tbs_oid_t)) == 0 ? 1 : 0;
        return;
    }
    if (!rb->oids_built) {
        for (int i = 0; i < rb->info.ver_count; ++i) rb->ver_oids.insert(key_of(rb->info.vers[i]->obj.oid));
        rb->oids_built = true;
    }
    for (uint32_t i = 0; i < alt->info->ver_count; ++i) {
        if (rb->ver_oids.count(key_of(alt->info->vers[i]->oid)) != 0) {
            *related = 1;
            return;
        }
    }
}

// Only containers in the element's source pool can be its own. The match is by exact pathname
// string against the element's container names, collected once on first need.
void ck_elem_is_own_cont(ck_rebuild::Rebuild *rb, tbs_dbid_t pool, const char *pname, int *own) {
    *own = 0;
    if (pool != rb->info.source_pool) return;
    if (!rb->own_built) {
        for (int i = 0; i < rb->info.cont_count; ++i) rb->own_pnames.insert(rb->info.conts[i]->pname);
        rb->own_built = true;
    }
    *own = rb->own_pnames.count(pname) != 0 ? 1 : 0;
}

// The hash of the alternate's version oids is built on first query and kept in alt->vers. If
// creating it fails, every version is reported as absent.
int ck_elem_alt_cont_has_ver(ck_elem_alt_cont_t *alt, const elem_info_ver_t *version) {
    if (alt->vers == nullptr) {
        alt->vers = hash_flen_create(128, sizeof(tbs_oid_t), 0, sizeof(tbs_oid_t));
        if (alt->vers == nullptr) return 0;
        for (uint32_t i = 0; i < alt->info->ver_count; ++i) {
            void *record = nullptr;
            hash_flen_enter(alt->vers, &alt->info->vers[i]->oid, &record);
        }
    }
    return hash_flen_lookup(alt->vers, &version->obj.oid) != nullptr ? 1 : 0;
}

namespace {

// The alternates in one source pool's directory related to the element.
tbs_status_t scan_pool(ck_rebuild::Rebuild *rb, tbs_dbid_t pool, const char *related) {
    // The directory scanned is the pool's client pathname joined with the element's related
    // subdirectory.
    char pool_path[kPathSize] = "";
    if (const tbs_status_t status =
            pool_get_pname(rb->session.vobh, pool, POOL_PNAME_CLIENT, sizeof pool_path, pool_path);
        status != TBS_ST_OK) {
        return status;
    }
    char dir[kPathSize] = "";
    if (const tbs_status_t status = utl_concat_pname(pool_path, related, sizeof dir, dir); status != TBS_ST_OK) {
        return status;
    }
    if (tracing(1)) imsg_print_shared(IMSG_TRACE, kModule.tag, emsg(), CK_ELEM_SCANNING, dir);
    fileutl_scan_tree_t *cursor = nullptr;
    // A directory that does not exist just means the pool has no related containers, so it counts
    // as success.
    if (fileutl_scan_tree_begin(dir, FILEUTL_SCAN_FILES | FILEUTL_SCAN_DIRS, &cursor) != 0) {
        if (tbs_errno2status(errno) == TBS_ST_NOT_FOUND) {
            trace(1, "directory doesn't exist - OK.\n");
            return TBS_ST_OK;
        }
        imsg_print(IMSG_ERROR, emsg(), CK_ELEM_CANT_SCAN, dir, imsg_strerror(errno));
        return TBS_ST_FAILED;
    }
    tbs_status_t result = TBS_ST_OK;
    for (;;) {
        fileutl_scan_entry_t entry{};
        if (fileutl_scan_tree_next(cursor, &entry) != 0) {
            imsg_print(IMSG_ERROR, emsg(), CK_ELEM_CANT_SCAN, dir, imsg_strerror(errno));
            result = TBS_ST_FAILED;
            break;
        }
        if (entry.end != 0) break;
        // Names are kept relative to the pool with backslashes. For example, related "x/y" and
        // entry "z/w" give "x\y\z\w", the same form used when matching the element's own
        // containers.
        std::string name = std::string(related) + "\\" + entry.name;
        for (char &c : name) {
            if (c == '/') c = '\\';
        }
        if (entry.is_dir != 0) {
            trace(1, "NON-FILE " + name + "\n");
            continue;
        }
        int own = 0;
        ck_elem_is_own_cont(rb, pool, name.c_str(), &own);
        if (own != 0) {
            trace(1, "ORIGINAL " + name + "\n");
            continue;
        }
        int is_container = 0;
        int is_source = 0;
        // Only names that pool_check_source_container_pname reports as source containers are
        // considered; others are traced as unstable and skipped.
        if (const tbs_status_t status =
                pool_check_source_container_pname(rb->session.vobh, pool, name.c_str(), &is_container, &is_source);
            status != TBS_ST_OK) {
            result = status;
            break;
        }
        if (is_source == 0) {
            trace(1, "UNSTABLE " + name + "\n");
            continue;
        }
        // Each candidate lives in the session area and is zeroed, so its vers hash and info start
        // null.
        auto *alt = static_cast<ck_elem_alt_cont_t *>(stg_alloc(rb->session.area, sizeof(ck_elem_alt_cont_t)));
        if (alt == nullptr) {
            result = TBS_ST_NO_MEMORY;
            break;
        }
        std::memset(alt, 0, sizeof *alt);
        alt->pool = pool;
        alt->pname = stg_area_strdup(rb->session.area, name.c_str());
        // A candidate whose info cannot be read stops the whole scan with that status, after its
        // partial info is freed.
        if (const tbs_status_t status = ck_elem_get_alt_cont_ver_info(rb, alt); status != TBS_ST_OK) {
            tsop_info_free(&alt->info);
            result = status;
            break;
        }
        int related_to = 0;
        ck_elem_alt_cont_is_related(rb, alt, &related_to);
        // Related candidates are kept in rb->alts. An unrelated one has its info freed, while its
        // record stays in the session area.
        if (related_to != 0) {
            if (rb->alts.capacity() == 0) rb->alts.reserve(20);
            rb->alts.push_back(alt);
            trace(1, "ALTERNATE " + name + "\n");
        } else {
            tsop_info_free(&alt->info);
            trace(1, "UNRELATED " + name + "\n");
        }
    }
    // Reached on every exit after a successful begin, including the failing breaks, so the scan
    // cursor is always ended.
    fileutl_scan_tree_end(cursor);
    return result;
}

}  // namespace

// The related directory of every pool is looked up before any scan starts, and the first failure
// of either phase returns at once. Every related candidate found is appended to rb->alts.
tbs_status_t ck_elem_find_alt_conts(ck_rebuild::Rebuild *rb) {
    if (tracing(1)) imsg_print_shared(IMSG_TRACE, kModule.tag, emsg(), CK_ELEM_SEARCHING);
    int count = 0;
    tbs_dbid_t *pools = nullptr;
    if (const tbs_status_t status =
            utl_get_all_pools(rb->session.vobh, rb->session.area, kSourcePools, &count, &pools, nullptr);
        status != TBS_ST_OK) {
        return status;
    }
    std::vector<std::string> related(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        char dir[kPathSize] = "";
        if (const tbs_status_t status = pool_get_related_source_container_dir(rb->session.vobh, pools[i],
                                                                              &rb->info.element_oid, sizeof dir, dir);
            status != TBS_ST_OK) {
            return status;
        }
        related[static_cast<std::size_t>(i)] = dir;
    }
    for (int i = 0; i < count; ++i) {
        if (const tbs_status_t status = scan_pool(rb, pools[i], related[static_cast<std::size_t>(i)].c_str());
            status != TBS_ST_OK) {
            return status;
        }
    }
    imsg_print(IMSG_NOTE, emsg(), CK_ELEM_FOUND_ALTS, static_cast<int>(rb->alts.size()));
    return TBS_ST_OK;
}

// Returns the first alternate, in rb->alts order, that holds the version. TBS_ST_NOT_FOUND leaves
// *alt null.
tbs_status_t ck_elem_ver_find_alt_cont(ck_rebuild::Rebuild *rb, const elem_info_ver_t *version,
                                       ck_elem_alt_cont_t **alt) {
    *alt = nullptr;
    for (ck_elem_alt_cont_t *candidate : rb->alts) {
        if (ck_elem_alt_cont_has_ver(candidate, version) != 0) {
            *alt = candidate;
            return TBS_ST_OK;
        }
    }
    if (tracing(1)) {
        const std::string line = std::string("No alternate containers for version ") + rb->checks.at(version).idstr +
                                 " (" + std::to_string(rb->alts.size()) + " evaluated).\n";
        imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL, line.c_str());
    }
    return TBS_ST_NOT_FOUND;
}

// On first use, the entry's hash gets every version oid of the alternate as a version, every
// non-null second oid and every branch oid as a branch, and latest is raised to the highest number
// among non-nil versions. Each version of the bad container is then looked up in that hash.
void ck_elem_compare_diff_set_cont(int index, ck_elem_diff_set_t *evaluation, ck_rebuild::Rebuild *rb) {
    ck_elem_diff_set_cont_t &entry = evaluation->conts[index];
    const tsop_cont_info_t &info = *entry.alt->info;
    auto enter = [&](const tbs_oid_t &oid, int kind) -> Content * {
        void *record = nullptr;
        const int found = hash_flen_enter(entry.contents, &oid, &record);
        auto *content = static_cast<Content *>(record);
        // The kind is written only for a newly entered oid; an oid already present keeps its first
        // kind.
        if (found == 0 && content != nullptr) content->kind = static_cast<unsigned char>(kind);
        return content;
    };
    if (entry.contents == nullptr) {
        entry.contents = hash_flen_create(512, sizeof(Content), 0, sizeof(tbs_oid_t));
        if (entry.contents == nullptr) return;
        static const tbs_oid_t kNull{};
        for (uint32_t i = 0; i < info.ver_count; ++i) {
            const tsop_ver_info_t &version = *info.vers[i];
            enter(version.oid, kKindVersion);
            if (std::memcmp(&version.second_oid, &kNull, sizeof kNull) != 0) enter(version.second_oid, kKindBranch);
            if ((version.state & TSOP_INFO_STATE_NIL) == 0 && static_cast<int64_t>(version.number64) > entry.latest) {
                entry.latest = static_cast<int64_t>(version.number64);
            }
        }
        for (uint32_t i = 0; i < info.branch_count; ++i) enter(info.branches[i]->oid, kKindBranch);
    }
    int matches = 0;
    const elem_info_cont_t &bad = *evaluation->bad;
    for (int i = 0; i < bad.ver_count; ++i) {
        elem_info_ver_t *version = bad.vers[i];
        auto *content = static_cast<Content *>(hash_flen_lookup(entry.contents, &version->obj.oid));
        if (content == nullptr) {
            // A bad-container version absent from the alternate is listed as missing.
            push(evaluation->area, &entry.missing, &entry.missing_count, &entry.missing_capacity, version);
            continue;
        }
        ++matches;
        content->seen = 1;
        if (version->branch != nullptr) {
            // The matched version's branch is entered if absent and marked seen, so it is not
            // counted as an extra branch.
            if (Content *branch = enter(version->branch->obj.oid, kKindBranch); branch != nullptr) {
                branch->seen = 1;
                branch->kind = kKindBranch;
            }
        }
        const auto found = rb->checks.find(version);
        // latest is also raised by the created value recorded for each matching version.
        if (found != rb->checks.end() && found->second.created > entry.latest) entry.latest = found->second.created;
    }
    // For example, with alternate versions v1, v2, v3 and bad versions v1, v2, v4, v4 is missing
    // and v3 is extra, so the summary is intersecting. With no match at all the summary is
    // disjoint, and extras are not collected.
    if (matches == 0) {
        entry.summary = CK_DIFF_DISJOINT;
    } else {
        hash_cursor_t cursor{};
        while (auto *content = static_cast<Content *>(hash_flen_next_in_order(entry.contents, &cursor))) {
            if (content->seen != 0) continue;
            if (content->kind == kKindBranch) {
                push(evaluation->area, &entry.extra_branches, &entry.extra_branch_count, &entry.extra_branch_capacity,
                     content->oid);
            } else {
                push(evaluation->area, &entry.extra_vers, &entry.extra_ver_count, &entry.extra_ver_capacity,
                     content->oid);
            }
        }
        const bool extras = entry.extra_branch_count + entry.extra_ver_count > 0;
        const bool missing = entry.missing_count > 0;
        entry.summary = !missing ? (extras ? CK_DIFF_SUPERSET : CK_DIFF_EQUAL)
                                 : (extras ? CK_DIFF_INTERSECTING : CK_DIFF_SUBSET);
    }
    trace(2, std::string("'") + summary_name(entry.summary) + "' alt cont " + entry.alt->pname + "\n");
}

// The alternate is first pruned of its extra versions and branches. When a pruned copy already
// sits in the element's source pool, it is the answer. Otherwise the source is copied into a
// temporary container of the element's pool, which is made permanent and keyed by the last bad
// version's oid. Every container created is deleted again by undo on any later failure.
tbs_status_t ck_elem_clone_and_prune_alt_cont(ck_rebuild::Rebuild *rb, const ck_elem_diff_set_t *evaluation, int index,
                                              size_t size, char *name) {
    if (size > 0) name[0] = '\0';
    const ck_elem_diff_set_cont_t &entry = evaluation->conts[index];
    const elem_info_cont_t *bad = evaluation->bad;
    const ck_elem_alt_cont_t &alt = *entry.alt;
    const tbs_dbid_t pool = rb->info.source_pool;
    if (tracing(1)) {
        char line[kPathSize] = "";
        std::snprintf(line, sizeof line,
                      "Cloning alt container %s with %d versions and %d branches. Pruning %d versions and %d "
                      "branches\n",
                      alt.pname, static_cast<int>(alt.info->ver_count), static_cast<int>(alt.info->branch_count),
                      entry.extra_ver_count, entry.extra_branch_count);
        imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL, line);
    }
    tbs_fstat_db_t fstat = rb->info.fstat;
    fstat.type = static_cast<tbs_ftype_t>(1);
    std::string pruned;   // written into the alternate's pool
    std::string tmp;      // temporary container in the element's pool
    std::string made;     // the permanent clone
    auto undo = [&](tbs_status_t status) {
        if (!tmp.empty()) pool_delete_container(rb->session.vobh, pool, tmp.c_str());
        if (!made.empty()) pool_delete_container(rb->session.vobh, pool, made.c_str());
        if (!pruned.empty()) pool_delete_container(rb->session.vobh, alt.pool, pruned.c_str());
        if (size > 0) name[0] = '\0';
        return status;
    };
    const auto answer = [&](const std::string &clone) {
        return strutl_cpy_buf(size, name, clone.c_str()) == 0 ? TBS_ST_OK
                                                              : undo(vob_read::too_long(kModule, __LINE__));
    };
    const bool extras = entry.extra_ver_count + entry.extra_branch_count > 0;
    static const tbs_oid_t kNull{};
    char written[kPathSize] = "";
    int result = 0;
    // With no extras, a single null branch oid and no versions are passed.
    if (const tbs_status_t status = tsop_delete_branches_versions(
            rb->session.vobh, rb->info.eltype, alt.pool, &rb->info.element_oid, extras ? entry.extra_branches : &kNull,
            extras ? entry.extra_branch_count : 1, extras ? entry.extra_vers : nullptr,
            extras ? entry.extra_ver_count : 0, alt.pname, &fstat, sizeof written, written, &result);
        status != TBS_ST_OK) {
        return status;
    }
    std::string source = alt.pname;
    // A result of 4 means written names a pruned copy in the alternate's pool, which becomes the
    // copy source. Without extras, results 1 and 3 keep the original alternate as the source, and
    // any other combination is an internal error.
    if (result == 4) {
        pruned = written;
        source = pruned;
    } else if (extras || (result != 1 && result != 3)) {
        return vob_read::internal_error(kModule, __LINE__);
    }
    if (result == 4 && alt.pool == pool) return answer(pruned);
    char tmp_name[kPathSize] = "";
    if (const tbs_status_t status = pool_create_tmp_source_container(rb->session.vobh, pool, &rb->info.element_oid,
                                                                     &fstat, sizeof tmp_name, tmp_name);
        status != TBS_ST_OK) {
        return undo(status);
    }
    tmp = tmp_name;
    char from_pool[kPathSize] = "";
    char to_pool[kPathSize] = "";
    char from[kPathSize] = "";
    char to[kPathSize] = "";
    tbs_status_t status = pool_get_pname(rb->session.vobh, alt.pool, POOL_PNAME_CLIENT, sizeof from_pool, from_pool);
    if (status == TBS_ST_OK) {
        status = pool_get_pname(rb->session.vobh, pool, POOL_PNAME_CLIENT, sizeof to_pool, to_pool);
    }
    if (status == TBS_ST_OK) status = utl_concat_pname(from_pool, source.c_str(), sizeof from, from);
    if (status == TBS_ST_OK) status = utl_concat_pname(to_pool, tmp_name, sizeof to, to);
    if (status != TBS_ST_OK) return undo(status);
    if (fileutl_cp(from, to, kCopyOptions) != 0) return undo(tbs_errno2status(errno));
    // The permanent container is keyed by the last bad version, so at least one version is
    // required.
    if (bad->ver_count < 1) return undo(vob_read::internal_error(kModule, __LINE__));
    char permanent[kPathSize] = "";
    if (status = pool_make_source_container_permanent(rb->session.vobh, pool, &bad->vers[bad->ver_count - 1]->obj.oid,
                                                      &rb->info.element_oid, 0, &fstat, rb->session.mgr_name, tmp_name,
                                                      sizeof permanent, permanent);
        status != TBS_ST_OK) {
        return undo(status);
    }
    // The temporary name is now the permanent container, so undo must no longer delete it; made is
    // recorded so a failing answer still removes the clone.
    tmp.clear();
    made = permanent;
    // The pruned copy in the alternate's pool is only an intermediate and is removed once the
    // clone exists.
    if (!pruned.empty()) {
        pool_delete_container(rb->session.vobh, alt.pool, pruned.c_str());
        pruned.clear();
    }
    return answer(made);
}

// Every bad-container version found in the clone is rebound to the new container record. Each
// missing one, matched by oid, is made into an ndata version, which is allowed only when the
// element has a single container. The number made must equal missing_count.
tbs_status_t ck_elem_adjust_cloned_cont_ver_binding(const ck_elem_diff_set_t *evaluation, ck_rebuild::Rebuild *rb,
                                                    int index, const char *name) {
    const ck_elem_diff_set_cont_t &entry = evaluation->conts[index];
    const elem_info_cont_t *bad = evaluation->bad;
    if (tracing(1)) imsg_print(IMSG_PLAIN, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_LINE_END);
    imsg_print(IMSG_NOTE, emsg(), CK_ELEM_CLONED, bad->ver_count - entry.missing_count, bad->ver_count);
    elem_info_cont_t *clone = rb->new_container(name);
    if (clone == nullptr) return TBS_ST_NO_MEMORY;
    int made_ndata = 0;
    for (int i = 0; i < bad->ver_count; ++i) {
        elem_info_ver_t *version = bad->vers[i];
        bool lacking = false;
        for (int m = 0; m < entry.missing_count && !lacking; ++m) {
            lacking = std::memcmp(&entry.missing[m]->obj.oid, &version->obj.oid, sizeof(tbs_oid_t)) == 0;
        }
        if (!lacking) {
            rb->check(version).current_cont = clone;
            continue;
        }
        if (rb->info.cont_count > 1) return vob_read::internal_error(kModule, __LINE__);
        rb->make_ndata(version);
        ++made_ndata;
    }
    if (made_ndata != entry.missing_count) return vob_read::internal_error(kModule, __LINE__);
    return TBS_ST_OK;
}

// Nothing is tried when optimized rebinds are disabled. Without a source, only root versions are
// tried; with one, only versions whose container differs from the source's. The version must also
// have a container. *done is set only after cloning and rebinding both succeed.
tbs_status_t ck_elem_try_optimized_rebind(ck_rebuild::Rebuild *rb, const elem_info_ver_t *version,
                                          const elem_info_ver_t *source, int *done) {
    *done = 0;
    if (rb->session.disable_opt_rebind != 0) return TBS_ST_OK;
    if (source == nullptr ? !rb->is_root(version) : version->cont == source->cont) return TBS_ST_OK;
    if (version->cont == nullptr) return TBS_ST_OK;
    if (tracing(1)) {
        imsg_print_shared(IMSG_TRACE, kModule.tag, emsg(), CK_ELEM_TRY_OPT_REBIND, static_cast<int>(rb->alts.size()),
                          rb->checks.at(version).idstr);
    }
    ck_elem_diff_set_t evaluation{};
    evaluation.area = stg_create_area(512);
    if (evaluation.area == STG_AREA_NULL) return TBS_ST_NO_MEMORY;
    evaluation.bad = version->cont;
    evaluation.count = static_cast<int>(rb->alts.size());
    // One spare zeroed slot is allocated beyond the alternates, and the zeroing leaves every entry
    // uncomputed with null hashes.
    evaluation.conts = static_cast<ck_elem_diff_set_cont_t *>(
        stg_alloc(evaluation.area, sizeof(ck_elem_diff_set_cont_t) * (rb->alts.size() + 1)));
    tbs_status_t status = evaluation.conts != nullptr ? TBS_ST_OK : TBS_ST_NO_MEMORY;
    if (status == TBS_ST_OK) {
        std::memset(evaluation.conts, 0, sizeof(ck_elem_diff_set_cont_t) * (rb->alts.size() + 1));
        for (int i = 0; i < evaluation.count; ++i) {
            evaluation.conts[i].alt = rb->alts[static_cast<std::size_t>(i)];
            // Only alternates with the session's manager name are compared; the rest stay
            // uncomputed and are ignored by the selection. An equal match ends the comparisons
            // early, leaving later entries uncomputed.
            if (std::strcmp(rb->alts[static_cast<std::size_t>(i)]->mgr_name, rb->session.mgr_name) != 0) continue;
            ck_elem_compare_diff_set_cont(i, &evaluation, rb);
            if (evaluation.conts[i].summary == CK_DIFF_EQUAL) break;
        }
        // The first root version in the element's version list is passed so the selection can
        // reject an alternate that lacks it.
        const elem_info_ver_t *root_version = nullptr;
        for (int i = 0; i < rb->info.ver_count && root_version == nullptr; ++i) {
            if (rb->is_root(rb->info.vers[i])) root_version = rb->info.vers[i];
        }
        const int best = ck_elem_select_best_diff_set_cont(&evaluation, rb->info.cont_count, root_version);
        if (best < 0) {
            if (tracing(1)) imsg_print(IMSG_NOTE, emsg(), CK_ELEM_NO_ALT_FOR_REBIND);
        } else {
            char clone[kPathSize] = "";
            status = ck_elem_clone_and_prune_alt_cont(rb, &evaluation, best, sizeof clone, clone);
            if (status == TBS_ST_OK) status = ck_elem_adjust_cloned_cont_ver_binding(&evaluation, rb, best, clone);
            if (status == TBS_ST_OK) *done = 1;
        }
    }
    // Each comparison hash is released before the area, which also frees the missing and extra
    // arrays allocated from it.
    for (int i = 0; evaluation.conts != nullptr && i < evaluation.count; ++i) {
        hash_delete_ht(evaluation.conts[i].contents);
    }
    stg_delete_area(evaluation.area);
    return status;
}

// The first pass keeps computed, non-disjoint entries with the fewest missing versions, with ties
// going to fewer extra versions and then to the earlier entry. For example, A with 0 missing and 3
// extra loses to B with 0 missing and 1 extra. Returns -1 when no entry qualifies.
extern "C" int ck_elem_select_best_diff_set_cont(const ck_elem_diff_set_t *evaluation, int cont_count,
                                                 const elem_info_ver_t *root_version) {
    int best = -1;
    for (int i = 0; i < evaluation->count; ++i) {
        const ck_elem_diff_set_cont_t &entry = evaluation->conts[i];
        if (entry.summary == CK_DIFF_UNCOMPUTED || entry.summary == CK_DIFF_DISJOINT) continue;
        if (best >= 0) {
            const ck_elem_diff_set_cont_t &chosen = evaluation->conts[best];
            if (entry.missing_count > chosen.missing_count) continue;
            if (entry.missing_count == chosen.missing_count && entry.extra_ver_count >= chosen.extra_ver_count) {
                continue;
            }
        }
        best = i;
        tentative(entry);
    }
    // A best that still lacks versions is refused for multi-container elements. Otherwise a second
    // pass picks, among summaries in the range CK_DIFF_SUPERSET to CK_DIFF_INTERSECTING, the
    // highest latest, with ties going to fewer missing; this pass may find nothing and leave -1.
    if (best >= 0 && evaluation->conts[best].missing_count > 0) {
        if (cont_count > 1) {
            if (tracing(1)) imsg_print(IMSG_NOTE, emsg(), CK_ELEM_NO_MULTI_SUBSET);
            return -1;
        }
        best = -1;
        for (int i = 0; i < evaluation->count; ++i) {
            const ck_elem_diff_set_cont_t &entry = evaluation->conts[i];
            if (entry.summary < CK_DIFF_SUPERSET || entry.summary > CK_DIFF_INTERSECTING) continue;
            if (best >= 0) {
                const ck_elem_diff_set_cont_t &chosen = evaluation->conts[best];
                if (entry.latest < chosen.latest) continue;
                if (entry.latest == chosen.latest && entry.missing_count >= chosen.missing_count) continue;
            }
            best = i;
            tentative(entry);
        }
    }
    // Whatever pass chose it, an alternate that lacks the root version is rejected.
    if (best >= 0 && root_version != nullptr && lacks(evaluation->conts[best], root_version)) best = -1;
    if (tracing(1)) {
        std::string text = "Evaluated alternate containers:\n";
        // The trace counts entries for each summary value from uncomputed through disjoint, then
        // describes the chosen alternate.
        for (int32_t summary = CK_DIFF_UNCOMPUTED; summary <= CK_DIFF_DISJOINT; ++summary) {
            int count = 0;
            for (int i = 0; i < evaluation->count; ++i) count += evaluation->conts[i].summary == summary ? 1 : 0;
            text += "\t " + std::to_string(count) + " \"" + summary_name(summary) + "\"\n";
        }
        if (best >= 0) {
            const ck_elem_diff_set_cont_t &chosen = evaluation->conts[best];
            char line[kPathSize] = "";
            std::snprintf(line, sizeof line,
                          "'best' alt cont %s (%s) missing %d vers and %d branches with %d vers and %d branches "
                          "extra.\n",
                          chosen.alt != nullptr ? chosen.alt->pname : "", summary_name(chosen.summary),
                          chosen.missing_count, 0, chosen.extra_ver_count, chosen.extra_branch_count);
            text += line;
        }
        imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL, text.c_str());
    }
    return best;
}
