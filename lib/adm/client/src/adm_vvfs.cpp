// Driver tunables in the knob store.
#include "admproplib/adm_vvfs.h"

#include <sys/types.h>

#include "kssvclib/sysutl_umask.h"
#include "viewclilib/view_mfs.h"
#include "vvfsclilib/vvfs.h"
#include "xdrlib/locd_knob.h"

namespace {

// The tunables structure is fixed at 96 bytes, so any change to its layout stops the build.
static_assert(sizeof(adm_vvfs_tunables_t) == 96);

// Scope passed to every knob read and write in this file.
constexpr int kScope = 3;
constexpr int kFirstKnob = 30;
constexpr int kLastKnob = 47;
// Slot that holds knob 30; it is also the only flag that adm_vvfs_compute_tunables sets.
constexpr int kScaleSlot = 16;
// Boolean knob for each cache-state index; the order follows the states array, not the knob
// numbers.
constexpr int kBooleanKnobs[ADM_VVFS_STATES] = {49, 53, 50, 51, 52, 54};
// Added to the umask while writing, so files created then lack owner execute and group and other
// write and execute bits.
constexpr mode_t kWriteMask = 0133;

// The slot of an integer knob; -1 outside knobs 30 to 47.
int slot_of(int knob) {
    // Knobs 31 to 46 map to slots 0 to 15 (knob 35 to slot 4), knob 30 to slot 16 and knob 47 to
    // slot 19; slots 17 and 18 are never filled by the loops here.
    if (knob >= 31 && knob <= 46) return knob - 31;
    if (knob == 30) return kScaleSlot;
    if (knob == 47) return 19;
    return -1;
}

uint32_t bit(int slot) { return 1u << slot; }

// Clearing a knob that has no value counts as success.
tbs_status_t success_if_absent(tbs_status_t status) {
    return status == TBS_ST_NO_SUCH_FILE ? TBS_ST_OK : status;
}

// Only slots whose flag bit is set are written: -2 clears the knob, -1 restores its install
// default, and any other value is stored; the first failure stops the loop, leaving earlier writes
// in place.
tbs_status_t write_knobs(const adm_vvfs_tunables_t &tunables, const adm_vvfs_cache_states_t *states) {
    for (int knob = kFirstKnob; knob <= kLastKnob; ++knob) {
        const int slot = slot_of(knob);
        if (slot < 0 || (tunables.flags & bit(slot)) == 0) continue;
        const int32_t value = tunables.slots[slot];
        tbs_status_t status;
        if (value == -2) {
            status = success_if_absent(locd_knoblet_unset_value(knob, kScope, 0));
        } else if (value == -1) {
            status = success_if_absent(adm_host_knoblet_set_install_default(knob, 0));
        } else {
            status = locd_knoblet_set_integer(knob, kScope, 0, value);
        }
        if (status != TBS_ST_OK) return status;
    }
    if (states == nullptr) return TBS_ST_OK;
    for (int i = 0; i < ADM_VVFS_STATES; ++i) {
        tbs_status_t status = TBS_ST_OK;
        // State 0 clears the knob, 1 and 2 store true and false, and any other value, such as the
        // 3 that adm_vvfs_get_tunables reports for an unset knob, leaves it alone.
        switch (states->states[i]) {
            case 0: status = success_if_absent(locd_knoblet_unset_value(kBooleanKnobs[i], kScope, 0)); break;
            case 1:
            case 2: status = locd_knoblet_set_boolean(kBooleanKnobs[i], kScope, 0, states->states[i] == 1); break;
            default: break;
        }
        if (status != TBS_ST_OK) return status;
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t adm_vvfs_get_tunables(adm_vvfs_tunables_t *tunables, adm_vvfs_cache_states_t *states) {
    if (tunables == nullptr || states == nullptr) return TBS_ST_INVALID_ARG;
    *tunables = adm_vvfs_tunables_t{};
    tunables->version = ADM_VVFS_TUNABLES_VERSION;
    for (int knob = kFirstKnob; knob <= kLastKnob; ++knob) {
        const int slot = slot_of(knob);
        if (slot < 0) continue;
        int is_set = 0;
        int32_t value = 0;
        const tbs_status_t status = locd_knoblet_get_integer(knob, kScope, 0, &is_set, &value);
        if (status != TBS_ST_OK) return status;
        if (is_set) {
            tunables->slots[slot] = value;
            tunables->flags |= bit(slot);
        }
    }
    for (int i = 0; i < ADM_VVFS_STATES; ++i) {
        int is_set = 0;
        int value = 0;
        const tbs_status_t status = locd_knoblet_get_boolean(kBooleanKnobs[i], kScope, 0, &is_set, &value);
        if (status != TBS_ST_OK) return status;
        // States read back as 3 when unset, 1 when true and 2 when false.
        states->states[i] = !is_set ? 3 : value ? 1 : 2;
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t adm_vvfs_get_default_tunables(adm_vvfs_tunables_t *tunables,
                                                      adm_vvfs_cache_states_t *states) {
    if (tunables == nullptr || states == nullptr) return TBS_ST_INVALID_ARG;
    *tunables = adm_vvfs_tunables_t{};
    tunables->version = ADM_VVFS_TUNABLES_VERSION;
    // Bits of slots with no install default; only these are later taken from the computed sizes.
    uint32_t missing = 0;
    for (int knob = kFirstKnob; knob <= kLastKnob; ++knob) {
        const int slot = slot_of(knob);
        if (slot < 0) continue;
        int32_t value = 0;
        const tbs_status_t status = adm_host_knoblet_get_install_default_integer(knob, 0, &value);
        if (status == TBS_ST_OK) {
            tunables->slots[slot] = value;
            tunables->flags |= bit(slot);
        } else if (status == TBS_ST_NOT_FOUND) {
            missing |= bit(slot);
        } else {
            return status;
        }
    }
    adm_vvfs_tunables_t computed = *tunables;
    // When knob 30 has no install default, its slot is marked set with -1 in the copy before
    // view_mfs_compute_cache_sizes runs on it.
    if ((missing & bit(kScaleSlot)) != 0) {
        computed.slots[kScaleSlot] = -1;
        computed.flags |= bit(kScaleSlot);
    }
    const tbs_status_t status = view_mfs_compute_cache_sizes(&computed);
    if (status != TBS_ST_OK) return status;
    for (int slot = 0; slot < ADM_VVFS_SLOTS; ++slot) {
        // Slots that had an install default keep it; only the missing ones take the computed
        // value.
        if ((missing & bit(slot)) != 0) tunables->slots[slot] = computed.slots[slot];
    }
    for (int i = 0; i < ADM_VVFS_STATES; ++i) {
        int value = 0;
        const tbs_status_t found = adm_host_knoblet_get_install_default_boolean(kBooleanKnobs[i], 0, &value);
        if (found == TBS_ST_OK) {
            states->states[i] = value ? 1 : 2;
        } else if (found == TBS_ST_NOT_FOUND) {
            // A boolean knob with no install default is reported as state 1.
            states->states[i] = 1;
        } else {
            return found;
        }
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t adm_vvfs_set_tunables(const adm_vvfs_tunables_t *tunables,
                                              const adm_vvfs_cache_states_t *states, const char *config_dir) {
    if (tunables == nullptr) return TBS_ST_INVALID_ARG;
    if (tunables->version != ADM_VVFS_TUNABLES_VERSION) return TBS_ST_VERSION_MISMATCH;
    // The config directory override applies only for this call and is reset to null on each exit
    // path after it.
    if (config_dir != nullptr) vvfs_set_host_config_dir(config_dir);
    mode_t old_mask = 0;
    // The umask is widened for the writes and restored afterwards; if it cannot be read or set,
    // nothing is written.
    if (sysutl_get_umask(&old_mask) != 0 || sysutl_set_umask((old_mask | kWriteMask) & 0777) != 0) {
        vvfs_set_host_config_dir(nullptr);
        return TBS_ST_FAILED;
    }
    const tbs_status_t status = write_knobs(*tunables, states);
    sysutl_restore_umask();
    vvfs_set_host_config_dir(nullptr);
    return status;
}

extern "C" tbs_status_t adm_vvfs_compute_tunables(adm_vvfs_tunables_t *tunables) {
    if (tunables == nullptr) return TBS_ST_INVALID_ARG;
    // All other flag bits are cleared, leaving only the slot of knob 30 marked before the
    // computation.
    tunables->flags = bit(kScaleSlot);
    return view_mfs_compute_cache_sizes(tunables);
}
