// The vocabulary (codes to words and back, through the "vob/utl" catalog), object selectors,
// view identifiers and small utilities.
#include "vobstorlib/utl.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "dbwirelib/db_types.h"
#include "kssvclib/date.h"
#include "kssvclib/hash.h"
#include "kssvclib/strutl.h"
#include "kssvclib/sysutl.h"
#include "../ob/ob_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "utl_vocab.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "xdrlib/rgy.h"

namespace {

using namespace utl_vocab;

// Byte sizes of the result buffers that each word is formatted into.
constexpr std::size_t kWordSize = 1024;
constexpr std::size_t kShortWordSize = 256;

// Every word below comes from this message table, so the indexes held in the utl_vocab tables are
// positions in its texts.
const imsg_msg_table_t *catalog() { return _utl_vob_msg_table_adr(); }

// Formats the family's unknown text with code ("%ld" texts take a long, "%d" texts an int).
void format_unknown(char *buffer, std::size_t size, int16_t unknown, long code) {
    // The argument has to match the text's conversion, because passing a long to %d, or an int to
    // %ld, through a variadic call is undefined.
    if (std::strstr(catalog()->texts[unknown], "%ld") != nullptr) {
        imsg_snprintf(buffer, size, catalog(), unknown, code);
    } else {
        imsg_snprintf(buffer, size, catalog(), unknown, static_cast<int>(code));
    }
}

// The word of code in table, formatted into buffer.
template <std::size_t Size, std::size_t N>
const char *word_of(char (&buffer)[Size], const int16_t (&table)[N], int16_t unknown, long code) {
    // A code is known only when it falls inside the table and its entry is not negative. For
    // example, code 3 with table[3] == -1 still yields the unknown text with 3 in it.
    if (code >= 0 && code < static_cast<long>(N) && table[code] >= 0) {
        imsg_snprintf(buffer, Size, catalog(), table[code]);
    } else {
        format_unknown(buffer, Size, unknown, code);
    }
    return buffer;
}

// The code of the first candidate whose word equals word; 0 when none does.
template <std::size_t N>
int code_of(const char *word, const Candidate (&candidates)[N]) {
    // A null word maps to 0, the same answer as a word that matches nothing, so callers cannot
    // tell the two apart.
    if (word == nullptr) return 0;
    char candidate[kShortWordSize];
    for (const Candidate &c : candidates) {
        // Each candidate's word is rebuilt from the catalog on every call, so the cost of a parse
        // grows with the number of candidates.
        imsg_snprintf(candidate, sizeof candidate, catalog(), c.index);
        if (std::strcmp(candidate, word) == 0) return c.code;
    }
    return 0;
}

}  // namespace

// Defines an extern "C" word function. Its static buffer is shared by every call of that one
// function, so each result stays valid only until that function is called again. table##_unknown
// needs a companion constant named after the table.
#define UTL_WORD_FUNCTION(name, type, table, size) \
    const char *name(type code) {                  \
        static char buffer[size];                  \
        return word_of(buffer, table, table##_unknown, static_cast<long>(code)); \
    }

extern "C" {

UTL_WORD_FUNCTION(utl_mtype_to_str, vob_mtype_t, k_mtype, kWordSize)
UTL_WORD_FUNCTION(utl_objsel_kind_to_str, int, k_objsel, kWordSize)
UTL_WORD_FUNCTION(utl_property_to_str, int, k_property, kShortWordSize)
UTL_WORD_FUNCTION(utl_stg_item_to_str, int, k_stg_item, kWordSize)
UTL_WORD_FUNCTION(utl_evkind_to_str, int, k_evkind, kWordSize)
UTL_WORD_FUNCTION(utl_poolkind_to_str, int, k_poolkind, kWordSize)
UTL_WORD_FUNCTION(utl_poolkind_to_name, int, k_poolkind_name, kShortWordSize)
UTL_WORD_FUNCTION(utl_occurs_to_str, int, k_occurs, kWordSize)
UTL_WORD_FUNCTION(utl_globalness_to_str, int, k_globalness, kWordSize)
UTL_WORD_FUNCTION(utl_mergetype_to_str, int, k_mergetype, kWordSize)
UTL_WORD_FUNCTION(utl_trkind_to_str, int, k_trkind, kWordSize)
UTL_WORD_FUNCTION(utl_traction_kind_to_str, int, k_traction, kWordSize)
UTL_WORD_FUNCTION(utl_master_kind_to_str, int, k_master, kWordSize)
UTL_WORD_FUNCTION(utl_replica_preserve_to_str, int, k_preserve, kWordSize)
UTL_WORD_FUNCTION(utl_process_strerror, int, k_proc_status, kWordSize)
UTL_WORD_FUNCTION(utl_op_to_str, vob_op_t, k_op, kWordSize)
UTL_WORD_FUNCTION(utl_op_to_long_str, vob_op_t, k_op_long, kWordSize)
UTL_WORD_FUNCTION(utl_mtype_class_to_str, int, k_mtype_class, kWordSize)
UTL_WORD_FUNCTION(utl_procdef_op_to_str, int, k_procdef_op, kWordSize)
UTL_WORD_FUNCTION(utl_namegen_rule_to_str, int, k_namegen, kWordSize)
UTL_WORD_FUNCTION(utl_acl_enforced_to_str, int, k_acl_enforced, kWordSize)

const char *utl_sched_priority_to_str(int priority) {
    static char buffer[kWordSize];
    // Only multiples of ten from 0 to 100 are words, each mapped to k_sched[priority / 10]. For
    // example, 30 reads k_sched[3], while 35 or 110 gives the unknown text.
    if (priority >= 0 && priority <= 100 && priority % 10 == 0) {
        imsg_snprintf(buffer, sizeof buffer, catalog(), k_sched[priority / 10]);
    } else {
        format_unknown(buffer, sizeof buffer, k_sched_unknown, priority);
    }
    return buffer;
}

const char *utl_oplog_op_to_str(int op) {
    static char buffer[kWordSize];
    const long count = static_cast<long>(sizeof k_oplog / sizeof k_oplog[0]);
    // An entry with a negative index has no word and is treated the same as an op that is out of
    // range.
    if (op < 0 || op >= count || k_oplog[op].index < 0) {
        format_unknown(buffer, sizeof buffer, k_oplog_unknown, op);
        return buffer;
    }
    // A negative code marks a plain word. Otherwise the code is a second catalog text that takes
    // the base word as its argument, and the answer is that text with the word filled in.
    if (k_oplog[op].code < 0) {
        imsg_snprintf(buffer, sizeof buffer, catalog(), k_oplog[op].index);
        return buffer;
    }
    char base[kShortWordSize];
    imsg_snprintf(base, sizeof base, catalog(), k_oplog[op].index);
    imsg_snprintf(buffer, sizeof buffer, catalog(), k_oplog[op].code, base);
    return buffer;
}

const char *utl_policy_acl_type_to_str(vob_mtype_t mtype) {
    static char buffer[kShortWordSize];
    const long code = static_cast<long>(mtype);
    // An unknown type is printed as an error first. word_of then formats the same unknown text as
    // the answer.
    if (code < 0 || code >= static_cast<long>(sizeof k_policy_acl / sizeof k_policy_acl[0]) || k_policy_acl[code] < 0) {
        // Never a null word: the unknown text is printed and answered.
        imsg_print(IMSG_ERROR, catalog(), k_policy_acl_unknown, code);
    }
    return word_of(buffer, k_policy_acl, k_policy_acl_unknown, code);
}

// Each parse answers the code of the first matching candidate in its k_parse table, or 0.
int utl_str_to_mtype(const char *word) { return code_of(word, k_parse_mtype); }
int utl_str_to_objsel_kind(const char *word) { return code_of(word, k_parse_objsel); }
int utl_str_to_op(const char *word) { return code_of(word, k_parse_op); }
int utl_str_to_procdef_action_type(const char *word) { return code_of(word, k_parse_procdef_action); }
int utl_str_to_procdef_exec_type(const char *word) { return code_of(word, k_parse_procdef_exec); }
int utl_str_to_mtype_class(const char *word) { return code_of(word, k_parse_mtype_class); }
int utl_str_to_procdef_op(const char *word) { return code_of(word, k_parse_procdef_op); }
int utl_str_to_sched_priority(const char *word) { return code_of(word, k_parse_sched); }
int utl_str_to_policy_acl_type(const char *word) { return code_of(word, k_parse_policy_acl); }

int utl_str_to_property(const char *word) {
    // The table is built once, on the first call, as a function-local static. If creation fails,
    // the null is kept and every later call answers 0.
    static hash_table_t *table = [] {
        hash_table_t *made = hash_str_create(100, sizeof(int), HASH_STR_KEY_ORDER);
        if (made == nullptr) return made;
        char text[kShortWordSize];
        // Code 0 is left out, so 0 stays the answer for an unknown word. A code is stored only
        // when hash_str_enter returns 0 for its text.
        for (int code = 1; code < static_cast<int>(sizeof k_property / sizeof k_property[0]); ++code) {
            imsg_snprintf(text, sizeof text, catalog(), k_property[code]);
            void *slot = nullptr;
            if (hash_str_enter(made, text, &slot) == 0) std::memcpy(slot, &code, sizeof code);
        }
        return made;
    }();
    if (table == nullptr || word == nullptr) return 0;
    const void *slot = hash_str_lookup(table, word);
    int code = 0;
    // The slot holds a copied int, which is read back with memcpy rather than by casting the
    // pointer.
    if (slot != nullptr) std::memcpy(&code, slot, sizeof code);
    return code;
}

int utl_mtype_to_objsel_kind(vob_mtype_t mtype) {
    // Any type at or beyond the table size maps to 0.
    return mtype < sizeof k_mtype_objsel / sizeof k_mtype_objsel[0] ? k_mtype_objsel[mtype] : 0;
}

int utl_objsel_kind_to_mtype(int kind) {
    const int count = static_cast<int>(sizeof k_objsel_mtype / sizeof k_objsel_mtype[0]);
    // Kinds out of range, and entries that are zero or negative, all map to 0.
    return kind >= 0 && kind < count && k_objsel_mtype[kind] > 0 ? k_objsel_mtype[kind] : 0;
}

int utl_str_to_pvar_type(const char *word, vob_mtype_t *mtype) {
    // Answers 1 for the pvar none word and 2 for an object-selector kind that has a type, which is
    // stored in *mtype. Anything else answers 0. *mtype is cleared first, so it is 0 whenever the
    // answer is 0 or 1.
    if (mtype != nullptr) *mtype = 0;
    if (code_of(word, k_parse_pvar_none) == 1) return 1;
    const int found = utl_objsel_kind_to_mtype(utl_str_to_objsel_kind(word));
    if (found == 0) return 0;
    if (mtype != nullptr) *mtype = static_cast<vob_mtype_t>(found);
    return 2;
}

const char *utl_item_sel_to_str(const vob_procdef_item_sel_t *selector) {
    static char buffer[kWordSize];
    // k_item[10] is the word used for a null selector and for any kind above 8.
    const int unknown_index = k_item[10];
    if (selector == nullptr || selector->kind > 8) {
        imsg_snprintf(buffer, sizeof buffer, catalog(), unknown_index);
        return buffer;
    }
    // A null text is formatted as an empty string.
    const char *text = selector->text != nullptr ? selector->text : "";
    switch (selector->kind) {
    case 0:
        imsg_snprintf(buffer, sizeof buffer, catalog(), k_item[0]);
        break;
    case 1: {
        char keyword[kShortWordSize];
        // For kind 1, the selector keyword is looked up from the object type and formatted
        // together with the text.
        const int kind = utl_mtype_to_objsel_kind(selector->mtype);
        word_of(keyword, k_objsel, k_objsel_unknown, kind);
        imsg_snprintf(buffer, sizeof buffer, catalog(), k_item[1], keyword, text);
        break;
    }
    case 8:
        // Kind 8 has its own word for the literal text invoked_by_process. For any other text it
        // uses k_item[9] with the text as the argument.
        if (std::strcmp(text, "invoked_by_process") == 0) {
            imsg_snprintf(buffer, sizeof buffer, catalog(), k_item[8]);
        } else {
            imsg_snprintf(buffer, sizeof buffer, catalog(), k_item[9], text);
        }
        break;
    default:
        // Kinds 2 to 7 use k_item at their own index, with the text as the argument.
        imsg_snprintf(buffer, sizeof buffer, catalog(), k_item[selector->kind], text);
        break;
    }
    return buffer;
}

int utl_is_type_op_type(const vob_opvec_t *opvec) {
    // Answers 1 when any bit of the 0x1F1 mask is set in the first op word. A null vector answers
    // 0.
    return opvec != nullptr && (opvec->words[0] & 0x1F1u) != 0 ? 1 : 0;
}

}  // extern "C"

// ---- selectors, view identifiers and small utilities ----

namespace {

constexpr const char *kUtlTag = "vob/utl";
constexpr const char *kUtlSource = "lib/vob/utl";
constexpr uint32_t kEffortDay = 28800;
constexpr tbs_uuid_t kNilUuid{};

// When part fits in size, copies it with its terminator and returns true. Otherwise it writes the
// first size - 1 bytes plus a terminator, or nothing when size is 0, and returns false. It also
// returns false for a null buffer. For example, part "abcd" with size 4 leaves "abc" and returns
// false.
bool copy_bounded(std::string_view part, std::size_t size, char *buffer) {
    if (buffer == nullptr || part.size() + 1 > size) {
        if (buffer != nullptr && size > 0) {
            const std::size_t n = size - 1;
            if (n > 0) std::memcpy(buffer, part.data(), n);
            buffer[n] = '\0';
        }
        return false;
    }
    if (!part.empty()) std::memcpy(buffer, part.data(), part.size());
    buffer[part.size()] = '\0';
    return true;
}

// Copies text into buffer; too small is an internal error and 1084.
tbs_status_t copy_or_report(const char *text, std::size_t size, char *buffer) {
    // A nonzero result from strutl_cpy_buf is taken to mean the text did not fit. A null buffer is
    // reported the same way.
    if (buffer == nullptr || strutl_cpy_buf(size, buffer, text) != 0) {
        OB_INT_ERROR(kUtlTag, kUtlSource, TBS_MSG_TOO_LONG);
        return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" {

tbs_status_t utl_parse_objsel(const char *selector, int default_kind, int *kind, size_t name_size, char *name,
                              size_t vob_size, char *vob) {
    // Only selector and kind are required here. A null name or vob buffer is handled later as a
    // part that does not fit.
    if (selector == nullptr || kind == nullptr) {
        OB_INT_ERROR(kUtlTag, kUtlSource, TBS_MSG_INVALID_ARG, "utl_parse_objsel");
        return TBS_ST_INVALID_ARG;
    }
    const std::string_view text(selector);
    std::string_view rest = text;
    *kind = default_kind;
    // Only the text before the first colon can be a keyword, and only when it is at most 255 bytes
    // and names a known kind. Otherwise the colon stays part of the name and default_kind is kept.
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        const std::string keyword(text.substr(0, std::min<std::size_t>(colon, 255)));
        const int found = colon <= 255 ? utl_str_to_objsel_kind(keyword.c_str()) : 0;
        if (found != 0) {
            *kind = found;
            rest = text.substr(colon + 1);
        }
    }
    std::size_t at = std::string_view::npos;
    // Kinds 0, 1 and 4 never split off a vob. Kind 5 searches from after its first '@', so "a@b@v"
    // gives vob "v". Other kinds split at the first '@', so "lbl@v" gives name "lbl" and vob "v".
    if (*kind != 0 && *kind != 1 && *kind != 4) {
        std::size_t start = 0;
        if (*kind == 5) {
            const std::size_t first = rest.find('@');
            start = first == std::string_view::npos ? rest.size() : first + 1;
        }
        at = rest.find('@', start);
    }
    std::string_view name_part = rest;
    std::string_view vob_part;
    if (at != std::string_view::npos) {
        vob_part = rest.substr(at + 1);
        // Kind 5 keeps the whole rest, '@' signs included, as its name, so "a@b@v" gives name
        // "a@b@v".
        if (*kind != 5) name_part = rest.substr(0, at);
    }
    // Both copies always run, so each buffer ends up either filled or truncated. The status is
    // TBS_ST_NAME_TOO_LONG if either part did not fit.
    const bool name_fits = copy_bounded(name_part, name_size, name);
    const bool vob_fits = copy_bounded(vob_part, vob_size, vob);
    return name_fits && vob_fits ? TBS_ST_OK : TBS_ST_NAME_TOO_LONG;
}

int utl_create_objsel(int kind, const char *name, const char *vob, size_t size, char *buffer) {
    std::string text;
    // The kind's word and a colon lead the text. Kind 0 has no prefix, and kind 4 never gets an
    // "@vob" suffix. For example, kind 0 with name "x" and vob "v" gives "x@v".
    if (kind != 0) text = std::string(utl_objsel_kind_to_str(kind)) + ":";
    text += name != nullptr ? name : "";
    if (vob != nullptr && kind != 4) text += std::string("@") + vob;
    // A null buffer answers 1. Otherwise the answer is whatever strutl_cpy_buf returns.
    return buffer == nullptr ? 1 : strutl_cpy_buf(size, buffer, text.c_str());
}

tbs_status_t utl_objsel_kind_to_mtype_in_vob(vob_vob_h_t vobh, int kind, vob_mtype_t *mtype) {
    if (mtype == nullptr) {
        OB_INT_ERROR(kUtlTag, kUtlSource, TBS_MSG_INVALID_ARG, "utl_objsel_kind_to_mtype_in_vob");
        return TBS_ST_INVALID_ARG;
    }
    *mtype = 0;
    db_db_h_t token = nullptr;
    // The feature level is read inside a read transaction on the main area. Each step runs only if
    // the one before it succeeded.
    tbs_status_t status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token);
    int level = 0;
    if (status == TBS_ST_OK) status = map_get_feature_level(vobh, &level);
    if (status == TBS_ST_OK) status = map_db_end_trans(vobh, &token);
    if (status != TBS_ST_OK) {
        if (imsg_should_trace(kUtlTag, 1)) {
            imsg_print_shared(IMSG_TRACE, kUtlTag, _vob_vob_msg_table_adr(), VOB_MSG_FAILURE_IN,
                              "utl_objsel_kind_to_mtype_in_vob", kUtlSource, __LINE__);
        }
        // On failure, the transaction is aborted only if the token is still held.
        if (token != nullptr) map_db_abort_trans(vobh, &token);
        return status;
    }
    // The kinds below map to different types at feature level 7 or above. For example, kind 18
    // gives 38 at level 7 and 28 at level 6. Kinds 23 and 39 share one mapping. All other kinds
    // fall back to the level-free table, which may give 0.
    const bool modern = level >= 7;
    switch (kind) {
    case 18: *mtype = modern ? 38 : 28; break;
    case 34: *mtype = modern ? 36 : 28; break;
    case 35: *mtype = modern ? 37 : 28; break;
    case 36: *mtype = modern ? 39 : 28; break;
    case 37: *mtype = 28; break;
    case 38: *mtype = modern ? 35 : 28; break;
    case 23:
    case 39: *mtype = modern ? 41 : 33; break;
    default: *mtype = static_cast<vob_mtype_t>(utl_objsel_kind_to_mtype(kind)); break;
    }
    return TBS_ST_OK;
}

tbs_status_t utl_view_info_to_view_id(const char *tag, const char *host, const char *path, const tbs_uuid_t *uuid,
                                      size_t size, char *buffer) {
    std::string id;
    // The order of choice is: a non-empty tag; then host:path when both are non-empty; then path
    // alone; then a non-nil uuid as text. When none of these is present, an empty id is copied.
    if (tag != nullptr && *tag != '\0') {
        id = tag;
    } else if (host != nullptr && *host != '\0' && path != nullptr && *path != '\0') {
        char joined[1024];
        // Host, colon and path together must fit in 1024 bytes.
        if (strutl_concat(sizeof joined, joined, host, ":", path, static_cast<const char *>(nullptr)) != 0) {
            OB_INT_ERROR(kUtlTag, kUtlSource, TBS_MSG_TOO_LONG);
            return TBS_ST_NAME_TOO_LONG;
        }
        id = joined;
    } else if (path != nullptr && *path != '\0') {
        id = path;
    } else if (uuid != nullptr && !tbs_uuid_eq(uuid, &kNilUuid)) {
        char text[TBS_ID_STR_SIZE];
        id = tbs_uuid_to_str(uuid, text);
    }
    return copy_or_report(id.c_str(), size, buffer);
}

tbs_status_t utl_view_tag_to_viewuuid(const char *tag, tbs_uuid_t *uuid) {
    char region[RGY_REGION_LEN];
    // Tag and uuid are checked only after the region lookup, so a null argument is reported as a
    // missing view uuid. Every failure prints an error and returns TBS_ST_FAILED.
    tbs_status_t status = rgy_get_default_region(sizeof region, region);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), k_msg_region_failed, imsg_strerror(status));
        return TBS_ST_FAILED;
    }
    status = tag != nullptr && uuid != nullptr
                 ? rgy_getuuid_by_string(RGY_CLASS_VIEW_TAG_ALIAS, region, RGY_ITEM_VIEW_UUID, tag, uuid)
                 : TBS_ST_INVALID_ARG;
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), k_msg_no_view_uuid, tag != nullptr ? tag : "");
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// The unnamed int argument is not used.
tbs_status_t utl_view_uuid_to_tag(const tbs_uuid_t *uuid, int, size_t size, char *buffer) {
    char region[RGY_REGION_LEN];
    const tbs_status_t status = rgy_get_default_region(sizeof region, region);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), k_msg_network_region_failed, imsg_strerror(status));
        return TBS_ST_FAILED;
    }
    const tbs_status_t found = rgy_getstring_by_uuid(RGY_CLASS_VIEW_TAG_ALIAS, region, RGY_ITEM_VIEW_UUID, uuid,
                                                     RGY_ITEM_TAG, size, buffer);
    // A tag missing from the region is not an error: the catalog's placeholder text is copied
    // instead. Other results are returned as rgy_getstring_by_uuid gave them.
    if (found == TBS_ST_NOT_FOUND) {
        char none[64];
        imsg_snprintf(none, sizeof none, catalog(), k_msg_no_tag_in_region);
        return copy_or_report(none, size, buffer);
    }
    return found;
}

tbs_status_t utl_concat_pname(const char *directory, const char *leaf, size_t size, char *buffer) {
    // Null parts count as empty, so a null leaf gives the directory followed by a backslash.
    if (buffer == nullptr ||
        strutl_concat(size, buffer, directory != nullptr ? directory : "", "\\", leaf != nullptr ? leaf : "",
                      static_cast<const char *>(nullptr)) != 0) {
        OB_INT_ERROR(kUtlTag, kUtlSource, TBS_MSG_TOO_LONG);
        return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}

tbs_status_t utl_make_unique_tag(uint32_t seed, size_t size, char *buffer) {
    struct timeval now {};
    date_get_timeval(&now);
    // The seconds are shifted left four bits, and bits 16 to 19 of the microseconds are added,
    // with the sum wrapping modulo 2^32. For example, tv_sec 100, tv_usec 196608 and seed 0 give
    // 1600 + 3 = 1603.
    const uint32_t number = (static_cast<uint32_t>(now.tv_sec) << 4) +
                            ((static_cast<uint32_t>(now.tv_usec) >> 16) & 15u) + seed;
    char digits[40];
    // Sizes under two bytes are rejected before formatting. The number is written in base 36 and
    // prefixed with '-'.
    if (size < 2 || strutl_u32tostr(number, 36, 2, sizeof digits, digits) != 0) {
        OB_INT_ERROR(kUtlTag, kUtlSource, TBS_MSG_TOO_LONG);
        return TBS_ST_NAME_TOO_LONG;
    }
    return copy_or_report((std::string("-") + digits).c_str(), size, buffer);
}

uint32_t utl_days_to_duration(double days) {
    // Truncates toward zero: 1.5 days gives 43200, and 0.00001 days gives 0.
    return static_cast<uint32_t>(static_cast<int64_t>(std::trunc(days * kEffortDay)));
}

// For example, 43200 gives 1.5.
double utl_duration_to_days(uint32_t seconds) { return static_cast<double>(seconds) / kEffortDay; }

int utl_user_in_nuser_list(const credutl_whole_credentials_t *credentials, char *const *users, int count) {
    // An empty or null list answers 0 before any credentials are read.
    if (count <= 0 || users == nullptr) return 0;
    credutl_sid_t user{};
    // Without given credentials, the caller's own user SID is used. If that SID cannot be
    // obtained, the answer is 0.
    if (credentials != nullptr) {
        user = credentials->user;
    } else {
        credutl_sid_credentials_t own{};
        if (credutl_get_sid_credentials(&own) != TBS_ST_OK) return 0;
        user = own.user;
    }
    credutl_sid_credentials_t holder{};
    holder.user = user;
    for (int i = 0; i < count; ++i) {
        credutl_sid_t sid{};
        // Names that are null or cannot be turned into a SID are skipped rather than ending the
        // check.
        if (users[i] == nullptr || sysutl_user_to_usid(users[i], 1, &sid) != 0) continue;
        if (credutl_has_user_sid(&holder, &sid)) return 1;
    }
    return 0;
}

int utl_lock_excludes_user(const vob_lock_info_t *lock, const credutl_whole_credentials_t *credentials) {
    if (lock == nullptr) return 0;
    // A null lock excludes no one.
    return utl_user_in_nuser_list(credentials, lock->nusers, static_cast<int>(lock->nusers_count));
}

tbs_status_t utl_get_obj_acl_from_policy_info(vob_mtype_t mtype, const policy_info_t *info,
                                              const policy_info_entry_t **entry) {
    if (info == nullptr || entry == nullptr) {
        OB_INT_ERROR(kUtlTag, kUtlSource, TBS_MSG_INVALID_ARG, "utl_get_obj_acl_from_policy_info");
        return TBS_ST_INVALID_ARG;
    }
    // Type 2 is searched as type 5; every other type is searched as given.
    const vob_mtype_t wanted = mtype == 2 ? 5 : mtype;
    // The stored count is clamped to the array size, so the loop cannot read past the entries. The
    // first matching entry wins.
    const uint32_t count = std::min<uint32_t>(info->count, POLICY_INFO_ENTRIES);
    for (uint32_t i = 0; i < count; ++i) {
        if (info->entries[i].kind == wanted) {
            *entry = &info->entries[i];
            return TBS_ST_OK;
        }
    }
    return TBS_ST_NOT_FOUND;
}

tbs_status_t utl_pick_group_for_object(const credutl_whole_credentials_t *caller,
                                       const credutl_whole_credentials_t *vob, credutl_sid_t *group) {
    if (caller == nullptr || vob == nullptr || group == nullptr) {
        OB_INT_ERROR(kUtlTag, kUtlSource, TBS_MSG_INVALID_ARG, "utl_pick_group_for_object");
        return TBS_ST_INVALID_ARG;
    }
    auto vob_groups = [vob](uint32_t i) { return &vob->groups[i]; };
    // The caller's primary group is chosen when it equals the vob's primary group or any of the
    // vob's extra groups.
    bool primary_known = credutl_sid_eq(&caller->group, &vob->group) != 0;
    for (uint32_t j = 0; !primary_known && j < vob->group_count; ++j) {
        primary_known = credutl_sid_eq(&caller->group, vob_groups(j)) != 0;
    }
    if (primary_known) {
        *group = caller->group;
        return TBS_ST_OK;
    }
    const credutl_sid_t *candidate = nullptr;
    // Otherwise, the first of the caller's extra groups that equals the vob's primary group
    // becomes the candidate.
    for (uint32_t i = 0; candidate == nullptr && i < caller->group_count; ++i) {
        if (credutl_sid_eq(&caller->groups[i], &vob->group)) candidate = &caller->groups[i];
    }
    tbs_status_t status = TBS_ST_OK;
    // Every pair of matching caller and vob extra groups is visited. A match found while a
    // candidate is already held sets TBS_ST_SERVER_BUSY, but the first candidate is still written
    // out along with that status.
    for (uint32_t i = 0; i < caller->group_count; ++i) {
        for (uint32_t j = 0; j < vob->group_count; ++j) {
            if (!credutl_sid_eq(&caller->groups[i], vob_groups(j))) continue;
            if (candidate != nullptr) {
                status = TBS_ST_SERVER_BUSY;
            } else {
                candidate = &caller->groups[i];
            }
        }
    }
    // When none of the three checks matches, the answer is TBS_ST_NOT_FOUND and group is left
    // unchanged.
    if (candidate == nullptr) return TBS_ST_NOT_FOUND;
    *group = *candidate;
    return status;
}

// The vob_utl_ calls forward their arguments unchanged to the utl_ calls of the same name.
tbs_status_t vob_utl_parse_objsel(const char *selector, int default_kind, int *kind, size_t name_size, char *name,
                                  size_t vob_size, char *vob) {
    return utl_parse_objsel(selector, default_kind, kind, name_size, name, vob_size, vob);
}

int vob_utl_create_objsel(int kind, const char *name, const char *vob, size_t size, char *buffer) {
    return utl_create_objsel(kind, name, vob, size, buffer);
}

vob_mtype_t vob_utl_objsel_kind_to_mtype_in_vob(vob_vob_h_t vobh, int kind) {
    vob_mtype_t mtype = 0;
    // Any failure becomes 0, the same answer as a kind that has no type.
    return utl_objsel_kind_to_mtype_in_vob(vobh, kind, &mtype) == TBS_ST_OK ? mtype : 0;
}

uint32_t vob_utl_days_to_duration(double days) { return utl_days_to_duration(days); }
double vob_utl_duration_to_days(uint32_t seconds) { return utl_duration_to_days(seconds); }

int vob_utl_lock_excludes_user(const vob_lock_info_t *lock, const credutl_whole_credentials_t *credentials) {
    return utl_lock_excludes_user(lock, credentials);
}

tbs_status_t vob_utl_get_obj_acl_from_policy_info(vob_mtype_t mtype, const policy_info_t *info,
                                                  const policy_info_entry_t **entry) {
    return utl_get_obj_acl_from_policy_info(mtype, info, entry);
}

}  // extern "C"
