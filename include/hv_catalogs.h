/* Facility numbers of the message catalogs (imsg_msg_table_t). Within one library no two
 * catalogs share a number, save the pairs the system itself gives one number. */
#ifndef HV_CATALOGS_H
#define HV_CATALOGS_H

/* The numbers the system gives its catalogs: X(library, module tag, facility). A catalog it
 * gives no number takes one that none of these uses. */
#define HV_GIVEN_FACILITIES(X)                   \
    X("db_server_lib", "dbrpc", 62)              \
    X("vob_lib", "vob", 29)                      \
    X("vob_lib", "vob/map", 23)                  \
    X("vob_lib", "vob/utl", 33)                  \
    X("vob_lib", "vob/val", 36)                  \
    X("vob_lib", "vob/acc", 46)                  \
    X("vob_lib", "vob/domain", 58)               \
    X("vob_lib", "vob/policy", 74)               \
    X("vob_lib", "vob/rolemap", 79)              \
    X("vob_lib", "vob/branch", 20)               \
    X("vob_lib", "vob/elem", 22)                 \
    X("vob_lib", "vob/event", 19)                \
    X("vob_lib", "vob/nsdir", 24)                \
    X("vob_lib", "vob/ver", 28)                  \
    X("vob_lib", "vob/vermap", 73)               \
    X("vob_lib", "vob/hlink", 40)                \
    X("vob_lib", "vob/type", 34)                 \
    X("vob_lib", "vob/attype", 35)               \
    X("vob_lib", "vob/actype", 55)               \
    X("vob_lib", "trigger", 45)                  \
    X("vob_lib", "vob/trtype", 44)               \
    X("vob_lib", "vobsvr", 41)                   \
    X("vob_lib", "vobrpc", 51)                   \
    X("vob_lib", "vob/tsop", 31)                 \
    X("vob_lib", "vob/do", 43)                   \
    X("vob_lib", "promote", 42)                  \
    X("vob_lib", "vob/act", 54)                  \
    X("vob_lib", "vob/procdef", 64)              \
    X("vob_lib", "vob/role", 59)                 \
    X("vob_lib", "vob/user", 56)                 \
    X("vob_lib", "vob/work", 70)                 \
    X("vob_lib", "vob/proceng", 57)              \
    X("vob_lib", "vob/activity", 75)             \
    X("vob_lib", "vob/stream", 78)               \
    X("vob_lib", "vob/timeline", 80)             \
    X("vob_lib", "vob/baseline", 77)             \
    X("vob_lib", "vob/folder", 80)               \
    X("vob_lib", "vob/project", 76)              \
    X("vob_lib", "vob/component", 76)            \
    X("vob_lib", "vob/pfl_view", 84)             \
    X("vob_lib", "vob/obj", 32)                  \
    X("vob_lib", "vob/ck_cmsg", 67)              \
    X("vob_lib", "vob/ck_elem", 63)              \
    X("vob_lib", "vob/ck_do", 68)                \
    X("vob_lib", "vob/ck_pool", 62)              \
    X("vob_lib", "vob/ck_pool_roots", 53)        \
    X("hvfs_lib", "hvfs", 23)                    \
    X("view_lib", "view", 48)                    \
    X("view_lib", "view/raima", 49)              \
    X("view_lib", "view_sr", 20)                 \
    X("cm_lib", "cm", 57)                        \
    X("cm_lib", "cm/cm_cr", 80)                  \
    X("cm_lib", "cm/cm_do", 81)                  \
    X("cm_lib", "cm/cr_utl", 58)                 \
    X("cm_lib", "cm/bldr_vob", 82)               \
    X("fkinfo_lib", "fkinfo", 1)                 \
    X("fkinfo_lib", "fkinfo_hv_pkt", 3)          \
    X("fkinfo_lib", "fkinfo_shp_order", 5)       \
    X("CM_Oslc_CM_Provider", "cm_tw", 1)         \
    X("CM_Oslc_CM_Provider", "cm_oslc", 2)       \
    X("bridge_dmxapis", "dmxbridge", 1)          \
    X("gu_lib", "gu", 3)                         \
    X("tasklinkutil_lib", "tasklinkutil_cmdsyn", 1) \
    X("tool_lib", "tool_subsys", 55)             \
    X("_mdlkit2_mgrs", "modeltypemgr", 1)        \
    X("_qdm2_mgrs", "modelmergemgr", 1)          \
    X("notify_bin", "notify", 1)                 \
    X("perlselect_bin", "perlselect", 1)         \
    X("tbs_lib", "event_logger", 20)

/* Catalogs of one library that the system gives one number: X(library, module, module). */
#define HV_SHARED_FACILITIES(X)                         \
    X("vob_lib", "vob/timeline", "vob/folder")          \
    X("vob_lib", "vob/project", "vob/component")

/* Our numbers for catalogs the system gives none. */
enum {
    HV_FACILITY_VOB_OB = 37,    /* "vob/ob" */
    HV_FACILITY_VOB_QUERY = 38, /* "vob/query" */
    HV_FACILITY_ADM = 7,        /* "adm" of adm_lib */
    HV_FACILITY_STGLOC = 8,     /* "stgloc" of adm_lib */
    HV_FACILITY_CM_CFS = 9,     /* "cm/cfs" of cm_lib */
    HV_FACILITY_MF_IO = 10,     /* "mf/mf_io" of cm_lib */
    HV_FACILITY_SVRSTATS = 11,  /* "svrstats" of svrstats_lib */
    HV_FACILITY_VOB_LBTYPE = 12, /* "vob/lbtype" */
    HV_FACILITY_VOB_POOL = 13,  /* "vob/pool" */
    HV_FACILITY_VOB_OPLOG = 47, /* "vob/oplog" */
    HV_FACILITY_VOB_REPLICA = 50, /* "vob/replica" */
    HV_FACILITY_VOB_TASK = 14,  /* "vob/task" */
    HV_FACILITY_VOB_STATE = 60,  /* "vob/state" */
    HV_FACILITY_VOB_STTYPE = 61, /* "vob/sttype" */
    HV_FACILITY_VOB_CR = 66,     /* "vob/cr" */
    HV_FACILITY_VOB_BRTYPE = 88, /* "vob/brtype" */
    HV_FACILITY_VOB_ELTYPE = 89, /* "vob/eltype" */
    HV_FACILITY_VOB_HLTYPE = 90, /* "vob/hltype" */
    HV_FACILITY_VOB_CHKPNT = 91, /* "vob/chkpnt" */
    HV_FACILITY_VOB_SLINK = 92   /* "vob/slink" */
};
enum { HV_FACILITY_VOB_RPTYPE = 96 /* "vob/rptype" */ };
enum { HV_FACILITY_VOB_DIFFCHKPNT = 97 /* "vob/diffchkpnt" */ };

#ifdef __cplusplus
#include <array>

namespace hv_catalog {

// The message numbers of a catalog whose slot i holds message i.
template <unsigned short Count>
constexpr std::array<unsigned short, Count> slot_numbers() {
    std::array<unsigned short, Count> numbers{};
    for (unsigned short i = 0; i < Count; ++i) numbers[i] = i;
    return numbers;
}

}  // namespace hv_catalog
#endif

#endif
