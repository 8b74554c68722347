// Database calls of the common-ancestor search, counted on the stand-in: an element of 1,000
// versions (500 on the main branch, 50 on each of 10 branches; the argument, if given, is
// another number of branches, with 50 main-branch versions each) with 50 Merge arrows (5 a
// branch) between the branches and main, and a criss-cross element (two branches merged into each other at
// every level). Each search runs twice: once counted, with the VOB handle's caches off so that
// only the search's own cache saves reads, and once more with the cache trace on. Goals: each
// fact is read at most once per search (no fact read more often than the search cache has
// entries, the branch points at most once per branch and the arrows at most once per arrow,
// the fact reads together at most entries x facts per object), and the cache answers repeats
// (hits > 0). The lookups that the inherited-arrow listings and the arrow reads make for each
// item they return are printed, not judged. Prints the counts; the last line is the number of
// goals missed, and the exit status is non-zero when one is.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_proc_table.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "dbwirelib/dbrpc.h"
#include "kssvclib/imsg.h"
#include "standin/control.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ver_anc.h"

#include "bench_vob.h"

namespace {

using benchvob::at_most;
using benchvob::missed;

constexpr int kWkMerge = 13;
constexpr int kMainVersionsPerBranch = 50;
constexpr int kBranches = 10;
constexpr int kBranchVersions = 50;
constexpr int kCrissCrossLevels = 8;
// What the search reads of one object: of a version its branch, element, number, predecessor,
// checkout and inherited arrows; of a branch its branch point; of an arrow the arrow and the
// kind of its other end.
constexpr unsigned long kFactsPerObject = 6;
constexpr u_int kBranchPoint = 42;
constexpr u_int kArrowRead = 144;
constexpr u_int kFactProcedures[] = {39, 40, 38, 140, 70, kBranchPoint, 149, kArrowRead, 328, 475};

struct Procedure {
    u_int number;
    const char *name;
};
#define HV_BENCH_PROCEDURE(number, name) Procedure{number, #name},
constexpr Procedure kProcedures[] = {DB_PROCEDURES(HV_BENCH_PROCEDURE)};
#undef HV_BENCH_PROCEDURE

// Transaction control, not reads.
bool is_transaction_call(u_int procedure) {
    return procedure == 5 || procedure == 80 || procedure == 81 || procedure == 84 || procedure == 322;
}

bool is_fact(u_int procedure) {
    return std::find(std::begin(kFactProcedures), std::end(kFactProcedures), procedure) != std::end(kFactProcedures);
}

// The objects of the two elements, made in one write transaction.
class Builder {
public:
    explicit Builder(db_db_h_t dbh) : dbh_(dbh) {}

    db_status_t status() const { return status_; }

    void start() {
        db_dbid_t vob = 0;
        step([&] { return db_get_wk_obj(dbh_, 1, &vob); });
        step([&] { return db_obj_get_oid(dbh_, vob, &vob_oid_); });
        step([&] { return db_obj_create(dbh_, nullptr, VOB_MTYPE_HLINK_TYPE, "Merge", 0, 0, nullptr, &merge_); });
        step([&] { return db_set_wk_obj(dbh_, kWkMerge, merge_); });
    }
    // A file element with its main branch: that branch.
    db_dbid_t element(const char *name) {
        db_dbid_t element = 0;
        step([&] { return db_obj_create(dbh_, nullptr, VOB_MTYPE_FILE_ELEM, name, 0, 0, nullptr, &element); });
        const db_dbid_t branch = new_branch("main");
        step([&] { return db_elem_sprout_main_branch(dbh_, element, branch); });
        return branch;
    }
    // A branch of a type named name sprouted from version.
    db_dbid_t sprout(db_dbid_t version, const char *name) {
        const db_dbid_t branch = new_branch(name);
        step([&] { return db_ver_sprout_branch(dbh_, version, branch); });
        return branch;
    }
    // Versions 0 to count - 1 on branch.
    std::vector<db_dbid_t> versions(db_dbid_t branch, int count) {
        std::vector<db_dbid_t> made;
        for (int n = 0; n < count; ++n) {
            db_dbid_t version = 0;
            step([&] { return db_obj_create(dbh_, nullptr, VOB_MTYPE_VERSION, "", 0, 0, nullptr, &version); });
            step([&] { return db_branch_add_ver(dbh_, branch, version, nullptr); });
            step([&] { return db_ver_set_ver_num(dbh_, version, static_cast<vob_ver_num_t>(n)); });
            made.push_back(version);
        }
        return made;
    }
    // A Merge arrow from one version to another.
    void merge(db_dbid_t from, db_dbid_t to) {
        db_dbid_t hlink = 0;
        tbs_oid_t hlink_oid{};
        tbs_oid_t from_oid{};
        tbs_oid_t to_oid{};
        db_dbid_t arrow = 0;
        step([&] { return db_obj_create(dbh_, nullptr, VOB_MTYPE_HLINK, nullptr, merge_, 0, nullptr, &hlink); });
        step([&] { return db_obj_get_oid(dbh_, hlink, &hlink_oid); });
        step([&] { return db_obj_get_oid(dbh_, from, &from_oid); });
        step([&] { return db_obj_get_oid(dbh_, to, &to_oid); });
        step([&] {
            return db_arrow_create(dbh_, merge_, &vob_oid_, &hlink_oid, &vob_oid_, &from_oid, &vob_oid_, &to_oid,
                                   &arrow);
        });
    }

private:
    template <class Call>
    void step(Call call) {
        if (status_ == DB_OK) status_ = call();
    }
    db_dbid_t new_branch(const char *type_name) {
        db_dbid_t type = 0;
        db_dbid_t branch = 0;
        step([&] { return db_obj_create(dbh_, nullptr, VOB_MTYPE_BRANCH_TYPE, type_name, 0, 0, nullptr, &type); });
        step([&] { return db_obj_create(dbh_, nullptr, VOB_MTYPE_BRANCH, "", type, 0, nullptr, &branch); });
        return branch;
    }

    db_db_h_t dbh_;
    db_status_t status_ = DB_OK;
    tbs_oid_t vob_oid_{};
    db_dbid_t merge_ = 0;
};

struct Search {
    const char *what;
    tbs_dbid_t from;
    tbs_dbid_t to;
    unsigned long branches;  // of the element
    unsigned long arrows;
};

// The large element of n branches: main/0..50n-1; branch bK (K = 0..n-1) sprouted from
// main/(10 + 40K) with versions 0..49; per branch three merges from main into it and two from
// it back to main. The criss-cross element: main/0..20 and dev from main/2 with dev/0..20,
// merged into each other at every level. The searches over both into *searches.
bool make_vob(benchvob::BenchVob &vob, int branch_count, std::vector<Search> *searches, int *versions,
              int *arrows) {
    const int main_versions = kMainVersionsPerBranch * branch_count;
    db_db_h_t dbh = nullptr;
    db_status_t status = vob.create_db(&dbh);
    Builder build(dbh);
    if (status == DB_OK) {
        build.start();
        const std::vector<db_dbid_t> main = build.versions(build.element("large.c"), main_versions);
        std::vector<std::vector<db_dbid_t>> branches;
        for (int k = 0; k < branch_count && build.status() == DB_OK; ++k) {
            const int sprouted = 10 + 40 * k;
            const std::string name = "b" + std::to_string(k);
            branches.push_back(build.versions(build.sprout(main[sprouted], name.c_str()), kBranchVersions));
            const std::vector<db_dbid_t> &branch = branches.back();
            for (const int n : {3, 13, 23}) build.merge(main[sprouted + n + 2], branch[n]);
            build.merge(branch[30], main[sprouted + 32]);
            build.merge(branch[45], main[sprouted + 48]);
        }
        const std::vector<db_dbid_t> criss = build.versions(build.element("criss.c"), 2 * kCrissCrossLevels + 5);
        const std::vector<db_dbid_t> cross = build.versions(build.sprout(criss[2], "dev"), 2 * kCrissCrossLevels + 5);
        for (int i = 0; i < kCrissCrossLevels; ++i) {
            build.merge(criss[2 * i + 3], cross[2 * i + 2]);
            build.merge(cross[2 * i + 1], criss[2 * i + 4]);
        }
        status = build.status();
        if (status == DB_OK) {
            const unsigned long large_arrows = 5 * static_cast<unsigned long>(branch_count);
            const unsigned long large_branches = static_cast<unsigned long>(branch_count) + 1;
            *searches = {
                {"large, tip of the first branch and tip of the last", branches.front().back(), branches.back().back(),
                 large_branches, large_arrows},
                {"large, tip of main and tip of a middle branch", main.back(), branches[branches.size() / 2].back(),
                 large_branches, large_arrows},
                {"criss-cross, tips of main and dev", criss.back(), cross.back(), 2, 2 * kCrissCrossLevels},
            };
            *versions = main_versions + branch_count * kBranchVersions;
            *arrows = static_cast<int>(large_arrows);
        }
    }
    if (status == DB_OK) status = db_end_trans(dbh);
    if (dbh != nullptr) db_close_db(dbh);
    return status == DB_OK;
}

// The figures of the search cache's trace line.
struct CacheTrace {
    int entries = -1;
    int hits = -1;
    int probes = -1;
};
CacheTrace cache_trace;
void read_trace(void *, const char *text) {
    std::sscanf(text, "cache:  ents=%d  hits=%d  probes=%d", &cache_trace.entries, &cache_trace.hits,
                &cache_trace.probes);
}

// One search; its answer, 0 (and a miss) on failure.
tbs_dbid_t find(vob_vob_h_t vobh, const Search &search) {
    const tbs_dbid_t pair[] = {search.from, search.to};
    tbs_dbid_t ancestor = 0;
    if (ver_find_anc_ver(vobh, pair, 2, 1, &ancestor) != TBS_ST_OK || ancestor == 0) {
        std::printf("%s: the search failed\n", search.what);
        ++missed;
        return 0;
    }
    return ancestor;
}

}  // namespace

int main(int argc, char **argv) {
    const int branch_count = argc > 1 ? std::atoi(argv[1]) : kBranches;
    if (branch_count < 2) {
        std::printf("usage: ver_anc_bench [branches, at least 2]\n1\n");
        return 1;
    }
    benchvob::BenchVob vob;
    standin::ControlClient &control = vob.control();
    std::vector<Search> searches;
    int versions = 0;
    int arrows = 0;
    vob_vob_h_t vobh = nullptr;
    const auto building = std::chrono::steady_clock::now();
    const bool made = make_vob(vob, branch_count, &searches, &versions, &arrows);
    const double build_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - building).count();
    if (!made || vob.register_vob(&vobh) != TBS_ST_OK) {
        std::printf("set-up failed\n1\n");
        return 1;
    }
    std::printf("large element: %d versions, %d Merge arrows; made in %.1f s\n", versions, arrows,
                build_seconds);
    map_all_cache_action(vobh, MAP_CACHE_DISABLE, 0);

    for (const Search &search : searches) {
        std::printf("%s\n", search.what);
        control.reset_calls();
        const auto started = std::chrono::steady_clock::now();
        const tbs_dbid_t counted = find(vobh, search);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        unsigned long facts = 0;
        unsigned long others = 0;
        std::vector<std::pair<Procedure, unsigned long>> reads;
        for (const Procedure &procedure : kProcedures) {
            if (is_transaction_call(procedure.number)) continue;
            const unsigned long calls = control.calls(DB_PROGRAM, procedure.number);
            if (calls != 0) reads.emplace_back(procedure, calls);
            (is_fact(procedure.number) ? facts : others) += calls;
        }

        imsg_out_proc_t procs[IMSG_KIND_COUNT] = {};
        procs[IMSG_TRACE] = read_trace;
        imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, nullptr);
        imsg_set_trace("vob/ver_anc", 2);
        cache_trace = CacheTrace{};
        const tbs_dbid_t traced = find(vobh, search);
        imsg_reset_trace();
        imsg_set_redirect_procs(0, nullptr, nullptr);
        if (traced != counted) {
            std::printf("  the traced search answered %lu, the counted one %lu\n", static_cast<unsigned long>(traced),
                        static_cast<unsigned long>(counted));
            ++missed;
        }
        if (cache_trace.entries < 0) {
            std::printf("  no cache trace\n");
            ++missed;
            continue;
        }
        const auto entries = static_cast<unsigned long>(cache_trace.entries);
        std::printf("  %.2f s; search cache: %d entries, %d probes\n", seconds, cache_trace.entries,
                    cache_trace.probes);
        for (const auto &[procedure, calls] : reads) {
            char what[96];
            std::snprintf(what, sizeof what, "  %s (%u)", procedure.name, procedure.number);
            if (!is_fact(procedure.number)) {
                std::printf("%-72s %6lu (lookups, not judged)\n", what, calls);
            } else if (procedure.number == kBranchPoint) {
                at_most(what, calls, search.branches);
            } else if (procedure.number == kArrowRead) {
                at_most(what, calls, search.arrows);
            } else {
                at_most(what, calls, entries);
            }
        }
        at_most("  fact reads together (entries x facts per object)", facts, entries * kFactsPerObject);
        std::printf("%-72s %6lu\n", "  all reads", facts + others);
        benchvob::at_least("  cache hits of the traced search", static_cast<unsigned long>(cache_trace.hits), 1);
    }

    map_unregister_vob(&vobh);
    vob.stop();
    std::printf("%d\n", missed);
    return missed == 0 ? 0 : 1;
}
