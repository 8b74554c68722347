// Walks over config-record hierarchies: one hierarchy in pre- or post-order, two side by side,
// and the search for a sub-derived object by a name pattern.
#include <algorithm>
#include <clocale>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cm/cm_cr.h"
#include "cm/cr_utl.h"
#include "cr_utl_own_tables.h"
#include "cm_view_peers.h"
#include "kssvclib/pfm.h"
#include "kssvclib/wild.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/do.h"
#include "vobstorlib/vob_cr.h"
#include "vobstorlib/vob_ob_vob.h"
#include "vobstorlib/vob_obj.h"

namespace {

// Buffer size for a compiled sub-DO pattern.
constexpr size_t kPatternSize = 1024;
// Object type codes compared against the mtype of record objects.
constexpr uint8_t kMtypeVersion = 6;
constexpr uint8_t kMtypeShareableDo = 9;
constexpr uint8_t kMtypeViewDo = 22;
constexpr uint8_t kMtypeNonShareableDo = 26;

// Set by cr_utl_set_advertise_hook and read by cr_utl_walk_crs for advertise walks; one hook for
// the whole process.
const cr_utl_advertise_hook_t *g_advertise = nullptr;

const imsg_msg_table_t *catalog() { return _cr_utl_cm_msg_table_adr(); }

// Orders oids by tbs_oid_cmp so they can key a std::set.
struct OidLess {
    bool operator()(const tbs_oid_t &a, const tbs_oid_t &b) const { return tbs_oid_cmp(&a, &b) < 0; }
};
using Visited = std::set<tbs_oid_t, OidLess>;

// Message copy of a name, with every "/" turned into "\".
std::string backslashed(const char *name) {
    std::string text = name != nullptr ? name : "";
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// "..." "\" pattern, compiled; empty when it does not compile.
std::vector<char> compile_subdo_pattern(const char *pattern) {
    // The given pattern is compiled with "...\" in front, so "x.o" becomes "...\x.o". A result
    // below 1 from the compiler empties the vector, which callers read as a bad pattern.
    const std::string full = std::string("...\\") + pattern;
    std::vector<char> compiled(kPatternSize);
    if (wild_compile_pattern(full.c_str(), compiled.data(), compiled.size(), nullptr) < 1) compiled.clear();
    return compiled;
}

// A record fetched for a visit, released (interrupts inhibited) on every road out.
struct Fetched {
    Fetched() = default;
    Fetched(const Fetched &) = delete;
    Fetched &operator=(const Fetched &) = delete;
    // Frees only when a fetch gave a record or a new-DO list; interrupts are held off while
    // freeing.
    ~Fetched() {
        if (cr == nullptr && new_dos == nullptr) return;
        pfm::Inhibited inhibited;
        cm_cr_free_cr_info(vobh, cr, vob_info, new_dos, new_do_count, nullptr, 0);
    }
    // The handle is stored before fetching, so the destructor frees with the handle last used,
    // even after a refetch through another VOB.
    tbs_status_t fetch(vob_vob_h_t handle, const tbs_oid_t &do_oid, const tbs_uuid_t *view) {
        vobh = handle;
        return cm_cr_get_cr_info(handle, &do_oid, STG_AREA_HEAP, 1, view, &cr, &vob_info, &new_dos, &new_do_count,
                                 nullptr, nullptr, nullptr, nullptr);
    }
    // Linear scan of the new DOs this record made.
    bool holds_new_do(const tbs_oid_t &oid) const {
        for (int i = 0; i < new_do_count; ++i) {
            if (tbs_oid_eq(&new_dos[i], &oid)) return true;
        }
        return false;
    }

    vob_vob_h_t vobh = nullptr;
    cr_t *cr = nullptr;
    int vob_info = 0;
    tbs_oid_t *new_dos = nullptr;
    int new_do_count = 0;
};


// Null when there are no tables, when the index lies outside the record's VOB list, or when that
// VOB is not mounted here.
vob_vob_h_t shared_vob(cr_utl_shared_tables_t *tables, const cr_t *cr, uint16_t vob_index) {
    vob_vob_h_t vobh = nullptr;
    if (tables != nullptr && vob_index < cr->num_vobs) cr_utl_lookup_shared_vob(tables, &cr->vobs[vob_index]->vob_oid, &vobh);
    return vobh;
}

// Whether the parent record's view should still hold the sub-DO as a non-shareable one.
bool parent_view_should_hold(cr_utl_shared_tables_t *tables, vob_vob_h_t vobh, const cr_t *parent,
                             const cr_obj_t *obj) {
    // Applies only to shareable DOs and view DOs. Every new DO of the parent is checked in order.
    if (parent == nullptr || obj == nullptr || tables == nullptr) return false;
    if (obj->mtype != kMtypeShareableDo && obj->mtype != kMtypeViewDo) return false;
    uint32_t index = 0;
    uint32_t cursor = 0;
    for (cr_obj_t *new_do = cr_utl_first_new_do_in_cr(parent, 0, &index, &cursor); new_do != nullptr;
         new_do = cr_utl_next_new_do_in_cr(parent, 0, &index, &cursor)) {
        tbs_dbid_t dbid = 0;
        // The first new DO that the VOB knows ends the check with false, whatever later ones would
        // show.
        if (vobh != nullptr && vob_obj_oid_to_dbid(vobh, &new_do->ver_oid, &dbid) == TBS_ST_OK) return false;
        struct view_handle *view = cr_utl_get_view_server_handle(tables, &parent->view_uuid);
        // A view that cannot be reached gives false.
        if (view == nullptr) return false;
        view_vstat_t vstat{};
        if (cr_utl_view_has_oid(view, &new_do->ver_oid, vobh, new_do->name, &vstat) &&
            vstat.mtype == kMtypeNonShareableDo) {
            return true;
        }
    }
    return false;
}

// Reports a record that cannot be fetched, where it fails.
void report_fetch_failure(tbs_status_t status, const cr_t *parent, cr_utl_shared_tables_t *tables,
                          vob_vob_h_t vobh, const tbs_oid_t &do_oid, const cr_obj_t *obj) {
    // A not-found sub-DO with a known name gets the short message; every other failure says where
    // the record was looked for.
    if (status == TBS_ST_NOT_FOUND && obj != nullptr) {
        imsg_print(IMSG_ERROR, catalog(), CR_UTL_MSG_FETCH_FAILED, backslashed(obj->name).c_str());
    } else {
        char host[256] = "???";
        char path[1024] = "???";
        tbs_dbid_t crh = 0;
        tbs_dbid_t view_dbid = 0;
        if (vobh == nullptr || vob_do_oid_get_crh(vobh, &do_oid, &crh) != TBS_ST_OK ||
            vob_cr_get_cr_info(vobh, crh, &view_dbid, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr) != TBS_ST_OK ||
            vob_ob_view_get_info(vobh, view_dbid, sizeof host, host, sizeof path, path, nullptr) != TBS_ST_OK) {
            std::strcpy(host, "???");
            std::strcpy(path, "???");
        }
        // When the parent's view should still hold the sub-DO, the message names that view's host
        // and path instead.
        if (parent_view_should_hold(tables, vobh, parent, obj)) {
            struct view_handle *view = cr_utl_get_view_server_handle(tables, &parent->view_uuid);
            const char *view_host = view != nullptr && view_get_host != nullptr ? view_get_host(view) : "???";
            const char *view_path = view != nullptr && view_get_host_path != nullptr ? view_get_host_path(view) : "???";
            imsg_print(IMSG_ERROR, catalog(), CR_UTL_MSG_SUBDO_CR_DELETED, view_host, view_path,
                       backslashed(obj->name).c_str());
        } else if (obj != nullptr) {
            imsg_print(IMSG_ERROR, catalog(), CR_UTL_MSG_FETCH_FROM_VIEW_FOR, backslashed(obj->name).c_str(), host,
                       path, tbs_strerror(status));
        } else {
            imsg_print(IMSG_ERROR, catalog(), CR_UTL_MSG_FETCH_FROM_VIEW, host, path, tbs_strerror(status));
        }
    }
    // With a parent, a follow-on names the record that referenced the failed one.
    if (parent != nullptr) {
        imsg_print(IMSG_FOLLOW_ON, catalog(), CR_UTL_MSG_ERROR_IN_PARENT, parent->target, parent->view_hint);
    }
}

// Checks the record's format and enters its VOBs and view into the shared tables.
void take_in(cr_utl_shared_tables_t *tables, const cr_t *cr) {
    // An unsupported format only draws a warning; the record is still used.
    if (!tbs_cr_is_supported_fmt(static_cast<uint32_t>(cr->format))) {
        imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CR_FORMAT, 6, static_cast<int>(cr->format));
    }
    // Entering VOBs and views now lets later sub-DOs of this record find their VOB handles.
    if (tables != nullptr) cr_utl_enter_shared_vobs_and_views(tables, cr);
}

// Descend rules for one object of a record: whether to descend and through which handle.
bool descend_into(cr_utl_shared_tables_t *tables, const cr_t *cr, const cr_obj_t *obj, uint32_t flags,
                  bool advertising, vob_vob_h_t current, vob_vob_h_t *through) {
    // Only referenced DOs whose VOB index falls inside the record's list are candidates.
    if ((obj->flags & CR_OBJ_REFERENCED_DO) == 0 || obj->vob_index == CR_VOB_INDEX_NONE ||
        obj->vob_index >= cr->num_vobs) {
        return false;
    }
    // The VOB the object names, if mounted here; otherwise the current handle.
    vob_vob_h_t vobh = shared_vob(tables, cr, obj->vob_index);
    if (vobh == nullptr) vobh = current;
    *through = vobh;
    // An object counts as a version when its type says so or when the shared tables can map it to
    // an element.
    const bool version = obj->mtype == kMtypeVersion ||
                         (tables != nullptr && vobh != nullptr &&
                          cr_utl_ver_to_elem(tables, vobh, &obj->ver_oid, nullptr, nullptr) == TBS_ST_OK);
    // Versions are descended only with CR_UTL_WALK_CHECKED_IN, advertising or not.
    if (version) return (flags & CR_UTL_WALK_CHECKED_IN) != 0;
    if (!advertising) return true;
    // While advertising, shareable DOs are never descended. Types 21, 22, 23 and non-shareable DOs
    // are descended only when the VOB does not know the oid.
    if (obj->mtype == kMtypeShareableDo) return false;
    if (obj->mtype == 21 || obj->mtype == 22 || obj->mtype == 23 || obj->mtype == kMtypeNonShareableDo) {
        tbs_dbid_t dbid = 0;
        return vobh == nullptr || vob_obj_oid_to_dbid(vobh, &obj->ver_oid, &dbid) != TBS_ST_OK;
    }
    return true;
}

// One walk over one hierarchy.
class Walker {
public:
    // Flags, visited set, callback and argument stay fixed for the walk; post_order, advertising
    // and the found fields are public and set or read around visit.
    Walker(cr_utl_shared_tables_t *tables, const tbs_uuid_t *view, uint32_t flags, Visited *visited,
           cr_utl_walk_proc_t callback, void *arg)
        : tables_(tables), view_(view), flags_(flags), visited_(visited), callback_(callback), arg_(arg) {}

    bool post_order = false;
    bool advertising = false;
    bool found = false;
    tbs_oid_t found_oid = TBS_OID_NULL;

    // pattern: compiled, non-null while searching below this DO.
    tbs_status_t visit(vob_vob_h_t vobh, const tbs_oid_t &do_oid, const void *pattern, const cr_t *parent,
                       const cr_obj_t *parent_obj) {
        // An oid seen before, as a visited DO or as a new DO of one, is skipped with success; this
        // also ends cycles.
        if (visited_ != nullptr && visited_->count(do_oid) != 0) return TBS_ST_OK;
        Fetched record;
        tbs_status_t status = record.fetch(vobh, do_oid, view_);
        // Only sub-DOs get a retry; a failing top-level fetch is reported at once.
        if (status != TBS_ST_OK && parent_obj != nullptr) {
            status = retry(record, status, &vobh, do_oid, parent, parent_obj);
        }
        if (status != TBS_ST_OK) {
            report_fetch_failure(status, parent, tables_, vobh, do_oid, parent_obj);
            return status;
        }
        cr_t *cr = record.cr;
        take_in(tables_, cr);
        // The pre-order callback runs only outside a pattern search. A callback failure ends the
        // visit before the children and before the oid is marked.
        if (!post_order && pattern == nullptr && !searching()) {
            status = callback_ != nullptr ? callback_(vobh, cr, &do_oid, tables_, arg_) : TBS_ST_OK;
            if (status != TBS_ST_OK) return status;
        }
        // Marking before descent means a DO reached again deeper in the same walk is not visited
        // twice.
        if (visited_ != nullptr) {
            visited_->insert(do_oid);
            for (int i = 0; i < record.new_do_count; ++i) visited_->insert(record.new_dos[i]);
        }
        bool error = false;
        // NO_DESCEND is ignored while a pattern is still being searched for.
        if ((flags_ & CR_UTL_WALK_NO_DESCEND) == 0 || pattern != nullptr) {
            // The loop ends as soon as anything, deeper recursion included, has set found.
            for (uint32_t i = 0; i < cr->num_objs && !found; ++i) {
                const cr_obj_t *obj = cr->objs[i];
                vob_vob_h_t through = vobh;
                if (!descend_into(tables_, cr, obj, flags_, advertising, vobh, &through)) continue;
                const void *below = pattern;
                // A match while searching stops with its oid. A match otherwise visits that
                // object's subtree with no pattern.
                if (pattern != nullptr && wild_match(pattern, obj->name, WILD_MATCH_PATHNAME)) {
                    if (searching()) {
                        found = true;
                        found_oid = obj->ver_oid;
                        break;
                    }
                    below = nullptr;
                }
                // A child failure counts only when nothing was found; it stops the loop only with
                // STOP_ON_ERROR.
                if (visit(through, obj->ver_oid, below, cr, obj) != TBS_ST_OK && !found) {
                    error = true;
                    if (flags_ & CR_UTL_WALK_STOP_ON_ERROR) break;
                }
            }
        }
        // A failed child adds a follow-on naming this record's parent and becomes TBS_ST_FAILED;
        // the post-order callback is then skipped.
        if (error) {
            if (parent != nullptr) {
                imsg_print(IMSG_FOLLOW_ON, catalog(), CR_UTL_MSG_ERROR_IN_PARENT, parent->target, parent->view_hint);
            }
            return TBS_ST_FAILED;
        }
        if (post_order && pattern == nullptr && !searching() && callback_ != nullptr) {
            return callback_(vobh, cr, &do_oid, tables_, arg_);
        }
        return TBS_ST_OK;
    }

private:
    // Every bit of CR_UTL_WALK_SEARCH must be set.
    bool searching() const { return (flags_ & CR_UTL_WALK_SEARCH) == CR_UTL_WALK_SEARCH; }

    // Another VOB handle for a sub-DO whose record the first could not give (status): the
    // status of the last fetch tried.
    tbs_status_t retry(Fetched &record, tbs_status_t status, vob_vob_h_t *vobh, const tbs_oid_t &do_oid,
                       const cr_t *parent, const cr_obj_t *obj) {
        // The first retry uses the handle the shared tables hold for the parent's VOB entry, if it
        // differs from the one that failed.
        const vob_vob_h_t shared = shared_vob(tables_, parent, obj->vob_index);
        if (shared != nullptr && shared != *vobh) {
            status = record.fetch(shared, do_oid, view_);
            if (status == TBS_ST_OK) {
                *vobh = shared;
                return status;
            }
        }
        // All other known VOBs are tried, in table order, only when the parent's view should hold
        // the sub-DO. With three VOBs where the third succeeds, OK comes back and *vobh is set to
        // the third.
        if (!parent_view_should_hold(tables_, *vobh, parent, obj)) return status;
        for (uint32_t i = 0; tables_ != nullptr && i < tables_->num_vobs; ++i) {
            const vob_vob_h_t other = tables_->vobs[i].vobh;
            if (other == nullptr || other == *vobh || other == shared) continue;
            status = record.fetch(other, do_oid, view_);
            if (status == TBS_ST_OK) {
                *vobh = other;
                return status;
            }
        }
        return status;
    }

    cr_utl_shared_tables_t *tables_;
    const tbs_uuid_t *view_;
    uint32_t flags_;
    Visited *visited_;
    cr_utl_walk_proc_t callback_;
    void *arg_;
};

// The starting DO of one side: the given one, or the sub-DO its pattern finds.
tbs_status_t start_of(vob_vob_h_t vobh, const tbs_uuid_t *view, const tbs_oid_t *do_oid, const char *do_name,
                      uint32_t flags, cr_utl_shared_tables_t *tables, const char *pattern, tbs_oid_t *start) {
    *start = *do_oid;
    // No pattern, or an empty one, starts the walk from the given DO itself.
    if (pattern == nullptr || pattern[0] == '\0') return TBS_ST_OK;
    // A bad pattern or a failed search is reported here and turned into TBS_ST_FAILED.
    if (cr_utl_find_subdo(vobh, view, do_oid, do_name, (flags & CR_UTL_WALK_CHECKED_IN) != 0, tables, pattern,
                          start) == TBS_ST_OK) {
        return TBS_ST_OK;
    }
    imsg_print(IMSG_ERROR, catalog(), CR_UTL_MSG_SUBDO_NOT_FOUND, pattern, do_name != nullptr ? do_name : "");
    return TBS_ST_FAILED;
}

}  // namespace

extern "C" void cr_utl_set_advertise_hook(const cr_utl_advertise_hook_t *hook) { g_advertise = hook; }

// found is set to the null oid first, so it stays null on every failure.
extern "C" tbs_status_t cr_utl_find_subdo(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, const tbs_oid_t *do_oid,
                                          const char *do_name, int descend_versions, cr_utl_shared_tables_t *tables,
                                          const char *pattern, tbs_oid_t *found) {
    *found = TBS_OID_NULL;
    // A null pattern is compiled as empty text only so that the check below rejects it with one
    // message.
    const std::vector<char> compiled = compile_subdo_pattern(pattern != nullptr ? pattern : "");
    if (pattern == nullptr || compiled.empty()) {
        imsg_print(IMSG_ERROR, catalog(), CR_UTL_MSG_BAD_SUBDO_PATTERN, pattern != nullptr ? pattern : "");
        return TBS_ST_FAILED;
    }
    // The starting DO's own name is tried first; a match returns that DO without fetching any
    // record.
    if (do_name != nullptr && wild_match(compiled.data(), do_name, WILD_MATCH_PATHNAME)) {
        *found = *do_oid;
        return TBS_ST_OK;
    }
    Visited visited;
    // Search mode; versions are descended only when the caller asks for it.
    const uint32_t flags = uint32_t{CR_UTL_WALK_SEARCH} | (descend_versions ? uint32_t{CR_UTL_WALK_CHECKED_IN} : 0u);
    Walker walker(tables, view_uuid, flags, &visited, nullptr, nullptr);
    // The walk's status is not used, only whether a match was found.
    walker.visit(vobh, *do_oid, compiled.data(), nullptr, nullptr);
    if (!walker.found) return TBS_ST_NOT_FOUND;
    *found = walker.found_oid;
    return TBS_ST_OK;
}

extern "C" tbs_status_t cr_utl_walk_crs(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, const tbs_oid_t *do_oid,
                                        const char *do_name, uint32_t flags, cr_utl_shared_tables_t *tables,
                                        const char *pattern, cr_utl_walk_proc_t callback, void *arg) {
    const bool has_pattern = pattern != nullptr && pattern[0] != '\0';
    const bool search = (flags & CR_UTL_WALK_SEARCH) == CR_UTL_WALK_SEARCH;
    Visited visited;
    // Without descent and without a pattern, no DO can be reached twice, so no visited set is
    // kept.
    Visited *set = (flags & CR_UTL_WALK_NO_DESCEND) != 0 && !has_pattern ? nullptr : &visited;
    // Tables made here, when the caller gives none, live until this call returns; the sub-DO
    // search and the walk share them.
    cr_utl::OwnTables walk_tables(tables, 4000);
    tbs_oid_t start = TBS_OID_NULL;
    tbs_status_t status = start_of(vobh, view_uuid, do_oid, do_name, flags, walk_tables.get(), pattern, &start);
    if (status != TBS_ST_OK) return status;
    // An advertise walk outside search needs the hook. The notice is cleared first, then the hook
    // runs post-order, children before parents, with its own visited set; callback is not used.
    if ((flags & CR_UTL_WALK_ADVERTISE) != 0 && !search) {
        if (g_advertise == nullptr || g_advertise->advertise == nullptr) return TBS_ST_NOT_APPLICABLE;
        if (g_advertise->clear_notice != nullptr) g_advertise->clear_notice();
        Visited advertised;
        Walker walker(walk_tables.get(), view_uuid, flags, &advertised, g_advertise->advertise, arg);
        walker.post_order = true;
        walker.advertising = true;
        return walker.visit(vobh, start, nullptr, nullptr, nullptr);
    }
    Walker walker(walk_tables.get(), view_uuid, flags, set, callback, arg);
    status = walker.visit(vobh, start, nullptr, nullptr, nullptr);
    // In search mode the result is whether the walker marked a find, not the visit status.
    if (search) return walker.found ? TBS_ST_OK : TBS_ST_NOT_FOUND;
    return status;
}

namespace {

// Collation order of the current locale, the same order in which the merge below compares names.
bool by_name(const cr_obj_t *a, const cr_obj_t *b) { return std::strcoll(a->name, b->name) < 0; }

// Walks two hierarchies side by side, pairing objects of equal name at each level.
class PairWalker {
public:
    PairWalker(cr_utl_shared_tables_t *tables, const tbs_uuid_t *view_a, const tbs_uuid_t *view_b, uint32_t flags,
               Visited *visited, cr_utl_parallel_walk_proc_t callback, void *arg)
        : tables_(tables), view_a_(view_a), view_b_(view_b), flags_(flags), visited_(visited), callback_(callback),
          arg_(arg) {}

    tbs_status_t visit(vob_vob_h_t vobh_a, const tbs_oid_t &do_a, vob_vob_h_t vobh_b, const tbs_oid_t &do_b) {
        // A pair is skipped only when both of its DOs were seen before.
        if (visited_ != nullptr && visited_->count(do_a) != 0 && visited_->count(do_b) != 0) return TBS_ST_OK;
        Fetched a;
        tbs_status_t status = a.fetch(vobh_a, do_a, view_a_);
        if (status != TBS_ST_OK) {
            report_fetch_failure(status, nullptr, tables_, vobh_a, do_a, nullptr);
            return status;
        }
        Fetched b;
        status = b.fetch(vobh_b, do_b, view_b_);
        if (status != TBS_ST_OK) {
            report_fetch_failure(status, nullptr, tables_, vobh_b, do_b, nullptr);
            return status;
        }
        // Records are entered only once both sides have been fetched.
        take_in(tables_, a.cr);
        take_in(tables_, b.cr);
        // Two DOs are the same when their oids match or one is a new DO of the other's record.
        // SKIP_SAME then skips the callback but still descends.
        const bool same = tbs_oid_eq(&do_a, &do_b) || b.holds_new_do(do_a) || a.holds_new_do(do_b);
        if (!((flags_ & CR_UTL_WALK_SKIP_SAME) != 0 && same) && callback_ != nullptr) {
            status = callback_(vobh_a, a.cr, &do_a, vobh_b, b.cr, &do_b, tables_, arg_);
            if (status != TBS_ST_OK) return status;
        }
        if (visited_ != nullptr) {
            visited_->insert(do_a);
            visited_->insert(do_b);
            for (int i = 0; i < a.new_do_count; ++i) visited_->insert(a.new_dos[i]);
            for (int i = 0; i < b.new_do_count; ++i) visited_->insert(b.new_dos[i]);
        }
        // NO_DESCEND stops after the callback and the marking.
        if (flags_ & CR_UTL_WALK_NO_DESCEND) return TBS_ST_OK;
        // Both object lists are sorted stably, in place, inside the fetched records, which are
        // freed when this visit ends.
        std::stable_sort(a.cr->objs, a.cr->objs + a.cr->num_objs, by_name);
        std::stable_sort(b.cr->objs, b.cr->objs + b.cr->num_objs, by_name);
        bool error = false;
        uint32_t i = 0;
        uint32_t j = 0;
        // Merge of the two sorted lists: [x, y] against [y, z] skips x, pairs y with y, then ends
        // with the first list, so only names present on both sides are followed.
        while (i < a.cr->num_objs && j < b.cr->num_objs) {
            const cr_obj_t *obj_a = a.cr->objs[i];
            const cr_obj_t *obj_b = b.cr->objs[j];
            const int order = std::strcoll(obj_a->name, obj_b->name);
            if (order < 0) {
                ++i;
                continue;
            }
            if (order > 0) {
                ++j;
                continue;
            }
            vob_vob_h_t through_a = vobh_a;
            vob_vob_h_t through_b = vobh_b;
            // Descends when either side's rules allow it, with advertising off; each side keeps
            // its own handle.
            const bool go = descend_into(tables_, a.cr, obj_a, flags_, false, vobh_a, &through_a) ||
                            descend_into(tables_, b.cr, obj_b, flags_, false, vobh_b, &through_b);
            if (go && visit(through_a, obj_a->ver_oid, through_b, obj_b->ver_oid) != TBS_ST_OK) {
                error = true;
                if (flags_ & CR_UTL_WALK_STOP_ON_ERROR) break;
            }
            ++i;
            ++j;
        }
        return error ? TBS_ST_FAILED : TBS_ST_OK;
    }

private:
    cr_utl_shared_tables_t *tables_;
    const tbs_uuid_t *view_a_;
    const tbs_uuid_t *view_b_;
    uint32_t flags_;
    Visited *visited_;
    cr_utl_parallel_walk_proc_t callback_;
    void *arg_;
};

}  // namespace

extern "C" tbs_status_t cr_utl_parallel_walk_crs(vob_vob_h_t vobh_a, const tbs_uuid_t *view_a, const tbs_oid_t *do_a,
                                                 const char *name_a, vob_vob_h_t vobh_b, const tbs_uuid_t *view_b,
                                                 const tbs_oid_t *do_b, const char *name_b, uint32_t flags,
                                                 cr_utl_shared_tables_t *tables, const char *pattern_a,
                                                 const char *pattern_b, cr_utl_parallel_walk_proc_t callback,
                                                 void *arg) {
    cr_utl::OwnTables walk_tables(tables, 4000);
    tbs_oid_t start_a = TBS_OID_NULL;
    tbs_oid_t start_b = TBS_OID_NULL;
    // Each side's start is found with its own pattern and view, through the same tables.
    tbs_status_t status = start_of(vobh_a, view_a, do_a, name_a, flags, walk_tables.get(), pattern_a, &start_a);
    if (status != TBS_ST_OK) return status;
    status = start_of(vobh_b, view_b, do_b, name_b, flags, walk_tables.get(), pattern_b, &start_b);
    if (status != TBS_ST_OK) return status;
    const bool patterns = (pattern_a != nullptr && pattern_a[0] != '\0') || (pattern_b != nullptr && pattern_b[0] != '\0');
    Visited visited;
    // Without descent and without patterns, no visited set is kept.
    PairWalker walker(walk_tables.get(), view_a, view_b, flags,
                      (flags & CR_UTL_WALK_NO_DESCEND) != 0 && !patterns ? nullptr : &visited, callback, arg);
    return walker.visit(vobh_a, start_a, vobh_b, start_b);
}
