// The vocabulary: codes to words and back, through the "vob/utl" catalog.
#include "vobstorlib/utl.h"

#include <cstdio>
#include <cstring>

#include "kssvclib/hash.h"
#include "utl_vocab.h"

namespace {

using namespace utl_vocab;

constexpr std::size_t kWordSize = 1024;
constexpr std::size_t kShortWordSize = 256;

// Every word and unknown text in this file is formatted from this one catalog.
const imsg_msg_table_t *catalog() { return _utl_vob_msg_table_adr(); }

// Formats the family's unknown text with code ("%ld" texts take a long, "%d" texts an int).
void format_unknown(char *buffer, std::size_t size, int16_t unknown, long code) {
    // Each family's unknown text takes the code as its argument. Passing a long only to a "%ld"
    // text keeps the variadic argument type matched to the format.
    if (std::strstr(catalog()->texts[unknown], "%ld") != nullptr) {
        imsg_snprintf(buffer, size, catalog(), unknown, code);
    } else {
        imsg_snprintf(buffer, size, catalog(), unknown, static_cast<int>(code));
    }
}

// The word of code in table, formatted into buffer.
template <std::size_t Size, std::size_t N>
const char *word_of(char (&buffer)[Size], const int16_t (&table)[N], int16_t unknown, long code) {
    // A code reads its table only when it is in range and its entry is not negative; a negative
    // entry marks a code with no word. With N = 4, code 4, or code 2 with table[2] = -1, both give
    // the unknown text filled with the code.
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
    // A null word gets 0, the same answer as a word that matches no candidate.
    if (word == nullptr) return 0;
    char candidate[kShortWordSize];
    for (const Candidate &c : candidates) {
        // Each candidate's word is formatted afresh and compared exactly, case included; among
        // duplicate words the earlier candidate wins.
        imsg_snprintf(candidate, sizeof candidate, catalog(), c.index);
        if (std::strcmp(candidate, word) == 0) return c.code;
    }
    return 0;
}

}  // namespace

// Each generated function owns its static buffer, so its answer stays valid until the next call of
// that same function. The table must have a companion constant named with the _unknown suffix.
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
    // Only multiples of ten from 0 to 100 have words, found at priority / 10: 30 reads k_sched[3],
    // while 35 or 110 give the unknown text.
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
    // A negative index marks an op with no word.
    if (op < 0 || op >= count || k_oplog[op].index < 0) {
        format_unknown(buffer, sizeof buffer, k_oplog_unknown, op);
        return buffer;
    }
    // A negative code means the op's word is the plain base text.
    if (k_oplog[op].code < 0) {
        imsg_snprintf(buffer, sizeof buffer, catalog(), k_oplog[op].index);
        return buffer;
    }
    char base[kShortWordSize];
    imsg_snprintf(base, sizeof base, catalog(), k_oplog[op].index);
    // Otherwise code names a second catalog text that takes the base word as its argument.
    imsg_snprintf(buffer, sizeof buffer, catalog(), k_oplog[op].code, base);
    return buffer;
}

const char *utl_policy_acl_type_to_str(vob_mtype_t mtype) {
    static char buffer[kShortWordSize];
    const long code = static_cast<long>(mtype);
    // An unknown type is both printed as an error and answered with its unknown text.
    if (code < 0 || code >= static_cast<long>(sizeof k_policy_acl / sizeof k_policy_acl[0]) || k_policy_acl[code] < 0) {
        // Never a null word: the unknown text is printed and answered.
        imsg_print(IMSG_ERROR, catalog(), k_policy_acl_unknown, code);
    }
    return word_of(buffer, k_policy_acl, k_policy_acl_unknown, code);
}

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
    // The table maps each property word to its code. It is built once, at the first call, and kept
    // for the process; if creation fails it stays null and every later call answers 0.
    static hash_table_t *table = [] {
        hash_table_t *made = hash_str_create(100, sizeof(int), HASH_STR_KEY_ORDER);
        if (made == nullptr) return made;
        char text[kShortWordSize];
        // Code 0 is left out, so a matched word never yields 0.
        for (int code = 1; code < static_cast<int>(sizeof k_property / sizeof k_property[0]); ++code) {
            imsg_snprintf(text, sizeof text, catalog(), k_property[code]);
            void *slot = nullptr;
            // A code is written only when hash_str_enter reports 0; the slot holds sizeof(int)
            // bytes, as requested at creation.
            if (hash_str_enter(made, text, &slot) == 0) std::memcpy(slot, &code, sizeof code);
        }
        return made;
    }();
    if (table == nullptr || word == nullptr) return 0;
    const void *slot = hash_str_lookup(table, word);
    int code = 0;
    if (slot != nullptr) std::memcpy(&code, slot, sizeof code);
    return code;
}

int utl_mtype_to_objsel_kind(vob_mtype_t mtype) {
    // A meta type beyond the table maps to kind 0.
    return mtype < sizeof k_mtype_objsel / sizeof k_mtype_objsel[0] ? k_mtype_objsel[mtype] : 0;
}

int utl_objsel_kind_to_mtype(int kind) {
    const int count = static_cast<int>(sizeof k_objsel_mtype / sizeof k_objsel_mtype[0]);
    // Only positive table entries are meta types; any other kind maps to 0.
    return kind >= 0 && kind < count && k_objsel_mtype[kind] > 0 ? k_objsel_mtype[kind] : 0;
}

// Answers 1 for the word whose k_parse_pvar_none candidate has code 1, and 2, with *mtype set, for
// an object-selector keyword that maps to a meta type. Every other word gets 0, and *mtype stays 0
// unless the answer is 2.
int utl_str_to_pvar_type(const char *word, vob_mtype_t *mtype) {
    if (mtype != nullptr) *mtype = 0;
    if (code_of(word, k_parse_pvar_none) == 1) return 1;
    // A word that is not a selector keyword gives kind 0, which maps to meta type 0.
    const int found = utl_objsel_kind_to_mtype(utl_str_to_objsel_kind(word));
    if (found == 0) return 0;
    if (mtype != nullptr) *mtype = static_cast<vob_mtype_t>(found);
    return 2;
}

const char *utl_item_sel_to_str(const vob_procdef_item_sel_t *selector) {
    static char buffer[kWordSize];
    // k_item[10] is the text for a null selector or a kind above 8.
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
        // Kind 1 shows the meta type's selector keyword before the text; an unmapped type shows
        // the unknown keyword text.
        const int kind = utl_mtype_to_objsel_kind(selector->mtype);
        word_of(keyword, k_objsel, k_objsel_unknown, kind);
        imsg_snprintf(buffer, sizeof buffer, catalog(), k_item[1], keyword, text);
        break;
    }
    case 8:
        // Kind 8 uses the fixed text k_item[8] for "invoked_by_process", and k_item[9] with the
        // text for anything else.
        if (std::strcmp(text, "invoked_by_process") == 0) {
            imsg_snprintf(buffer, sizeof buffer, catalog(), k_item[8]);
        } else {
            imsg_snprintf(buffer, sizeof buffer, catalog(), k_item[9], text);
        }
        break;
    default:
        // The remaining kinds each format the text with their own entry of k_item.
        imsg_snprintf(buffer, sizeof buffer, catalog(), k_item[selector->kind], text);
        break;
    }
    return buffer;
}

int utl_is_type_op_type(const vob_opvec_t *opvec) {
    // A null opvec answers 0.
    return opvec != nullptr && (opvec->words[0] & 0x1F1u) != 0 ? 1 : 0;
}

}  // extern "C"
