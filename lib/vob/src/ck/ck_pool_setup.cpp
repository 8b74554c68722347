// The setup run: type managers, pool roots with their identity information, and the
// container pathnames of every file element, reported with an overall verdict.
#include <cinttypes>
#include <string>
#include <vector>

#include "../read_frame.h"
#include "../vob_call.h"
#include "ck_msg.h"
#include "ck_pool_sess.h"
#include "ck_session.h"
#include "ck_tee.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/ck_elem.h"
#include "vobstorlib/ck_pool.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/utl.h"

namespace {

// Module identity passed to the transaction refusal in run().
constexpr vob_read::Module kModule{"vob/ck_pool", "lib/vob/ck_pool_setup"};
// Upper bound on the batch handed to ob_next_objs; the constructor replaces any batch outside
// 1..128 with 128.
constexpr int kMaxBatch = 128;
// Size of a progress block: the counting read prints one dot per 500 elements.
constexpr int kDotBlock = 500;

const imsg_msg_table_t *pmsg() { return _ck_pool_vob_msg_table_adr(); }
void line_break() { imsg_print(IMSG_PLAIN, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_LINE_END); }

// Every file element of the VOB, read in batches.
tbs_status_t file_elements(vob_vob_h_t vobh, int batch, std::vector<tbs_dbid_t> *elements, bool dots) {
    // The cursor starts null so ob_next_objs begins a fresh scan, and the loop ends when it comes
    // back null. On a failed read the cursor is closed and the elements gathered so far stay in
    // *elements.
    ob_cursor_t *cursor = nullptr;
    // One buffer of batch dbids is reused for every read; batch is at least 1 because the
    // constructor clamps it.
    std::vector<tbs_dbid_t> dbids(static_cast<std::size_t>(batch));
    do {
        int count = 0;
        if (const tbs_status_t status = ob_next_objs(vobh, VOB_MTYPE_FILE_ELEM, &cursor, batch, dbids.data(), &count);
            status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return status;
        }
        // Worked example of the dot test with batch 128: before 0 and count 128 give a dot; before
        // 384 and count 128 give size 512, and (511)/500 = 1 differs from (383)/500 = 0, so a dot
        // is printed again.
        const std::size_t before = elements->size();
        // Only the first count entries are copied, so entries left over from an earlier read are
        // never picked up.
        elements->insert(elements->end(), dbids.begin(), dbids.begin() + count);
        // A dot whenever the count enters a new block of 500: at 1, 501, 1001, ...
        if (dots && count > 0 && (before == 0 || (elements->size() - 1) / kDotBlock != (before - 1) / kDotBlock)) {
            imsg_print(IMSG_PLAIN, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT, ".");
        }
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

// One setup run: the four verdict flags start true and each stage may clear its own flag; run()
// combines them at the end. The storage area is created with the object and deleted by the
// destructor.
class SetupRun {
public:
    // The batch is clamped here: 0 or 200 becomes 128, and 50 stays 50.
    SetupRun(vob_vob_h_t vobh, const char *view, int fix, int no_prompt, int ignore_locks, int pool_kind, int batch)
        : vobh_(vobh), view_(view), fix_(fix), no_prompt_(no_prompt), ignore_locks_(ignore_locks),
          pool_kind_(pool_kind), batch_(batch < 1 || batch > kMaxBatch ? kMaxBatch : batch),
          kind_name_(utl_poolkind_to_str(pool_kind)) {}
    // Frees the area on every return path of run(), early failures included.
    ~SetupRun() { stg_delete_area(area_); }
    SetupRun(const SetupRun &) = delete;
    SetupRun &operator=(const SetupRun &) = delete;

    tbs_status_t run(const char *log_dir, int create_log_dir);

private:
    tbs_status_t banner(const char *transcript_path);
    tbs_status_t check_elements(FILE *transcript);

    vob_vob_h_t vobh_;
    const char *view_;
    int fix_, no_prompt_, ignore_locks_, pool_kind_, batch_;
    const char *kind_name_;
    stg_area_t area_ = stg_create_area(512);
    // Cleared when any element fails to count as set up.
    bool set_up_ = true;
    // Stays true for kinds other than source, because the manager check runs only for source
    // pools.
    bool mgrs_ok_ = true;
    bool roots_ok_ = true;
    // Stays true for kinds other than source, because the element walk runs only for source pools.
    bool conts_ok_ = true;
    ck_elem_setup_stats_t stats_{};
};

// Reads the replica, storage pathname and host names, returning the first lookup failure. It
// prints null names as empty text, then the transcript path and the kind, and shows fix mode as
// ENABLED or DISABLED.
tbs_status_t SetupRun::banner(const char *transcript_path) {
    tbs_uuid_t replica{};
    const char *stg = nullptr;
    const char *host = nullptr;
    const char *global = nullptr;
    if (const tbs_status_t status = map_get_replica_uuid(vobh_, &replica); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = map_get_stg_pname(vobh_, &stg); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = map_get_fsname(vobh_, &host, &global); status != TBS_ST_OK) return status;
    char replica_text[TBS_ID_STR_SIZE] = "";
    tbs_uuid_to_str(&replica, replica_text);
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_VOB_PLACE, host != nullptr ? host : "", global != nullptr ? global : "",
               stg != nullptr ? stg : "", replica_text);
    line_break();
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_TRANSCRIPT, transcript_path);
    line_break();
    imsg_print(IMSG_PLAIN, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT, "====================================\n");
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_SETUP_PERFORMING, kind_name_);
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_SETUP_FIX, fix_ != 0 ? "ENABLED" : "DISABLED");
    return TBS_ST_OK;
}

// The first read only counts, printing dots. The second read drives the per-element setup, which
// fills stats_ and clears set_up_ for each element that is not set up.
tbs_status_t SetupRun::check_elements(FILE *transcript) {
    line_break();
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_SETUP_CHECKING_CONTS, kind_name_);
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_COUNTING);
    std::vector<tbs_dbid_t> elements;
    if (const tbs_status_t status = file_elements(vobh_, batch_, &elements, true); status != TBS_ST_OK) return status;
    line_break();
    // The walk proper reads the elements again: the count above is only for the dots.
    std::vector<tbs_dbid_t> walk;
    if (const tbs_status_t status = file_elements(vobh_, batch_, &walk, false); status != TBS_ST_OK) return status;
    // Each line shows the element's dbid and how many remain; with 10 elements, i = 0 shows 9
    // remaining.
    for (std::size_t i = 0; i < walk.size(); ++i) {
        const tbs_dbid_t element = walk[i];
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_SETUP_ELEMENT, static_cast<unsigned>(element),
                   static_cast<unsigned long>(walk.size() - i - 1));
        // Success is judged by growth in originally_ok plus setup_ok. A call that returns OK
        // without raising either counter still counts as not set up.
        const int good_before = stats_.originally_ok + stats_.setup_ok;
        const tbs_status_t status =
            ck_elem_setup_elem(vobh_, view_, element, fix_, no_prompt_, ignore_locks_, transcript, &stats_);
        if (status == TBS_ST_OK && stats_.originally_ok + stats_.setup_ok > good_before) continue;
        set_up_ = false;
        char name[1024] = "";
        // When no pathname can be found, or it comes back empty, the element is named by its dbid
        // in hex.
        if (ck_utl_obj_to_pname(vobh_, element, view_, sizeof name, name) != TBS_ST_OK || name[0] == '\0') {
            std::snprintf(name, sizeof name, "dbid:0x%lx", static_cast<unsigned long>(element));
        }
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_ELEM_NOT_SETUP, name);
    }
    // Needs no failed or skipped elements and no element reported as not set up.
    conts_ok_ = stats_.setup_failed == 0 && stats_.setup_skipped == 0 && set_up_;
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_SETUP_RESULTS);
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_SETUP_CHECKED, stats_.checked);
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_SETUP_ORIGINALLY_OK, stats_.originally_ok);
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_SETUP_SETUP_OK, stats_.setup_ok);
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_SETUP_SKIPPED, stats_.setup_skipped);
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_SETUP_FAILED, stats_.setup_failed);
    return TBS_ST_OK;
}

// Runs the preconditions in order: no open transaction, the feature check, whether fix is allowed,
// the transcript and the banner. Any failure returns at once, before any pool is examined.
tbs_status_t SetupRun::run(const char *log_dir, int create_log_dir) {
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh_, kModule, "ck_pool_setup", __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    if (!ck_session::feature_ok(vobh_)) return TBS_ST_FAILED;
    if (const tbs_status_t status = ck_session::check_fix_allowed(vobh_, fix_, ignore_locks_); status != TBS_ST_OK) {
        return status;
    }
    ck_session::Transcript transcript;
    if (const tbs_status_t status = transcript.open(log_dir, create_log_dir); status != TBS_ST_OK) return status;
    // Held until run() returns, alongside the open transcript.
    const ck_tee::Tee tee(transcript.file());
    if (const tbs_status_t status = banner(transcript.path()); status != TBS_ST_OK) return status;

    // Only source pools get the type-manager check and the element walk.
    const bool source = pool_kind_ == ELEM_POOL_SOURCE;
    if (source) {
        line_break();
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_CHECKING_MGRS);
        int lacking = 0;
        if (const tbs_status_t status = ck_pool::mgr_support(&lacking); status != TBS_ST_OK) return status;
        mgrs_ok_ = lacking == 0;
        imsg_print(IMSG_PLAIN, pmsg(), mgrs_ok_ ? CK_POOL_MGRS_OK : CK_POOL_MGRS_NOT_SETUP);
    }

    line_break();
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_SETUP_CHECKING_ROOTS, kind_name_);
    int lacking_identity = 0;
    // Fix mode sets up the identity information, prompting unless no_prompt is set. Otherwise the
    // roots are only checked. Both count the roots that lack identity.
    const tbs_status_t roots_status =
        fix_ != 0 ? ck_pool_setup_pool_id_info(vobh_, area_, pool_kind_, no_prompt_, &lacking_identity)
                  : ck_pool_check_pool_roots(vobh_, area_, pool_kind_, &lacking_identity);
    if (roots_status != TBS_ST_OK) return roots_status;
    roots_ok_ = lacking_identity == 0;
    // A root lacking identity is reported at error severity; otherwise the line is plain.
    imsg_print(roots_ok_ ? IMSG_PLAIN : IMSG_ERROR, pmsg(),
               roots_ok_ ? CK_POOL_SETUP_ROOTS_OK : CK_POOL_SETUP_ROOTS_NOT_OK, kind_name_);

    if (source) {
        if (const tbs_status_t status = check_elements(transcript.file()); status != TBS_ST_OK) return status;
    }

    line_break();
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_SETUP_SUMMARY, kind_name_);
    if (source) imsg_print(IMSG_PLAIN, pmsg(), mgrs_ok_ ? CK_POOL_MGRS_OK : CK_POOL_MGRS_NOT_SETUP);
    imsg_print(IMSG_PLAIN, pmsg(), roots_ok_ ? CK_POOL_SETUP_ROOTS_OK : CK_POOL_SETUP_ROOTS_NOT_OK, kind_name_);
    if (source) imsg_print(IMSG_PLAIN, pmsg(), conts_ok_ ? CK_POOL_SETUP_CONTS_OK : CK_POOL_SETUP_CONTS_NOT_OK);
    line_break();
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_TRANSCRIPT, transcript.path());
    line_break();
    // Even when every step ran without a call failure, any cleared flag makes the run return
    // TBS_ST_FAILED after the not-OK message.
    if (set_up_ && mgrs_ok_ && roots_ok_ && conts_ok_) {
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_SETUP_ALL_OK, kind_name_);
        return TBS_ST_OK;
    }
    imsg_print(IMSG_ERROR, pmsg(), CK_POOL_SETUP_NOT_OK, kind_name_);
    return TBS_ST_FAILED;
}

}  // namespace

extern "C" tbs_status_t ck_pool_setup(vob_vob_h_t vobh, const char *view, const char *log_dir, int create_log_dir,
                                     int fix, int no_prompt, int ignore_locks, int pool_kind, int batch) {
    // The SetupRun object scopes the storage area to this one call.
    SetupRun run(vobh, view, fix, no_prompt, ignore_locks, pool_kind, batch);
    return run.run(log_dir, create_log_dir);
}

extern "C" tbs_status_t vob_ck_pool_setup(vob_vob_h_t vobh, const char *view, const char *log_dir, int create_log_dir,
                                         int fix, int no_prompt, int ignore_locks, int pool_kind, int batch) {
    // Runs ck_pool_setup through vob_barrier under its own entry name, passing its status straight
    // back.
    return vob_barrier("vob_ck_pool_setup", vobh, [&]() -> tbs_status_t {
        return ck_pool_setup(vobh, view, log_dir, create_log_dir, fix, no_prompt, ignore_locks, pool_kind, batch);
    });
}
