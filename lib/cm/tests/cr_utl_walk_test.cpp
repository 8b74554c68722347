// Walks over config-record hierarchies kept in the test VOB: each DO once, failures reported
// where they happen, sub-DO patterns, checked-in sub-DOs, parallel and advertising walks.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "cm/cr_utl.h"
#include "cm_test_util.h"
#include "do/cr_fixture.h"
#include "vobstorlib/vob_cr.h"
#include "vobstorlib/vob_ob.h"

namespace {

using cm_test::MessageCapture;

// The walk's own errors: the test VOB is mounted nowhere, so entering a record's VOB into the
// shared tables reports that it cannot be located.
std::vector<std::string> walk_errors(const MessageCapture &messages) {
    std::vector<std::string> out;
    for (const auto &text : messages.errors()) {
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
        ASSERT_EQ(vob_ob_get_vob_oid(vobh_, &vob_oid_), TBS_ST_OK);
    }

    const tbs_oid_t &oid(const std::string &name) {
        auto found = oids_.find(name);
        if (found == oids_.end()) found = oids_.emplace(name, crtest::fresh_oid()).first;
        return found->second;
    }
    // Stores the record of the DO named target, which used the given sub-DOs (mtype 0 when
    // not given otherwise).
    void store(const std::string &target, const std::vector<std::string> &subs,
               const std::map<std::string, uint8_t> &mtypes = {}) {
        std::deque<cr_obj_t> objs;
        std::vector<cr_obj_t *> pointers;
        auto add = [&](const std::string &name, uint32_t flags) {
            cr_obj_t obj{};
            obj.ver_oid = oid(name);
            obj.flags = flags;
            obj.ftype = 1;
            obj.vob_index = 0;
            auto mtype = mtypes.find(name);
            obj.mtype = mtype != mtypes.end() ? mtype->second : 0;
            obj.name = const_cast<char *>(names_.emplace_back(name).c_str());
            objs.push_back(obj);
            pointers.push_back(&objs.back());
        };
        add(target, CR_OBJ_NEW_DO);
        for (const auto &sub : subs) add(sub, CR_OBJ_REFERENCED_DO);
        cr_vob_t vob{const_cast<char *>("/vobs/test"), vob_oid_, TBS_OID_NULL};
        cr_vob_t *vobs[] = {&vob};
        cr_t cr{};
        cr.format = TBS_CR_FORMAT;
        cr.user_name = cr.group_name = cr.host_name = cr.init_dir = const_cast<char *>("");
        cr.view_hint = const_cast<char *>("hvhost1:/views/built.vws");
        cr.target = const_cast<char *>(names_.emplace_back(target).c_str());
        cr.num_vobs = 1;
        cr.vobs = vobs;
        cr.num_objs = static_cast<uint32_t>(pointers.size());
        cr.objs = pointers.data();
        tbs_cr_compressed_t *compressed = nullptr;
        ASSERT_EQ(tbs_cr_to_compressed(&cr, STG_AREA_HEAP, &compressed), TBS_ST_OK);
        tbs_dbid_t crh = 0;
        const tbs_status_t created = vob_cr_create(vobh_, nullptr, nullptr, nullptr, compressed, &oid(target), 1,
                                                   nullptr, 0, 0, 0, nullptr, 0, &crh);
        tbs_cr_free_compressed_stg(STG_AREA_HEAP, compressed);
        ASSERT_EQ(created, TBS_ST_OK);
    }

    static tbs_status_t record_target(vob_vob_h_t, cr_t *cr, const tbs_oid_t *, cr_utl_shared_tables_t *,
                                      void *arg) {
        static_cast<std::vector<std::string> *>(arg)->push_back(cr->target);
        return TBS_ST_OK;
    }
    tbs_status_t walk(const std::string &top, uint32_t flags, std::vector<std::string> *targets,
                      const char *pattern = nullptr, const char *top_name = "top.o") {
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
    std::deque<std::string> names_;
};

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
        std::vector<std::string> follow_ons(c.errors.size(), mid);
        follow_ons.push_back(top);
        EXPECT_EQ(messages.of_kind(IMSG_FOLLOW_ON), follow_ons);
    }
}

TEST_F(CrUtlWalk, APatternStartsTheWalkAtTheFirstMatchingDo) {
    ASSERT_NO_FATAL_FAILURE(store_diamond());
    MessageCapture messages;
    std::vector<std::string> targets;
    ASSERT_EQ(walk("top.o", 0, &targets, "s.o"), TBS_ST_OK) << ::testing::PrintToString(walk_errors(messages));
    EXPECT_EQ(targets, (std::vector<std::string>{"s.o"}));

    targets.clear();
    ASSERT_EQ(walk("top.o", 0, &targets, "top.o", "\\vobs\\test\\top.o"), TBS_ST_OK);
    EXPECT_EQ(targets, (std::vector<std::string>{"top.o", "a.o", "s.o", "b.o"})) << "its own name matches";

    targets.clear();
    EXPECT_EQ(walk("top.o", 0, &targets, "none.o"), TBS_ST_FAILED);
    EXPECT_TRUE(targets.empty());
    EXPECT_EQ(walk_errors(messages),
              (std::vector<std::string>{"Sub-derived-object matching \"none.o\" not found in \"top.o\".\n"}));

    tbs_oid_t found = oid("top.o");
    EXPECT_EQ(cr_utl_find_subdo(vobh_, nullptr, &oid("top.o"), "top.o", 0, nullptr, "[x", &found), TBS_ST_FAILED);
    EXPECT_TRUE(tbs_oid_eq(&found, &TBS_OID_NULL));
    EXPECT_EQ(messages.errors().back(), "Bad sub-derived-object selector wildcard: \"[x\"\n");
}

TEST_F(CrUtlWalk, ASubDoCheckedInAsAVersionIsVisitedOnlyOnRequest) {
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
    ASSERT_EQ(cr_utl_parallel_walk_crs(vobh_, nullptr, &oid("top.o"), "top.o", vobh_, nullptr, &oid("top.o"), "top.o",
                                       CR_UTL_WALK_SKIP_SAME, nullptr, nullptr, nullptr, Pairs::record, &same),
              TBS_ST_OK)
        << ::testing::PrintToString(walk_errors(messages));
    EXPECT_TRUE(same.targets.empty()) << "a build against itself";

    Pairs other;
    ASSERT_EQ(cr_utl_parallel_walk_crs(vobh_, nullptr, &oid("top.o"), "top.o", vobh_, nullptr, &oid("top2.o"),
                                       "top2.o", 0, nullptr, nullptr, nullptr, Pairs::record, &other),
              TBS_ST_OK);
    EXPECT_EQ(other.targets, (std::vector<std::string>{"top.o|top2.o", "b.o|b.o", "s.o|s.o"}));
}

std::vector<std::string> *g_advertised = nullptr;
int g_notices_cleared = 0;

TEST_F(CrUtlWalk, AnAdvertisingWalkHandsRecordsToTheHookAfterTheirSubRecords) {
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
    EXPECT_EQ(walk("top.o", CR_UTL_WALK_ADVERTISE, &targets), TBS_ST_NOT_APPLICABLE) << "no hook installed";
    cr_utl_set_advertise_hook(&hook);
    const tbs_status_t status = walk("top.o", CR_UTL_WALK_ADVERTISE, &targets);
    cr_utl_set_advertise_hook(nullptr);
    ASSERT_EQ(status, TBS_ST_OK) << ::testing::PrintToString(walk_errors(messages));
    EXPECT_TRUE(targets.empty());
    EXPECT_EQ(advertised, (std::vector<std::string>{"s.o", "a.o", "top.o"})) << "a shareable DO is not descended into";
    EXPECT_EQ(g_notices_cleared, 1);
}

}  // namespace
