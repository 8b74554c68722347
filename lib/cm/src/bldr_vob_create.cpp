// A build's config record created in a VOB, or the VOB's existing record for the same
// derived objects used when it is the same record.
#include <algorithm>
#include <memory>

#include "bldr_vob_internal.h"
#include "cm/cm_cr.h"
#include "cm/cr_utl.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/do.h"
#include "vobstorlib/vob_cr.h"
#include "vobstorlib/vob_obj.h"

namespace bldr_vob {

namespace {

void say_named(int named, int unnamed, const char *name) {
    if (name != nullptr) {
        say(IMSG_WARNING, named, name);
    } else {
        say(IMSG_WARNING, unnamed);
    }
}

// Whether the existing record cr is the new one: same primary dependency, the same dependency
// hashes (as many, each of its pairs among the new ones) and the same build-script hash.
// 0 with *same set; another status when a part of the record cannot be read.
tbs_status_t same_record(const cr_t *cr, const NewRecord &record, bool *same) {
    *same = false;
    tbs_oid_t pdep{};
    tbs_status_t status = cm_cr_get_cr_primary_dep_oid(cr, &pdep);
    if (status != TBS_ST_OK) return status;
    if (tbs_oid_to_hash32(&pdep) != record.pdep_hash) return TBS_ST_OK;

    uint32_t dep_count = 0;
    tbs_cr_dep_hash_t *deps = nullptr;
    cr_utl_dep_hash_array_t *deps_h = nullptr;
    status = cm_cr_get_dep_hashes(cr, STG_AREA_HEAP, &dep_count, &deps, &deps_h);
    if (status != TBS_ST_OK) return status;
    const std::unique_ptr<cr_utl_dep_hash_array_t, decltype(&cr_utl_destroy_dep_hash_array)> deps_owner(
        deps_h, &cr_utl_destroy_dep_hash_array);
    if (dep_count != static_cast<uint32_t>(record.dep_count)) return TBS_ST_OK;
    const tbs_cr_dep_hash_t *new_end = record.deps + record.dep_count;
    for (uint32_t i = 0; i < dep_count; ++i) {
        const bool listed = std::any_of(record.deps, new_end, [&](const tbs_cr_dep_hash_t &pair) {
            return pair.elem_hash == deps[i].elem_hash && pair.ver_hash == deps[i].ver_hash;
        });
        if (!listed) return TBS_ST_OK;
    }

    list_t *scripts = nullptr;
    status = cr_utl_get_bs_list_from_bs_array(cr->num_scripts, cr->scripts, &scripts);
    if (status != TBS_ST_OK) return status;
    uint32_t script_hash = 0;
    status = cr_utl_build_scripts_hash(scripts, &script_hash);
    cr_utl_destroy_bs_list(scripts);
    if (status != TBS_ST_OK) return status;
    *same = script_hash == record.script_hash;
    return TBS_ST_OK;
}

}  // namespace

bool sleepy_wait(vob_vob_h_t vobh, const tbs_oid_t *dos, int count) {
    constexpr int kTries = 5;
    trace(3, BLDR_VOB_MSG_SLEEPY_WAIT);
    for (int i = 0; i < count; ++i) {
        int tries = 0;
        for (tbs_dbid_t dbid = 0; vob_obj_oid_to_dbid(vobh, &dos[i], &dbid) != TBS_ST_OK;) {
            unix_nt_sleep(1);
            if (++tries == kTries) {
                trace(3, BLDR_VOB_MSG_SLEEPY_WAIT_TIMED_OUT);
                return false;
            }
        }
    }
    trace(3, BLDR_VOB_MSG_SLEEPY_WAIT_DONE);
    return true;
}

tbs_status_t create_record(vob_vob_h_t vobh, const NewRecord &record, tbs_dbid_t *crh, bool *used_existing) {
    *used_existing = false;
    const auto create = [&] {
        return vob_cr_create(vobh, record.host, record.stg_path, record.view, nullptr, record.dos, record.do_count,
                             record.subs, record.sub_count, record.pdep_hash, record.script_hash, record.deps,
                             record.dep_count, crh);
    };
    tbs_status_t status = create();
    if (waited_for_unlock(status, vobh)) status = create();
    if (status != TBS_ST_EXISTS) return status;

    if (record.do_count < 1 || vob_do_oid_get_crh(vobh, &record.dos[0], crh) != TBS_ST_OK) {
        say_named(BLDR_VOB_MSG_CR_NOT_EXACT, BLDR_VOB_MSG_CR_NOT_EXACT_NONAME, record.first_name);
        return TBS_ST_FAILED;
    }
    cr_t *existing = nullptr;
    bool same = false;
    status = cm_cr_get_cr(vobh, &record.dos[0], STG_AREA_HEAP, 1, record.view, &existing);
    if (status == TBS_ST_OK) {
        status = same_record(existing, record, &same);
        cm_cr_free_cr(vobh, existing);
    }
    if (status != TBS_ST_OK) {
        // The VOB vouches for the objects: its record is taken without comparing.
        say_named(BLDR_VOB_MSG_CR_USED, BLDR_VOB_MSG_CR_USED_NONAME, record.first_name);
        *used_existing = true;
        return TBS_ST_OK;
    }
    if (!same) {
        say_named(BLDR_VOB_MSG_CR_NOT_EXACT, BLDR_VOB_MSG_CR_NOT_EXACT_NONAME, record.first_name);
        return TBS_ST_FAILED;
    }
    *used_existing = true;
    return TBS_ST_OK;
}

}  // namespace bldr_vob
