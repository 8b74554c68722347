// Name tables: the pathnames of a record's objects, built from its directories and VOBs, in
// the record's order or sorted.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cm/cr_utl.h"
#include "kssvclib/pfm.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_pname.h"

namespace {

constexpr const char *kTag = "cm/cr_utl";
constexpr uint8_t kDirectory = 2;

void log_no_memory(int line) {
    tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY, __FILE__, line, 0);
}

// An out-of-range index is logged as an internal error with the index before returning false.
bool in_bounds(const cr_utl_nametable_t *nametable, uint32_t index) {
    if (index < nametable->num_objs) return true;
    tbs_log_int_error(kTag, _cr_utl_cm_msg_table_adr(), CR_UTL_MSG_INDEX_OUT_OF_BOUNDS, __FILE__, __LINE__, 0,
                      static_cast<int>(index));
    return false;
}

// The message is formatted into the static buffer on first use and reused after that.
const char *unknown_parent() {
    static char text[64] = "";
    if (text[0] == '\0') imsg_snprintf(text, sizeof text, _cr_utl_cm_msg_table_adr(), CR_UTL_MSG_PARENT_UNKNOWN);
    return text;
}

// parent "\" name, with "/" in the name turned into "\".
std::string join(const char *parent, const char *name) {
    std::string pname = parent != nullptr ? parent : "";
    pname += '\\';
    pname += name;
    // The loop starts where the name begins, so '/' in the parent stays as it is. Example: "\v"
    // and "a/b" give "\v\a\b".
    for (size_t i = pname.size() - std::strlen(name); i < pname.size(); ++i) {
        if (pname[i] == '/') pname[i] = '\\';
    }
    return pname;
}

// Fills a name table's directory list and each object's parent pathname. seed_vobs must run before
// first_pass.
class Builder {
public:
    Builder(cr_utl_nametable_t *nametable, cr_t *cr) : table_(nametable), cr_(cr) {}

    // Each VOB's root directory version is entered under the VOB's shared name, so objects
    // directly under the root find their parent.
    bool seed_vobs() {
        for (uint32_t i = 0; i < cr_->num_vobs; ++i) {
            const char *name = cr_utl_lookup_shared_vob(table_->shared, &cr_->vobs[i]->vob_oid, nullptr);
            if (!enter_dir(cr_->vobs[i]->root_dir_ver_oid, name)) return false;
        }
        return true;
    }

    // The first pass: parents in record order; directories enter their pathnames.
    bool first_pass(bool *marked) {
        // Parents resolve only through directories entered earlier. A parent that appears later in
        // the record yields the unknown-parent text here.
        for (uint32_t i = 0; i < cr_->num_objs; ++i) {
            cr_obj_t *obj = cr_->objs[i];
            const char *parent = parent_of(*obj);
            table_->objs[i] = {obj, parent, i};
            if (obj->ftype != kDirectory) continue;
            const std::string pname = join(parent, obj->name);
            // A directory version met again is not entered twice. If its new pathname has no
            // version suffix, it is marked so that second_pass gives it this pathname.
            if (cr_utl_nametable_dir_t *known = find_dir(obj->ver_oid); known != nullptr) {
                if (tbs_pname_contains_version_suffix(pname.c_str()) == 0) {
                    known->mark = 1;
                    *marked = true;
                }
                continue;
            }
            if (!enter_dir(obj->ver_oid, cr_utl_enter_shared_strtable(table_->shared, pname.c_str()))) return false;
        }
        return true;
    }

    // Directories met again get their pathnames from their parents as now known.
    void second_pass() {
        for (uint32_t i = 0; i < cr_->num_objs; ++i) {
            cr_obj_t *obj = cr_->objs[i];
            // Every object's parent is looked up again in record order, so a directory renamed at
            // one index changes the parents of objects after it.
            table_->objs[i].parent_pname = parent_of(*obj);
            if (obj->ftype != kDirectory) continue;
            cr_utl_nametable_dir_t *dir = find_dir(obj->ver_oid);
            if (dir != nullptr && dir->mark != 0) {
                dir->pname = cr_utl_enter_shared_strtable(table_->shared,
                                                          join(table_->objs[i].parent_pname, obj->name).c_str());
            }
        }
    }

private:
    // A null parent oid means the object sits at a VOB root; its parent is then the VOB's shared
    // name, or null when the VOB index is missing or out of range.
    const char *parent_of(const cr_obj_t &obj) {
        if (tbs_oid_eq(&obj.parent_dir_ver_oid, &TBS_OID_NULL)) {
            if (obj.vob_index == CR_VOB_INDEX_NONE || obj.vob_index >= cr_->num_vobs) return nullptr;
            return cr_utl_lookup_shared_vob(table_->shared, &cr_->vobs[obj.vob_index]->vob_oid, nullptr);
        }
        const cr_utl_nametable_dir_t *dir = find_dir(obj.parent_dir_ver_oid);
        // A parent directory not in the table yields the catalog's unknown-parent text instead of
        // null.
        return dir != nullptr ? dir->pname : unknown_parent();
    }

    cr_utl_nametable_dir_t *find_dir(const tbs_oid_t &key) {
        for (uint32_t i = 0; i < table_->num_dirs; ++i) {
            if (tbs_oid_eq(&table_->dirs[i].key, &key)) return &table_->dirs[i];
        }
        return nullptr;
    }

    // Capacity starts at 16 and doubles, e.g. 16 full entries grow to 32. The old array is freed
    // only for heap tables; in other areas it is left to the area.
    bool enter_dir(const tbs_oid_t &key, const char *pname) {
        if (table_->num_dirs == table_->max_dirs) {
            const uint32_t capacity = table_->max_dirs == 0 ? 16 : table_->max_dirs * 2;
            auto *grown = static_cast<cr_utl_nametable_dir_t *>(stg_alloc(table_->area, capacity * sizeof(cr_utl_nametable_dir_t)));
            if (grown == nullptr) {
                log_no_memory(__LINE__);
                return false;
            }
            if (table_->num_dirs > 0) std::memcpy(grown, table_->dirs, table_->num_dirs * sizeof(cr_utl_nametable_dir_t));
            if (table_->area == STG_AREA_HEAP) stg_free(table_->dirs);
            table_->dirs = grown;
            table_->max_dirs = capacity;
        }
        table_->dirs[table_->num_dirs++] = {key, pname, 0};
        return true;
    }

    cr_utl_nametable_t *table_;
    cr_t *cr_;
};

// A null string collates as empty.
int collate(const char *a, const char *b) { return std::strcoll(a != nullptr ? a : "", b != nullptr ? b : ""); }

// Puts the record's objects in the name table's order and renumbers what refers to them.
void reorder_record(cr_utl_nametable_t *table, cr_t *cr) {
    // new_index maps an object's old record position to its new one. Example: if objs[0] came from
    // index 2, new_index[2] = 0.
    std::vector<uint32_t> new_index(table->num_objs);
    for (uint32_t i = 0; i < table->num_objs; ++i) {
        new_index[table->objs[i].index] = i;
        cr->objs[i] = table->objs[i].obj;
        table->objs[i].index = i;
    }
    for (uint32_t i = 0; i < cr->num_obj_texts; ++i) {
        cr_obj_text_t *text = cr->obj_texts[i];
        // Texts whose obj_index is out of range keep their old index.
        if (text->obj_index < table->num_objs) text->obj_index = new_index[text->obj_index];
    }
    // The record's vars are sorted by collation at the same time.
    std::stable_sort(cr->vars, cr->vars + cr->num_vars, [](const char *a, const char *b) { return collate(a, b) < 0; });
}

void sort_objects(cr_utl_nametable_t *table, cr_t *cr, int sort) {
    cr_utl_nametable_obj_t *begin = table->objs;
    cr_utl_nametable_obj_t *end = table->objs + table->num_objs;
    // Element order groups objects by VOB index, then by element oid. Any other mode orders them
    // by full pathname, cut to 1024 characters, and also sorts the non-versioned objects by the
    // same name key the flat tables use.
    if (sort == CR_UTL_SORT_BY_ELEMENT) {
        std::stable_sort(begin, end, [](const cr_utl_nametable_obj_t &a, const cr_utl_nametable_obj_t &b) {
            if (a.obj->vob_index != b.obj->vob_index) return a.obj->vob_index < b.obj->vob_index;
            return tbs_oid_cmp(&a.obj->elem_oid, &b.obj->elem_oid) < 0;
        });
    } else {
        std::stable_sort(begin, end, [](const cr_utl_nametable_obj_t &a, const cr_utl_nametable_obj_t &b) {
            return collate(join(a.parent_pname, a.obj->name).substr(0, 1024).c_str(),
                           join(b.parent_pname, b.obj->name).substr(0, 1024).c_str()) < 0;
        });
        std::stable_sort(cr->nonvvfs_objs, cr->nonvvfs_objs + cr->num_nonvvfs_objs,
                         [](const cr_nonvvfs_obj_t *a, const cr_nonvvfs_obj_t *b) {
                             const char *ka = a->vpath_name != nullptr && a->vpath_name[0] != '\0' ? a->vpath_name : a->name;
                             const char *kb = b->vpath_name != nullptr && b->vpath_name[0] != '\0' ? b->vpath_name : b->name;
                             return collate(ka, kb) < 0;
                         });
    }
    reorder_record(table, cr);
}

}  // namespace

extern "C" {

// Rebuilds the shared VOB and view entries first, since parent_of and seed_vobs read VOB names
// from them. Sorting rewrites the record's own object order, text indexes and vars.
cr_utl_nametable_t *cr_utl_create_nametable(stg_area_t area, cr_utl_shared_tables_t *tables, cr_t *cr, int sort) {
    cr_utl_enter_shared_vobs_and_views(tables, cr);
    // One allocation holds the header, followed directly by the object array that objs points to.
    const size_t size = sizeof(cr_utl_nametable_t) + cr->num_objs * sizeof(cr_utl_nametable_obj_t);
    auto *table = static_cast<cr_utl_nametable_t *>(stg_alloc(area, size));
    if (table == nullptr) {
        log_no_memory(__LINE__);
        return nullptr;
    }
    std::memset(table, 0, size);
    table->area = area;
    table->shared = tables;
    table->num_objs = cr->num_objs;
    table->objs = reinterpret_cast<cr_utl_nametable_obj_t *>(table + 1);
    Builder builder(table, cr);
    bool marked = false;
    // A failure in either step destroys the partial table and returns nullptr.
    if (!builder.seed_vobs() || !builder.first_pass(&marked)) {
        cr_utl_destroy_nametable(&table);
        return nullptr;
    }
    // The second pass runs only when first_pass marked a directory.
    if (marked) builder.second_pass();
    if (sort == CR_UTL_SORT_BY_ELEMENT || sort == CR_UTL_SORT_BY_NAME) sort_objects(table, cr, sort);
    return table;
}

// Only heap tables are freed; tables in other areas are left to their area. The caller's pointer
// is set to null in every case.
void cr_utl_destroy_nametable(cr_utl_nametable_t **nametable) {
    if (nametable == nullptr || *nametable == nullptr) return;
    if ((*nametable)->area == STG_AREA_HEAP) {
        pfm::Inhibited inhibited;
        stg_free((*nametable)->dirs);
        stg_free(*nametable);
    }
    *nametable = nullptr;
}

// Returns null for an out-of-range index, after logging it.
const char *cr_utl_get_parent_dir(const cr_utl_nametable_t *nametable, uint32_t index) {
    if (!in_bounds(nametable, index)) return nullptr;
    return nametable->objs[index].parent_pname;
}

char *cr_utl_get_pn(const cr_utl_nametable_t *nametable, const cr_t *, uint32_t index, size_t size, char *buffer) {
    if (!in_bounds(nametable, index)) return nullptr;
    const cr_utl_nametable_obj_t &entry = nametable->objs[index];
    if (entry.obj == nullptr) return nullptr;
    const std::string pname = join(entry.parent_pname, entry.obj->name);
    // The buffer needs room for the terminator. Example: a size of 10 with a 10-character pathname
    // returns nullptr and leaves the buffer untouched.
    if (pname.size() >= size) return nullptr;
    std::memcpy(buffer, pname.c_str(), pname.size() + 1);
    return buffer;
}

}  // extern "C"
