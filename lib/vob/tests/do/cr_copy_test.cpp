// Config records copied into another VOB: the tree of sub-records comes along with its
// content, each record once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "vob_records_fixture.h"
#include "vobstorlib/cr.h"

namespace {

class CrCopy : public vobtest::VobRecordsTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = VobRecordsTest::vob_options();
        options.other_vob = true;
        return options;
    }
    void SetUp() override {
        VobRecordsTest::SetUp();
        other_ = open_other_vob();
    }
    // A record with content text for one new derived object, over subs.
    tbs_dbid_t record(vob_vob_h_t vobh, const std::string &text, const std::vector<tbs_dbid_t> &subs,
                      tbs_oid_t *object) {
        tbs_uuid_t uuid{};
        tbs_uuid_gen(&uuid);
        tbs_uuid_to_oid(&uuid, object);
        std::string bytes = text;
        const tbs_cr_compressed_t content{1, static_cast<uint32_t>(bytes.size()), bytes.data()};
        tbs_dbid_t made = 0;
        EXPECT_EQ(cr_create(vobh, nullptr, nullptr, nullptr, &content, object, 1, subs.data(),
                            static_cast<int>(subs.size()), 0, 0, nullptr, 0, &made),
                  TBS_ST_OK);
        return made;
    }
    // The content and sub-records of a record.
    std::pair<std::string, std::vector<tbs_dbid_t>> parts(vob_vob_h_t vobh, tbs_dbid_t cr) {
        tbs_dbid_t view = 0;
        tbs_cr_compressed_t *content = nullptr;
        tbs_dbid_t *subs = nullptr;
        int sub_count = 0;
        EXPECT_EQ(cr_get_cr_info(vobh, cr, &view, &content, nullptr, nullptr, &subs, &sub_count, nullptr, nullptr,
                                 nullptr, nullptr),
                  TBS_ST_OK);
        std::pair<std::string, std::vector<tbs_dbid_t>> found;
        if (content != nullptr) found.first.assign(content->bytes, content->length);
        found.second.assign(subs, subs + sub_count);
        cr_free_cr_info(vobh, content, nullptr, 0, subs, sub_count, nullptr, 0);
        return found;
    }
    tbs_dbid_t copy_of(const tbs_oid_t &object) {
        tbs_dbid_t found = 0;
        EXPECT_EQ(cr_get_crh_by_oid(vobh_, &object, 1, &found), TBS_ST_OK);
        return found;
    }

    vob_vob_h_t other_ = nullptr;
};

// base is listed twice by middle and again by top: one copy of it serves both parents.
TEST_F(CrCopy, ATreeIsCopiedWithItsContentAndEachSharedRecordOnce) {
    tbs_oid_t base_do{}, middle_do{}, top_do{};
    const tbs_dbid_t base = record(other_, "base", {}, &base_do);
    const tbs_dbid_t middle = record(other_, "middle", {base, base}, &middle_do);
    const tbs_dbid_t top = record(other_, "top", {base, middle}, &top_do);
    hvtest::Messages messages;
    tbs_dbid_t copied = 0;
    ASSERT_EQ(cr_copy_cr(other_, top, vobh_, &copied), TBS_ST_OK) << messages.err;
    EXPECT_EQ(copied, copy_of(top_do));
    const tbs_dbid_t base_copy = copy_of(base_do);
    const tbs_dbid_t middle_copy = copy_of(middle_do);
    using Parts = std::pair<std::string, std::vector<tbs_dbid_t>>;
    EXPECT_EQ(parts(vobh_, copied), Parts("top", {base_copy, middle_copy}));
    EXPECT_EQ(parts(vobh_, middle_copy), Parts("middle", {base_copy})) << "the repeated sub-record collapsed";
    EXPECT_EQ(parts(vobh_, base_copy), Parts("base", {}));

    tbs_dbid_t again = 0;
    ASSERT_EQ(cr_copy_cr(other_, top, vobh_, &again), TBS_ST_OK) << "a destination record is kept";
    EXPECT_EQ(again, copied);
    tbs_dbid_t same = 0;
    ASSERT_EQ(cr_copy_cr(other_, base, other_, &same), TBS_ST_OK);
    EXPECT_EQ(same, base) << "a copy into the source VOB is the record itself";
}

TEST_F(CrCopy, ARecordWithoutContentInTheVobCannotBeCopiedWithoutTheViewClient) {
    tbs_uuid_t view{};
    tbs_uuid_gen(&view);
    tbs_oid_t object{};
    tbs_uuid_to_oid(&view, &object);
    tbs_dbid_t in_view = 0;
    ASSERT_EQ(cr_create(other_, "host", "/views/v", &view, nullptr, &object, 1, nullptr, 0, 0, 0, nullptr, 0,
                        &in_view),
              TBS_ST_OK);
    hvtest::Messages messages;
    tbs_dbid_t copied = 5;
    EXPECT_NE(cr_copy_cr_elevate_data(other_, in_view, 1, 1, nullptr, vobh_, &copied), TBS_ST_OK);
    EXPECT_NE(messages.err.find("Unable to connect to view_server - "), std::string::npos) << messages.err;
    tbs_dbid_t none = 0;
    EXPECT_EQ(cr_get_crh_by_oid(vobh_, &object, 1, &none), TBS_ST_NOT_FOUND) << "nothing made in the destination";
}

TEST_F(CrCopy, CreationNeedsExactlyOneHomeForTheContentAndAnObject) {
    tbs_uuid_t view{};
    tbs_uuid_gen(&view);
    tbs_oid_t object{};
    tbs_uuid_to_oid(&view, &object);
    char bytes[] = "x";
    const tbs_cr_compressed_t content{1, 1, bytes};
    struct Case {
        const char *name;
        const tbs_uuid_t *uuid;
        const tbs_cr_compressed_t *data;
        int do_count;
    };
    const Case cases[] = {{"both", &view, &content, 1}, {"neither", nullptr, nullptr, 1}, {"no object", nullptr, &content, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hvtest::Messages messages;
        tbs_dbid_t made = 9;
        EXPECT_EQ(cr_create(vobh_, "host", "/views/v", c.uuid, c.data, &object, c.do_count, nullptr, 0, 0, 0, nullptr,
                            0, &made),
                  TBS_ST_INVALID_ARG);
        EXPECT_EQ(made, 0u);
    }
    tbs_dbid_t none = 0;
    EXPECT_EQ(cr_get_crh_by_oid(vobh_, &object, 1, &none), TBS_ST_NOT_FOUND);
    int count = 6;
    tbs_dbid_t subs[] = {5, 3, 5, 5, 7, 3};
    EXPECT_EQ(cr_collapse_sub_cr_array(&count, subs), 3);
    EXPECT_EQ(std::vector<tbs_dbid_t>(subs, subs + 3), (std::vector<tbs_dbid_t>{5, 3, 7}));
}

}  // namespace
