// Object selectors from command arguments.
#include <cstring>
#include <string>
#include <vector>

#include "cmdsynlib/cmdsyn.h"
#include "kssvclib/imsg.h"
#include "vob_types.h"

namespace {

// Pairs a meta-type with the word that starts its selectors.
struct SelectorKind {
    vob_mtype_t kind;
    const char *prefix;
};

// Kinds absent from this table have no selector, and cmdsyn_argv_to_objsels refuses them.
constexpr SelectorKind kSelectorKinds[] = {
    {VOB_MTYPE_VOB, "vob"},          {VOB_MTYPE_HLINK, "hlink"},
    {VOB_MTYPE_POOL, "pool"},        {VOB_MTYPE_ELEM_TYPE, "eltype"},
    {VOB_MTYPE_BRANCH_TYPE, "brtype"}, {VOB_MTYPE_ATTR_TYPE, "attype"},
    {VOB_MTYPE_HLINK_TYPE, "hltype"}, {VOB_MTYPE_TRIGGER_TYPE, "trtype"},
    {VOB_MTYPE_REPLICA_TYPE, "rpttype"}, {VOB_MTYPE_LABEL_TYPE, "lbtype"},
    {VOB_MTYPE_REPLICA, "replica"},  {VOB_MTYPE_ACTIVITY_TYPE, "acttype"},
    {VOB_MTYPE_STATE_TYPE, "sttype"},
};

// A linear search by kind that returns null when the kind is not listed.
const char *prefix_of(int kind) {
    for (const SelectorKind &entry : kSelectorKinds) {
        if (static_cast<int>(entry.kind) == kind) {
            return entry.prefix;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" tbs_status_t cmdsyn_argv_to_objsels(int kind, const char *vob, char **arguments, int count,
                                               stg_area_t area) {
    // The kind is checked before the count, so an unknown kind is reported even when there are no
    // arguments.
    const char *prefix = prefix_of(kind);
    if (prefix == nullptr) {
        imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "Objects of kind %d have no selector\n", kind);
        return TBS_ST_INVALID_ARG;
    }
    // Zero arguments need no vector: a count of 0 with null arguments succeeds and changes
    // nothing.
    if (count < 0 || (count > 0 && arguments == nullptr)) {
        return TBS_ST_INVALID_ARG;
    }
    // A VOB's own selector never gets a suffix, and a null or empty vob adds none.
    const bool add_vob = kind != VOB_MTYPE_VOB && vob != nullptr && *vob != '\0';
    std::vector<char *> selectors;
    for (int index = 0; index < count; ++index) {
        const char *name = arguments[index];
        // A null or empty name stops the whole call before any argument is replaced.
        if (name == nullptr || *name == '\0') {
            imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "Empty %s name\n", prefix);
            return TBS_ST_INVALID_ARG;
        }
        std::string selector = std::string(prefix) + ':' + name;
        // A name that already holds "@" keeps its own VOB: with vob "v", "e2" becomes
        // "eltype:e2@v" but "e2@w" becomes "eltype:e2@w".
        if (add_vob && std::strchr(name, '@') == nullptr) {
            selector += '@';
            selector += vob;
        }
        // The selector is copied into area, which owns it; strings already copied stay there when
        // a later name fails.
        char *copy = stg_area_strdup(area, selector.c_str());
        if (copy == nullptr) {
            return TBS_ST_NO_MEMORY;
        }
        selectors.push_back(copy);
    }
    // Arguments are replaced only after every selector has been made, so any refusal leaves them
    // as they were.
    for (int index = 0; index < count; ++index) {
        arguments[index] = selectors[index];
    }
    return TBS_ST_OK;
}
