// Fetching the config record of a derived object: from the VOB when it holds the record's
// data, else from the view that built the object, skipping views that failed lately.
#include <cstdlib>
#include <cstring>

#include "cm/cm_cr.h"
#include "cm_cr_int.h"
#include "cm_view_peers.h"
#include "kssvclib/pfm.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/do.h"
#include "vobstorlib/vob_cr.h"
#include "vobstorlib/vob_ob_vob.h"

namespace {

// A view that this process gave up on lately; never leaves this module.
constexpr tbs_status_t kViewDown = 1037;
constexpr int64_t kDefaultRetrySeconds = 3600;

const imsg_msg_table_t *catalog() { return _cm_cr_cm_msg_table_adr(); }

// Views that failed, with the time each was entered. Process-wide, created on first use.
struct DownViewCache {
    struct Entry {
        tbs_uuid_t view;
        int64_t entered;
    };
    Entry *entries = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    int64_t retry_seconds = kDefaultRetrySeconds;
};

DownViewCache *g_down_views = nullptr;

DownViewCache *down_views() {
    if (g_down_views != nullptr) return g_down_views;
    auto *cache = static_cast<DownViewCache *>(stg_malloc(sizeof(DownViewCache)));
    if (cache == nullptr) return nullptr;
    *cache = DownViewCache{};
    cache->entries = static_cast<DownViewCache::Entry *>(stg_malloc(2 * sizeof(DownViewCache::Entry)));
    cache->capacity = cache->entries != nullptr ? 2 : 0;
    if (const char *minutes = std::getenv("HVANE_DNVW_RETRY"); minutes != nullptr) {
        cache->retry_seconds = static_cast<int64_t>(std::atoi(minutes)) * 60;
    }
    g_down_views = cache;
    return cache;
}

void trace_down_view_count(const DownViewCache &cache) {
    if (imsg_get_desired_verbosity() >= 3 && imsg_should_trace("cm/cm_cr", 3) != 0) {
        imsg_print(IMSG_TRACE, catalog(), CM_CR_MSG_DOWN_VIEW_COUNT, static_cast<int>(cache.count));
    }
}

// Drops the entries older than the retry period, then tells whether the view is among the
// others.
bool view_is_down(const tbs_uuid_t &view) {
    DownViewCache *cache = down_views();
    if (cache == nullptr) return false;
    const int64_t now = unix_nt_time(nullptr);
    uint32_t kept = 0;
    bool found = false;
    for (uint32_t i = 0; i < cache->count; ++i) {
        const DownViewCache::Entry entry = cache->entries[i];
        if (entry.entered < now && now - entry.entered > cache->retry_seconds) continue;
        found = found || tbs_uuid_eq(&entry.view, &view);
        cache->entries[kept++] = entry;
    }
    cache->count = kept;
    trace_down_view_count(*cache);
    return found;
}

void enter_down_view(const tbs_uuid_t &view) {
    DownViewCache *cache = down_views();
    if (cache == nullptr) return;
    if (cache->count == cache->capacity) {
        const uint32_t capacity = cache->capacity * 2 > cache->count ? cache->capacity * 2 : cache->count + 1;
        auto *grown = static_cast<DownViewCache::Entry *>(stg_malloc(capacity * sizeof(DownViewCache::Entry)));
        if (grown == nullptr) return;  // the view is tried again next time
        if (cache->count > 0) std::memcpy(grown, cache->entries, cache->count * sizeof(DownViewCache::Entry));
        stg_free(cache->entries);
        cache->entries = grown;
        cache->capacity = capacity;
    }
    cache->entries[cache->count++] = {view, unix_nt_time(nullptr)};
    trace_down_view_count(*cache);
}

int64_t retry_minutes() {
    const DownViewCache *cache = down_views();
    return (cache != nullptr ? cache->retry_seconds : kDefaultRetrySeconds) / 60;
}

// The view's reply and the handle, released on every road out.
struct ViewReply {
    view_clnt_h_t *view;
    tbs_cr_compressed_t *record = nullptr;
    ~ViewReply() {
        if (record != nullptr && view_cr_free != nullptr) view_cr_free(view, record);
        cm_view::free_handle(view);
    }
};

// Expands a stored record into a working record of area 1 (interrupts inhibited); 1001 when
// it cannot be expanded.
tbs_status_t expand(const tbs_cr_compressed_t *stored, cr_t **cr) {
    if (stored == nullptr) return TBS_ST_FAILED;
    pfm::Inhibited inhibited;
    return tbs_cr_compressed_to_cr(stored, STG_AREA_HEAP, cr) == TBS_ST_OK ? TBS_ST_OK : TBS_ST_FAILED;
}

// The record of the derived objects from the view; the handle is released here.
tbs_status_t fetch_from_view(view_clnt_h_t *view, const tbs_uuid_t &uuid, vob_vob_h_t vobh, const tbs_oid_t *oids,
                             unsigned int count, cr_t **cr) {
    ViewReply reply{view};
    if (view_is_down(uuid)) return TBS_ST_FAILED;
    tbs_status_t status = view_cr_get != nullptr ? view_cr_get(view, oids, count, &reply.record) : TBS_ST_NOT_APPLICABLE;
    if (status == TBS_ST_OK) return expand(reply.record, cr);
    if (status == TBS_ST_NOT_FOUND || status == TBS_ST_1023) return status;
    if (status == TBS_ST_VIEW_UNAVAILABLE) enter_down_view(uuid);
    // Name the view the VOB holds for the record when it can be found.
    tbs_dbid_t crh = 0;
    tbs_dbid_t view_dbid = 0;
    char host[256] = "";
    char path[1024] = "";
    if (vob_do_oid_get_crh(vobh, &oids[0], &crh) == TBS_ST_OK &&
        vob_cr_get_cr_info(vobh, crh, &view_dbid, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr) == TBS_ST_OK &&
        view_dbid != 0 && vob_ob_view_get_info(vobh, view_dbid, sizeof host, host, sizeof path, path, nullptr) == TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), CM_CR_MSG_CANT_GET_CR_FROM_NAMED_VIEW, host, path, tbs_strerror(status));
    } else {
        imsg_print(IMSG_ERROR, catalog(), CM_CR_MSG_CANT_GET_CR_FROM_VIEW, tbs_strerror(status));
    }
    return TBS_ST_FAILED;
}

// A handle on the view that the VOB names for the record; 1037 for a view given up on.
tbs_status_t connect_registered_view(vob_vob_h_t vobh, tbs_dbid_t view_dbid, int report_all, tbs_uuid_t *uuid,
                                     view_clnt_h_t **view) {
    down_views();
    char host[256] = "";
    char path[1024] = "";
    tbs_status_t status = vob_ob_view_get_info(vobh, view_dbid, sizeof host, host, sizeof path, path, uuid);
    if (status != TBS_ST_OK) {
        if (status == TBS_ST_NOT_FOUND) imsg_print(IMSG_ERROR, catalog(), CM_CR_MSG_NO_VIEW_INFO);
        return TBS_ST_FAILED;
    }
    if (view_is_down(*uuid)) return kViewDown;
    status = cm_view::handle_by_uuid(uuid, host, path, view);
    if (status == TBS_ST_OK) return TBS_ST_OK;
    if (report_all != 0 || status != TBS_ST_VERSION_MISMATCH) {
        imsg_print(IMSG_ERROR, catalog(), CM_CR_MSG_CANT_CONTACT_VIEW, tbs_strerror(status));
    }
    imsg_print(IMSG_WARNING, catalog(), CM_CR_MSG_VIEW_UNAVAILABLE, host, path, static_cast<int>(retry_minutes()));
    enter_down_view(*uuid);
    return status == TBS_ST_VERSION_MISMATCH ? status : TBS_ST_FAILED;
}

// What the VOB answered about the record; the info arrays go to the caller's outputs.
struct VobAnswer {
    tbs_dbid_t view_dbid = 0;
    tbs_cr_compressed_t *record = nullptr;
    bool info_received = false;
};

// The outputs of cm_cr_get_cr_info; all null for cm_cr_get_cr.
struct InfoOutputs {
    tbs_oid_t **new_dos = nullptr;
    int *new_do_count = nullptr;
    uint32_t *pdep_hash = nullptr;
    uint32_t *script_hash = nullptr;
    tbs_cr_dep_hash_t **dep_hashes = nullptr;
    int *dep_hash_count = nullptr;
};

class Fetch {
public:
    Fetch(vob_vob_h_t vobh, const tbs_oid_t *do_oid, int report_all, const tbs_uuid_t *view_uuid, bool info,
          const InfoOutputs &outputs)
        : vobh_(vobh), do_oid_(do_oid), report_all_(report_all), view_uuid_(view_uuid), info_(info), out_(outputs) {}

    // Releases the VOB's record and the working record; after a failure (or a raise) also
    // what went to the caller's outputs.
    ~Fetch() {
        pfm::Inhibited inhibited;
        if (!succeeded_) release_outputs();
        release_vob_record();
        tbs_cr_free_cr_xdr(cr_);
    }
    Fetch(const Fetch &) = delete;
    Fetch &operator=(const Fetch &) = delete;

    tbs_status_t run(stg_area_t area, cr_t **out) {
        *out = nullptr;
        const tbs_status_t status = deliver(area, out);
        succeeded_ = status == TBS_ST_OK;
        return status;
    }

    // Whether the caller holds VOB information to free with cm_cr_free_cr_info.
    bool info_received() const { return succeeded_ && vob_.info_received; }

private:
    tbs_status_t deliver(stg_area_t area, cr_t **out) {
        tbs_status_t status = read_vob();
        if (status == TBS_ST_NOT_FOUND && view_uuid_ != nullptr) {
            use_callers_view_ = true;
        } else if (status != TBS_ST_OK) {
            return status;
        }
        if (use_callers_view_ || vob_.view_dbid != 0) {
            status = fetch_from_a_view();
            if (status != TBS_ST_OK) return status;
        } else {
            status = expand(vob_.record, &cr_);
            if (status != TBS_ST_OK) return status;
        }
        if (area == STG_AREA_HEAP) {
            *out = cr_;
            cr_ = nullptr;
            return TBS_ST_OK;
        }
        return tbs_cr_copy_cr(cr_, area, out) == TBS_ST_OK ? TBS_ST_OK : TBS_ST_FAILED;
    }

    // What the VOB has for the derived object: 0, 1002 when it has no record, else 1001.
    tbs_status_t read_vob() {
        tbs_status_t status = TBS_ST_OK;
        if (!info_) {
            status = vob_do_oid_get_cr(vobh_, do_oid_, &vob_.view_dbid, &vob_.record);
            return status == TBS_ST_OK || status == TBS_ST_NOT_FOUND ? status : TBS_ST_FAILED;
        }
        tbs_dbid_t crh = 0;
        status = vob_do_oid_get_crh(vobh_, do_oid_, &crh);
        if (status != TBS_ST_OK) return status == TBS_ST_NOT_FOUND ? status : TBS_ST_FAILED;
        status = vob_cr_get_cr_info(vobh_, crh, &vob_.view_dbid, &vob_.record, out_.new_dos, out_.new_do_count,
                                    nullptr, nullptr, out_.pdep_hash, out_.script_hash, out_.dep_hashes,
                                    out_.dep_hash_count);
        if (status != TBS_ST_OK) return TBS_ST_FAILED;
        vob_.info_received = true;
        return TBS_ST_OK;
    }

    void release_vob_record() {
        if (vob_.record != nullptr && vob_cr_free_cr(vobh_, vob_.record) != TBS_ST_OK) {
            imsg_print(IMSG_WARNING, catalog(), CM_CR_MSG_CANT_FREE_VOB_CR);
        }
        vob_.record = nullptr;
    }

    // Releases the arrays of the caller's outputs: the VOB's, or a list made from a view's
    // record.
    void release_outputs() {
        tbs_oid_t *new_dos = out_.new_dos != nullptr ? *out_.new_dos : nullptr;
        if (vob_.info_received) {
            vob_cr_free_cr_info(vobh_, nullptr, new_dos, out_.new_do_count != nullptr ? *out_.new_do_count : 0,
                                nullptr, 0, out_.dep_hashes != nullptr ? *out_.dep_hashes : nullptr,
                                out_.dep_hash_count != nullptr ? *out_.dep_hash_count : 0);
        } else {
            stg_free(new_dos);
        }
        clear_outputs();
        vob_.info_received = false;
    }

    // Releases what the VOB answered, before it is asked again.
    void forget_vob_answer() {
        pfm::Inhibited inhibited;
        release_outputs();
        release_vob_record();
        vob_ = VobAnswer{};
    }

    void clear_outputs() {
        if (out_.new_dos != nullptr) *out_.new_dos = nullptr;
        if (out_.new_do_count != nullptr) *out_.new_do_count = 0;
        if (out_.dep_hashes != nullptr) *out_.dep_hashes = nullptr;
        if (out_.dep_hash_count != nullptr) *out_.dep_hash_count = 0;
    }

    tbs_status_t fetch_from_a_view() {
        view_clnt_h_t *view = nullptr;
        tbs_uuid_t uuid{};
        tbs_status_t status = TBS_ST_OK;
        const tbs_oid_t *oids = do_oid_;
        unsigned int count = 1;
        if (use_callers_view_) {
            uuid = *view_uuid_;
            status = cm_view::handle_by_uuid(&uuid, "<XXX>", "<XXX>", &view);
            if (status != TBS_ST_OK) return status == TBS_ST_VERSION_MISMATCH ? status : TBS_ST_FAILED;
        } else {
            status = connect_registered_view(vobh_, vob_.view_dbid, report_all_, &uuid, &view);
            if (status != TBS_ST_OK) return status == TBS_ST_VERSION_MISMATCH ? status : TBS_ST_FAILED;
            if (out_.new_dos != nullptr && *out_.new_dos != nullptr && *out_.new_do_count > 0) {
                oids = *out_.new_dos;
                count = static_cast<unsigned int>(*out_.new_do_count);
            }
        }
        status = fetch_from_view(view, uuid, vobh_, oids, count, &cr_);
        if (status == TBS_ST_OK) return from_views_record();
        if (status == TBS_ST_NOT_FOUND) return reread_vob();
        return status == TBS_ST_VERSION_MISMATCH || status == TBS_ST_1023 ? status : TBS_ST_FAILED;
    }

    // The outputs that the view's record decides.
    tbs_status_t from_views_record() {
        if (out_.new_dos != nullptr && out_.new_do_count != nullptr) {
            uint32_t count = 0;
            tbs_oid_t *dos = nullptr;
            const tbs_status_t status = cm_cr_get_cr_new_do_oids(cr_, &count, &dos);
            if (status != TBS_ST_OK) return status;
            // The VOB's list is released here; the caller frees the view's.
            if (vob_.info_received) {
                pfm::Inhibited inhibited;
                vob_cr_free_cr_info(vobh_, nullptr, *out_.new_dos, *out_.new_do_count, nullptr, 0, nullptr, 0);
            }
            *out_.new_dos = count > 0 ? dos : nullptr;
            *out_.new_do_count = static_cast<int>(count);
        }
        if (out_.pdep_hash != nullptr) {
            tbs_oid_t primary = TBS_OID_NULL;
            const tbs_status_t status = cm_cr_get_cr_primary_dep_oid(cr_, &primary);
            if (status != TBS_ST_OK) return status;
            *out_.pdep_hash = tbs_oid_to_hash32(&primary);
        }
        return TBS_ST_OK;
    }

    // The view no longer knows the object: the VOB may have received the data meanwhile.
    tbs_status_t reread_vob() {
        forget_vob_answer();
        const tbs_status_t status = read_vob();
        if (status != TBS_ST_OK) return status == TBS_ST_NOT_FOUND ? status : TBS_ST_FAILED;
        if (vob_.view_dbid != 0) return TBS_ST_NOT_FOUND;
        return expand(vob_.record, &cr_);
    }

    vob_vob_h_t vobh_;
    const tbs_oid_t *do_oid_;
    int report_all_;
    const tbs_uuid_t *view_uuid_;
    bool info_;
    InfoOutputs out_;
    VobAnswer vob_;
    cr_t *cr_ = nullptr;
    bool use_callers_view_ = false;
    bool succeeded_ = false;
};

}  // namespace

void cm_cr_forget_down_views() {
    if (g_down_views == nullptr) return;
    stg_free(g_down_views->entries);
    stg_free(g_down_views);
    g_down_views = nullptr;
}

extern "C" {

tbs_status_t cm_cr_get_cr(vob_vob_h_t vobh, const tbs_oid_t *do_oid, stg_area_t area, int report_all,
                          const tbs_uuid_t *view_uuid, cr_t **cr) {
    Fetch fetch(vobh, do_oid, report_all, view_uuid, false, InfoOutputs{});
    return fetch.run(area, cr);
}

tbs_status_t cm_cr_get_cr_info(vob_vob_h_t vobh, const tbs_oid_t *do_oid, stg_area_t area, int report_all,
                               const tbs_uuid_t *view_uuid, cr_t **cr, int *vob_info, tbs_oid_t **new_dos,
                               int *new_do_count, uint32_t *pdep_hash, uint32_t *script_hash,
                               tbs_cr_dep_hash_t **dep_hashes, int *dep_hash_count) {
    if ((new_dos == nullptr) != (new_do_count == nullptr)) {
        new_dos = nullptr;
        new_do_count = nullptr;
    }
    if ((dep_hashes == nullptr) != (dep_hash_count == nullptr)) {
        dep_hashes = nullptr;
        dep_hash_count = nullptr;
    }
    const InfoOutputs outputs{new_dos, new_do_count, pdep_hash, script_hash, dep_hashes, dep_hash_count};
    if (new_dos != nullptr) *new_dos = nullptr;
    if (new_do_count != nullptr) *new_do_count = 0;
    if (dep_hashes != nullptr) *dep_hashes = nullptr;
    if (dep_hash_count != nullptr) *dep_hash_count = 0;
    tbs_status_t status = TBS_ST_OK;
    {
        Fetch fetch(vobh, do_oid, report_all, view_uuid, true, outputs);
        status = fetch.run(area, cr);
        *vob_info = fetch.info_received() ? 1 : 0;
    }
    return status;
}

tbs_status_t cm_cr_free_cr_info(vob_vob_h_t vobh, cr_t *cr, int vob_info, tbs_oid_t *new_dos, int new_do_count,
                                tbs_cr_dep_hash_t *dep_hashes, int dep_hash_count) {
    if (cr != nullptr) cm_cr_free_cr(vobh, cr);
    if (vob_info == 0) {
        // A list computed from a view's record, with no VOB information to go with it.
        stg_free(new_dos);
        return TBS_ST_OK;
    }
    pfm::Inhibited inhibited;
    return vob_cr_free_cr_info(vobh, nullptr, new_dos, new_do_count, nullptr, 0, dep_hashes, dep_hash_count);
}

}  // extern "C"
