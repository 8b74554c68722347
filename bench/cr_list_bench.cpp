// Database and view-server calls of listing a config record of 10,000 objects (the first
// argument gives another number) over 100 versions of 10 elements of one VOB, built in one
// view, with one set of shared tables: each object's pathname, element and display string.
// Goals: the listing costs no more calls than asking each distinct fact once (each version
// on fresh tables), and a second listing with the same tables costs none. The last line is
// the figure: the calls of the first listing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_vob.h"
#include "cm/cr_utl.h"
#include "dbwirelib/db_proc_table.h"
#include "dbwirelib/db_types.h"
#include "hvtest/messages.h"
#include "tbssvclib/tbs_ids.h"
#include "ver/version_tree.h"
#include "viewclilib/view_proc_table.h"
#include "vobstorlib/vob_obj.h"

namespace {

// Ten elements with ten versions each give the 100 distinct versions that the objects cycle
// through.
constexpr int kElements = 10;
constexpr int kVersionsPerElement = 10;

// The object count of the record. main replaces it with the first argument and raises anything
// below 100 to 100.
unsigned long g_objects = 10000;
// Calls of the first listing with shared tables; main prints this figure after the tests.
unsigned long g_figure = 0;

class CrList : public vobtest::VersionTree {
protected:
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options = VersionTree::standin_options();
        options.programs.push_back("view");
        return options;
    }
    // Builds versions_, elements_ and names_ as parallel vectors indexed by version, element e's
    // versions in order. Object i takes version i % 100; for example, object 250 takes version 50,
    // which is number 0 of element 5, named f5.c. objs_ is resized once before its addresses are
    // taken, so obj_ptrs_ stays valid. Each obj.name points into names_, which is not changed
    // afterwards.
    void SetUp() override {
        VersionTree::SetUp();
        for (int e = 0; e < kElements; ++e) {
            tbs_dbid_t element = 0;
            const tbs_dbid_t main = file_element(("f" + std::to_string(e) + ".c").c_str(), &element);
            tbs_oid_t element_oid{};
            ASSERT_EQ(vob_obj_get_oid(vobh_, element, &element_oid), TBS_ST_OK);
            for (vob_ver_num_t number = 0; number < kVersionsPerElement; ++number) {
                tbs_oid_t oid{};
                ASSERT_EQ(vob_obj_get_oid(vobh_, add_version(main, number), &oid), TBS_ST_OK);
                versions_.push_back(oid);
                elements_.push_back(element_oid);
                names_.push_back("f" + std::to_string(e) + ".c");
            }
        }
        // The record names one VOB; vob_ptr_ gives cr_.vobs a one-entry array.
        vob_ = {const_cast<char *>("/vobs/test"), vob_oid_, TBS_OID_NULL};
        vob_ptr_ = &vob_;
        objs_.resize(g_objects);
        for (unsigned long i = 0; i < g_objects; ++i) {
            cr_obj_t &obj = objs_[i];
            const size_t version = i % versions_.size();
            obj.ver_oid = versions_[version];
            obj.elem_oid = elements_[version];
            obj.vob_index = 0;
            obj.ftype = 1;
            obj.flags = CR_OBJ_READ;
            obj.name = names_[version].data();
            obj_ptrs_.push_back(&obj);
        }
        tbs_uuid_gen(&cr_.view_uuid);
        cr_.view_hint = const_cast<char *>("hvhost1:/views/built.vws");
        cr_.num_vobs = 1;
        cr_.vobs = &vob_ptr_;
        cr_.num_objs = static_cast<uint32_t>(objs_.size());
        cr_.objs = obj_ptrs_.data();
    }

    // Sums the counts of every procedure the two procedure-table macros list, for the database and
    // for the view server, since the last reset.
    unsigned long calls() {
        unsigned long total = 0;
#define CR_LIST_COUNT_DB(number, ...) total += control().calls(DB_PROGRAM, number);
        DB_PROCEDURES(CR_LIST_COUNT_DB)
#undef CR_LIST_COUNT_DB
#define CR_LIST_COUNT_VIEW(number, ...) total += control().calls(VIEW_PROGRAM, number);
        VIEW_PROCEDURES(CR_LIST_COUNT_VIEW)
#undef CR_LIST_COUNT_VIEW
        return total;
    }

    // One object as a listing shows it: pathname, element and display string.
    void show(cr_utl_shared_tables_t *tables, const cr_utl_nametable_t *names, uint32_t index) {
        // Failures are counted rather than asserted, so one object that cannot be shown does not
        // stop the listing or its count. A null name table skips the pathname step, which the
        // per-version baseline relies on.
        char pname[1024];
        if (names != nullptr && cr_utl_get_pn(names, &cr_, index, sizeof pname, pname) == nullptr) ++failures_;
        const cr_obj_t &obj = *cr_.objs[index];
        tbs_oid_t element{};
        if (cr_utl_ver_to_elem(tables, vobh_, &obj.ver_oid, nullptr, &element) != TBS_ST_OK) ++failures_;
        vob_mtype_t mtype = 0;
        if (cr_utl_find_shared_idstr(tables, vobh_, &obj.ver_oid, obj.name, &mtype) == nullptr) ++failures_;
    }

    // Lists the whole record with the tables.
    void list(cr_utl_shared_tables_t *tables) {
        // One name table per listing, destroyed at the end. Only the shared tables carry cached
        // facts from one listing to the next.
        cr_utl_nametable_t *names = cr_utl_create_nametable(STG_AREA_HEAP, tables, &cr_, CR_UTL_SORT_NONE);
        if (names == nullptr) ++failures_;
        for (uint32_t i = 0; i < cr_.num_objs; ++i) show(tables, names, i);
        cr_utl_destroy_nametable(&names);
    }

    std::vector<tbs_oid_t> versions_;
    std::vector<tbs_oid_t> elements_;
    std::vector<std::string> names_;
    cr_vob_t vob_{};
    cr_vob_t *vob_ptr_ = nullptr;
    std::vector<cr_obj_t> objs_;
    std::vector<cr_obj_t *> obj_ptrs_;
    cr_t cr_{};
    unsigned long failures_ = 0;
};

// The baseline shows objects 0 to 99; since i % 100 is i there, each version appears exactly once,
// each on fresh tables. distinct is therefore the cost of asking every fact once with nothing
// carried between versions.
TEST_F(CrList, CallsOfOneListing) {
    hvtest::Messages quiet;
    // Each distinct fact asked once, on fresh tables.
    control().reset_calls();
    for (size_t i = 0; i < versions_.size(); ++i) {
        cr_utl_shared_tables_t *single = cr_utl_create_shared_tables(STG_AREA_HEAP, "/", nullptr, 0, nullptr);
        ASSERT_NE(single, nullptr);
        cr_utl_enter_shared_vobs_and_views(single, &cr_);
        show(single, nullptr, static_cast<uint32_t>(i));
        cr_utl_destroy_shared_tables(&single);
    }
    const unsigned long distinct = calls();

    cr_utl_shared_tables_t *tables = cr_utl_create_shared_tables(STG_AREA_HEAP, "/", nullptr, 0, nullptr);
    ASSERT_NE(tables, nullptr);
    // The counts are reset before each listing, so g_figure and again each hold one listing's
    // calls only.
    control().reset_calls();
    list(tables);
    g_figure = calls();
    control().reset_calls();
    // The second listing uses the tables the first one filled, so the goal is that every fact is
    // found there without a call.
    list(tables);
    const unsigned long again = calls();
    cr_utl_destroy_shared_tables(&tables);

    std::printf("objects listed %lu; distinct facts: %zu versions, %d elements, 1 VOB, 1 view\n", g_objects,
                versions_.size(), kElements);
    benchvob::at_most("database and view-server calls of the listing, against each fact asked once", g_figure,
                      distinct);
    benchvob::goal("calls of a second listing with the same tables", again, 0);
    benchvob::goal("objects the listing could not show", failures_, 0);
}

}  // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed its own flags, so argv[1] is the object count. A
    // non-numeric argument gives 0, which the next line raises to 100, so every version is listed
    // at least once.
    if (argc > 1) g_objects = std::strtoul(argv[1], nullptr, 10);
    if (g_objects < 100) g_objects = 100;
    const int failed = RUN_ALL_TESTS();
    std::printf("goals missed: %d\n", benchvob::missed);
    std::printf("database and view-server calls per listing: %lu\n", g_figure);
    return failed != 0 || benchvob::missed != 0 ? 1 : 0;
}
