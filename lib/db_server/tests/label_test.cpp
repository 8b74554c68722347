// Labels, hyperlink types and arrows through the stand-in.
#include <vector>

#include "db_session_fixture.h"

namespace {

using dbtest::DbSessionTest;
using dbtest::same_oid;

// Label type used by SetUp. The move test also applies kLabelType + 1 to the same version.
constexpr ks_uint32_t kLabelType = 300;

// Three elements of two versions each on their main branches; the label on the second
// version of elements 0 and 2.
class Labels : public DbSessionTest {
protected:
    // versions_ is filled element by element, so element e's versions are at 2e and 2e+1.
    // versions_[1] and versions_[5] are therefore the second versions of elements 0 and 2. Both
    // versions of a branch get consecutive one-second times.
    void SetUp() override {
        DbSessionTest::SetUp();
        ASSERT_EQ(begin(), DB_OK);
        for (int e = 0; e < 3; ++e) {
            elements_.push_back(make_object(VOB_MTYPE_FILE_ELEM));
            const db_dbid_t branch = make_object(VOB_MTYPE_BRANCH);
            branches_.push_back(branch);
            ASSERT_EQ(db_elem_sprout_main_branch(dbh_, elements_.back(), branch), DB_OK);
            for (int v = 0; v < 2; ++v) {
                versions_.push_back(make_object(VOB_MTYPE_VERSION));
                const struct timeval time {1700000000 + v, 0};
                ASSERT_EQ(db_branch_add_ver(dbh_, branch, versions_.back(), &time), DB_OK);
            }
        }
        const db_dbid_t labelled[2] = {versions_[1], versions_[5]};
        ASSERT_EQ(db_label_apply_vers(dbh_, kLabelType, labelled, 2), DB_OK);
        ASSERT_EQ(commit(), DB_OK);
    }

    std::vector<db_dbid_t> elements_;
    std::vector<db_dbid_t> branches_;
    std::vector<db_dbid_t> versions_;
};

// The batch answer, then the same work done with single lookups against an older server.
TEST_F(Labels, OlderServerRefusesTheBatchAndSingleLookupsGiveTheSameAnswers) {
    const tbs_boolean_t flags[3] = {0, 0, 0};
    db_dbid_t batch[3] = {};
    tbs_boolean_t more = 1;
    int answered = -1;
    // One call answers all three elements. Element 1 has no labelled version and gets 0, and more
    // is cleared.
    ASSERT_EQ(db_label_lookups(dbh_, kLabelType, elements_.data(), 3, 1, batch, &more, flags, &answered), DB_OK);
    ASSERT_EQ(answered, 3);
    EXPECT_EQ(more, 0);
    EXPECT_EQ(batch[0], versions_[1]);
    EXPECT_EQ(batch[1], 0u);
    EXPECT_EQ(batch[2], versions_[5]);

    // The older-server personality makes the batch call fail with DB_INCOMPATIBLE.
    control().set_personality("db.older_server", "1");
    EXPECT_EQ(db_label_lookups(dbh_, kLabelType, elements_.data(), 3, 1, batch, &more, flags, &answered),
              DB_INCOMPATIBLE);
    for (int e = 0; e < 3; ++e) {
        SCOPED_TRACE(e);
        db_dbid_t version = 0;
        const db_status_t status = db_label_lookup(dbh_, kLabelType, elements_[e], 1, &version, &more);
        // The single lookup reports DB_NOT_FOUND wherever the batch gave 0, and otherwise the same
        // version.
        EXPECT_EQ(status, batch[e] != 0 ? DB_OK : DB_NOT_FOUND);
        EXPECT_EQ(version, batch[e]);
    }
}

TEST_F(Labels, MovingALabelAndReadingItBack) {
    ASSERT_EQ(begin(), DB_OK);
    // A label type already on versions_[1] cannot be applied again, and removing it twice gives
    // DB_NOT_FOUND the second time.
    EXPECT_EQ(db_label_apply(dbh_, kLabelType, versions_[1]), DB_EXISTS);
    ASSERT_EQ(db_label_remove(dbh_, kLabelType, versions_[1]), DB_OK);
    EXPECT_EQ(db_label_remove(dbh_, kLabelType, versions_[1]), DB_NOT_FOUND);
    // The label moves to versions_[0], which also gets a second label type.
    ASSERT_EQ(db_label_apply(dbh_, kLabelType, versions_[0]), DB_OK);
    ASSERT_EQ(db_label_apply(dbh_, kLabelType + 1, versions_[0]), DB_OK);
    ASSERT_EQ(commit(), DB_OK);

    db_dbid_t version = 0;
    tbs_boolean_t more = 1;
    // Element 0's label now resolves to versions_[0].
    ASSERT_EQ(db_label_lookup(dbh_, kLabelType, elements_[0], 1, &version, &more), DB_OK);
    EXPECT_EQ(version, versions_[0]);
    EXPECT_EQ(more, 0);

    db_rcursor_h_t cursor = 0;
    db_dbid_t label_types[4] = {};
    int count = -1;
    // versions_[0] now carries both label types, and the second one read is kLabelType + 1.
    ASSERT_EQ(db_ver_next_labels(dbh_, versions_[0], &cursor, 4, label_types, &count), DB_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(label_types[1], kLabelType + 1);

    db_dbid_t versions[4] = {};
    cursor = 0;
    // versions_[0] is element 0's only labelled version, but it comes back twice, once per label
    // type.
    ASSERT_EQ(db_elem_next_labelled_vers(dbh_, elements_[0], &cursor, 4, versions, label_types, &count), DB_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(versions[0], versions_[0]);
    // Across the whole VOB the label now sits on versions_[0] and versions_[5].
    ASSERT_EQ(db_label_next_vers(dbh_, kLabelType, 0, 0, &cursor, 4, versions, &count), DB_OK);
    EXPECT_EQ(count, 2);
}

// The labelled versions within a selector: an element, a branch, or the whole VOB (0).
TEST_F(Labels, LabelledVersionsNarrowToTheirSelector) {
    // Each case pairs a selector with the labelled versions expected under it. A version used as
    // the selector yields only itself, and only if it carries the label.
    const struct {
        db_dbid_t selector;
        std::vector<db_dbid_t> versions;
    } cases[] = {
        {0, {versions_[1], versions_[5]}},
        {elements_[0], {versions_[1]}},
        {elements_[1], {}},
        {branches_[2], {versions_[5]}},
        {branches_[1], {}},
        {versions_[1], {versions_[1]}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selector);
        db_rcursor_h_t cursor = 0;
        db_dbid_t versions[4] = {};
        int count = -1;
        ASSERT_EQ(db_label_next_vers(dbh_, kLabelType, c.selector, 0, &cursor, 4, versions, &count), DB_OK);
        EXPECT_EQ(std::vector<db_dbid_t>(versions, versions + count), c.versions);
    }
}

class Hyperlinks : public DbSessionTest {};

TEST_F(Hyperlinks, TypeInfoAndArrowsRoundTrip) {
    tbs_oid_t vob{};
    ASSERT_EQ(db_start_trans_get_info(dbh_, DB_INTENT_WRITE, DB_AREA_MAIN, nullptr, nullptr, nullptr, &vob, nullptr,
                                      nullptr, nullptr),
              DB_OK);
    // Hyperlink type 400 gets flags 0, empty from and to texts, and occurrence values 1 and 3.
    ASSERT_EQ(db_hlink_type_set_info(dbh_, 400, 0, "", 1, "", 3), DB_OK);
    tbs_oid_t from_oid{};
    const db_dbid_t from = make_object(VOB_MTYPE_VERSION, &from_oid);
    const tbs_oid_t hlink = next_oid();
    const tbs_oid_t other_vob = next_oid();
    const tbs_oid_t null_oid{};
    db_dbid_t arrow = 0;
    // The arguments are the hyperlink's VOB and oid, the from end's VOB and oid, then the to end's
    // VOB and a null oid. The read-back below uses the same order.
    ASSERT_EQ(db_arrow_create(dbh_, 400, &vob, &hlink, &vob, &from_oid, &other_vob, &null_oid, &arrow), DB_OK);
    ASSERT_EQ(commit(), DB_OK);

    vob_object_flags_t flags = 9;
    char from_text[1] = {'x'};
    char to_text[1] = {'x'};
    vob_occurs_t from_occurs = 0;
    vob_occurs_t to_occurs = 0;
    // One-byte text buffers are enough because both texts are empty.
    ASSERT_EQ(db_hlink_type_get_info(dbh_, 400, &flags, 1, from_text, &from_occurs, 1, to_text, &to_occurs), DB_OK);
    EXPECT_EQ(flags, 0u);
    EXPECT_STREQ(from_text, "");
    EXPECT_STREQ(to_text, "");
    EXPECT_EQ(from_occurs, 1u);
    EXPECT_EQ(to_occurs, 3u);

    db_dbid_t hltype = 0;
    tbs_oid_t read[6] = {};
    // The last slot starts nonzero, so matching the null oid afterwards shows the null to-end oid
    // was written back.
    read[5].bytes[0] = 1;
    ASSERT_EQ(db_arrow_get(dbh_, arrow, &hltype, &read[0], &read[1], &read[2], &read[3], &read[4], &read[5]), DB_OK);
    EXPECT_EQ(hltype, 400u);
    EXPECT_TRUE(same_oid(read[1], hlink));
    EXPECT_TRUE(same_oid(read[3], from_oid));
    EXPECT_TRUE(same_oid(read[4], other_vob));
    EXPECT_TRUE(same_oid(read[5], null_oid)) << "a hyperlink without a to end";

    db_dbid_t found = 0;
    ASSERT_EQ(db_hlink_find_arrow(dbh_, &hlink, &found), DB_OK);
    EXPECT_EQ(found, arrow);

    // The from end is an object of this VOB; the to end is of another VOB (dbid 0).
    for (const bool from_end : {true, false}) {
        SCOPED_TRACE(from_end);
        // objects starts at 99, so the 0 expected for the to end shows the call wrote it.
        tbs_dbid_t objects[1] = {99};
        tbs_dbid_t seconds[1] = {};
        tbs_oid_t vobs[1] = {};
        tbs_oid_t oids[1] = {};
        int answered = -1;
        // The from end is the version made above. The to end lies in other_vob, so its object is 0
        // and only its VOB oid identifies it.
        ASSERT_EQ(db_arrows_get_objs(dbh_, &arrow, 1, from_end, objects, seconds, vobs, oids, &answered), DB_OK);
        ASSERT_EQ(answered, 1);
        EXPECT_EQ(objects[0], from_end ? from : 0u);
        EXPECT_TRUE(same_oid(vobs[0], from_end ? vob : other_vob));
        // Asking by hyperlink oid instead of arrow dbid gives the same objects.
        ASSERT_EQ(db_arrows_oids_get_objs(dbh_, &hlink, 1, from_end, objects, seconds, vobs, oids, &answered), DB_OK);
        EXPECT_EQ(objects[0], from_end ? from : 0u);
    }

    ASSERT_EQ(begin(), DB_OK);
    ASSERT_EQ(db_arrow_delete(dbh_, arrow), DB_OK);
    // Deleting the arrow a second time reports DB_NOT_FOUND, and the hyperlink no longer finds an
    // arrow.
    EXPECT_EQ(db_arrow_delete(dbh_, arrow), DB_NOT_FOUND);
    ASSERT_EQ(commit(), DB_OK);
    EXPECT_EQ(db_hlink_find_arrow(dbh_, &hlink, &found), DB_NOT_FOUND);
}

// The newer arrow reader first; an older server answers 12 and the older one gives the same.
TEST_F(Hyperlinks, ArrowsOfAnObjectFallBackToTheOlderReader) {
    ASSERT_EQ(begin(), DB_OK);
    tbs_oid_t object_oid{};
    const db_dbid_t object = make_object(VOB_MTYPE_VERSION, &object_oid);
    const tbs_oid_t none{};
    std::vector<db_dbid_t> made;
    // Three arrows leave the object, with types 400, 401 and 400 in that order.
    for (ks_uint32_t hltype : {400u, 401u, 400u}) {
        const tbs_oid_t hlink = next_oid();
        db_dbid_t arrow = 0;
        ASSERT_EQ(db_arrow_create(dbh_, hltype, &none, &hlink, &none, &object_oid, &none, &none, &arrow), DB_OK);
        made.push_back(arrow);
    }
    ASSERT_EQ(commit(), DB_OK);

    // Reads every batch of two until the cursor is zero. On failure it returns the status plus
    // 100000 as a marker, so one vector comparison covers both answers and refusals.
    auto read_all = [&](bool newer, ks_uint32_t hltype) {
        std::vector<db_dbid_t> arrows;
        db_rcursor_h_t cursor = 0;
        do {
            db_dbid_t batch[2] = {};
            int count = 0;
            const db_status_t status =
                newer ? db_obj_next_batch_arrows(dbh_, object, 1, hltype, &cursor, 2, 0, batch, &count)
                      : db_obj_next_arrows(dbh_, object, 1, hltype, &cursor, 2, batch, &count);
            if (status != DB_OK) {
                arrows.push_back(static_cast<db_dbid_t>(status) + 100000);
                return arrows;
            }
            arrows.insert(arrows.end(), batch, batch + count);
        } while (cursor != 0);
        return arrows;
    };
    // Type 0 reads every arrow, in creation order; type 400 gives the first and third.
    const std::vector<db_dbid_t> all = read_all(true, 0);
    EXPECT_EQ(all, made);
    EXPECT_EQ(read_all(true, 400), (std::vector<db_dbid_t>{made[0], made[2]}));
    control().set_personality("db.older_server", "1");
    // Under the older-server personality the batch reader is refused on its first call, while the
    // older reader gives the same full list.
    EXPECT_EQ(read_all(true, 0), (std::vector<db_dbid_t>{100000 + DB_INCOMPATIBLE}));
    EXPECT_EQ(read_all(false, 0), all);

    db_dbid_t arrows[4] = {};
    int count = -1;
    db_rcursor_h_t cursor = 0;
    // Only the middle arrow has type 401.
    ASSERT_EQ(db_hlink_type_next_arrows(dbh_, 401, &cursor, 4, arrows, &count), DB_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(arrows[0], made[1]);

    db_hlink_info_t inherited[4] = {};
    cursor = 0;
    // Both type-400 arrows of the object come back through the inherited-hyperlink reader.
    ASSERT_EQ(db_ver_next_inherited_hlinks(dbh_, object, object, 400, 0, &cursor, 4, inherited, &count), DB_OK);
    EXPECT_EQ(count, 2);
}

}  // namespace
