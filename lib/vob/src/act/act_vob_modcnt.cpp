// The per-VOB modification counts of an activity: the lines of ACT_VOB_MODCNT read into
// arrays, converted from form 1 and rewritten one line at a time.
#include "act_vob_modcnt.h"

#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <vector>

#include "kssvclib/grow_array.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map_mount.h"
#include "vobstorlib/map_obj.h"

namespace act_vob_modcnt {

namespace {

// Initial capacity of each array that Arrays creates.
constexpr size_t kFirstCapacity = 16;

// One parsed line. Its views point into the value being split and are valid only while that value
// lives.
struct Line {
    std::string_view root;  // empty in form 1
    std::string_view vob;
    uint32_t count = 0;
};

// The text is copied into the returned string before the local buffer goes out of scope.
std::string oid_text(const tbs_oid_t &oid) {
    char text[TBS_ID_STR_SIZE];
    return tbs_oid_to_str(&oid, text);
}

// The lines of value (a last line without "\n" counts too); false when one has no "=" or no
// count, or a form-2 line no ";".
bool split(std::string_view value, bool form2, std::vector<Line> *lines) {
    // Blank lines are skipped. For example, "a=3\n\nb=4" gives two lines, the last one without its
    // "\n".
    while (!value.empty()) {
        const size_t end = value.find('\n');
        std::string_view text = value.substr(0, end);
        value = end == std::string_view::npos ? std::string_view() : value.substr(end + 1);
        if (text.empty()) continue;
        Line line;
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos) return false;
        std::string_view key = text.substr(0, equals);
        // The count is copied into a std::string so that sscanf gets a terminated string. Numbers
        // above UINT32_MAX are refused.
        const std::string count(text.substr(equals + 1));
        unsigned long long number = 0;
        int used = 0;
        if (std::sscanf(count.c_str(), "%llu%n", &number, &used) != 1 || number > UINT32_MAX) return false;
        line.count = static_cast<uint32_t>(number);
        if (form2) {
            // The key is split at its first ";": the part before it is the root, the part after it
            // the VOB.
            const size_t semicolon = key.find(';');
            if (semicolon == std::string_view::npos) return false;
            line.root = key.substr(0, semicolon);
            key = key.substr(semicolon + 1);
        }
        line.vob = key;
        lines->push_back(line);
    }
    return true;
}

bool parse_oid(std::string_view text, tbs_oid_t *oid) {
    // The view is copied into a std::string to give tbs_str_to_oid a terminated string.
    return tbs_str_to_oid(std::string(text).c_str(), oid) == TBS_ST_OK;
}

// The oid of the root directory element of the VOB vob; 1002 when the VOB or the element
// cannot be found.
tbs_status_t vob_root(const tbs_oid_t &vob, tbs_oid_t *root) {
    // The VOB handle comes from the VOB oid, then the dbid of the well-known root directory
    // object, then its oid. Each step returns its status on failure.
    vob_vob_h_t vobh = nullptr;
    if (const tbs_status_t status = map_vob_oid_to_vobh(&vob, &vobh, nullptr); status != TBS_ST_OK) return status;
    tbs_dbid_t dbid = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_ROOT_DIR, &dbid); status != TBS_ST_OK) {
        return status;
    }
    return map_obj_get_oid(vobh, dbid, root);
}

// Grows the three arrays by one line.
class Arrays {
public:
    explicit Arrays(stg_area_t area) : area_(area) {}
    Arrays(const Arrays &) = delete;
    Arrays &operator=(const Arrays &) = delete;
    ~Arrays() {
        grow_array_free(roots_);
        grow_array_free(vobs_);
        grow_array_free(counts_);
    }
    bool add(const tbs_oid_t &root, const tbs_oid_t &vob, uint32_t count) {
        // The arrays are grown in turn. A failure after one of them has grown leaves count_
        // unchanged, and no line is stored.
        if (!grow(&roots_) || !grow(&vobs_) || !grow(&counts_)) return false;
        roots_[count_] = root;
        vobs_[count_] = vob;
        counts_[count_] = count;
        ++count_;
        return true;
    }
    void give(tbs_oid_t **roots, tbs_oid_t **vobs, uint32_t **counts, int *count) {
        *roots = roots_;
        *vobs = vobs_;
        *counts = counts_;
        *count = static_cast<int>(count_);
        // Nulling the members keeps the destructor from freeing arrays the caller now owns.
        roots_ = vobs_ = nullptr;
        counts_ = nullptr;
    }

private:
    template <class T>
    bool grow(T **array) {
        // The first add creates the array with capacity kFirstCapacity. Later adds reserve room
        // for count_ + 1 elements and keep the pointer the reserve returns.
        if (*array == nullptr) {
            *array = static_cast<T *>(grow_array_create(area_, sizeof(T), kFirstCapacity));
            return *array != nullptr;
        }
        void *grown = grow_array_reserve(*array, count_ + 1);
        if (grown == nullptr) return false;
        *array = static_cast<T *>(grown);
        return true;
    }

    stg_area_t area_;
    size_t count_ = 0;
    tbs_oid_t *roots_ = nullptr;
    tbs_oid_t *vobs_ = nullptr;
    uint32_t *counts_ = nullptr;
};

// The value in form 2 (see set_line).
tbs_status_t to_form2(const vob_read::Module &module, const std::string &value, std::string *out) {
    std::vector<Line> lines;
    // The value is split as form 1. Any line that does not parse, or whose VOB oid does not parse,
    // is an internal error.
    if (!split(value, false, &lines)) return vob_read::internal_error(module, __LINE__);
    out->clear();
    for (const Line &line : lines) {
        tbs_oid_t vob{};
        if (!parse_oid(line.vob, &vob)) return vob_read::internal_error(module, __LINE__);
        tbs_oid_t root = TBS_OID_NULL;
        // A VOB or root element that cannot be found gives the null oid as root. For example,
        // "<vob>=5" becomes "<null oid>;<vob>=5\n", and set_line can still find that line.
        if (const tbs_status_t status = vob_root(vob, &root); status == TBS_ST_NOT_FOUND) {
            root = TBS_OID_NULL;
        } else if (status != TBS_ST_OK) {
            return status;
        }
        *out += oid_text(root) + ";" + std::string(line.vob) + "=" + std::to_string(line.count) + "\n";
    }
    return TBS_ST_OK;
}

// The position of the first line of value that begins with key; npos when none does.
size_t find_line(const std::string &value, const std::string &key) {
    // Only line starts are compared. The callers' keys end in "=", so a key matches a whole key,
    // not a prefix of a longer oid.
    for (size_t at = 0; at < value.size();) {
        if (value.compare(at, key.size(), key) == 0) return at;
        const size_t end = value.find('\n', at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return std::string::npos;
}

// value without the line at position at (npos: none), up to and including its "\n", into
// *out; a line without its "\n" is an internal error and 1001.
tbs_status_t remove_at(const vob_read::Module &module, const std::string &value, size_t at, std::string *out) {
    // npos means nothing to remove, and the value is copied unchanged.
    if (at == std::string::npos) {
        *out = value;
        return TBS_ST_OK;
    }
    const size_t end = value.find('\n', at);
    if (end == std::string::npos) return vob_read::internal_error(module, __LINE__);
    *out = value.substr(0, at) + value.substr(end + 1);
    return TBS_ST_OK;
}

// The same with new_line appended last.
tbs_status_t replace_at(const vob_read::Module &module, const std::string &value, size_t at,
                        const std::string &new_line, std::string *out) {
    if (const tbs_status_t status = remove_at(module, value, at, out); status != TBS_ST_OK) return status;
    // When the kept text ends in a line without "\n", one is added, so the appended line starts a
    // line of its own.
    if (!out->empty() && out->back() != '\n') *out += '\n';
    *out += new_line;
    return TBS_ST_OK;
}

}  // namespace

tbs_status_t parse(const vob_read::Module &module, const char *value, stg_area_t area, tbs_oid_t **roots,
                   tbs_oid_t **vobs, uint32_t **counts, int *count) {
    *roots = nullptr;
    *vobs = nullptr;
    *counts = nullptr;
    *count = 0;
    // A null or empty value is success, with null arrays and a count of 0.
    if (value == nullptr || value[0] == '\0') return TBS_ST_OK;
    const std::string_view text(value);
    // Any ";" anywhere marks the whole value as form 2.
    const bool form2 = text.find(';') != std::string_view::npos;
    std::vector<Line> lines;
    if (!split(text, form2, &lines)) return vob_read::internal_error(module, __LINE__);
    Arrays arrays(area);
    for (const Line &line : lines) {
        tbs_oid_t vob{};
        tbs_oid_t root = TBS_OID_NULL;
        // In form 2 both the root and the VOB must parse. In form 1 root stays null.
        if (!parse_oid(line.vob, &vob) || (form2 && !parse_oid(line.root, &root))) {
            return vob_read::internal_error(module, __LINE__);
        }
        // A null root, which every form-1 line has, takes the VOB's root directory element. Here,
        // unlike to_form2, a failed lookup ends the parse.
        if (tbs_oid_eq(&root, &TBS_OID_NULL)) {
            if (const tbs_status_t status = vob_root(vob, &root); status != TBS_ST_OK) return status;
        }
        if (!arrays.add(root, vob, line.count)) return TBS_ST_NO_MEMORY;
    }
    // The arrays are handed over only after every line has been added.
    arrays.give(roots, vobs, counts, count);
    return TBS_ST_OK;
}

tbs_status_t set_line(const vob_read::Module &module, const std::string &value, const tbs_oid_t &root,
                      const tbs_oid_t &vob, uint32_t count, std::string *out) {
    std::string form2 = value;
    // Only a non-empty form-1 value is converted. An empty value stays empty and gets just the new
    // line.
    if (!value.empty() && value.find(';') == std::string::npos) {
        if (const tbs_status_t status = to_form2(module, value, &form2); status != TBS_ST_OK) return status;
    }
    const std::string vob_text = oid_text(vob);
    // The exact root is tried first, then a line whose root could not be determined earlier, so
    // that line is replaced rather than duplicated.
    size_t at = find_line(form2, oid_text(root) + ";" + vob_text + "=");
    if (at == std::string::npos) at = find_line(form2, oid_text(TBS_OID_NULL) + ";" + vob_text + "=");
    // The found line is removed and the new one appended last, so a rewritten line moves to the
    // end of the value.
    return replace_at(module, form2, at, oid_text(root) + ";" + vob_text + "=" + std::to_string(count) + "\n", out);
}

tbs_status_t set_line_form1(const vob_read::Module &module, const std::string &value, const tbs_oid_t &vob,
                            uint32_t count, std::string *out) {
    const std::string vob_text = oid_text(vob);
    // No conversion is done: the key is "<vob>=", and the line found, or none, is replaced by the
    // appended one.
    return replace_at(module, value, find_line(value, vob_text + "="), vob_text + "=" + std::to_string(count) + "\n",
                      out);
}

tbs_status_t drop_line(const vob_read::Module &module, const std::string &value, const tbs_oid_t &root,
                       const tbs_oid_t &vob, std::string *out, bool *found) {
    const bool form2 = value.find(';') != std::string::npos;
    // The form is read from the value itself, so root is used only when the value holds a ";".
    const size_t at = find_line(value, (form2 ? oid_text(root) + ";" : std::string()) + oid_text(vob) + "=");
    *found = at != std::string::npos;
    return remove_at(module, value, at, out);
}

tbs_status_t rewrite_line(const vob_read::Module &module, vob_vob_h_t vobh, tbs_dbid_t owner, GetVariable get,
                          FreeVariable release, SetVariable set, const tbs_oid_t &root, const tbs_oid_t &vob,
                          uint32_t count, bool form1, const vob_event_info_t *event) {
    char *value = nullptr;
    // An absent variable, reported as TBS_ST_NOT_FOUND, is handled as an empty value. Any other
    // failure returns before anything is written.
    tbs_status_t status = get(vobh, owner, kVariable, STG_AREA_HEAP, &value);
    if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
    const std::string current = value != nullptr ? value : "";
    // The value is copied into current before its release, so the rewrite works on storage of its
    // own.
    if (value != nullptr) release(vobh, value);
    std::string rewritten;
    status = form1 ? set_line_form1(module, current, vob, count, &rewritten)
                   : set_line(module, current, root, vob, count, &rewritten);
    if (status != TBS_ST_OK) return status;
    // The rewritten value is stored with the event, no oplog entry and a count of 0.
    return set(vobh, owner, kVariable, rewritten.c_str(), event, nullptr, 0);
}

tbs_status_t read_lines(const vob_read::Module &module, const char *routine, vob_vob_h_t vobh, tbs_dbid_t owner,
                        vob_mtype_t mtype, GetVariable get, FreeVariable release, stg_area_t area, tbs_oid_t **roots,
                        tbs_oid_t **vobs, uint32_t **counts, int *count) {
    vob_read::trace_called(module, routine);
    // count is zeroed before the argument check, so even an invalid call leaves it 0 when it was
    // given.
    if (count != nullptr) *count = 0;
    if (vobh == nullptr || owner == 0 || area == STG_AREA_NULL || roots == nullptr || vobs == nullptr ||
        counts == nullptr || count == nullptr) {
        return vob_read::invalid_arg(module, routine, __LINE__);
    }
    *roots = nullptr;
    *vobs = nullptr;
    *counts = nullptr;
    vob_read::Level level(vobh, module, routine);
    // The level start also checks that owner has mtype.
    if (const tbs_status_t status = level.start_checked(__LINE__, owner, {mtype}); status != TBS_ST_OK) {
        return status;
    }
    char *value = nullptr;
    tbs_status_t status = get(vobh, owner, kVariable, STG_AREA_HEAP, &value);
    // A missing variable ends the level successfully, with the null arrays and 0 set above.
    if (status == TBS_ST_NOT_FOUND) return level.end();
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    status = parse(module, value, area, roots, vobs, counts, count);
    // The raw value is released whether or not the parse succeeded.
    if (value != nullptr) release(vobh, value);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // When the level end fails after a good parse, the arrays are freed and the outputs reset, so
    // the caller never owns anything on failure.
    if (status = level.end(); status != TBS_ST_OK) {
        grow_array_free(*roots);
        grow_array_free(*vobs);
        grow_array_free(*counts);
        *roots = *vobs = nullptr;
        *counts = nullptr;
        *count = 0;
    }
    return status;
}

}  // namespace act_vob_modcnt
