// The rights tables of the ACL kinds.
#include <iterator>

#include "vobstorlib/policy.h"

namespace {

constexpr tbs_acl_perm_name_t kVobRights[] = {
    {"read-info", 0x4000},     {"read-name", 0x2000}, {"mod-props", 0x8000}, {"chmaster", 0x800000},
    {"mkpolicy", 0x1},         {"mkrolemap", 0x2},    {"rmelem", 0x4},       {"lock", 0x4000000},
    {"mod-attr", 0x1000000},   {"mod-hlink", 0x2000000},
};
constexpr tbs_acl_perm_name_t kElementRights[] = {
    {"read-info", 0x4000}, {"mod-props", 0x8000},    {"chmaster", 0x800000}, {"mod-checkout", 0x1},
    {"rmver", 0x8},        {"mod-branch", 0x4},      {"mod-label", 0x10},    {"write-dir", 0x40},
    {"lookup-dir", 0x80},  {"lock", 0x4000000},      {"mod-task", 0x20},     {"mod-attr", 0x1000000},
    {"mod-hlink", 0x2000000}, {"mod-trig", 0x2},
};
// Policies and role maps share one table.
constexpr tbs_acl_perm_name_t kTypeRights[] = {
    {"read-info", 0x4000}, {"read-name", 0x2000},    {"mod-props", 0x8000},  {"chmaster", 0x800000},
    {"lock", 0x4000000},   {"mod-attr", 0x1000000},  {"mod-hlink", 0x2000000},
};

constexpr tbs_acl_generic_map kVobMap = {0x26000, 0x302E000, 0, 0x787E007};
constexpr tbs_acl_generic_map kElementMap = {0x24080, 0x302C0E7, 0, 0x787C0FF};
constexpr tbs_acl_generic_map kTypeMap = {0x26000, 0x302E000, 0, 0x787E000};

constexpr tbs_acl_permission_set_t kElementDefaultFlags = 0x4000;

}  // namespace

extern "C" tbs_status_t policy_get_app_perms(vob_mtype_t mtype, int *count, const tbs_acl_perm_name_t **rights,
                                             tbs_acl_generic_map *map) {
    const auto answer = [&](const auto &table, const tbs_acl_generic_map &generic) {
        *count = static_cast<int>(std::size(table));
        *rights = table;
        *map = generic;
        return TBS_ST_OK;
    };
    switch (mtype) {
    case VOB_MTYPE_VOB:
        return answer(kVobRights, kVobMap);
    case VOB_MTYPE_DIR_ELEM:
    case VOB_MTYPE_FILE_ELEM:
        return answer(kElementRights, kElementMap);
    case VOB_MTYPE_POLICY:
    case VOB_MTYPE_ROLEMAP:
        return answer(kTypeRights, kTypeMap);
    default:
        return TBS_ST_NOT_FOUND;
    }
}

extern "C" tbs_status_t vob_policy_get_app_perms(vob_mtype_t mtype, int *count, const tbs_acl_perm_name_t **rights,
                                                 tbs_acl_generic_map *map) {
    return policy_get_app_perms(mtype, count, rights, map);
}

extern "C" tbs_status_t policy_get_mtype_default_flags(vob_mtype_t mtype, tbs_acl_permission_set_t *mask) {
    if (mtype != VOB_MTYPE_DIR_ELEM && mtype != VOB_MTYPE_FILE_ELEM) return TBS_ST_NOT_FOUND;
    *mask = kElementDefaultFlags;
    return TBS_ST_OK;
}
