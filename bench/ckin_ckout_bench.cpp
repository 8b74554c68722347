// Database and VOB-server calls of one reserved checkout, one checkin and one uncheckout of a
// file element on an open VOB with the caches on, counted per procedure on the stand-ins
// after a first round has filled the caches. Goals of each operation: within one
// transaction no procedure is called twice with the same arguments (transaction framing
// aside; the repeats listed as known, made by services without a cache of that read, are
// printed and not counted), and every procedure called is one that the operation's steps
// name, directly or through the services they call. The last line gives the number of goals
// missed; a miss fails the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_vob.h"
#include "branch/checkin_fixture.h"
#include "dbwirelib/db_type_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "kssvclib/ks_home.h"
#include "ver/ver_data_fixture.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/map.h"
#include "vobstorlib/vobsvr_protocol.h"

namespace {

constexpr u_int kDbProcedures = 600;
constexpr u_int kVobsvrProcedures = 100;
// Transaction framing: the intent, the start, the end and the abort.
const std::set<u_int> kFraming{5, 80, 81, 322};

// What an operation may call: the procedures its steps name, directly or through the
// services they call; and the repeats within one transaction known today (procedure: how
// many), made by services that read again what another service read.
struct Named {
    const char *operation;
    std::set<u_int> db;
    std::set<u_int> vobsvr;
    std::map<u_int, unsigned long> known_repeats;
};

const Named kCheckout{
    "checkout",
    // element (32), latest version and its number (36, 38), the version's element (40), the
    // branch's checkouts (68, 69), the view (160, 157), locks (197), the checkout record
    // (302), the new version (334, 329, 332) and its events (470)
    {5, 8, 32, 36, 38, 40, 68, 69, 80, 81, 157, 160, 197, 302, 322, 329, 332, 334, 470},
    {3},  // the server's time
    // the branch's element and the element's status, read again by the access check
    {{32, 1}, {332, 2}}};
const Named kCheckin{
    "checkin",
    // the checks (32, 36, 37, 38, 197, 235, 331), element type and pools (105, 107, 173),
    // statuses (328, 332, 333), the data predecessor and containers (60 to 63), the events
    // (220, 469, 78, 470), the checkout record (65), the branch membership (238, 167)
    {5, 8, 32, 36, 37, 38, 60, 61, 62, 63, 65, 78, 80, 81, 105, 107, 167, 173, 197, 220, 235, 238, 322, 328, 331,
     332, 333, 469, 470},
    // the type manager's container: created, made permanent, the old one replaced, rights
    {16, 28, 34, 37},
    // the access check's reads of the branch's element, the element's info and status
    // (32, 173, 332), the type's info read twice by the manager lookup (105), the
    // predecessor's container read again by the container record (62), and the version's
    // pending flags cleared one at a time (328, 167)
    {{32, 1}, {173, 2}, {332, 3}, {105, 1}, {62, 1}, {328, 1}, {167, 1}}};
const Named kUncheckout{
    "uncheckout",
    // the checkout (70, 330, 331), the version's branch (39) and sub-branches (35), arrows
    // (145), locks and master (197, 235, 328), the version deleted (47)
    {5, 8, 32, 35, 39, 47, 70, 80, 81, 145, 197, 235, 322, 328, 330, 331},
    {},
    {}};

// The calls the database stand-in recorded since the last look, as (procedure, argument
// hash) in order; the record is emptied.
std::vector<std::pair<u_int, std::string>> recorded_calls() {
    char path[4096];
    std::vector<std::pair<u_int, std::string>> calls;
    if (ks_home_path(path, sizeof path, "db_server/calls") != 0) return calls;
    std::ifstream in(path);
    u_int procedure = 0;
    std::string hash;
    while (in >> procedure >> hash) calls.emplace_back(procedure, hash);
    in.close();
    std::ofstream(path, std::ios::trunc).close();
    return calls;
}

class CkinCkout : public branchtest::CheckinElementTest {
protected:
    void SetUp() override {
        CheckinElementTest::SetUp();
        map_all_cache_action(vobh_, MAP_CACHE_ENABLE, 0);
    }

    tbs_status_t checkout() {
        tbs_dbid_t version = 0;
        return branch_checkout(vobh_, element_.main, "h1", "/p1", &view_, 0, 1, nullptr, 0, &event_, 0, nullptr,
                               &version);
    }
    tbs_status_t checkin(const std::string &text) {
        tbs_dbid_t version = 0;
        return branch_checkin(vobh_, element_.main, "h1", "/p1", &view_, nullptr, nullptr, data_file(text).c_str(), 0,
                              0, 0, nullptr, 0, 0, 0, &event_, nullptr, &version);
    }
    tbs_status_t uncheckout() { return branch_uncheckout(vobh_, element_.main, 0, &view_, nullptr, &event_, nullptr); }

    void start_counting() {
        control().set_personality("db.record_args", "1");
        (void)recorded_calls();
        control().reset_calls();
    }
    // Prints the operation's counts per procedure and its total, and judges its goals.
    void judge(const Named &named) {
        control().set_personality("db.record_args", "");
        unsigned long total = 0;
        unsigned long unnamed = 0;
        const auto count = [&](const char *program, u_int number, u_int procedures, const std::set<u_int> &allowed) {
            for (u_int procedure = 0; procedure < procedures; ++procedure) {
                const std::uint32_t calls = control().calls(number, procedure);
                if (calls == 0) continue;
                const bool known = allowed.count(procedure) != 0;
                std::printf("%-12s %-7s procedure %3u %6u%s\n", named.operation, program, procedure, calls,
                            known ? "" : "  (not named by its steps)");
                total += calls;
                if (!known) unnamed += calls;
            }
        };
        count("database", DB_PROGRAM, kDbProcedures, named.db);
        count("vob-server", VOBSVR_PROGRAM, kVobsvrProcedures, named.vobsvr);
        // Repeats within one transaction: a transaction ends with procedure 80 or 81.
        std::map<u_int, unsigned long> repeated;
        std::set<std::pair<u_int, std::string>> seen;
        for (const auto &call : recorded_calls()) {
            if (call.first == 80 || call.first == 81) {
                seen.clear();
                continue;
            }
            if (kFraming.count(call.first) == 0 && !seen.insert(call).second) ++repeated[call.first];
        }
        unsigned long repeats = 0;
        for (const auto &[procedure, times] : repeated) {
            const auto known = named.known_repeats.find(procedure);
            const unsigned long allowed = known != named.known_repeats.end() ? known->second : 0;
            std::printf("%-12s database procedure %3u repeated in one transaction %lu times (known: %lu)\n",
                        named.operation, procedure, times, allowed);
            if (times > allowed) repeats += times - allowed;
        }
        const std::string what = named.operation;
        std::printf("%-12s total calls %lu\n", named.operation, total);
        benchvob::goal((what + ": repeats in one transaction beyond the known ones").c_str(), repeats, 0);
        benchvob::goal((what + ": calls of procedures its steps do not name").c_str(), unnamed, 0);
    }
};

TEST_F(CkinCkout, CallsOfOneRound) {
    hvtest::Messages messages;
    // A first round fills the caches.
    ASSERT_EQ(checkout(), TBS_ST_OK) << messages.err;
    ASSERT_EQ(checkin("first\n"), TBS_ST_OK) << messages.err;

    start_counting();
    ASSERT_EQ(checkout(), TBS_ST_OK) << messages.err;
    judge(kCheckout);
    start_counting();
    ASSERT_EQ(checkin("second\n"), TBS_ST_OK) << messages.err;
    judge(kCheckin);
    ASSERT_EQ(checkout(), TBS_ST_OK) << messages.err;
    start_counting();
    ASSERT_EQ(uncheckout(), TBS_ST_OK) << messages.err;
    judge(kUncheckout);
}

}  // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    std::printf("goals missed: %d\n", benchvob::missed);
    return failed != 0 || benchvob::missed != 0 ? 1 : 0;
}
