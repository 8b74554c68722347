// Walks over config-record hierarchies kept in the test VOB: each DO once, failures reported
// where they happen, sub-DO patterns, checked-in sub-DOs, parallel and advertising walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cm/cr_utl.h"
#include "cm_test_util.h"
#include "cr_record_builder.h"
#include "driver_mounts.h"
#include "do/cr_view_fixture.h"
#include "hvtest/id_text.h"
#include "kssvclib/ks_home.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/vob_cr.h"
#include "vobstorlib/vob_ob.h"
#include "vvfsclilib/vvfs_standin.h"

namespace {

using cm_test::MessageCapture;

// The walk's own errors: the test VOB is mounted nowhere, so entering a record's VOB into the
// shared tables reports that it cannot be located.
std::vector<std::string> walk_errors(const MessageCapture &messages) {
    // Keeps, in order, every captured error except those about the VOB not being located.
    std::vector<std::string> out;
    for (const auto &text : messages.errors()) {
        // rfind from position 0 can only match at the start, so this is a prefix test.
        if (text.rfind("VOB is not mounted", 0) == 0 || text.rfind("Unable to locate versioned object base", 0) == 0) {
            continue;
        }
        out.push_back(text);
    }
    return out;
}

// Derived objects by name, the records stored for them, and walks that record their targets.
class CrUtlWalk : public crtest::CrTest {
protected:
    void SetUp() override {
        CrTest::SetUp();
        // The VOB's own OID is written into every stored record.
        ASSERT_EQ(vob_ob_get_vob_oid(vobh_, &vob_oid_), TBS_ST_OK);
    }

    // The first use of a name gives it a fresh OID, and later uses return that same OID, so a
    // record's sub-DO entries and the record stored for that sub-DO share one OID; a name never
    // stored, like "gone1.o", gets an OID that has no record.
    const tbs_oid_t &oid(const std::string &name) {
        auto found = oids_.find(name);
        if (found == oids_.end()) found = oids_.emplace(name, crtest::fresh_oid()).first;
        return found->second;
    }
    // Stores the record of the DO named target, which used the given sub-DOs (mtype 0 when
    // not given otherwise).
    void store(const std::string &target, const std::vector<std::string> &subs,
               const std::map<std::string, uint8_t> &mtypes = {}) {
        // The target is listed as a new DO and each sub as a referenced DO, and the record is
        // stored under the target's OID.
        cm_test::RecordBuilder record(target);
        record.vob("/vobs/test", vob_oid_);
        auto mtype = [&](const std::string &name) -> uint8_t {
            auto found = mtypes.find(name);
            return found != mtypes.end() ? found->second : 0;
        };
        record.add(target, oid(target), CR_OBJ_NEW_DO, mtype(target));
        for (const auto &sub : subs) record.add(sub, oid(sub), CR_OBJ_REFERENCED_DO, mtype(sub));
        ASSERT_NO_FATAL_FAILURE(record.store(vobh_, oid(target)));
    }

    // Visit callback: appends each visited record's target to the vector<string> passed as arg,
    // which is how the tests see walk order.
    static tbs_status_t record_target(vob_vob_h_t, cr_t *cr, const tbs_oid_t *, cr_utl_shared_tables_t *,
                                      void *arg) {
        static_cast<std::vector<std::string> *>(arg)->push_back(cr->target);
        return TBS_ST_OK;
    }
    tbs_status_t walk(const std::string &top, uint32_t flags, std::vector<std::string> *targets,
                      const char *pattern = nullptr, const char *top_name = "top.o") {
        // Walks from the record of top, with no view and no other filters; top_name is what a
        // pattern is matched against.
        return cr_utl_walk_crs(vobh_, nullptr, &oid(top), top_name, flags, nullptr, pattern, record_target, targets);
    }

    // top.o uses a.o and b.o; both use s.o.
    void store_diamond() {
        ASSERT_NO_FATAL_FAILURE(store("top.o", {"a.o", "b.o"}));
        ASSERT_NO_FATAL_FAILURE(store("a.o", {"s.o"}));
        ASSERT_NO_FATAL_FAILURE(store("b.o", {"s.o"}));
        ASSERT_NO_FATAL_FAILURE(store("s.o", {}));
    }

    tbs_oid_t vob_oid_{};
    std::map<std::string, tbs_oid_t> oids_;
};

// s.o is reachable through both a.o and b.o but is visited once, under a.o, and each record comes
// before its sub-records.
TEST_F(CrUtlWalk, ASharedSubDoIsVisitedOnceInPreOrder) {
    ASSERT_NO_FATAL_FAILURE(store_diamond());
    MessageCapture messages;
    std::vector<std::string> targets;
    ASSERT_EQ(walk("top.o", 0, &targets), TBS_ST_OK) << ::testing::PrintToString(walk_errors(messages));
    EXPECT_EQ(targets, (std::vector<std::string>{"top.o", "a.o", "s.o", "b.o"}));
    targets.clear();
    ASSERT_EQ(walk("top.o", CR_UTL_WALK_NO_DESCEND, &targets), TBS_ST_OK);
    EXPECT_EQ(targets, (std::vector<std::string>{"top.o"}));
    EXPECT_TRUE(walk_errors(messages).empty());
}

// gone1.o and gone2.o have no records, so fetching them fails under mid.o.
TEST_F(CrUtlWalk, FailingSubRecordsAreReportedWhereTheyFailAndClimbAs1001) {
    ASSERT_NO_FATAL_FAILURE(store("top.o", {"mid.o"}));
    ASSERT_NO_FATAL_FAILURE(store("mid.o", {"gone1.o", "gone2.o"}));
    struct Case {
        uint32_t flags;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {CR_UTL_WALK_STOP_ON_ERROR, {"Unable to fetch config record for \"gone1.o\".\n"}},
        {0, {"Unable to fetch config record for \"gone1.o\".\n", "Unable to fetch config record for \"gone2.o\".\n"}},
    };
    for (const Case &c : cases) {
        MessageCapture messages;
        std::vector<std::string> targets;
        EXPECT_EQ(walk("top.o", c.flags, &targets), TBS_ST_FAILED);
        EXPECT_EQ(walk_errors(messages), c.errors);
        const std::string mid = "Error was detected in config record for target \"mid.o\" built in view "
                                "\"hvhost1:/views/built.vws\".\n";
        const std::string top = "Error was detected in config record for target \"top.o\" built in view "
                                "\"hvhost1:/views/built.vws\".\n";
        // Each fetch error brings one follow-on naming mid.o, and one more names top.o, whatever
        // the error count.
        std::vector<std::string> follow_ons(c.errors.size(), mid);
        follow_ons.push_back(top);
        EXPECT_EQ(messages.of_kind(IMSG_FOLLOW_ON), follow_ons);
    }
}

// s.o has no sub-DOs, so a walk started there visits only it.
TEST_F(CrUtlWalk, APatternStartsTheWalkAtTheFirstMatchingDo) {
    ASSERT_NO_FATAL_FAILURE(store_diamond());
    MessageCapture messages;
    std::vector<std::string> targets;
    ASSERT_EQ(walk("top.o", 0, &targets, "s.o"), TBS_ST_OK) << ::testing::PrintToString(walk_errors(messages));
    EXPECT_EQ(targets, (std::vector<std::string>{"s.o"}));

    targets.clear();
    // When the top's own name matches the pattern, the walk starts at the top and is a full walk.
    ASSERT_EQ(walk("top.o", 0, &targets, "top.o", "\\vobs\\test\\top.o"), TBS_ST_OK);
    EXPECT_EQ(targets, (std::vector<std::string>{"top.o", "a.o", "s.o", "b.o"})) << "its own name matches";

    targets.clear();
    EXPECT_EQ(walk("top.o", 0, &targets, "none.o"), TBS_ST_FAILED);
    EXPECT_TRUE(targets.empty());
    EXPECT_EQ(walk_errors(messages),
              (std::vector<std::string>{"Sub-derived-object matching \"none.o\" not found in \"top.o\".\n"}));

    // found is preset to a real OID to show that a bad wildcard sets it to the null OID.
    tbs_oid_t found = oid("top.o");
    EXPECT_EQ(cr_utl_find_subdo(vobh_, nullptr, &oid("top.o"), "top.o", 0, nullptr, "[x", &found), TBS_ST_FAILED);
    EXPECT_TRUE(tbs_oid_eq(&found, &TBS_OID_NULL));
    EXPECT_EQ(messages.errors().back(), "Bad sub-derived-object selector wildcard: \"[x\"\n");
}

TEST_F(CrUtlWalk, ASubDoCheckedInAsAVersionIsVisitedOnlyOnRequest) {
    // Meta type 6 on the entry for lib.a makes it a sub-DO that is only visited with
    // CR_UTL_WALK_CHECKED_IN.
    ASSERT_NO_FATAL_FAILURE(store("top.o", {"lib.a"}, {{"lib.a", 6}}));
    ASSERT_NO_FATAL_FAILURE(store("lib.a", {}));
    MessageCapture messages;
    std::vector<std::string> targets;
    ASSERT_EQ(walk("top.o", 0, &targets), TBS_ST_OK);
    EXPECT_EQ(targets, (std::vector<std::string>{"top.o"}));
    targets.clear();
    ASSERT_EQ(walk("top.o", CR_UTL_WALK_CHECKED_IN, &targets), TBS_ST_OK);
    EXPECT_EQ(targets, (std::vector<std::string>{"top.o", "lib.a"}));
}

// Pair callback: records each pair visited together as "left|right" in the Pairs passed as arg.
struct Pairs {
    std::vector<std::string> targets;
    static tbs_status_t record(vob_vob_h_t, cr_t *a, const tbs_oid_t *, vob_vob_h_t, cr_t *b, const tbs_oid_t *,
                               cr_utl_shared_tables_t *, void *arg) {
        static_cast<Pairs *>(arg)->targets.push_back(std::string(a->target) + "|" + b->target);
        return TBS_ST_OK;
    }
};

TEST_F(CrUtlWalk, AParallelWalkPairsSubDosByName) {
    ASSERT_NO_FATAL_FAILURE(store_diamond());
    ASSERT_NO_FATAL_FAILURE(store("top2.o", {"b.o", "c.o"}));
    ASSERT_NO_FATAL_FAILURE(store("c.o", {}));
    MessageCapture messages;
    Pairs same;
    // Both sides are the same record, and with CR_UTL_WALK_SKIP_SAME no pair reaches the callback.
    ASSERT_EQ(cr_utl_parallel_walk_crs(vobh_, nullptr, &oid("top.o"), "top.o", vobh_, nullptr, &oid("top.o"), "top.o",
                                       CR_UTL_WALK_SKIP_SAME, nullptr, nullptr, nullptr, Pairs::record, &same),
              TBS_ST_OK)
        << ::testing::PrintToString(walk_errors(messages));
    EXPECT_TRUE(same.targets.empty()) << "a build against itself";

    Pairs other;
    ASSERT_EQ(cr_utl_parallel_walk_crs(vobh_, nullptr, &oid("top.o"), "top.o", vobh_, nullptr, &oid("top2.o"),
                                       "top2.o", 0, nullptr, nullptr, nullptr, Pairs::record, &other),
              TBS_ST_OK);
    // Only sub-DOs with the same name on both sides are paired: b.o and, below it, s.o; a.o and
    // c.o have no partner.
    EXPECT_EQ(other.targets, (std::vector<std::string>{"top.o|top2.o", "b.o|b.o", "s.o|s.o"}));
}

// The hook's entries are captureless lambdas, which is what lets them become function pointers, so
// they reach the test's state through these globals.
std::vector<std::string> *g_advertised = nullptr;
int g_notices_cleared = 0;

TEST_F(CrUtlWalk, AnAdvertisingWalkHandsRecordsToTheHookAfterTheirSubRecords) {
    // Meta type 9 marks shared.o as shareable: it is neither descended into nor handed to the
    // hook.
    ASSERT_NO_FATAL_FAILURE(store("top.o", {"a.o", "shared.o"}, {{"shared.o", 9}}));
    ASSERT_NO_FATAL_FAILURE(store("a.o", {"s.o"}));
    ASSERT_NO_FATAL_FAILURE(store("s.o", {}));
    ASSERT_NO_FATAL_FAILURE(store("shared.o", {}));
    std::vector<std::string> advertised;
    g_advertised = &advertised;
    g_notices_cleared = 0;
    const cr_utl_advertise_hook_t hook = {
        [] { ++g_notices_cleared; },
        [](vob_vob_h_t, cr_t *cr, const tbs_oid_t *, cr_utl_shared_tables_t *, void *) -> tbs_status_t {
            g_advertised->push_back(cr->target);
            return TBS_ST_OK;
        }};
    MessageCapture messages;
    std::vector<std::string> targets;
    // Without an installed hook, an advertising walk returns TBS_ST_NOT_APPLICABLE.
    EXPECT_EQ(walk("top.o", CR_UTL_WALK_ADVERTISE, &targets), TBS_ST_NOT_APPLICABLE) << "no hook installed";
    cr_utl_set_advertise_hook(&hook);
    const tbs_status_t status = walk("top.o", CR_UTL_WALK_ADVERTISE, &targets);
    // The hook is removed before any ASSERT, so a failure cannot leave it installed for later
    // tests.
    cr_utl_set_advertise_hook(nullptr);
    ASSERT_EQ(status, TBS_ST_OK) << ::testing::PrintToString(walk_errors(messages));
    // With CR_UTL_WALK_ADVERTISE, records go to the hook only, never to the walk callback, and the
    // clear entry runs once per walk.
    EXPECT_TRUE(targets.empty());
    EXPECT_EQ(advertised, (std::vector<std::string>{"s.o", "a.o", "top.o"})) << "a shareable DO is not descended into";
    EXPECT_EQ(g_notices_cleared, 1);
}

// The test VOB and "/vobs/other", both mounted; top.o's record, in the test VOB, names the
// served view, which holds top.o as a non-shareable DO; top.o used sub.o of the test VOB,
// whose record only the other VOB may hold.
class CrUtlWalkViews : public crtest::CrServedViewTest {
protected:
    void SetUp() override {
        CrServedViewTest::SetUp();
        // Both VOBs are mounted under their paths, so the walk can locate records in either.
        cm_test::mount_in_driver({{"/vobs/test", vobh_}, {"/vobs/other", other_}}, "");
        vvfs_standin_reset();
        char root[4096] = "";
        // The served view's namespace file, under the view's directory in the home tree, lists the
        // test VOB, its obj directory and top.o and top2.o with the OIDs tops_[0] and tops_[1].
        ASSERT_EQ(ks_home_path(root, sizeof root, ("view_server/" + hvtest::text(view_)).c_str()), 0);
        std::filesystem::create_directories(root);
        const std::string replica = hvtest::text(replica_of(vobh_));
        std::ofstream(std::filesystem::path(root) / "namespace")
            << "vob " << hvtest::text(vobh_->vob_oid) << " " << replica << "\n"
            << "dir " << replica << " obj\n"
            << "do " << replica << " obj/top.o " << hvtest::text(tops_[0]) << " 10 26\n"
            << "do " << replica << " obj/top2.o " << hvtest::text(tops_[1]) << " 10 26\n";
    }
    void TearDown() override {
        vvfs_standin_reset();
        CrServedViewTest::TearDown();
    }

    // The record of top (one of tops_), with sub.o of the meta type given.
    void store_top(const tbs_oid_t &top_oid, uint8_t sub_mtype) {
        cm_test::RecordBuilder top("top.o");
        top.view_uuid = view_;
        // The record names the served view, lists both VOBs and is stored in the test VOB under
        // top_oid.
        top.vob("/vobs/test", vobh_->vob_oid)
            .vob("/vobs/other", other_->vob_oid)
            .add("top.o", top_oid, CR_OBJ_NEW_DO, 26)
            .add("sub.o", sub_, CR_OBJ_REFERENCED_DO, sub_mtype);
        ASSERT_NO_FATAL_FAILURE(top.store(vobh_, top_oid));
    }

    // A visit records the VOB handle the callback got, so the tests can tell which VOB held the
    // record.
    struct Visit {
        std::string target;
        vob_vob_h_t vobh;
        bool operator==(const Visit &) const = default;
    };
    static tbs_status_t record_visit(vob_vob_h_t vobh, cr_t *cr, const tbs_oid_t *, cr_utl_shared_tables_t *,
                                     void *arg) {
        static_cast<std::vector<Visit> *>(arg)->push_back({cr->target, vobh});
        return TBS_ST_OK;
    }

    static constexpr uint8_t kMtypeShareable = 9;
    // These two OIDs match the top.o and top2.o entries written into the namespace file.
    tbs_oid_t tops_[2] = {crtest::fresh_oid(), crtest::fresh_oid()};
    tbs_oid_t sub_ = crtest::fresh_oid();
};

TEST_F(CrUtlWalkViews, ASubDoThatTheParentsViewHoldsIsSoughtInTheOtherVobs) {
    ASSERT_NO_FATAL_FAILURE(store_top(tops_[0], kMtypeShareable));
    cm_test::RecordBuilder sub("sub.o");
    sub.vob("/vobs/test", vobh_->vob_oid).add("sub.o", sub_, CR_OBJ_NEW_DO, kMtypeShareable);
    // sub.o's record is stored in the other VOB only, so the walk must fetch it there and hand
    // over other_ as its VOB.
    ASSERT_NO_FATAL_FAILURE(sub.store(other_, sub_));
    MessageCapture messages;
    std::vector<Visit> visits;
    ASSERT_EQ(cr_utl_walk_crs(vobh_, nullptr, &tops_[0], "top.o", 0, nullptr, nullptr, record_visit, &visits), TBS_ST_OK)
        << messages.all();
    EXPECT_EQ(visits, (std::vector<Visit>{{"top.o", vobh_}, {"sub.o", other_}}));
    EXPECT_TRUE(messages.errors().empty()) << messages.all();
}

TEST_F(CrUtlWalkViews, ASubDoRecordThatNoVobHoldsIsReportedByWhatTheParentsViewHolds) {
    tbs_uuid_t unknown_view{};
    // A view that nothing knows, passed to the walk so that fetching sub.o's record fails.
    tbs_uuid_gen(&unknown_view);
    const std::string follow_on = "Error was detected in config record for target \"top.o\" built in view "
                                  "\"hvhost1:/views/built.vws\".\n";
    // top is a reference, so each case names one of tops_ directly.
    const struct {
        const tbs_oid_t &top;
        uint8_t sub_mtype;
        std::string error;
    } cases[] = {
        {tops_[0], kMtypeShareable,
         "View \"hvhost1:/views/built.vws\" cannot fetch config record for\nsub-DO \"sub.o\", which was a "
         "shareable object.  No other shareable objects in any view\nreferenced the sub-DO, so its CR was deleted.\n"},
        {tops_[1], 0, std::string("Unable to fetch config record for \"sub.o\" from view \"???:???\" : ") +
                tbs_strerror(TBS_ST_FAILED) + ".\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.sub_mtype));
        ASSERT_NO_FATAL_FAILURE(store_top(c.top, c.sub_mtype));
        MessageCapture messages;
        std::vector<Visit> visits;
        EXPECT_EQ(cr_utl_walk_crs(vobh_, &unknown_view, &c.top, "top.o", 0, nullptr, nullptr, record_visit, &visits),
                  TBS_ST_FAILED);
        // Only top.o is visited, and its failure brings exactly one follow-on naming top.o.
        EXPECT_EQ(visits, (std::vector<Visit>{{"top.o", vobh_}}));
        const std::vector<std::string> errors = messages.errors();
        EXPECT_NE(std::find(errors.begin(), errors.end(), c.error), errors.end()) << messages.all();
        EXPECT_EQ(messages.of_kind(IMSG_FOLLOW_ON), std::vector<std::string>{follow_on});
    }
}

}  // namespace
