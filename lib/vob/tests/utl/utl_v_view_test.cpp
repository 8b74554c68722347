// The view side of the process layer through the real view client: a registered view on the
// view-server stand-in whose set-work list names the project VOBs "/vobs/test" and
// "/vobs/other" at feature level 7; the stream and activity of the view, attaching and
// detaching its stream with the set-work steps the server journals, a stream kept for work
// mastered elsewhere, a tried lock, and the invalidation of the whole view at the stand-in
// driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "do/cr_view_fixture.h"
#include "event_comments.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_pfl_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "hvtest/id_text.h"
#include "hvtest/messages.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/pfm.h"
#include "kssvclib/stg.h"
#include "kssvclib/sysutl.h"
#include "standin/journal.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pfl_view.h"
#include "vobstorlib/utl_v.h"
#include "vobstorlib/work.h"
#include "vobstorlib/act.h"
#include "vobstorlib/state.h"
#include "vobstorlib/sttype.h"
#include "kssvclib/credutl.h"
#include "vobstorlib/ob_cursor.h"
#include "vvfsclilib/vvfs_standin.h"
#include "viewclilib/view_work.h"
#include "vvfsclilib/vvfs_ctl.h"

namespace {

// Tests the view-side process calls against a served view tagged "built": setting and unsetting
// its stream, finding its activity and stream through the VOBs on its set-work list, collecting
// work items, trying locks, removing a stream, invalidating the view and setting work. ViewGlue
// holds the shared state: the project VOBs, the view handle, a current event, and helpers that
// write objects, view entities and work items straight into a replica's database. The view server
// journals each set-work call as a "setwork set <cookie>" or "setwork cleanup <cookie>" line. The
// tests read that journal to check that every set is paired with its cleanup, even when the work
// between them fails. WorkItemsView and SetWork lower the feature level to 6, where the view's
// bindings are work items, and SetWork also defines the states and activities the set-work checks
// read.
constexpr u_int kSetworkSet = 63;
constexpr u_int kSetworkCleanup = 64;
constexpr u_int kSetworkGet = 58;
constexpr u_int kViewSetStream = 414;
constexpr u_int kEventCreate = 470;
// Prefix of every error line the calls print; tests compare whole messages built from it.
const std::string kError = "vobstorlib_view_tests: Error: ";
// Printed when a set-work call to the view fails; the tests append the view's host and ".\n" to
// match the full line.
const std::string kSetworkFailed =
    "Set activity operation failed in view.  More information might be available in view_log on host: ";

// Lines of a text.
std::vector<std::string> lines_of(const std::string &text) {
    // std::getline drops each '\n', so "a\nb\n" gives {"a", "b"} with no empty last entry, and an
    // empty text gives no lines.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// While it lives, the trace line of routine's call under tag raises status.
class RaiseAtCall {
public:
    // Saves the handlers and context in effect, then routes only trace output to the lambda below
    // with this object as context, and raises the tag's trace level to 3 so the traced routine's
    // call lines are printed at all. The space appended to routine means "pfl_view_set_stream "
    // matches that call's line but not a longer name such as "pfl_view_set_streams".
    RaiseAtCall(const char *tag, std::string routine, tbs_status_t status)
        : tag_(tag), routine_(std::move(routine) + " "), status_(status) {
        imsg_get_redirect_procs(IMSG_KIND_COUNT, saved_, &saved_context_);
        imsg_out_proc_t procs[IMSG_KIND_COUNT] = {};
        // The lambda captures nothing, so it converts to the plain handler pointer; it reaches the
        // object only through the context pointer registered below.
        procs[IMSG_TRACE] = [](void *self, const char *line) {
            auto *raise = static_cast<RaiseAtCall *>(self);
            // The raise is thrown from inside the trace output, that is, from within the call
            // being traced, so it unwinds through the caller's own handling.
            if (std::string(line).find(raise->routine_) != std::string::npos) pfm_raise(raise->status_);
        };
        imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, this);
        imsg_set_trace(tag_, 3);
    }
    // Trace level goes to 0 before the saved handlers are put back, undoing the constructor's two
    // steps in reverse order.
    ~RaiseAtCall() {
        imsg_set_trace(tag_, 0);
        imsg_set_redirect_procs(IMSG_KIND_COUNT, saved_, saved_context_);
    }
    // Copying is deleted because the handler context is this object's address, and each copy's
    // destructor would restore the handlers again.
    RaiseAtCall(const RaiseAtCall &) = delete;
    RaiseAtCall &operator=(const RaiseAtCall &) = delete;

private:
    const char *tag_;
    std::string routine_;
    tbs_status_t status_;
    // Filled by the constructor and restored by the destructor; the value-initialised defaults
    // apply only until the constructor's get call.
    imsg_out_proc_t saved_[IMSG_KIND_COUNT] = {};
    void *saved_context_ = nullptr;
};

// Two project VOBs at feature level 7 and the view "built", served and opened.
class ViewGlue : public crtest::CrViewTest {
protected:
    // Project VOBs at feature level 7.
    static vobtest::VobOptions project_vobs() {
        // Shared base options: ViewGlue adds the second VOB, while ViewGlueReplicated adds
        // replicas instead and so has no other_.
        vobtest::VobOptions options;
        options.vob_type = 2;
        options.feature_level = 7;
        return options;
    }
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = project_vobs();
        // Opens a second project VOB, which SetUp stores in other_ and the tests list after vobh_.
        options.other_vob = true;
        return options;
    }
    // The view is served before its handle is looked up by tag, and the current event is fetched
    // for the calls that take one. Calls are reset last, so the counts checked in tests leave out
    // everything done here.
    void SetUp() override {
        CrViewTest::SetUp();
        other_ = open_other_vob();
        ASSERT_NO_FATAL_FAILURE(serve_view());
        ASSERT_EQ(view_get_handle_by_tag("built", 1, &viewh_), TBS_ST_OK);
        ASSERT_EQ(event_info_get_curr(nullptr, STG_AREA_HEAP, &event_), TBS_ST_OK);
        control().reset_calls();
    }
    void TearDown() override {
        event_info_free(nullptr, &event_);
        // The handle is freed only if SetUp got that far; an earlier failed assertion leaves it
        // null.
        if (viewh_ != nullptr) view_free_handle(viewh_);
        CrViewTest::TearDown();
    }

    // An object of mtype in the database of the replica, mastered there.
    tbs_dbid_t make_object(std::size_t replica_index, vob_mtype_t mtype, const char *name) {
        tbs_dbid_t object = 0;
        in_database(replica(replica_index), [&](db_db_h_t token) {
            const tbs_oid_t oid = crtest::fresh_oid();
            ASSERT_EQ(db_obj_create(token, &oid, mtype, name, 0, 0, nullptr, &object), DB_OK);
            tbs_oid_t here = replica(replica_index).replica_oid;
            db_dbid_t master = 0;
            ASSERT_EQ(db_obj_oid_to_dbid(token, &here, &master), DB_OK);
            ASSERT_EQ(db_obj_set_master(token, object, master), DB_OK);
        });
        return object;
    }
    tbs_dbid_t make_stream(std::size_t replica_index, const char *name) {
        return make_object(replica_index, VOB_MTYPE_STREAM, name);
    }
    // The view's entity in the replica's database, with activity as its current one (0: none).
    void make_entity(std::size_t replica_index, tbs_dbid_t activity) {
        in_database(replica(replica_index), [&](db_db_h_t token) {
            db_dbid_t entity = 0;
            tbs_boolean_t created = 0;
            ASSERT_EQ(db_view_create(token, &view_, "hvhost1", kHostPath, &entity, &created), DB_OK);
            if (activity != 0) {
                ASSERT_EQ(db_pfl_view_set_activity(token, entity, activity), DB_OK);
            }
        });
    }
    // The view's set-work list made the VOBs given, in order.
    void list_vobs(std::vector<vob_vob_h_t> vobhs) {
        // The set call returns a cookie that the cleanup must be given back; the pair shows up as
        // two journal lines, and the cleanup ends the step before the test goes on.
        int cookie = 0;
        ASSERT_EQ(utl_setwork_in_view(viewh_, static_cast<int>(vobhs.size()), vobhs.data(), &cookie), TBS_ST_OK);
        ASSERT_EQ(utl_setwork_cleanup_in_view(viewh_, cookie), TBS_ST_OK);
    }
    std::vector<vob_vob_h_t> listed_vobs() {
        // count starts at -1 and std::max clamps it, so a negative or untouched count gives an
        // empty vector rather than a bad range; the returned array is freed here.
        int count = -1;
        vob_vob_h_t *vobhs = nullptr;
        EXPECT_EQ(utl_get_pvobs_from_view(viewh_, &count, &vobhs), TBS_ST_OK);
        std::vector<vob_vob_h_t> listed(vobhs, vobhs + std::max(count, 0));
        stg_free(vobhs);
        return listed;
    }
    // The set-work steps the server journaled after the first skip of them.
    std::vector<std::string> setwork_steps(std::size_t skip = 0) {
        // std::min stops the erase at the end. Example: after one set and one unset the journal
        // holds four lines; skip 2 leaves the unset's set/cleanup pair.
        std::vector<std::string> steps = lines_of(standin::read_journal("view_server", "work_list"));
        steps.erase(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(std::min(skip, steps.size())));
        return steps;
    }
    // The stream of the view's entity in vobh, 0 for none.
    tbs_dbid_t stream_in(vob_vob_h_t vobh) {
        tbs_dbid_t entity = 0;
        // 0 means either that the view has no entity in this VOB or that the entity has no stream;
        // tests use it as "no stream".
        if (ob_view_uuid_to_view(vobh, &view_, &entity) != TBS_ST_OK) return 0;
        tbs_dbid_t stream = 0;
        return pfl_view_get_stream(vobh, entity, &stream) == TBS_ST_OK ? stream : 0;
    }
    std::string host() const { return view_get_host(viewh_); }

    // The second project VOB, opened in SetUp; it stays null in ViewGlueReplicated.
    vob_vob_h_t other_ = nullptr;
    view_clnt_h_t *viewh_ = nullptr;
    vob_event_info_t event_{};
};

// A stream set through the view client must be written to the entity, be bracketed by exactly one
// set/cleanup pair, and leave vobh_ as the only listed VOB.
TEST_F(ViewGlue, SettingAStreamRecordsTheVobInOneSetworkStep) {
    const tbs_dbid_t stream = make_stream(0, "dev");
    hvtest::Messages messages;
    ASSERT_EQ(vob_utl_view_set_stream(viewh_, vobh_, stream, &event_), TBS_ST_OK) << messages.err;
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(stream_in(vobh_), stream);
    const std::vector<std::string> steps = setwork_steps();
    ASSERT_EQ(steps.size(), 2u);
    // The cookie is the text after the last space, so "setwork set 17" gives "17", and the cleanup
    // line must carry the same one.
    const std::string cookie = steps[0].substr(steps[0].rfind(' ') + 1);
    EXPECT_EQ(steps[0], "setwork set " + cookie);
    EXPECT_EQ(steps[1], "setwork cleanup " + cookie);
    EXPECT_EQ(listed_vobs(), std::vector<vob_vob_h_t>{vobh_});

    vob_vob_h_t holder = nullptr;
    tbs_dbid_t found = 0;
    // The reading side agrees with the write: the VOB holding the stream and its dbid come back.
    EXPECT_EQ(vob_utl_view_get_stream(viewh_, STG_AREA_HEAP, &holder, &found), TBS_ST_OK);
    EXPECT_EQ(holder, vobh_);
    EXPECT_EQ(found, stream);

    // Unset: the same pair around it, and the entity keeps no stream.
    ASSERT_EQ(vob_utl_view_unset_stream(viewh_, vobh_, stream, &event_), TBS_ST_OK) << messages.err;
    EXPECT_EQ(stream_in(vobh_), 0u);
    // The first two lines belong to the set, so skipping them leaves the unset's own pair.
    const std::vector<std::string> unset = setwork_steps(2);
    ASSERT_EQ(unset.size(), 2u);
    EXPECT_EQ(unset[1], "setwork cleanup " + unset[0].substr(unset[0].rfind(' ') + 1));
    EXPECT_EQ(vob_utl_view_get_stream(viewh_, STG_AREA_HEAP, &holder, &found), TBS_ST_OK);
    // After the unset, nothing is found and the holder is cleared rather than left as vobh_.
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(found, 0u);
}

// A failure after the set-work step began still ends it with its cookie; the first failure
// is returned, the cleanup's own failure only printed.
TEST_F(ViewGlue, AFailedStreamWriteStillEndsTheSetworkStep) {
    const tbs_dbid_t stream = make_stream(0, "dev");
    // The database refuses the entity's stream write. The message must name the refusal but not
    // view_log, because the cleanup itself succeeds.
    control().inject(standin::Fault::status(DB_PROGRAM, kViewSetStream, DB_NO_PERMISSION));
    tbs_status_t failed = TBS_ST_OK;
    {
        hvtest::Messages messages;
        failed = utl_view_set_stream(viewh_, vobh_, stream, &event_);
        EXPECT_EQ(failed, TBS_ST_FAILED) << "the write reports the database refusal";
        EXPECT_NE(messages.err.find("No permission to perform operation"), std::string::npos) << messages.err;
        EXPECT_EQ(messages.err.find("view_log"), std::string::npos) << messages.err;
    }
    std::vector<std::string> steps = setwork_steps();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1], "setwork cleanup " + steps[0].substr(steps[0].rfind(' ') + 1));
    // The refused write leaves no stream and no open transaction behind.
    EXPECT_EQ(stream_in(vobh_), 0u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    // This time the cleanup fails too. The status returned is still the first failure; the
    // cleanup's failure shows only as the view_log line naming the host.
    control().inject(standin::Fault::status(VIEW_PROGRAM, kSetworkCleanup, TBS_ST_NO_PERMISSION));
    hvtest::Messages messages;
    EXPECT_EQ(utl_view_set_stream(viewh_, vobh_, stream, &event_), failed);
    EXPECT_NE(messages.err.find(kSetworkFailed + host() + ".\n"), std::string::npos) << messages.err;
    // Two cleanups, one per attempt, since counts were reset only in SetUp.
    EXPECT_EQ(control().calls(VIEW_PROGRAM, kSetworkCleanup), 2u);
    EXPECT_EQ(stream_in(vobh_), 0u);
}

TEST_F(ViewGlue, AFailureRaisedInsideTheSetworkStepStillEndsIt) {
    const tbs_dbid_t stream = make_stream(0, "dev");
    tbs_status_t status = TBS_ST_OK;
    {
        // The scope ends before the journal is read, so the trace handlers are restored and the
        // trace level lowered before the checks.
        RaiseAtCall raise("vob/pfl_view", "pfl_view_set_stream", TBS_ST_NO_MEMORY);
        // pfm::barrier catches the raise and returns its status, so the raise thrown inside the
        // stream write comes out as a status.
        status = pfm::barrier([&] { return utl_view_set_stream(viewh_, vobh_, stream, &event_); });
    }
    EXPECT_EQ(status, TBS_ST_NO_MEMORY) << "the raise travels on";
    const std::vector<std::string> steps = setwork_steps();
    ASSERT_EQ(steps.size(), 2u);
    // Even when unwound by a raise, the set step is still followed by its cleanup with the same
    // cookie.
    EXPECT_EQ(steps[1], "setwork cleanup " + steps[0].substr(steps[0].rfind(' ') + 1));
    EXPECT_EQ(stream_in(vobh_), 0u);
}

TEST_F(ViewGlue, UnsettingRefusesANullStreamOrVobBeforeAnyViewCall) {
    const tbs_dbid_t stream = make_stream(0, "dev");
    const struct {
        const char *name;
        vob_vob_h_t vobh;
        tbs_dbid_t stream;
    } cases[] = {{"null stream", vobh_, 0}, {"null VOB", nullptr, stream}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        hvtest::Messages messages;
        EXPECT_EQ(vob_utl_view_unset_stream(viewh_, c.vobh, c.stream, &event_), TBS_ST_INVALID_ARG);
        EXPECT_NE(messages.err.find("utl_view_unset_stream"), std::string::npos) << messages.err;
    }
    // No set or cleanup call at all shows that the argument check comes before any call to the
    // view.
    EXPECT_EQ(control().calls(VIEW_PROGRAM, kSetworkSet), 0u);
    EXPECT_EQ(control().calls(VIEW_PROGRAM, kSetworkCleanup), 0u);
}

TEST_F(ViewGlue, TheActivityComesFromTheFirstVobWhoseEntityHasOne) {
    // Holder and activity start non-null, so the checks below show that the call clears them.
    vob_vob_h_t holder = vobh_;
    tbs_dbid_t activity = 99;
    // Nothing listed yet.
    EXPECT_EQ(vob_utl_view_get_activity(viewh_, STG_AREA_HEAP, &holder, &activity), TBS_ST_OK);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(activity, 0u);

    ASSERT_NO_FATAL_FAILURE(list_vobs({vobh_, other_}));
    // The first VOB has no entity for the view: the scan ends there.
    hvtest::Messages messages;
    // With vobh_ listed first and no entity for the view there, the scan stops with NOT_FOUND and
    // prints nothing, even though other_ is listed too.
    EXPECT_EQ(vob_utl_view_get_activity(viewh_, STG_AREA_HEAP, &holder, &activity), TBS_ST_NOT_FOUND);
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(holder, nullptr);

    const tbs_dbid_t fix = make_object(1, VOB_MTYPE_CSET_ACTIVITY, "fix");
    // The first VOB now has an entity with no activity, and the second has an entity whose
    // activity was made in replica 1. The scan passes the first VOB and returns the second VOB and
    // its activity.
    ASSERT_NO_FATAL_FAILURE(make_entity(0, 0));
    ASSERT_NO_FATAL_FAILURE(make_entity(1, fix));
    EXPECT_EQ(vob_utl_view_get_activity(viewh_, STG_AREA_HEAP, &holder, &activity), TBS_ST_OK);
    EXPECT_EQ(holder, other_);
    EXPECT_EQ(activity, fix);
    EXPECT_EQ(messages.err, "");
}

TEST_F(ViewGlue, AListedReplicaNoRegistrationKnowsFailsTheList) {
    ASSERT_NO_FATAL_FAILURE(list_vobs({vobh_}));
    tbs_uuid_t unknown{};
    // A random uuid, so no registered VOB replica matches it.
    tbs_uuid_gen(&unknown);
    int cookie = 0;
    ASSERT_EQ(view_setwork_set_vobs(viewh_, &unknown, 1, &cookie), TBS_ST_OK);
    ASSERT_EQ(view_setwork_cleanup(viewh_, cookie), TBS_ST_OK);

    hvtest::Messages messages;
    int count = -1;
    // count and vobhs start as visibly wrong values, so the checks show the call resets them to 0
    // and null on failure.
    vob_vob_h_t *vobhs = reinterpret_cast<vob_vob_h_t *>(&count);
    const tbs_status_t status = utl_get_pvobs_from_view(viewh_, &count, &vobhs);
    EXPECT_NE(status, TBS_ST_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(vobhs, nullptr);
    EXPECT_EQ(messages.err, kError + "Unable to access VOB, replica uuid \"" + hvtest::text(unknown) + "\": " +
                                tbs_strerror(status) + "\n");
    // One read of the set-work list; the unknown uuid ends the call without a retry.
    EXPECT_EQ(control().calls(VIEW_PROGRAM, kSetworkGet), 1u);

    // An unreadable list: the view server's host named.
    control().inject(standin::Fault::status(VIEW_PROGRAM, kSetworkGet, TBS_ST_NO_PERMISSION));
    hvtest::Messages unreadable;
    vob_vob_h_t holder = nullptr;
    tbs_dbid_t stream = 0;
    // The list read itself is refused. The status comes back unchanged, after the host line and a
    // line saying the stream could not be found.
    EXPECT_EQ(utl_view_get_stream(viewh_, STG_AREA_HEAP, &holder, &stream), TBS_ST_NO_PERMISSION);
    EXPECT_EQ(unreadable.err,
              kError + kSetworkFailed + host() + ".\n" + kError + "Could not determine stream for view.\n");
}

TEST_F(ViewGlue, TryingALockLeavesAnotherUsersLockAlone) {
    hvtest::Messages messages;
    // A stream made with its creation event, as the lock checks expect of an object.
    tbs_dbid_t stream = 0;
    tbs_dbid_t here = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &here), TBS_ST_OK);
    db_db_h_t token = nullptr;
    // The stream is made in a write transaction through obj_create, so it gets its creation event
    // on the local replica, not the raw database path make_stream uses.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    ASSERT_EQ(obj_create(vobh_, "dev", VOB_MTYPE_STREAM, 0, here, &event_, &stream, nullptr), TBS_ST_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    // sysutl_myloginname may give null, so the name falls back to "" and the assert below stops
    // the test in that case.
    const std::string me = sysutl_myloginname() != nullptr ? sysutl_myloginname() : "";
    ASSERT_FALSE(me.empty());

    int locked = -1;
    // With no lock present the try takes it (locked 1), and the lock lists only the caller.
    ASSERT_EQ(utl_obj_try_lock(vobh_, stream, "checking", &locked, nullptr), TBS_ST_OK) << messages.err;
    EXPECT_EQ(locked, 1);
    vob_lock_info_t lock{};
    ASSERT_EQ(obj_get_lock(vobh_, stream, STG_AREA_HEAP, &lock), TBS_ST_OK);
    ASSERT_EQ(lock.nusers_count, 1u);
    EXPECT_EQ(std::string(lock.nusers[0]), me);
    ob_free_lock_info(vobh_, &lock);

    ASSERT_EQ(utl_obj_unlock(vobh_, stream, "checked"), TBS_ST_OK);
    // Unlocking removes the lock entirely, so a read finds none.
    EXPECT_EQ(obj_get_lock(vobh_, stream, STG_AREA_HEAP, &lock), TBS_ST_NOT_FOUND);

    // Somebody else's lock for everyone: handed back, not replaced.
    char other_user[] = "someone";
    char *nusers[] = {other_user};
    ASSERT_EQ(obj_lock(vobh_, stream, 0, 0, nusers, 1, &event_, 1, nullptr), TBS_ST_OK);
    vob_lock_info_t theirs{};
    // Another user's lock is not replaced: locked is 0 and the existing lock comes back in theirs.
    ASSERT_EQ(utl_obj_try_lock(vobh_, stream, "checking", &locked, &theirs), TBS_ST_OK);
    EXPECT_EQ(locked, 0);
    ASSERT_EQ(theirs.nusers_count, 1u);
    EXPECT_EQ(std::string(theirs.nusers[0]), "someone");
    ob_free_lock_info(vobh_, &theirs);
    // Passing null for the lock info is allowed; the result is still "not locked" with no error.
    EXPECT_EQ(utl_obj_try_lock(vobh_, stream, "checking", &locked, nullptr), TBS_ST_OK);
    EXPECT_EQ(locked, 0);
    EXPECT_EQ(messages.err, "");
}

// The view also known to the stand-in driver, which records the invalidations it is sent.
class ViewGlueInval : public ViewGlue {
protected:
    // The driver finds views through a tags file under HELVANE_HOME. Each line has tab-separated
    // fields: tag, global path, host, host path and view uuid text. Flags start at 0 and the
    // driver's recorded calls and failures are cleared.
    void SetUp() override {
        ViewGlue::SetUp();
        home_ = std::getenv("HELVANE_HOME");
        std::filesystem::create_directories(home_ + "/config");
        std::filesystem::create_directories(home_ + "/vvfs");
        std::ofstream(home_ + "/vvfs/tags")
            << "built\t" << kGlobalPath << "\thvhost1\t" << kHostPath << "\t" << hvtest::text(view_) << "\n";
        driver_flags(0);
        vvfs_standin_reset();
    }
    void TearDown() override {
        vvfs_standin_reset();
        ViewGlue::TearDown();
    }
    // 0: the driver, else the view client's caches; 2: the driver only.
    void driver_flags(int flags) { std::ofstream(home_ + "/config/host") << "vvfs_ws_flags=" << flags << "\n"; }
    // The driver appends one line per invalidation it receives.
    std::vector<std::string> invalidations() {
        std::ifstream in(home_ + "/vvfs/invalidations");
        std::stringstream text;
        text << in.rdbuf();
        return lines_of(text.str());
    }

    std::string home_;
};

TEST_F(ViewGlueInval, TheWholeViewIsInvalidatedAtTheDriver) {
    hvtest::Messages messages;
    // An empty or null tag returns OK without reaching the driver.
    EXPECT_EQ(utl_inval_all("", 6, 1), TBS_ST_OK);
    EXPECT_EQ(utl_inval_all(nullptr, 6, 1), TBS_ST_OK);
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_INVALIDATE), 0u);

    EXPECT_EQ(utl_inval_all("built", 6, 1), TBS_ST_OK);
    EXPECT_EQ(messages.err, "");
    const std::vector<std::string> recorded = invalidations();
    ASSERT_EQ(recorded.size(), 1u);
    // One invalidation is recorded for "built"; the test checks only its leading fields.
    EXPECT_EQ(recorded[0].rfind("2\t3\t", 0), 0u) << recorded[0];

    driver_flags(2);
    // With flags 2 only the driver is tried, so its failure comes back as the status with a
    // view_inval_view message.
    vvfs_standin_fail(VVFS_OP_INVALIDATE, 0, TBS_ST_NO_PERMISSION, 1);
    EXPECT_EQ(utl_inval_all("built", 6, 1), TBS_ST_NO_PERMISSION);
    EXPECT_NE(messages.err.find(std::string("view_inval_view failed: ") + tbs_strerror(TBS_ST_NO_PERMISSION)),
              std::string::npos)
        << messages.err;
}

// The driver refuses, the view server takes the invalidation and says the view is a snapshot
// view: a caller that has not updated it is warned.
TEST_F(ViewGlueInval, ASnapshotViewTheCallerDidNotUpdateIsNamed) {
    // Sets a server property that this test needs for the snapshot path; the value is used as
    // given.
    control().set_personality("view.prop.2", "1");
    const struct {
        int handled;
        bool warned;
    } cases[] = {{1, false}, {0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.handled);
        // The driver fails once per round, so each round falls through to the view server.
        vvfs_standin_fail(VVFS_OP_INVALIDATE, 0, TBS_ST_NO_PERMISSION, 1);
        hvtest::Messages messages;
        // The call returns OK in both cases; only with handled 0 does it print the snapshot
        // warning.
        EXPECT_EQ(utl_inval_all("built", 6, c.handled), TBS_ST_OK);
        EXPECT_EQ(messages.err.find("Snapshot view was not updated.  Feature not yet implemented.\n") !=
                      std::string::npos,
                  c.warned)
            << messages.err;
    }
    // Two driver calls, one per round; the failure did not cause a retry.
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_INVALIDATE), 2u);
}

// A replicated project VOB whose view has a stream and work items.
class ViewGlueReplicated : public ViewGlue {
protected:
    // Built from project_vobs, not ViewGlue's options, so there is no second VOB and other_ stays
    // null.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = project_vobs();
        options.replicated = true;
        options.two_replicas = true;
        return options;
    }
    void SetUp() override {
        // Skips ViewGlue::SetUp, so the view is not served and viewh_ stays null. The inherited
        // TearDown then frees only the event. These tests call the VOB-side routines directly with
        // the view's uuid.
        crtest::CrViewTest::SetUp();
        ASSERT_EQ(event_info_get_curr(nullptr, STG_AREA_HEAP, &event_), TBS_ST_OK);
        ASSERT_EQ(pfl_view_create(vobh_, &view_, "hvhost1", kHostPath, &event_, nullptr, &entity_, nullptr),
                  TBS_ST_OK);
        stream_ = make_stream(0, "dev");
        // The entity starts with stream_ set, so each test checks whether the stream is kept or
        // removed.
        ASSERT_EQ(pfl_view_set_stream(vobh_, entity_, stream_, &view_, "hvhost1", kHostPath, &event_, nullptr),
                  TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local_), TBS_ST_OK);
        // The dbid, in this VOB, of the second replica, used as the master of work mastered
        // elsewhere.
        ASSERT_EQ(map_obj_oid_to_dbid(vobh_, &replica(1).replica_oid, &second_), TBS_ST_OK);
        control().reset_calls();
    }
    // Work items of the view naming activities mastered by the replicas given.
    void work_items(std::vector<tbs_dbid_t> masters) {
        // Each master gets one activity mastered there and one work entry tying it to the view's
        // entity, with user 0.
        ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t token) {
            for (const tbs_dbid_t master : masters) {
                const tbs_oid_t oid = crtest::fresh_oid();
                db_dbid_t activity = 0;
                ASSERT_EQ(db_obj_create(token, &oid, VOB_MTYPE_CSET_ACTIVITY, "work", 0, 0, nullptr, &activity),
                          DB_OK);
                ASSERT_EQ(db_obj_set_master(token, activity, master), DB_OK);
                ASSERT_EQ(db_work_create_entry(token, activity, 0, entity_, nullptr), DB_OK);
            }
        }));
    }

    tbs_dbid_t entity_ = 0;
    tbs_dbid_t stream_ = 0;
    tbs_dbid_t local_ = 0;
    tbs_dbid_t second_ = 0;
};

TEST_F(ViewGlueReplicated, WorkMasteredElsewhereKeepsTheStream) {
    // More items than one batch, the one mastered elsewhere last.
    ASSERT_NO_FATAL_FAILURE(work_items({local_, local_, local_, local_, local_, second_}));
    int kept = -1;
    // With the check on, the remote item keeps the stream (kept 1), and the transaction is closed
    // afterwards.
    ASSERT_EQ(utl_view_remove_stream(vobh_, &view_, entity_, 1, &kept), TBS_ST_OK);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(stream_in(vobh_), stream_);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    // Without the check the stream goes, with no history event.
    ASSERT_EQ(utl_view_remove_stream(vobh_, &view_, entity_, 0, &kept), TBS_ST_OK);
    EXPECT_EQ(kept, 0);
    EXPECT_EQ(stream_in(vobh_), 0u);
    EXPECT_EQ(control().calls(DB_PROGRAM, kEventCreate), 0u);
}

TEST_F(ViewGlueReplicated, WorkMasteredHereLetsTheStreamGo) {
    ASSERT_NO_FATAL_FAILURE(work_items({local_, local_, local_, local_, local_}));
    int kept = -1;
    // Every item is local, so the checked removal drops the stream.
    ASSERT_EQ(utl_view_remove_stream(vobh_, &view_, entity_, 1, &kept), TBS_ST_OK);
    EXPECT_EQ(kept, 0);
    EXPECT_EQ(stream_in(vobh_), 0u);

    hvtest::Messages messages;
    // A null view uuid or an entity of 0 is refused as an invalid argument.
    EXPECT_EQ(utl_view_remove_stream(vobh_, nullptr, entity_, 1, &kept), TBS_ST_INVALID_ARG);
    EXPECT_EQ(utl_view_remove_stream(vobh_, &view_, 0, 0, &kept), TBS_ST_INVALID_ARG);
}

}  // namespace

namespace {

// The view's bindings below feature level 7: work items of the predefined users "EveryUser"
// (its current activity) and "SVMap" (its stream) in both project VOBs.
class WorkItemsView : public ViewGlue {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ViewGlue::vob_options();
        // Feature level 6 makes the calls read the view's activity and stream from work items, not
        // from its entity.
        options.feature_level = 6;
        return options;
    }
    // A work item of the predefined user (well-known index) for the view naming object.
    void make_item(std::size_t replica_index, vob_vob_h_t vobh, int index, tbs_dbid_t object) {
        tbs_dbid_t user = 0;
        // Looks up the predefined user by well-known index; 0 would make the item meaningless, so
        // it is asserted against.
        ASSERT_EQ(map_get_wk_obj(vobh, index, &user), TBS_ST_OK);
        ASSERT_NE(user, 0u);
        in_database(replica(replica_index), [&](db_db_h_t token) {
            db_dbid_t entity = 0;
            tbs_boolean_t created = 0;
            ASSERT_EQ(db_view_create(token, &view_, "hvhost1", kHostPath, &entity, &created), DB_OK);
            db_dbid_t entry = 0;
            ASSERT_EQ(db_work_create_entry(token, object, user, entity, &entry), DB_OK);
        });
    }
    using Placed = std::vector<std::pair<vob_vob_h_t, tbs_dbid_t>>;
    // Twelve objects of mtype, the first in_first in the first VOB, the others in the second,
    // each with an item of the predefined user; sorted.
    Placed make_items(vob_mtype_t mtype, int index, std::size_t in_first) {
        // Example: with in_first 7, objects o0 to o6 go to vobh_ and o7 to o11 to other_. Sorting
        // by (VOB handle, dbid) lets results be compared whatever their order.
        Placed made;
        for (std::size_t i = 0; i < 12; ++i) {
            const std::size_t at = i < in_first ? 0 : 1;
            vob_vob_h_t vobh = at == 0 ? vobh_ : other_;
            const std::string name = "o" + std::to_string(i);
            const tbs_dbid_t object = make_object(at, mtype, name.c_str());
            make_item(at, vobh, index, object);
            made.emplace_back(vobh, object);
        }
        std::sort(made.begin(), made.end());
        return made;
    }
    // Pairs the two parallel arrays and sorts them the same way as make_items, so the two lists
    // can be compared directly.
    static Placed sorted(int count, const vob_vob_h_t *vobhs, const tbs_dbid_t *objects) {
        Placed placed;
        for (int i = 0; i < count; ++i) placed.emplace_back(vobhs[i], objects[i]);
        std::sort(placed.begin(), placed.end());
        return placed;
    }
};

TEST_F(WorkItemsView, TheLastVobWithAnItemGivesTheActivity) {
    const tbs_dbid_t first = make_object(0, VOB_MTYPE_ACTIVITY, "a1");
    const tbs_dbid_t second = make_object(1, VOB_MTYPE_ACTIVITY, "a2");
    ASSERT_NO_FATAL_FAILURE(list_vobs({vobh_, other_}));
    vob_vob_h_t holder = nullptr;
    tbs_dbid_t found = 0;
    // At this level no items means OK with null and 0, not the NOT_FOUND a level 7 VOB gives.
    EXPECT_EQ(vob_utl_view_get_activity(viewh_, STG_AREA_HEAP, &holder, &found), TBS_ST_OK);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(found, 0u);

    // Only the first VOB has an item: the second is passed over.
    ASSERT_NO_FATAL_FAILURE(make_item(0, vobh_, 59, first));
    EXPECT_EQ(vob_utl_view_get_activity(viewh_, STG_AREA_HEAP, &holder, &found), TBS_ST_OK);
    EXPECT_EQ(holder, vobh_);
    EXPECT_EQ(found, first);
    // The item is under index 59, not the stream user's index 60, so no stream is found.
    EXPECT_EQ(vob_utl_view_get_stream(viewh_, STG_AREA_HEAP, &holder, &found), TBS_ST_OK);
    EXPECT_EQ(holder, nullptr) << "an item of another user is no stream";

    ASSERT_NO_FATAL_FAILURE(make_item(1, other_, 59, second));
    // Once the second VOB has an item too, its activity wins: the last listed VOB with an item is
    // reported.
    EXPECT_EQ(vob_utl_view_get_activity(viewh_, STG_AREA_HEAP, &holder, &found), TBS_ST_OK);
    EXPECT_EQ(holder, other_);
    EXPECT_EQ(found, second);
}

TEST_F(WorkItemsView, EveryStreamItemOfTheViewIsCollected) {
    const Placed made = make_items(VOB_MTYPE_STREAM, 60, 7);
    // Failed assertions inside the helpers return only from those helpers, so the test stops here
    // if any of them failed.
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(list_vobs({vobh_, other_}));
    stg_area_t area = stg_create_area(512);
    int count = 0;
    vob_vob_h_t *vobhs = nullptr;
    tbs_dbid_t *streams = nullptr;
    // The results are allocated in the area created above, so deleting the area frees them.
    ASSERT_EQ(vob_utl_get_sv_work_objs_from_view(viewh_, area, &count, &vobhs, &streams), TBS_ST_OK);
    EXPECT_EQ(sorted(count, vobhs, streams), made);
    stg_delete_area(area);

    // The collector itself, with the heap's growable arrays.
    tbs_dbid_t users[2] = {};
    ASSERT_EQ(map_get_wk_obj(vobh_, 60, &users[0]), TBS_ST_OK);
    ASSERT_EQ(map_get_wk_obj(other_, 60, &users[1]), TBS_ST_OK);
    const vob_vob_h_t both[2] = {vobh_, other_};
    vob_vob_h_t *item_vobhs = nullptr;
    vob_work_item_t *items = nullptr;
    // Called directly with one user per VOB. Items come back grouped by VOB in list order: the
    // first 7 from vobh_ with users[0], the rest from other_.
    ASSERT_EQ(utl_work_get_work_items(&view_, 2, both, users, STG_AREA_HEAP, &count, &item_vobhs, &items),
              TBS_ST_OK);
    ASSERT_EQ(count, 12);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(item_vobhs[i], i < 7 ? vobh_ : other_) << i;
        EXPECT_EQ(items[i].user, users[i < 7 ? 0 : 1]) << i;
    }
    grow_array_free(item_vobhs);
    grow_array_free(items);
}

// In a project VOB the calling user's items are those of "EveryUser".
TEST_F(WorkItemsView, TheCallersItemsOfTheViewAreCollected) {
    const Placed made = make_items(VOB_MTYPE_ACTIVITY, 59, 5);
    ASSERT_FALSE(HasFailure());
    stg_area_t area = stg_create_area(512);
    int count = -1;
    vob_vob_h_t *vobhs = nullptr;
    tbs_dbid_t *activities = nullptr;
    // Before anything is listed, the call succeeds and finds nothing rather than failing.
    ASSERT_EQ(vob_utl_get_my_work_objs("built", &view_, area, &count, &vobhs, &activities), TBS_ST_OK);
    EXPECT_EQ(count, 0) << "no process VOB listed for the view yet";

    ASSERT_NO_FATAL_FAILURE(list_vobs({vobh_, other_}));
    ASSERT_EQ(vob_utl_get_my_work_objs("built", &view_, area, &count, &vobhs, &activities), TBS_ST_OK);
    EXPECT_EQ(sorted(count, vobhs, activities), made);
    stg_delete_area(area);
}

}  // namespace

namespace {

// Set-work in the view: the activity "A" of the first VOB, Active and assigned to the user "U".
class SetWork : public WorkItemsView {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = WorkItemsView::vob_options();
        // States are not predefined, so SetUp defines the default state types and states itself.
        options.predefined_states = false;
        return options;
    }
    void SetUp() override {
        WorkItemsView::SetUp();
        // The privileged override is on only for the two definitions and is then set to -1.
        credutl_set_privileged_override(1);
        ASSERT_EQ(sttype_define_default(vobh_, -1, 1, &event_), TBS_ST_OK);
        ASSERT_EQ(state_define_default(vobh_, -1, 1, &event_), TBS_ST_OK);
        credutl_set_privileged_override(-1);
        user_ = make_object(0, VOB_MTYPE_USER, "U");
        actype_ = make_object(0, VOB_MTYPE_ACTIVITY_TYPE, "task");
        activity_ = make_activity("A", kActive, 0);
    }
    // Well-known indices of the waiting and active states, looked up with map_get_wk_obj in
    // make_activity.
    static constexpr int kWaiting = 46;
    static constexpr int kActive = 48;
    // An activity of the first VOB assigned to the user, in the predefined state of the
    // well-known index, under parent (0: none).
    tbs_dbid_t make_activity(const char *name, int state_index, tbs_dbid_t parent) {
        tbs_dbid_t made = 0;
        tbs_dbid_t state = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, state_index, &state), TBS_ST_OK);
        const tbs_dbid_t master = master_of(actype_);
        in_database(replica(0), [&](db_db_h_t token) {
            const tbs_oid_t oid = crtest::fresh_oid();
            ASSERT_EQ(db_obj_create(token, &oid, VOB_MTYPE_ACTIVITY, name, actype_, 0, nullptr, &made), DB_OK);
            ASSERT_EQ(db_obj_set_master(token, made, master), DB_OK);
            vob_activity_info_t info{};
            info.state = state;
            info.parent = parent;
            info.users_count = 1;
            // Points at the member user_, which outlives the database call that reads it.
            info.users = &user_;
            ASSERT_EQ(db_activity_set_info(token, made, ACT_FETCH_STATE | ACT_FETCH_USERS | ACT_FETCH_PARENT, &info),
                      DB_OK);
        });
        return made;
    }
    bool setwork_flag(tbs_dbid_t activity) {
        vob_activity_info_t info{};
        // Reads only the flags, into area_, which TearDown deletes.
        EXPECT_EQ(act_get_info(vobh_, activity, ACT_FETCH_FLAGS, area_, &info, nullptr, nullptr), TBS_ST_OK);
        return (info.flags & ACT_FLAG_SETWORK) != 0;
    }
    // The view's set-work steps after the first skip are one set and its cleanup.
    void expect_one_step(std::size_t skip) {
        const std::vector<std::string> steps = setwork_steps(skip);
        ASSERT_EQ(steps.size(), 2u);
        EXPECT_EQ(steps[0].rfind("setwork set ", 0), 0u) << steps[0];
        EXPECT_EQ(steps[1], "setwork cleanup " + steps[0].substr(steps[0].rfind(' ') + 1));
    }
    void TearDown() override {
        stg_delete_area(area_);
        WorkItemsView::TearDown();
    }
    tbs_dbid_t master_of(tbs_dbid_t object) {
        tbs_dbid_t master = 0;
        EXPECT_EQ(obj_get_master(vobh_, object, 0, &master), TBS_ST_OK);
        return master;
    }
    // Each activity becomes one item naming user_ and the view, all in vobh_. An empty list sends
    // zero items, which the call treats as unsetting the user's work.
    tbs_status_t set_work(std::vector<tbs_dbid_t> activities) {
        std::vector<vob_vob_h_t> vobhs(activities.size(), vobh_);
        std::vector<vob_work_item_t> items;
        for (const tbs_dbid_t activity : activities) items.push_back({user_, view_, activity});
        return vob_utl_set_work(nullptr, "U", &view_, static_cast<int>(items.size()), vobhs.data(), items.data(),
                                "built", &event_);
    }
    // Reads in batches of 4 until the cursor comes back null. Example: one item takes one round
    // that returns count 1 and a null cursor.
    std::vector<tbs_dbid_t> work_of_user() {
        std::vector<tbs_dbid_t> found;
        ob_cursor_t *cursor = nullptr;
        do {
            vob_work_item_t batch[4] = {};
            int count = 0;
            EXPECT_EQ(work_next_view_items(vobh_, user_, &view_, &cursor, 4, batch, &count), TBS_ST_OK);
            for (int i = 0; i < count; ++i) found.push_back(batch[i].activity);
        } while (cursor != nullptr);
        return found;
    }

    tbs_dbid_t user_ = 0;
    tbs_dbid_t actype_ = 0;
    tbs_dbid_t activity_ = 0;
    // Created at construction, so TearDown can delete it even if SetUp stopped early.
    stg_area_t area_ = stg_create_area(512);
};

TEST_F(SetWork, OneItemInOneSetworkStepThenNoneUnsetsIt) {
    {
        hvtest::Messages messages;
        // Setting work records the item, sets the activity's set-work flag, and adds a history
        // comment naming user "U" and the view's host and path.
        ASSERT_EQ(set_work({activity_}), TBS_ST_OK) << messages.err;
    }
    EXPECT_EQ(work_of_user(), std::vector<tbs_dbid_t>{activity_});
    EXPECT_TRUE(setwork_flag(activity_));
    const std::string history = "User \"U\" in view \"" + host() + ":" + view_get_host_path(viewh_) + "\".";
    const std::vector<std::string> comments = vobtest::event_comments(vobh_, activity_);
    EXPECT_NE(std::find(comments.begin(), comments.end(), history), comments.end()) << history;
    ASSERT_NO_FATAL_FAILURE(expect_one_step(0));
    EXPECT_EQ(listed_vobs(), std::vector<vob_vob_h_t>{vobh_});

    // No new items: the user's item in the view's process VOB goes, the step is still sent.
    {
        hvtest::Messages messages;
        // Zero items removes the user's item and clears the flag, and a second set/cleanup pair is
        // still journaled.
        ASSERT_EQ(set_work({}), TBS_ST_OK) << messages.err;
    }
    EXPECT_TRUE(work_of_user().empty());
    EXPECT_FALSE(setwork_flag(activity_));
    ASSERT_NO_FATAL_FAILURE(expect_one_step(2));
}

TEST_F(SetWork, AWaitingParentRefusesAndTheStepIsStillEnded) {
    const tbs_dbid_t parent = make_activity("P", kWaiting, 0);
    const tbs_dbid_t child = make_activity("C", kActive, parent);
    hvtest::Messages messages;
    // The child is refused because its parent is waiting. Nothing is recorded, and the step is
    // still ended with its cleanup.
    EXPECT_EQ(set_work({child}), TBS_ST_FAILED);
    EXPECT_EQ(messages.err, kError + "Unable to set work for activity \"C\": Parent activity \"P\" must be in "
                                     "active state (current state is \"Waiting\").\n");
    EXPECT_TRUE(work_of_user().empty());
    EXPECT_FALSE(setwork_flag(child));
    ASSERT_NO_FATAL_FAILURE(expect_one_step(0));
}

// A second item of the user in the view is how a set racing another shows (kept as it is).
TEST_F(SetWork, KeepingOneActivityAndAddingAnotherIsRefused) {
    ASSERT_EQ(set_work({activity_}), TBS_ST_OK);
    const tbs_dbid_t second = make_activity("B", kActive, 0);
    hvtest::Messages messages;
    // Asking to keep A and add B would leave two items for the user, which the call reports as
    // concurrent attempts. The existing item stays, B gets no flag, and the step is still closed.
    EXPECT_EQ(set_work({activity_, second}), TBS_ST_FAILED);
    EXPECT_EQ(messages.err,
              kError + "Set activity operation failed due to multiple concurrent attempts; please retry.\n");
    EXPECT_EQ(work_of_user(), std::vector<tbs_dbid_t>{activity_});
    EXPECT_FALSE(setwork_flag(second));
    ASSERT_NO_FATAL_FAILURE(expect_one_step(2));
}

}  // namespace
