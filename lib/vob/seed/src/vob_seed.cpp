// The contents of a new VOB, written over the database protocol.
#include "vobseed/vob_seed.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_fstat.h"

namespace vobseed {

namespace {

// Slot and meta-type numbers used below: the meta types are the raw values in the
// predefined_objects table, so the Contents filters in fill_database match entries by them; for
// example 29 marks the state types in slots 37-40 and 45, and 30 the states in slots 46-50.
constexpr ks_uint32_t kSlotVob = 1;
constexpr ks_uint32_t kSlotReplica = 21;
constexpr vob_mtype_t kMtypeStateType = 29;
constexpr vob_mtype_t kMtypeState = 30;
constexpr vob_mtype_t kMtypeLabelType = 20;
constexpr vob_mtype_t kMtypeAttrType = 15;
constexpr int kSlotFeatureLevel = 70;
constexpr vob_mtype_t kMtypeElemType = 13;
constexpr vob_mtype_t kMtypeHlinkType = 16;
constexpr vob_object_flags_t kFlagPredefined = 0x1;
constexpr vob_object_flags_t kFlagProcessVob = 0x20000;
constexpr vob_object_flags_t kFlagProjectVob = 0x100000;

// Slots 80 and 81 hold DefaultPolicy and DefaultRolemap in the table; fill_database skips both
// when Contents.default_policy is false.
bool is_policy_slot(ks_uint32_t slot) { return slot == 80 || slot == 81; }

// The VOB object's flags as VOB creation leaves them: predefined, as the object of slot 1,
// and the process-VOB pair of its VOB type.
db_status_t flag_vob_object(db_db_h_t dbh, db_dbid_t vob_object, int vob_type) {
    vob_object_flags_t flags = 0;
    vob_mtype_t mtype = 0;
    db_dbid_t type = 0;
    tbs_oid_t oid{};
    // The current flags are read first so that the ORs below only add bits and every flag already
    // set survives.
    const db_status_t status = db_obj_get_info(dbh, vob_object, &flags, &mtype, &type, &oid);
    if (status != DB_OK) return status;
    flags |= kFlagPredefined;
    // Example: vob_type 2 adds 0x1, 0x20000 and 0x100000, so it adds 0x120001 in all; vob_type 1
    // adds 0x20001; 0 or any other value adds only 0x1.
    if (vob_type == 1 || vob_type == 2) flags |= kFlagProcessVob;
    if (vob_type == 2) flags |= kFlagProjectVob;
    return db_obj_set_info(dbh, vob_object, flags);
}

// The status of a root directory owned by this process's user and group.
tbs_fstat_db_t root_fstat() {
    // Zero-initialised, so any field not set here stays 0; make_root_version gives this same
    // status to both the root element and its version 0.
    tbs_fstat_db_t fstat{};
    fstat.type = TBS_FTYPE_DIR;
    fstat.mode = 0775;
    fstat.nlink = 1;
    credutl_uid_to_sid(getuid(), &fstat.owner);
    credutl_gid_to_sid(getgid(), &fstat.group);
    return fstat;
}

}  // namespace

const std::vector<PredefinedObject> &predefined_objects() {
    // Built once on the first call and shared by every later call; fill_database walks it in this
    // order, so objects are created in rising slot order.
    static const std::vector<PredefinedObject> objects = {
        {VOB_MTYPE_DIR_ELEM, ".", 2},
        {14, "main", 3},
        {13, "file_system_object", 4},
        {13, "directory", 5},
        {13, "file", 7},
        {13, "text_file", 8},
        {20, "LATEST", 9},
        {20, "CHECKEDOUT", 10},
        {15, "HlinkFromText", 11},
        {15, "HlinkToText", 12},
        {16, "Merge", 13},
        {12, "sdft", 14},
        {12, "ddft", 15},
        {12, "cdft", 16},
        {2, "lost+found", 17},
        {13, "compressed_file", 18},
        {13, "compressed_text_file", 19},
        {18, "unfiltered", 20},
        {16, "Integrate", 23},
        {16, "GlobalDefinition", 24},
        {16, "Change", 25},
        {16, "IndependentGuard", 26},
        {16, "StartToStartDep", 28},
        {16, "StartToEndDep", 29},
        {16, "EndToStartDep", 30},
        {16, "EndToEndDep", 31},
        {16, "Foundation", 32},
        {28, "RootActivity", 33},
        {16, "AdminVOB", 35},
        {16, "RelocationVOB", 36},
        {29, "waiting", 37},
        {29, "active", 38},
        {29, "complete", 39},
        {29, "abandoned", 40},
        {32, "AnyUser", 41},
        {32, "NoUser", 42},
        {31, "AnyRole", 43},
        {31, "NoRole", 44},
        {29, "ready", 45},
        {30, "Waiting", 46},
        {30, "Ready", 47},
        {30, "Active", 48},
        {30, "Complete", 49},
        {30, "Abandoned", 50},
        {13, "binary_delta_file", 51},
        {13, "process_def_object", 53},
        {31, "AssigneesRole", 54},
        {32, "EveryUser", 59},
        {32, "SVMap", 60},
        {28, "RootFolder", 64},
        {28, "ComponentFolder", 65},
        {16, "ComponentRootDir", 66},
        {16, "UseBaseline", 67},
        {16, "SubBaseline", 68},
        {16, "BaselineLbtype", 69},
        {15, "FeatureLevel", 70},
        {13, "xml", 71},
        {13, "html", 72},
        {13, "ms_word", 73},
        {13, "mirth", 74},
        {20, "BACKSTOP", 75},
        {16, "IncrementalLbtype", 76},
        {15, "PromotionLevel", 77},
        {13, "qdm", 78},
        {13, "mirthrt", 79},
        {43, "DefaultPolicy", 80},
        {44, "DefaultRolemap", 81},
    };
    return objects;
}

db_status_t fill_database(db_db_h_t dbh, db_dbid_t vob_object, const std::string &replica_name,
                          const Contents &contents, std::map<std::string, db_dbid_t> *created) {
    // Each step runs only while status is DB_OK, so the first failure is kept, every later
    // database call is skipped, and that status is returned.
    db_status_t status = db_set_wk_obj(dbh, kSlotVob, vob_object);
    if (status == DB_OK) status = flag_vob_object(dbh, vob_object, contents.vob_type);
    // Captures status by reference, so after a failure it makes no calls but still enters the name
    // in *created, with dbid 0.
    const auto make = [&](vob_mtype_t mtype, const char *name, ks_uint32_t slot) {
        db_dbid_t dbid = 0;
        if (status == DB_OK) status = db_obj_create(dbh, nullptr, mtype, name, 0, 0, nullptr, &dbid);
        if (status == DB_OK) status = db_set_wk_obj(dbh, slot, dbid);
        // A well-known object carries the predefined flag, as ob_set_wk_obj gives it.
        if (status == DB_OK) status = db_obj_set_info(dbh, dbid, kFlagPredefined);
        (*created)[name] = dbid;
    };
    // Example: with predefined_types false, the label types (slots 9, 10, 75), the element types,
    // the hyperlink types and every attribute type except FeatureLevel are left out, while the
    // branch type "main" and the pools are still made.
    for (const PredefinedObject &object : predefined_objects()) {
        if (!contents.default_policy && is_policy_slot(object.slot)) continue;
        if (!contents.predefined_states && (object.mtype == kMtypeStateType || object.mtype == kMtypeState)) continue;
        if (!contents.predefined_types && object.mtype == kMtypeLabelType) continue;
        // The feature-level attribute type stays: every VOB needs it.
        if (!contents.predefined_types && object.mtype == kMtypeAttrType && object.slot != kSlotFeatureLevel) continue;
        if (!contents.predefined_types && object.mtype == kMtypeElemType) continue;
        // Without the predefined types the hyperlink types go too; the branch type "main" stays,
        // as the seeded elements need it.
        if (!contents.predefined_types && object.mtype == kMtypeHlinkType) continue;
        make(object.mtype, object.name, object.slot);
    }
    // The replica is made after the loop, so it takes slot 21 and is the last object created.
    make(VOB_MTYPE_REPLICA, replica_name.c_str(), kSlotReplica);
    // As in every created VOB, the predefined objects are mastered by the first replica, which
    // is mastered by nothing, and the feature-level attribute type holds integers.
    const db_dbid_t first_replica = created->at(replica_name);
    // The map is walked in name order, not creation order; every entry except the replica is
    // mastered by it.
    for (const auto &[name, dbid] : *created) {
        if (status == DB_OK && dbid != first_replica) status = db_obj_set_master(dbh, dbid, first_replica);
    }
    // FeatureLevel (slot 70) passes every filter above, so this at() always finds it.
    if (status == DB_OK) status = db_type_set_info(dbh, created->at("FeatureLevel"), 0, 0, nullptr);
    if (status == DB_OK) status = db_attr_type_set_info(dbh, created->at("FeatureLevel"), VOB_VTYPE_INTEGER, 0);
    // Run in this order, and only while status is still DB_OK; make_root_version looks up
    // "directory", which exists only when predefined_types is set.
    if (status == DB_OK && contents.pool_records) status = fill_pool_records(dbh, *created);
    if (status == DB_OK && contents.type_records) status = fill_type_records(dbh, *created);
    if (status == DB_OK && contents.root_version) status = make_root_version(dbh, *created);
    return status;
}

db_status_t fill_pool_records(db_db_h_t dbh, const std::map<std::string, db_dbid_t> &created) {
    // The pools themselves (meta type 12) are never filtered out, so each at() finds its entry;
    // the kinds here are 1, 2 and 3, in the order sdft, ddft, cdft.
    const std::pair<const char *, vob_poolkind_t> pools[] = {{"sdft", 1}, {"ddft", 2}, {"cdft", 3}};
    db_status_t status = DB_OK;
    for (const auto &[pool, kind] : pools) {
        const vob_pool_info_t info{kind, 0, 0, 96, nullptr};
        if (status == DB_OK) status = db_pool_set_info(dbh, created.at(pool), &info);
    }
    return status;
}

db_status_t fill_type_records(db_db_h_t dbh, const std::map<std::string, db_dbid_t> &created) {
    // One row per predefined element type: its element meta type, its single supertype (none for
    // the root of the hierarchy) and its manager name.
    struct ElementType {
        const char *name;
        vob_mtype_t elem_mtype;
        const char *supertype;
        const char *manager;  // "" for none
    };
    const ElementType eltypes[] = {
        {"file_system_object", 0, nullptr, ""},
        {"directory", 2, "file_system_object", "directory"},
        {"file", 5, "file_system_object", "whole_copy"},
        {"compressed_file", 5, "file", "z_whole_copy"},
        {"text_file", 5, "file", "text_file_delta"},
        {"compressed_text_file", 5, "text_file", "z_text_file_delta"},
        {"binary_delta_file", 5, "file", "binary_delta"},
        {"process_def_object", 5, "binary_delta_file", ""},
        {"ms_word", 5, "file", "_ms_word"},
        {"xml", 5, "binary_delta_file", "_xml2"},
        {"html", 5, "binary_delta_file", "_html2"},
        {"mirth", 5, "binary_delta_file", "_mirth2"},
        {"qdm", 5, "binary_delta_file", "_qdm2"},
        {"mirthrt", 5, "binary_delta_file", "_mirthrt"},
    };
    db_status_t status = DB_OK;
    for (const ElementType &eltype : eltypes) {
        // Left out with the other predefined types.
        if (created.count(eltype.name) == 0) continue;
        const db_dbid_t dbid = created.at(eltype.name);
        // An empty manager string is passed through as is for types that have none.
        if (status == DB_OK) status = db_type_set_info(dbh, dbid, 0, eltype.elem_mtype, eltype.manager);
        if (status == DB_OK && eltype.supertype != nullptr) {
            // Each supertype is itself an element type that is created together with the subtype,
            // so this at() finds it whenever the subtype exists.
            const db_dbid_t supertype = created.at(eltype.supertype);
            status = db_type_set_supertypes(dbh, dbid, &supertype, 1);
        }
    }
    return status;
}

db_status_t make_root_version(db_db_h_t dbh, const std::map<std::string, db_dbid_t> &created) {
    const db_dbid_t root = created.at(".");
    // Four entries are passed to db_elem_set_info: a leading 0, then the three predefined pools in
    // the order sdft, ddft, cdft.
    const db_dbid_t pools[] = {0, created.at("sdft"), created.at("ddft"), created.at("cdft")};
    const tbs_fstat_db_t fstat = root_fstat();
    db_dbid_t main = 0;
    db_dbid_t zero = 0;
    db_status_t status = db_obj_set_type(dbh, root, created.at("directory"));
    if (status == DB_OK) status = db_elem_set_info(dbh, root, pools, 4);
    if (status == DB_OK) status = db_obj_set_fstat_db(dbh, root, &fstat);
    // The main branch is an unnamed object whose type is the branch type "main"; it must exist
    // before it can be sprouted on the root element.
    if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_BRANCH, "", created.at("main"), 0, nullptr, &main);
    if (status == DB_OK) status = db_elem_sprout_main_branch(dbh, root, main);
    // Version 0 is created, added to the main branch, numbered 0 and then given the root's own
    // status, in that order.
    if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_DIR_VERSION, "", 0, 0, nullptr, &zero);
    if (status == DB_OK) status = db_branch_add_ver(dbh, main, zero, nullptr);
    if (status == DB_OK) status = db_ver_set_ver_num(dbh, zero, 0);
    if (status == DB_OK) status = db_obj_set_fstat_db(dbh, zero, &fstat);
    return status;
}

bool make_pool_dirs(const std::string &stg, const tbs_oid_t &vob_oid, const tbs_uuid_t &replica_uuid) {
    // Both ids are formatted once and written into each of the three pool_id files.
    char vob_text[TBS_ID_STR_SIZE];
    char replica_text[TBS_ID_STR_SIZE];
    tbs_oid_to_str(&vob_oid, vob_text);
    tbs_uuid_to_str(&replica_uuid, replica_text);
    for (const char *kind : {"s", "d", "c"}) {
        // Example: stg "/v" and kind "s" give "/v/s/sdft".
        const std::string pool = stg + "/" + kind + "/" + kind + "dft";
        std::error_code error;
        // The error_code form reports failure through error instead of throwing; a directory that
        // already exists is not an error.
        std::filesystem::create_directories(pool, error);
        if (error) return false;
        tbs_uuid_t pool_oid;
        tbs_uuid_gen(&pool_oid);
        char pool_text[TBS_ID_STR_SIZE];
        // Opening truncates any existing pool_id; its one line reads "poolkind=s pool_oid=…
        // replica_uuid=… vob_oid=…".
        std::ofstream out(pool + "/pool_id");
        out << "poolkind=" << kind << " pool_oid=" << tbs_uuid_to_str(&pool_oid, pool_text)
            << " replica_uuid=" << replica_text << " vob_oid=" << vob_text << "\n";
        // A file that failed to open also fails here, because flush on a failed stream leaves it
        // in a false state; directories made for earlier pools remain when this returns false.
        if (!out.flush()) return false;
    }
    return true;
}

}  // namespace vobseed
