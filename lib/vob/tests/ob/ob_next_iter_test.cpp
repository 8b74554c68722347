// The whole-VOB iterators: one protocol for all of them, the visibility reads with their
// fall-back to the SID credential form, the event history in both record forms, and the
// activity and work selections.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_event_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_policy_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "dbwirelib/db_types.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "map/vob_session_fixture.h"
#include "tbssvclib/tbs_acl.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_next.h"

namespace {

using vobtest::VobSessionTest;

// Tests drive the whole-VOB ob_next_* iterators through a VOB session fixture. They steer the
// server with personality settings (feature level, batch size, older server), count its procedure
// calls by number, and inject failing statuses. ObIter builds guarded label types and policies in
// write transactions, and its iterate helper runs one cursor loop to the end while recording each
// batch count. ObEvents adds a create event on each guarded label type and reads back the whole
// history. Nearly every test also checks that the cursor ends null, that open_cursors returns to
// its starting value and that no transaction stays open, on success, on failure and on empty
// results.
constexpr u_int kNextObjs = 76;
// Like the other k-constants but kStranger, a DB_PROGRAM procedure number that db_calls counts and
// Fault::status targets; the fallback test shows kVisibleWhole answered first and kVisible taking
// over once the whole-credential form is given up.
constexpr u_int kVisible = 372;
constexpr u_int kVisibleWhole = 495;
constexpr u_int kActivities = 281;
constexpr u_int kActivitiesByStamp = 282;
constexpr u_int kWork = 256;
constexpr u_int kEvents = 466;
constexpr u_int kEventsVisible = 487;
// Read in place of kEvents and kEventsVisible when the level is set to 6.
constexpr u_int kEventsLegacy = 215;
constexpr u_int kViews = 161;
constexpr u_int kDoViews = 457;
constexpr u_int kLocked = 196;
constexpr u_int kDoRefs = 102;
constexpr u_int kHlinks = 147;
// Uid and gid of a second user: it is granted the "theirs" label type and is the credential of the
// direct visibility read.
constexpr int kStranger = 4242;

// Principal string for a uid; user_sid(4242) gives "S-1-22-1-4242", which is the literal in the
// policy test's first case.
std::string user_sid(int uid) { return "S-1-22-1-" + std::to_string(uid); }

// ACL principal of kind user whose SID comes from the uid; the conversion's status is not checked.
tbs_sid_acl_id_t user_id(int uid) {
    tbs_sid_acl_id_t id{};
    id.kind = TBS_SID_ACL_KIND_USER;
    credutl_uid_to_sid(static_cast<uid_t>(uid), &id.sid);
    return id;
}

// policies_ keeps every policy governing_rolemap made, in creation order, so after
// make_guarded_objects policies_[0] is "mine-policy" and policies_[1] is "theirs-policy".
class ObIter : public VobSessionTest {
protected:
    // The level is only a personality; closing the database and flushing the feature-level cache
    // makes the next operation read the new level rather than a cached one.
    void set_level(int level) {
        control().set_personality("db.feature_level", std::to_string(level).c_str());
        ASSERT_EQ(map_db_close(vobh_), TBS_ST_OK);
        ASSERT_EQ(map_feature_level_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // An ASSERT failing inside body returns only from the lambda, so the transaction is still
    // ended; a failed start returns before body runs.
    void write(const std::function<void(db_db_h_t)> &body) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        body(token);
        ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    }
    // Uses EXPECT so the test goes on; a failed creation yields 0. A type of 0 creates an untyped
    // object.
    db_dbid_t create(db_db_h_t token, vob_mtype_t mtype, const char *name, db_dbid_t type = 0) {
        db_dbid_t object = 0;
        EXPECT_EQ(db_obj_create(token, nullptr, mtype, name, type, 0, nullptr, &object), DB_OK) << name;
        return object;
    }
    // A policy granting read-name on label types and policies to one user, and its role map.
    db_dbid_t governing_rolemap(db_db_h_t token, const char *name, int uid) {
        // Both the label-type and the policy entries share one ACL granting OB_PERM_READ_NAME to
        // uid alone.
        const db_dbid_t policy = create(token, VOB_MTYPE_POLICY, name);
        tbs_sid_acl_h_t acl = nullptr;
        EXPECT_EQ(tbs_sid_acl_create(&acl), TBS_ST_OK);
        const tbs_sid_acl_entry_t entry{user_id(uid), OB_PERM_READ_NAME};
        EXPECT_EQ(tbs_sid_acl_set_entry(acl, &entry), TBS_ST_OK);
        db_policy_acl_t entries[] = {{VOB_MTYPE_LABEL_TYPE, acl}, {VOB_MTYPE_POLICY, acl}};
        const db_policy_info_t acls{entries, 2};
        EXPECT_EQ(db_policy_set_info(token, policy, &acls, nullptr, nullptr), DB_OK);
        tbs_sid_acl_free(acl);
        tbs_rolemap_acl_h_t bindings = nullptr;
        tbs_rolemap_binding_t binding{const_cast<char *>("reader"), user_id(uid)};
        EXPECT_EQ(tbs_rolemap_acl_set_bindings(&bindings, 1, &binding), TBS_ST_OK);
        // The binding list is tied to the policy before the role map stores it.
        bindings->policy = policy;
        // The role map is named after the policy, e.g. "mine-policy-map".
        const db_dbid_t rolemap = create(token, VOB_MTYPE_ROLEMAP, (std::string(name) + "-map").c_str());
        const db_rolemap_info_t info{policy, bindings};
        EXPECT_EQ(db_rolemap_set_info(token, rolemap, &info, nullptr), DB_OK);
        tbs_rolemap_acl_free(bindings);
        policies_.push_back(policy);
        return rolemap;
    }
    // Label types "mine" (readable by the caller) and "theirs" (by another user), and the
    // policies, each governed by the caller's role map.
    void make_guarded_objects() {
        write([&](db_db_h_t token) {
            // mine_map's policy grants the test's own uid; theirs_map's grants kStranger, so each
            // label type is readable by exactly one of the two users.
            const db_dbid_t mine_map = governing_rolemap(token, "mine-policy", static_cast<int>(getuid()));
            const db_dbid_t theirs_map = governing_rolemap(token, "theirs-policy", kStranger);
            ASSERT_EQ(db_obj_create_with_security(token, nullptr, VOB_MTYPE_LABEL_TYPE, "mine", 0, 0, nullptr,
                                                  mine_map, &mine_),
                      DB_OK);
            ASSERT_EQ(db_obj_create_with_security(token, nullptr, VOB_MTYPE_LABEL_TYPE, "theirs", 0, 0, nullptr,
                                                  theirs_map, &theirs_),
                      DB_OK);
            // Both policies, including theirs-policy, end up governed by mine_map, whose ACL lets
            // the caller read policy names.
            for (const db_dbid_t policy : policies_) ASSERT_EQ(db_obj_assoc_rolemap(token, policy, mine_map), DB_OK);
        });
    }
    // Every batch of one iteration (counts; -1 for a call that wrote none), items appended.
    template <class Item, class Call>
    std::vector<int> iterate(Call call, std::vector<Item> *all, int max = 4) {
        std::vector<int> counts;
        ob_cursor_t *cursor = nullptr;
        for (int round = 0; round < 40; ++round) {
            // A fresh batch each round, so no items from an earlier round can be appended again.
            std::vector<Item> batch(static_cast<size_t>(max));
            // -1 stays recorded when a call leaves the count untouched.
            int count = -1;
            EXPECT_EQ(call(&cursor, max, batch.data(), &count), TBS_ST_OK);
            counts.push_back(count);
            if (cursor == nullptr) break;
            all->insert(all->end(), batch.begin(), batch.begin() + count);
        }
        EXPECT_EQ(cursor, nullptr);
        return counts;
    }

    std::vector<db_dbid_t> policies_;
    db_dbid_t mine_ = 0;
    db_dbid_t theirs_ = 0;
};

// Every iterator, driven one item per batch to its end and then made to fail once.
TEST_F(ObIter, EveryIteratorFollowsTheCursorProtocol) {
    // The first byte marks this view so the work row can recognise it in the first work item.
    tbs_uuid_t view_uuid{};
    view_uuid.bytes[0] = 7;
    write([&](db_db_h_t token) {
        db_dbid_t view = 0;
        ASSERT_EQ(db_view_create(token, &view_uuid, "host", "/views/one", &view, nullptr), DB_OK);
        tbs_uuid_t second_uuid{};
        second_uuid.bytes[0] = 8;
        db_dbid_t second = 0;
        ASSERT_EQ(db_view_create(token, &second_uuid, "host", "/views/two", &second, nullptr), DB_OK);
        const db_dbid_t user = create(token, VOB_MTYPE_USER, "someone");
        const db_dbid_t first_activity = create(token, VOB_MTYPE_ACTIVITY, "first");
        const db_dbid_t second_activity = create(token, VOB_MTYPE_ACTIVITY, "second");
        // Stamps 10 and 20 give the by-stamp iterator two activities to order.
        ASSERT_EQ(db_activity_set_dtsm(token, first_activity, 10), DB_OK);
        ASSERT_EQ(db_activity_set_dtsm(token, second_activity, 20), DB_OK);
        db_dbid_t entry = 0;
        // The one work entry ties the first activity, the user and the first view, so the work row
        // expects at least 1 item.
        ASSERT_EQ(db_work_create_entry(token, first_activity, user, view, &entry), DB_OK);
        vob_event_info_t event{};
        event.kind = VOB_EVKIND_CREATE;
        event.op = 1;
        db_dbid_t made = 0;
        ASSERT_EQ(db_event_create(token, user, 0, &event, &made), DB_OK);
    });
    using Call = std::function<tbs_status_t(ob_cursor_t **, int, int *)>;
    // items is a lower bound; 0 marks iterators whose content the setup above does not guarantee.
    const struct Row {
        const char *name;
        u_int procedure;
        std::size_t items;  // at least
        Call call;
    } rows[] = {
        {"objects", kNextObjs, 2,
         [&](ob_cursor_t **c, int max, int *n) {
             std::vector<tbs_dbid_t> out(static_cast<size_t>(max));
             return ob_next_objs(vobh_, VOB_MTYPE_ACTIVITY, c, max, out.data(), n);
         }},
        {"visible objects", kVisibleWhole, 0,
         [&](ob_cursor_t **c, int max, int *n) {
             std::vector<tbs_dbid_t> out(static_cast<size_t>(max));
             return ob_next_objs_visible(vobh_, VOB_MTYPE_ACTIVITY, c, max, out.data(), n);
         }},
        {"activities", kActivities, 2,
         [&](ob_cursor_t **c, int max, int *n) {
             std::vector<tbs_dbid_t> out(static_cast<size_t>(max));
             return ob_next_activities(vobh_, 0, 0, 0, 0, 0, 0, 0, 0, c, max, out.data(), n);
         }},
        {"activities by stamp", kActivitiesByStamp, 2,
         [&](ob_cursor_t **c, int max, int *n) {
             std::vector<tbs_dbid_t> out(static_cast<size_t>(max));
             return ob_next_activities_by_dtsm(vobh_, 0, 0, 0, 0, 0, 0, 0, 0, 0, c, max, out.data(), n);
         }},
        {"work", kWork, 1,
         [&](ob_cursor_t **c, int max, int *n) {
             std::vector<vob_work_item_t> out(static_cast<size_t>(max));
             const tbs_status_t status = ob_next_work(vobh_, 0, nullptr, 0, c, max, out.data(), n);
             if (status == TBS_ST_OK && *n > 0) {
                 EXPECT_TRUE(tbs_uuid_eq(&out[0].view_uuid, &view_uuid));
             }
             return status;
         }},
        {"events", kEventsVisible, 0,
         [&](ob_cursor_t **c, int max, int *n) {
             std::vector<vob_event_long_info_t> out(static_cast<size_t>(max));
             const tbs_status_t status = ob_next_long_events(vobh_, c, max, out.data(), n);
             // Each long event record is freed as soon as it is counted.
             for (int i = 0; status == TBS_ST_OK && i < *n; ++i) tbs_free_vob_event_long_info(&out[i]);
             return status;
         }},
        {"views", kViews, 2,
         [&](ob_cursor_t **c, int max, int *n) {
             std::vector<tbs_dbid_t> out(static_cast<size_t>(max));
             return ob_next_views(vobh_, c, max, out.data(), n);
         }},
        {"derived-object views", kDoViews, 0,
         [&](ob_cursor_t **c, int max, int *n) {
             std::vector<tbs_uuid_t> out(static_cast<size_t>(max));
             return ob_next_do_views(vobh_, c, max, out.data(), n);
         }},
        {"locked objects", kLocked, 0,
         [&](ob_cursor_t **c, int max, int *n) {
             std::vector<tbs_dbid_t> out(static_cast<size_t>(max));
             return ob_next_locked_objs(vobh_, c, max, out.data(), n);
         }},
        {"derived-object references", kDoRefs, 0,
         [&](ob_cursor_t **c, int max, int *n) {
             std::vector<tbs_oid_t> out(static_cast<size_t>(max));
             std::vector<int> refs(static_cast<size_t>(max));
             return ob_next_do_oid_refs(vobh_, 0, c, max, out.data(), refs.data(), n);
         }},
        {"hyperlinks", kHlinks, 0,
         [&](ob_cursor_t **c, int max, int *n) {
             std::vector<tbs_dbid_t> out(static_cast<size_t>(max));
             return ob_next_hlinks_of_any_hltype(vobh_, c, max, out.data(), n);
         }},
    };
    // With batch size 1 each iteration call yields at most one item.
    control().set_personality("db.batch_size", "1");
    // Baseline for checking that each iterator releases its cursor.
    const int open = vobh_->open_cursors;
    for (const Row &row : rows) {
        control().reset_calls();
        std::vector<int> counts;
        ob_cursor_t *cursor = nullptr;
        std::size_t items = 0;
        for (int round = 0; round < 20; ++round) {
            int count = -1;
            ASSERT_EQ(row.call(&cursor, 4, &count), TBS_ST_OK) << row.name;
            counts.push_back(count);
            if (cursor == nullptr) break;
            EXPECT_EQ(count, 1) << row.name << ": one item per batch";
            items += static_cast<std::size_t>(count);
        }
        EXPECT_EQ(cursor, nullptr) << row.name;
        EXPECT_GE(items, row.items) << row.name;
        EXPECT_EQ(counts.back(), 0) << row.name << ": the last call counts 0";
        // N items need N procedure calls and the ending call does not reach the server. For
        // example, 2 activities give counts {1, 1, 0} and 2 calls. An empty iterator still makes
        // the one call that ends it.
        EXPECT_EQ(db_calls(row.procedure), items == 0 ? 1u : items) << row.name;
        EXPECT_EQ(vobh_->open_cursors, open) << row.name;
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0) << row.name;

        hvtest::Messages messages;
        // The loop left cursor null, so this call starts a new iteration. Its procedure is
        // answered DB_TIMED_OUT, which must come back as TBS_ST_DB_TIMEOUT with count 0 and no
        // transaction left open.
        control().inject(standin::Fault::status(DB_PROGRAM, row.procedure, DB_TIMED_OUT, 1));
        int count = -1;
        EXPECT_EQ(row.call(&cursor, 4, &count), TBS_ST_DB_TIMEOUT) << row.name;
        EXPECT_EQ(count, 0) << row.name;
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0) << row.name;
        ASSERT_NE(cursor, nullptr) << row.name << ": a failure keeps the cursor";
        // A failed call leaves the cursor open; only ob_cursor_close brings open_cursors back to
        // the baseline.
        ASSERT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK) << row.name;
        EXPECT_EQ(vobh_->open_cursors, open) << row.name;
    }
}

TEST_F(ObIter, VisibleObjectsFallBackToSidCredentialsOnceAndHonourTheAcl) {
    make_guarded_objects();
    // As an older server, the whole-credential procedure refuses once and ob_next_objs_visible
    // repeats the call in the SID form. whole_creds_supported is then cleared so later iterations
    // skip the first form.
    control().set_personality("db.older_server", "1");
    control().set_personality("db.batch_size", "1");
    control().reset_calls();
    std::vector<tbs_dbid_t> seen;
    const std::vector<int> counts = iterate<tbs_dbid_t>(
        [&](ob_cursor_t **c, int max, tbs_dbid_t *out, int *n) {
            return ob_next_objs_visible(vobh_, VOB_MTYPE_LABEL_TYPE, c, max, out, n);
        },
        &seen);
    EXPECT_EQ(seen, std::vector<tbs_dbid_t>{mine_}) << "only what the ACL lets this user read";
    EXPECT_EQ(counts, (std::vector<int>{1, 0}));
    EXPECT_EQ(db_calls(kVisibleWhole), 1u) << "asked once, answered 12";
    EXPECT_EQ(db_calls(kVisible), 1u) << "the first call repeats in the SID form; the next one ends at done";
    EXPECT_EQ(vobh_->whole_creds_supported, 0);

    control().reset_calls();
    seen.clear();
    iterate<tbs_dbid_t>(
        [&](ob_cursor_t **c, int max, tbs_dbid_t *out, int *n) {
            return ob_next_objs_visible(vobh_, VOB_MTYPE_LABEL_TYPE, c, max, out, n);
        },
        &seen, 1);
    EXPECT_EQ(db_calls(kVisibleWhole), 0u) << "later calls go to the SID form at once";
    EXPECT_EQ(db_calls(kVisible), 1u);

    // Another user sees only its own label type.
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    // The stranger's user and group SIDs both come from kStranger; the read goes straight to the
    // db layer, bypassing the ob iterator.
    credutl_sid_credentials_t stranger{};
    credutl_uid_to_sid(kStranger, &stranger.user);
    credutl_gid_to_sid(kStranger, &stranger.group);
    db_rcursor_h_t cursor = 0;
    db_dbid_t objects[8] = {};
    int count = 0;
    ASSERT_EQ(db_next_objs_visible(token, VOB_MTYPE_LABEL_TYPE, &cursor, 8, &stranger, OB_PERM_READ_NAME, objects,
                                   &count),
              DB_OK);
    // The stranger's visible set is the mirror of the caller's: only theirs_.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(objects[0], theirs_);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
}

TEST_F(ObIter, BelowLevelEightEveryObjectIsVisible) {
    make_guarded_objects();
    // At level 7 ob_next_objs_visible reads through the plain object procedure, so the label type
    // owned by the other user is returned too.
    set_level(7);
    control().reset_calls();
    std::vector<tbs_dbid_t> seen;
    iterate<tbs_dbid_t>(
        [&](ob_cursor_t **c, int max, tbs_dbid_t *out, int *n) {
            return ob_next_objs_visible(vobh_, VOB_MTYPE_LABEL_TYPE, c, max, out, n);
        },
        &seen, 100);
    EXPECT_NE(std::find(seen.begin(), seen.end(), theirs_), seen.end());
    EXPECT_EQ(db_calls(kVisible) + db_calls(kVisibleWhole), 0u);
    EXPECT_GE(db_calls(kNextObjs), 1u);
}

TEST_F(ObIter, PoliciesNamingAPrincipalAreThoseTheCallerMaySee) {
    make_guarded_objects();
    control().set_personality("db.older_server", "1");
    const struct {
        const char *principal;
        db_dbid_t policy;
    } cases[] = {
        {"user:S-1-22-1-4242", policies_[1]},
        {nullptr, policies_[0]},
    };
    const std::string mine = "user:" + user_sid(static_cast<int>(getuid()));
    for (const auto &c : cases) {
        const char *principal = c.principal != nullptr ? c.principal : mine.c_str();
        tbs_dbid_t *dbids = nullptr;
        int count = -1;
        // With STG_AREA_HEAP the array must be released with ob_free_acl_objs_prin.
        ASSERT_EQ(ob_next_acl_objs_prin_visible(vobh_, VOB_MTYPE_POLICY, principal, STG_AREA_HEAP, &dbids, &count),
                  TBS_ST_OK)
            << principal;
        ASSERT_EQ(count, 1) << principal;
        EXPECT_EQ(dbids[0], c.policy) << principal;
        EXPECT_EQ(ob_free_acl_objs_prin(vobh_, dbids), TBS_ST_OK);

        // With a caller's storage area the array lives in that area and goes with stg_delete_area,
        // without a separate free.
        stg_area_t area = stg_create_area(256);
        ASSERT_EQ(ob_next_acl_objs_prin_visible(vobh_, VOB_MTYPE_POLICY, principal, area, &dbids, &count),
                  TBS_ST_OK);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(dbids[0], c.policy);
        stg_delete_area(area);
    }
    EXPECT_EQ(vobh_->whole_creds_supported, 0) << "fell back to the SID procedures";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    hvtest::Messages messages;
    tbs_dbid_t *dbids = nullptr;
    int count = -1;
    // Only policy objects are accepted; a label-type mtype is refused as an invalid argument.
    EXPECT_EQ(ob_next_acl_objs_prin_visible(vobh_, VOB_MTYPE_LABEL_TYPE, mine.c_str(), STG_AREA_HEAP, &dbids, &count),
              TBS_ST_INVALID_ARG);
    EXPECT_EQ(ob_next_acl_objs_prin_visible(vobh_, VOB_MTYPE_POLICY, "user:", STG_AREA_HEAP, &dbids, &count),
              TBS_ST_INVALID_ARG)
        << "a malformed principal";
    // A null array is refused, not ignored.
    EXPECT_EQ(ob_free_acl_objs_prin(vobh_, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    set_level(7);
    // At level 7 policies do not exist, so the call fails and names the level in its error
    // message.
    EXPECT_EQ(ob_next_acl_objs_prin_visible(vobh_, VOB_MTYPE_POLICY, mine.c_str(), STG_AREA_HEAP, &dbids, &count),
              TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("\"policy\" objects are not available at VOB feature level 7."), std::string::npos)
        << messages.err;
}

TEST_F(ObIter, DerivedObjectViewsOfAServerWithoutTheProcedureAreNone) {
    const int open = vobh_->open_cursors;
    // A server answering DB_INCOMPATIBLE for this procedure yields an empty, finished result, not
    // an error and not an open cursor.
    control().inject(standin::Fault::status(DB_PROGRAM, kDoViews, DB_INCOMPATIBLE, 1));
    ob_cursor_t *cursor = nullptr;
    tbs_uuid_t views[4] = {};
    int count = -1;
    EXPECT_EQ(ob_next_do_views(vobh_, &cursor, 4, views, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(vobh_->open_cursors, open);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

class ObEvents : public ObIter {
protected:
    // Events with micro-seconds on both label types.
    void make_events() {
        make_guarded_objects();
        write([&](db_db_h_t token) {
            for (const db_dbid_t object : {mine_, theirs_}) {
                vob_event_info_t event{};
                event.kind = VOB_EVKIND_CREATE;
                // A non-zero micro-second part tells the record forms apart: only the form that
                // keeps it returns 250000.
                event.time.tv_sec = 1'700'000'000;
                event.time.tv_usec = 250'000;
                event.login_name = const_cast<char *>("someone");
                event.op = 1;
                db_dbid_t made = 0;
                ASSERT_EQ(db_event_create(token, object, 0, &event, &made), DB_OK);
            }
        });
    }
    // The whole history: object dbid and micro-seconds of each record.
    std::vector<std::pair<tbs_dbid_t, long>> history() {
        std::vector<std::pair<tbs_dbid_t, long>> seen;
        ob_cursor_t *cursor = nullptr;
        for (int round = 0; round < 40; ++round) {
            vob_event_long_info_t events[8] = {};
            int count = -1;
            EXPECT_EQ(ob_next_long_events(vobh_, &cursor, 8, events, &count), TBS_ST_OK);
            if (cursor == nullptr) break;
            for (int i = 0; i < count; ++i) {
                seen.emplace_back(events[i].obj_dbid, static_cast<long>(events[i].event.time.tv_usec));
                EXPECT_STREQ(events[i].event.login_name, "someone");
                tbs_free_vob_event_long_info(&events[i]);
            }
        }
        return seen;
    }
};

// At the fixture's level the visible-events procedure alone is used, and the other user's event is
// filtered out.
TEST_F(ObEvents, HistoryShowsOnlyVisibleEventsFromLevelEight) {
    make_events();
    control().reset_calls();
    const auto seen = history();
    EXPECT_EQ(seen, (std::vector<std::pair<tbs_dbid_t, long>>{{mine_, 250'000}}));
    EXPECT_GE(db_calls(kEventsVisible), 1u);
    EXPECT_EQ(db_calls(kEvents), 0u);
}

TEST_F(ObEvents, LevelSixReadsLegacyRecordsInTheLongForm) {
    make_events();
    // At level 6 both events come back, since the legacy procedure applies no visibility, and
    // their micro-seconds read as 0.
    set_level(6);
    control().reset_calls();
    const auto seen = history();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto &[object, usec] : seen) EXPECT_EQ(usec, 0) << "word 4 of the long record is zero";
    EXPECT_GE(db_calls(kEventsLegacy), 1u);
    EXPECT_EQ(db_calls(kEvents) + db_calls(kEventsVisible), 0u);
}

TEST_F(ObEvents, WhatChangedReadsAfterTheKeyInEitherForm) {
    make_events();
    // Level 9 reads one record form and level 6 the other, so the expected micro-seconds switch
    // from 250000 to 0 while the seconds stay.
    for (const int level : {9, 6}) {
        set_level(level);
        vob_event_long_info_t events[8] = {};
        int count = -1;
        ASSERT_EQ(ob_what_changed(vobh_, 0, 0, 8, events, &count), TBS_ST_OK) << level;
        ASSERT_GE(count, 2) << level;
        // Key 0 starts from the beginning, so the last record returned is theirs_'s event, created
        // last.
        EXPECT_EQ(events[count - 1].obj_dbid, theirs_) << level;
        EXPECT_EQ(events[count - 1].event.time.tv_sec, 1'700'000'000) << level;
        EXPECT_EQ(events[count - 1].event.time.tv_usec, level >= 7 ? 250'000 : 0) << level;
        const vob_event_order_key_t last = events[count - 1].event_dbid;
        // The records are freed before the array is reused for the second read.
        for (int i = 0; i < count; ++i) tbs_free_vob_event_long_info(&events[i]);
        // Its event_dbid is the order key of the last event, so asking from it must return
        // nothing.
        ASSERT_EQ(ob_what_changed(vobh_, 0, last, 8, events, &count), TBS_ST_OK);
        EXPECT_EQ(count, 0) << "nothing after the last event";
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

TEST_F(ObIter, EvilTwinsNeedLevelSevenAndComeOnePerCall) {
    const int open = vobh_->open_cursors;
    // Filled with 9 so the test can see that the call wrote 0 into the first slot.
    tbs_dbid_t twin[5] = {9, 9, 9, 9, 9};
    ob_cursor_t *cursor = nullptr;
    EXPECT_EQ(ob_find_evil_twins(vobh_, 0, VOB_MTYPE_DIR_ELEM, &cursor, 0, twin), TBS_ST_OK);
    EXPECT_EQ(twin[0], 0u) << "no twin in a fresh VOB";
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(vobh_->open_cursors, open);

    set_level(6);
    hvtest::Messages messages;
    // At level 6 the search fails before any cursor work, naming both the current and the required
    // level.
    EXPECT_EQ(ob_find_evil_twins(vobh_, 0, VOB_MTYPE_DIR_ELEM, &cursor, 0, twin), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Searching for evil twins not supported at feature level 6 (requires feature level 7)."),
              std::string::npos)
        << messages.err;
    // Close is called on whatever the failing call left in the cursor and must succeed either way.
    ASSERT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);
    EXPECT_EQ(vobh_->open_cursors, open);
}

TEST_F(ObIter, ActivitiesAreSelectedByTypeAndTheObjectsTheyName) {
    db_dbid_t type = 0, alice = 0, bob = 0, first = 0, second = 0, third = 0;
    write([&](db_db_h_t token) {
        // first and second get the "task" type; third stays untyped.
        type = create(token, VOB_MTYPE_ACTIVITY_TYPE, "task");
        alice = create(token, VOB_MTYPE_USER, "alice");
        bob = create(token, VOB_MTYPE_USER, "bob");
        first = create(token, VOB_MTYPE_ACTIVITY, "first", type);
        second = create(token, VOB_MTYPE_ACTIVITY, "second", type);
        third = create(token, VOB_MTYPE_ACTIVITY, "third");
        const struct {
            db_dbid_t activity;
            std::vector<tbs_dbid_t> users;
            db_dbid_t parent;
            int64_t stamp;
        } lists[] = {{first, {alice}, 0, 200}, {second, {alice, bob}, first, 100}, {third, {bob}, first, 0}};
        for (const auto &list : lists) {
            vob_activity_info_t info{};
            info.title = const_cast<char *>("work");
            info.parent = list.parent;
            info.users_count = static_cast<u_int>(list.users.size());
            info.users = const_cast<tbs_dbid_t *>(list.users.data());
            ASSERT_EQ(db_activity_set_info(token, list.activity, 0xffffffffu, &info), DB_OK);
            ASSERT_EQ(db_activity_set_dtsm(token, list.activity, list.stamp), DB_OK);
        }
    });
    // Arguments are a type filter, a named object and a user; 0 leaves that filter off.
    const auto listed = [&](tbs_dbid_t want_type, tbs_dbid_t object, tbs_dbid_t user) {
        std::vector<tbs_dbid_t> all;
        iterate<tbs_dbid_t>(
            [&](ob_cursor_t **c, int max, tbs_dbid_t *out, int *n) {
                return ob_next_activities(vobh_, user, want_type, object, 0, 0, 0, 0, 0, c, max, out, n);
            },
            &all);
        return all;
    };
    EXPECT_EQ(listed(0, 0, alice), (std::vector<tbs_dbid_t>{first, second}));
    // third also names bob but is untyped, so only second matches.
    EXPECT_EQ(listed(type, 0, bob), (std::vector<tbs_dbid_t>{second}));
    // third also has first as parent, yet it is left out.
    EXPECT_EQ(listed(0, first, 0), (std::vector<tbs_dbid_t>{second})) << "the children of first of first's type";

    // from is the lowest stamp taken, named a user the activity must list; the results come in
    // ascending stamp order.
    const auto ordered = [&](int64_t from, tbs_dbid_t named) {
        std::vector<tbs_dbid_t> all;
        iterate<tbs_dbid_t>(
            [&](ob_cursor_t **c, int max, tbs_dbid_t *out, int *n) {
                return ob_next_activities_by_dtsm(vobh_, 0, from, 0, 0, 0, named, 0, 0, 0, c, max, out, n);
            },
            &all);
        return all;
    };
    EXPECT_EQ(ordered(0, 0), (std::vector<tbs_dbid_t>{third, second, first})) << "in stamp order";
    // third names bob but its stamp 0 is below 50; first has stamp 200 but does not name bob.
    EXPECT_EQ(ordered(50, bob), (std::vector<tbs_dbid_t>{second})) << "stamps from 50 naming bob";

}

TEST_F(ObIter, WorkOfAnUnknownViewEndsAtOnce) {
    const int open = vobh_->open_cursors;
    tbs_uuid_t unknown{};
    unknown.bytes[3] = 42;
    ob_cursor_t *cursor = nullptr;
    vob_work_item_t items[4] = {};
    int count = -1;
    control().reset_calls();
    // A view uuid the VOB does not know ends the iteration before the work procedure is called.
    EXPECT_EQ(ob_next_work(vobh_, 0, &unknown, 0, &cursor, 4, items, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(vobh_->open_cursors, open);
    EXPECT_EQ(db_calls(kWork), 0u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    hvtest::Messages messages;
    // A null output array is refused with a message naming ob_next_work, and the cursor stays
    // null.
    EXPECT_EQ(ob_next_work(vobh_, 0, nullptr, 0, &cursor, 4, nullptr, &count), TBS_ST_INVALID_ARG);
    EXPECT_NE(messages.err.find("ob_next_work"), std::string::npos) << messages.err;
    EXPECT_EQ(cursor, nullptr);

    // While tracing failures, a user that is no user is refused before the server is asked.
    db_dbid_t activity = 0;
    // An activity, not a user, is passed as the user argument below.
    write([&](db_db_h_t token) { activity = create(token, VOB_MTYPE_ACTIVITY, "not-a-user"); });
    // With tracing on for "vob/ob", the user argument's object kind is checked first, so the call
    // fails with no work-procedure call.
    imsg_set_trace("vob/ob", 1);
    control().reset_calls();
    EXPECT_EQ(ob_next_work(vobh_, activity, nullptr, 0, &cursor, 4, items, &count), TBS_ST_FAILED);
    imsg_reset_trace();
    EXPECT_EQ(count, 0);
    EXPECT_EQ(db_calls(kWork), 0u);
    // The untraced call reaches the server, which may leave a cursor open; it is closed below to
    // restore the baseline.
    EXPECT_EQ(ob_next_work(vobh_, activity, nullptr, 0, &cursor, 4, items, &count), TBS_ST_OK)
        << "without tracing the kinds are not checked";
    ASSERT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);
    EXPECT_EQ(vobh_->open_cursors, open);
}

}  // namespace
