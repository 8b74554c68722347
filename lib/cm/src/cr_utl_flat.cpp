// Flat tables: the objects of one record or two (or whole hierarchies) merged into groups by
// pathname to list them once or compare two builds, and the report of objects that occur in
// several versions.
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cm/cr_utl.h"
#include "kssvclib/date.h"
#include "kssvclib/pfm.h"
#include "kssvclib/wild.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_pname.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/vob_ver.h"

namespace {

// Codes compared with the ftype of record objects; kMtypeVersion is written into an object's mtype
// once Enter::versioned has mapped it to an element.
constexpr uint8_t kFile = 1;
constexpr uint8_t kDirectory = 2;
constexpr uint8_t kText = 5;
constexpr uint8_t kMtypeVersion = 6;

// True for five mtype values. Enter::versioned tries to map such objects to an element before the
// late filters run, and CR_UTL_FT_NO_DOS drops them in passes_late.
bool is_do_mtype(uint8_t mtype) { return mtype == 9 || mtype == 21 || mtype == 22 || mtype == 23 || mtype == 26; }

// Every warning and note printed here comes from this catalog.
const imsg_msg_table_t *catalog() { return _cr_utl_cm_msg_table_adr(); }

}  // namespace

// Groups and entries of a flat table, owned by it.
struct cr_utl_flattable_store {
    // The key is a pair of pointers, so it compares by address, not text. A lookup finds an
    // existing group only when cr_utl_enter_shared_strtable returns the same pointers for the same
    // parent and leaf.
    std::map<std::pair<const char *, const char *>, cr_utl_ft_ver_group_t *> ver_index;
    // Keyed by a copy of the name text, so equal names meet in one group whatever pointer they
    // arrive with.
    std::map<std::string, cr_utl_ft_nonver_group_t *> nonver_index;
    // Deques keep the addresses of existing elements when emplace_back grows them. The indexes and
    // the groups' entry arrays hold raw pointers into them.
    std::deque<cr_utl_ft_ver_group_t> ver_groups;
    std::deque<cr_utl_ft_nonver_group_t> nonver_groups;
    std::deque<cr_utl_ft_ver_entry_t> ver_entries;
    std::deque<cr_utl_ft_nonver_entry_t> nonver_entries;
    // Backing storage for every group's entries[side] array. insert_at finds the vector for an
    // array by matching its data() pointer.
    std::deque<std::vector<void *>> arrays;
    // Compiled wildcard pattern; left empty when none was given or compiling failed, which turns
    // name filtering off.
    std::vector<char> pattern;
};

namespace {

using Store = cr_utl_flattable_store;

// A null array gets a new vector from store->arrays. After the insert, array is pointed at data()
// again, because the insert may have moved the storage. Example: with count 2 and at 1, the entry
// becomes the second of three.
template <typename Entry>
void insert_at(Store *store, Entry **&array, uint32_t &count, size_t at, Entry *entry) {
    std::vector<void *> *vec = nullptr;
    for (auto &candidate : store->arrays) {
        if (array != nullptr && candidate.data() == reinterpret_cast<void **>(array)) {
            vec = &candidate;
            break;
        }
    }
    if (vec == nullptr) vec = &store->arrays.emplace_back();
    vec->insert(vec->begin() + static_cast<std::ptrdiff_t>(at), entry);
    array = reinterpret_cast<Entry **>(vec->data());
    ++count;
}

// Sorted insertion by version oid.
void insert_ver(Store *store, cr_utl_ft_ver_group_t *group, int side, cr_utl_ft_ver_entry_t *entry) {
    // The scan stops at the first oid that is not smaller, so a new oid goes before an equal one.
    // Example: with [A, C], inserting B gives at = 1.
    uint32_t at = 0;
    while (at < group->count[side] && tbs_oid_cmp(&group->entries[side][at]->ver_oid, &entry->ver_oid) < 0) ++at;
    insert_at(store, group->entries[side], group->count[side], at, entry);
}

// Linear scan of one side only; returns nullptr when the oid is not on that side.
cr_utl_ft_ver_entry_t *find_ver(cr_utl_ft_ver_group_t *group, int side, const tbs_oid_t &oid) {
    for (uint32_t i = 0; i < group->count[side]; ++i) {
        if (tbs_oid_eq(&group->entries[side][i]->ver_oid, &oid)) return group->entries[side][i];
    }
    return nullptr;
}

// Newest coordinator time first; within one time by checksum, then size, ascending.
void insert_nonver(Store *store, cr_utl_ft_nonver_group_t *group, int side, cr_utl_ft_nonver_entry_t *entry) {
    // Walks back from the end until the entry before the slot should stay in front. Example: times
    // [30, 10] with a new time of 20: 10 is not later, so at drops to 1; 30 is later, so the loop
    // stops there, giving [30, 20, 10].
    uint32_t at = group->count[side];
    while (at > 0) {
        const cr_utl_ft_nonver_entry_t *before = group->entries[side][at - 1];
        // The loop also stops next to an entry with the same size and checksum, whatever its time.
        if ((before->size == entry->size && before->checksum == entry->checksum) ||
            before->coordinator_time > entry->coordinator_time ||
            (before->coordinator_time == entry->coordinator_time && before->checksum < entry->checksum) ||
            (before->coordinator_time == entry->coordinator_time && before->checksum == entry->checksum &&
             before->size <= entry->size)) {
            break;
        }
        --at;
    }
    insert_at(store, group->entries[side], group->count[side], at, entry);
}

// dbid may be null when only the yes/no answer is wanted; the result is then written to a local.
bool resolves(vob_vob_h_t vobh, const tbs_oid_t &oid, tbs_dbid_t *dbid) {
    tbs_dbid_t ignored = 0;
    return vobh != nullptr && vob_obj_oid_to_dbid(vobh, &oid, dbid != nullptr ? dbid : &ignored) == TBS_ST_OK;
}

// The CWD test is a plain prefix compare against cr_utl_getcwd, and it is skipped when that call
// returns null.
bool passes_name(const cr_utl_flattable_t *ft, const char *name) {
    if ((ft->options & CR_UTL_FT_UNDER_CWD) != 0) {
        const char *cwd = cr_utl_getcwd(ft->shared);
        if (cwd != nullptr && std::strncmp(name, cwd, std::strlen(cwd)) != 0) return false;
    }
    return ft->store->pattern.empty() || wild_match(ft->store->pattern.data(), name, WILD_MATCH_PATHNAME);
}

// The options that apply to an object before its VOB is looked at.
bool passes_early(const cr_utl_flattable_t *ft, const cr_obj_t *obj) {
    // With NEW_ONLY, only text objects flagged CR_OBJ_CREATED and file objects flagged
    // CR_OBJ_NEW_DO survive. Each NO_ option then drops by ftype or by the noncritical flag.
    const uint32_t options = ft->options;
    if ((options & CR_UTL_FT_NEW_ONLY) != 0 && !((obj->ftype == kText && (obj->flags & CR_OBJ_CREATED) != 0) ||
                                                 (obj->ftype == kFile && (obj->flags & CR_OBJ_NEW_DO) != 0))) {
        return false;
    }
    if ((options & CR_UTL_FT_NO_TEXTS) != 0 && obj->ftype == kText) return false;
    if ((options & CR_UTL_FT_NO_DIRS) != 0 && obj->ftype == kDirectory) return false;
    if ((options & CR_UTL_FT_NO_FILES) != 0 && obj->ftype == kFile) return false;
    if ((options & CR_UTL_FT_NO_NONCRITICAL) != 0 && (obj->flags & CR_OBJ_NONCRITICAL) != 0) return false;
    return true;
}

// The options that need the object's VOB: 0x2, 0x10 and 0x20.
bool passes_late(const cr_utl_flattable_t *ft, vob_vob_h_t vobh, const cr_obj_t *obj) {
    const uint32_t options = ft->options;
    // An object counts as a version when its elem_oid is non-null. Otherwise VERSIONS_ONLY keeps
    // it only if it is not text, not an is_do_mtype object, and its ver_oid resolves in vobh.
    const bool version = !tbs_oid_eq(&obj->elem_oid, &TBS_OID_NULL);
    if ((options & CR_UTL_FT_VERSIONS_ONLY) != 0 && !version &&
        (obj->ftype == kText || is_do_mtype(obj->mtype) || !resolves(vobh, obj->ver_oid, nullptr))) {
        return false;
    }
    // MISSING_ONLY keeps only objects with mtype 19 whose ver_oid does not resolve in vobh.
    if ((options & CR_UTL_FT_MISSING_ONLY) != 0 && (obj->mtype != 19 || resolves(vobh, obj->ver_oid, nullptr))) {
        return false;
    }
    if ((options & CR_UTL_FT_NO_DOS) != 0 && is_do_mtype(obj->mtype)) return false;
    return true;
}

// Linear search by obj_index; nullptr when the object has no text.
const char *object_text(const cr_t *cr, uint32_t index) {
    for (uint32_t i = 0; i < cr->num_obj_texts; ++i) {
        if (cr->obj_texts[i]->obj_index == index) return cr->obj_texts[i]->text;
    }
    return nullptr;
}

// Adds one record to one side (0 or 1) of a flat table. Each entry this record creates or joins
// gets target_ and a count on that side.
class Enter {
public:
    // A null record target is entered as the empty string.
    Enter(cr_utl_flattable_t *ft, int side, cr_t *cr) : ft_(ft), side_(side), cr_(cr) {
        target_ = cr_utl_enter_shared_strtable(ft->shared, cr->target != nullptr ? cr->target : "");
    }

    // For each object: early filters, VOB index check, pathname and name filter, then merge into
    // an existing entry. Only when no merge happens does it look up the VOB, run the late filters
    // and add a new entry.
    void versioned(const cr_utl_nametable_t *names) {
        for (uint32_t i = 0; i < cr_->num_objs; ++i) {
            cr_obj_t *obj = cr_->objs[i];
            if (!passes_early(ft_, obj) || obj->vob_index == CR_VOB_INDEX_NONE) continue;
            // An index past the record's VOB list prints a warning plus a note naming the object,
            // and the object is skipped.
            if (obj->vob_index >= cr_->num_vobs) {
                imsg_print(IMSG_WARNING, catalog(), CR_UTL_MSG_VOB_NOT_RECORDED);
                imsg_print(IMSG_NOTE, catalog(), CR_UTL_MSG_VOB_INDEX_SKIPPED, obj->name,
                           static_cast<int>(obj->vob_index));
                continue;
            }
            // Example: parent "\vob\src" and name "a/b.c" give leaf "a\b.c" and pname
            // "\vob\src\a\b.c".
            const char *parent = cr_utl_get_parent_dir(names, i);
            std::string leaf = obj->name != nullptr ? obj->name : "";
            std::replace(leaf.begin(), leaf.end(), '/', '\\');
            const std::string pname = std::string(parent != nullptr ? parent : "") + "\\" + leaf;
            if (!passes_name(ft_, pname.c_str())) continue;
            const char *parent_key = cr_utl_enter_shared_strtable(ft_->shared, parent != nullptr ? parent : "");
            const char *leaf_key = cr_utl_enter_shared_strtable(ft_->shared, leaf.c_str());
            auto found = ft_->store->ver_index.find({parent_key, leaf_key});
            cr_utl_ft_ver_group_t *group = found != ft_->store->ver_index.end() ? found->second : nullptr;
            // Merging comes before the VOB lookup and the late filters, so a version already
            // entered is counted again without being re-filtered.
            if (group != nullptr && merge(group, obj->ver_oid)) continue;
            vob_vob_h_t vobh = lookup_vob(obj->vob_index);
            tbs_oid_t elem = obj->elem_oid;
            // The record's own object is rewritten here, before passes_late. Its new mtype is no
            // longer is_do_mtype, so NO_DOS no longer drops it, and its elem_oid now makes it
            // count as a version.
            if (is_do_mtype(obj->mtype) && vobh != nullptr &&
                cr_utl_ver_to_elem(ft_->shared, vobh, &obj->ver_oid, nullptr, &elem) == TBS_ST_OK) {
                obj->elem_oid = elem;
                obj->mtype = kMtypeVersion;
            }
            if (!passes_late(ft_, vobh, obj)) continue;
            // The group is made only after every filter has passed, so filtered-out objects leave
            // no empty group behind.
            if (group == nullptr) {
                group = &ft_->store->ver_groups.emplace_back();
                group->parent = parent_key;
                group->leaf = leaf_key;
                ft_->store->ver_index[{parent_key, leaf_key}] = group;
                ++ft_->num_ver_groups;
            }
            cr_utl_ft_ver_entry_t *entry = &ft_->store->ver_entries.emplace_back();
            entry->vobh = vobh;
            entry->ver_oid = obj->ver_oid;
            entry->elem_oid = obj->elem_oid;
            entry->ftype = obj->ftype;
            entry->mtype = obj->mtype;
            entry->mtime = obj->mtime;
            entry->version_extended = (obj->flags & CR_OBJ_VERSION_EXTENDED) != 0;
            entry->target[side_] = target_;
            entry->count[side_] = 1;
            // Only text objects carry text; it is left null when the record holds none for this
            // object index.
            if (obj->ftype == kText) {
                const char *text = object_text(cr_, i);
                entry->text[side_] = text != nullptr ? cr_utl_enter_shared_strtable(ft_->shared, text) : nullptr;
            }
            insert_ver(ft_->store, group, side_, entry);
        }
    }

    // Applies the same ftype and noncritical filters as passes_early, but not NEW_ONLY; the caller
    // skips this pass when NEW_ONLY is set.
    void non_versioned() {
        for (uint32_t i = 0; i < cr_->num_nonvvfs_objs; ++i) {
            const cr_nonvvfs_obj_t *obj = cr_->nonvvfs_objs[i];
            const uint32_t options = ft_->options;
            if ((options & CR_UTL_FT_NO_TEXTS) != 0 && obj->ftype == kText) continue;
            if ((options & CR_UTL_FT_NO_DIRS) != 0 && obj->ftype == kDirectory) continue;
            if ((options & CR_UTL_FT_NO_FILES) != 0 && obj->ftype == kFile) continue;
            if ((options & CR_UTL_FT_NO_NONCRITICAL) != 0 && (obj->flags & CR_OBJ_NONCRITICAL) != 0) continue;
            // A non-empty vpath_name wins over name, both for filtering and as the group key.
            const char *name = obj->vpath_name != nullptr && obj->vpath_name[0] != '\0' ? obj->vpath_name : obj->name;
            if (name == nullptr || !passes_name(ft_, name)) continue;
            auto found = ft_->store->nonver_index.find(name);
            cr_utl_ft_nonver_group_t *group = nullptr;
            if (found != ft_->store->nonver_index.end()) {
                group = found->second;
            } else {
                // Unlike versioned, the group is made before merging; nothing can reject the
                // object after this point.
                group = &ft_->store->nonver_groups.emplace_back();
                group->name = cr_utl_enter_shared_strtable(ft_->shared, name);
                ft_->store->nonver_index[name] = group;
                ++ft_->num_nonver_groups;
            }
            // Entries that match an existing size and checksum are merged rather than added again.
            if (merge(group, obj)) continue;
            cr_utl_ft_nonver_entry_t *entry = &ft_->store->nonver_entries.emplace_back();
            entry->ftype = obj->ftype;
            entry->coordinator_time = obj->coordinator_time;
            entry->builder_time = obj->builder_time;
            entry->size = obj->size;
            entry->checksum = obj->checksum;
            entry->target[side_] = target_;
            entry->count[side_] = 1;
            insert_nonver(ft_->store, group, side_, entry);
        }
    }

private:
    int other() const { return 1 - side_; }
    // Side 1 always looks for a match on side 0. Side 0 looks at side 1 only in a two-sided table.
    bool look_at_other() const { return side_ == 1 || ft_->two_sided; }

    // Returns true when the oid was absorbed. On its own side that means a higher count. On the
    // other side, the same entry object is also inserted into this side's array, so one entry
    // serves both sides with a separate target and count for each.
    bool merge(cr_utl_ft_ver_group_t *group, const tbs_oid_t &oid) {
        if (cr_utl_ft_ver_entry_t *own = find_ver(group, side_, oid)) {
            ++own->count[side_];
            return true;
        }
        if (!look_at_other()) return false;
        cr_utl_ft_ver_entry_t *theirs = find_ver(group, other(), oid);
        if (theirs == nullptr) return false;
        // Example: side 0 entered oid X with count[0] = 1. When side 1 meets X, the entry gets
        // target[1], count[1] = 1 and appears in both entries[0] and entries[1].
        theirs->target[side_] = target_;
        theirs->count[side_] = 1;
        insert_ver(ft_->store, group, side_, theirs);
        return true;
    }
    // Non-versioned objects are the same object when their size and checksum both match; the name
    // has already matched through the group.
    bool merge(cr_utl_ft_nonver_group_t *group, const cr_nonvvfs_obj_t *obj) {
        auto match = [&](int side) -> cr_utl_ft_nonver_entry_t * {
            for (uint32_t i = 0; i < group->count[side]; ++i) {
                cr_utl_ft_nonver_entry_t *entry = group->entries[side][i];
                if (entry->size == obj->size && entry->checksum == obj->checksum) return entry;
            }
            return nullptr;
        };
        if (cr_utl_ft_nonver_entry_t *own = match(side_)) {
            ++own->count[side_];
            return true;
        }
        if (!look_at_other()) return false;
        cr_utl_ft_nonver_entry_t *theirs = match(other());
        if (theirs == nullptr) return false;
        theirs->target[side_] = target_;
        theirs->count[side_] = 1;
        insert_nonver(ft_->store, group, side_, theirs);
        return true;
    }
    vob_vob_h_t lookup_vob(uint16_t index) {
        // Caches the handle for the last VOB index. last_index_ starts at UINT32_MAX, which no
        // uint16_t index equals, so the first call always looks up. A failed lookup leaves a null
        // handle, because last_vobh_ is cleared first.
        if (index != last_index_) {
            last_vobh_ = nullptr;
            cr_utl_lookup_shared_vob(ft_->shared, &cr_->vobs[index]->vob_oid, &last_vobh_);
            last_index_ = index;
        }
        return last_vobh_;
    }

    cr_utl_flattable_t *ft_;
    int side_;
    cr_t *cr_;
    const char *target_ = nullptr;
    uint32_t last_index_ = UINT32_MAX;
    vob_vob_h_t last_vobh_ = nullptr;
};

// The same parent "\" leaf form used as the name filter key in versioned.
std::string group_pname(const cr_utl_ft_ver_group_t *group) {
    return std::string(group->parent) + "\\" + group->leaf;
}

// The number that ends a version's extended name; -1 when it cannot be had.
long version_number(const cr_utl_ft_ver_entry_t *entry, std::string *name_ext) {
    tbs_dbid_t dbid = 0;
    if (!resolves(entry->vobh, entry->ver_oid, &dbid)) return -1;
    char name[1024];
    if (vob_obj_get_name_ext(entry->vobh, dbid, sizeof name, name) != TBS_ST_OK) return -1;
    if (name_ext != nullptr) *name_ext = name;
    // The last '\' or '/' marks where the number starts. Example: "\main\br\7" gives 7. Text that
    // is not digits gives 0 from atol, not -1.
    const char *last = std::strrchr(name, '\\');
    const char *slash = std::strrchr(name, '/');
    if (slash != nullptr && (last == nullptr || slash > last)) last = slash;
    return std::atol(last != nullptr ? last + 1 : name);
}

}  // namespace

extern "C" cr_utl_flattable_t *cr_utl_create_ft(stg_area_t area, cr_utl_shared_tables_t *tables, int two_sided,
                                                const char *pattern, uint32_t options) {
    // nothrow allocation: on failure this returns nullptr instead of throwing, and releases the
    // half-built table.
    auto *ft = new (std::nothrow) cr_utl_flattable_t{};
    if (ft == nullptr) return nullptr;
    ft->store = new (std::nothrow) cr_utl_flattable_store{};
    if (ft->store == nullptr) {
        delete ft;
        return nullptr;
    }
    ft->area = area;
    ft->shared = tables;
    ft->two_sided = two_sided != 0;
    ft->options = options;
    if (pattern != nullptr && pattern[0] != '\0') {
        // A pattern that does not start with '/' or '\' gets "...\" put in front before compiling.
        const std::string full = pattern[0] == '/' || pattern[0] == '\\' ? pattern : std::string("...\\") + pattern;
        ft->store->pattern.resize(1024);
        // A compile result below 1 clears the pattern, so a bad pattern turns off name filtering
        // instead of failing creation.
        if (wild_compile_pattern(full.c_str(), ft->store->pattern.data(), ft->store->pattern.size(), nullptr) < 1) {
            ft->store->pattern.clear();
        }
    }
    return ft;
}

extern "C" tbs_status_t cr_utl_enter_cr_in_ft(cr_utl_flattable_t *ft, int side, vob_vob_h_t vobh, cr_t *cr) {
    (void)vobh;
    // An unsorted name table supplies the parent pathnames by record index. Release destroys it on
    // every return path after this point.
    cr_utl_nametable_t *names = cr_utl_create_nametable(STG_AREA_HEAP, ft->shared, cr, CR_UTL_SORT_NONE);
    if (names == nullptr) return TBS_ST_FAILED;
    struct Release {
        cr_utl_nametable_t *&names;
        ~Release() { cr_utl_destroy_nametable(&names); }
    } release{names};
    Enter enter(ft, side != 0 ? 1 : 0, cr);
    enter.versioned(names);
    // Any of these three options leaves out the record's non-versioned objects entirely.
    if ((ft->options & (CR_UTL_FT_NO_NON_VERSIONED | CR_UTL_FT_VERSIONS_ONLY | CR_UTL_FT_NEW_ONLY)) == 0) {
        enter.non_versioned();
    }
    return TBS_ST_OK;
}

// Returns nullptr with count 0 when there are no groups or the allocation fails. The array comes
// from area, or the table's own area when area is STG_AREA_NULL. Its pointers point into the table
// and are valid only until cr_utl_destroy_flattable.
extern "C" cr_utl_ft_ver_group_t **cr_utl_get_mfs_groups(cr_utl_flattable_t *ft, stg_area_t area, int sort_mode,
                                                         uint32_t *count) {
    *count = 0;
    if (ft->store->ver_groups.empty()) return nullptr;
    const stg_area_t in = area != STG_AREA_NULL ? area : ft->area;
    auto **groups = static_cast<cr_utl_ft_ver_group_t **>(stg_alloc(in, ft->store->ver_groups.size() * sizeof(void *)));
    if (groups == nullptr) return nullptr;
    uint32_t n = 0;
    for (auto &group : ft->store->ver_groups) groups[n++] = &group;
    // Without CR_UTL_SORT_BY_NAME, groups come back in the order they were created. stable_sort
    // keeps that order among equal names.
    if (sort_mode == CR_UTL_SORT_BY_NAME) {
        std::stable_sort(groups, groups + n, [](const cr_utl_ft_ver_group_t *a, const cr_utl_ft_ver_group_t *b) {
            return std::strcoll(group_pname(a).c_str(), group_pname(b).c_str()) < 0;
        });
    }
    *count = n;
    return groups;
}

extern "C" cr_utl_ft_nonver_group_t **cr_utl_get_non_mfs_groups(cr_utl_flattable_t *ft, stg_area_t area,
                                                                int sort_mode, uint32_t *count) {
    *count = 0;
    if (ft->store->nonver_groups.empty()) return nullptr;
    const stg_area_t in = area != STG_AREA_NULL ? area : ft->area;
    auto **groups =
        static_cast<cr_utl_ft_nonver_group_t **>(stg_alloc(in, ft->store->nonver_groups.size() * sizeof(void *)));
    if (groups == nullptr) return nullptr;
    uint32_t n = 0;
    for (auto &group : ft->store->nonver_groups) groups[n++] = &group;
    if (sort_mode == CR_UTL_SORT_BY_NAME) {
        std::stable_sort(groups, groups + n, [](const cr_utl_ft_nonver_group_t *a, const cr_utl_ft_nonver_group_t *b) {
            return std::strcoll(a->name, b->name) < 0;
        });
    }
    *count = n;
    return groups;
}

// Works on side 0 only. With fewer than two entries it prints nothing and reorders nothing.
extern "C" void cr_utl_sort_and_check_multi_mfs(cr_utl_flattable_t *ft, cr_utl_ft_ver_group_t *group, int mode) {
    (void)ft;
    const uint32_t n = group->count[0];
    if (n < 2) return;
    cr_utl_ft_ver_entry_t **entries = group->entries[0];
    std::vector<long> numbers(n);
    std::map<const cr_utl_ft_ver_entry_t *, long> number_of;
    // Each entry's number is fetched once, because the comparator is called many times.
    for (uint32_t i = 0; i < n; ++i) number_of[entries[i]] = version_number(entries[i], nullptr);
    // Entries with a number come first, in ascending order; those without come after, ordered by
    // mtime. Example: numbers [5, -1, 3] sort to [3, 5, -1].
    std::stable_sort(entries, entries + n, [&](const cr_utl_ft_ver_entry_t *a, const cr_utl_ft_ver_entry_t *b) {
        const long na = number_of[a];
        const long nb = number_of[b];
        if (na >= 0 && nb >= 0) return na < nb;
        if (na < 0 && nb < 0) return a->mtime < b->mtime;
        return na >= 0;
    });
    imsg_print(IMSG_WARNING, catalog(), CR_UTL_MSG_MULTIPLE_VERSIONS);
    const std::string pname = group_pname(group);
    for (uint32_t i = 0; i < n; ++i) {
        // Mode 1 marks every entry skipped. Mode 2 marks all but the last skipped, so after the
        // sort the highest numbered version is used. Other modes mark every entry used.
        const bool skipped = mode == 1 || (mode == 2 && i + 1 < n);
        std::string name_ext;
        // version_number runs again here to get the extended name. Entries that fail it are
        // reported by pathname and mtime instead.
        if (version_number(entries[i], &name_ext) >= 0) {
            char full[2048];
            tbs_version_ext_pname(pname.c_str(), name_ext.c_str(), sizeof full, full);
            imsg_print(IMSG_NOTE, catalog(), skipped ? CR_UTL_MSG_VERSION_SKIPPED : CR_UTL_MSG_VERSION_USED,
                       static_cast<int>(entries[i]->count[0]), full);
        } else {
            char time[DATE_FMT_TOKEN_DATE_TIME_SIZE];
            imsg_print(IMSG_NOTE, catalog(), skipped ? CR_UTL_MSG_OBJECT_SKIPPED : CR_UTL_MSG_OBJECT_USED,
                       static_cast<int>(entries[i]->count[0]), pname.c_str(),
                       date_fmt_token_date_time(entries[i]->mtime, time));
        }
    }
}

// Returns 1 only when ver_oid resolves and mtype is 3, 6 or 8, unless the entry is a directory
// that the query reports as checked out. A failing checkout query also counts as not checked out.
extern "C" int cr_utl_check_is_version(cr_utl_check_version_t *check) {
    const cr_utl_ft_ver_entry_t *entry = check->entry;
    tbs_dbid_t dbid = 0;
    if (resolves(entry->vobh, entry->ver_oid, &dbid)) {
        const vob_mtype_t mtype = entry->mtype;
        // The outputs are written as soon as the mtype passes, even if a checked-out directory
        // then makes this return 0.
        if (mtype == 3 || mtype == 6 || mtype == 8) {
            if (check->dbid != nullptr) *check->dbid = dbid;
            if (check->mtype != nullptr) *check->mtype = mtype;
            int checked_out = 0;
            if (entry->ftype != kDirectory || vob_ver_is_checked_out(entry->vobh, dbid, &checked_out) != TBS_ST_OK ||
                !checked_out) {
                return 1;
            }
        }
    }
    char time[DATE_FMT_TOKEN_DATE_TIME_SIZE];
    imsg_print(IMSG_WARNING, catalog(), CR_UTL_MSG_NOT_CHECKED_IN);
    imsg_print(IMSG_NOTE, catalog(), CR_UTL_MSG_OBJECT_SKIPPED, static_cast<int>(entry->count[0]),
               check->pname != nullptr ? check->pname : "", date_fmt_token_date_time(entry->mtime, time));
    return 0;
}

// Accepts a null pointer or a null table. Deleting the store frees every group and entry, so
// arrays handed out by the getters must not be used afterwards.
extern "C" void cr_utl_destroy_flattable(cr_utl_flattable_t **ft) {
    if (ft == nullptr || *ft == nullptr) return;
    pfm::Inhibited inhibited;
    delete (*ft)->store;
    delete *ft;
    *ft = nullptr;
}
