// The view library's three catalogs: texts addressed by index, each with its own number.
#include <gtest/gtest.h>

#include <string>

#include "viewclilib/view_msg.h"

namespace {

// Checks the three message catalogs of the view library: sampled entries must have the expected
// number and text at a given index, and each catalog must report its library, module, facility and
// count. Index and number differ (index 35 carries number 70), so texts are reached by position.
// Within each catalog the numbers must rise strictly from one index to the next, which excludes
// duplicate numbers. Bounds are asserted before an entry is read.
TEST(ViewCatalogs, TextsAndNumbersByIndex) {
    struct Case {
        const imsg_msg_table_t *catalog;
        int index;
        unsigned short number;
        const char *text;
    } cases[] = {
        {_view_view_msg_table_adr(), 0, 1, "usage:%s [-c cachesize] <view directory> [-u viewuuid]\n"},
        {_view_view_msg_table_adr(), 35, 70, "Unable to find view '%s:%s' from locd: %s\n"},
        {_view_view_msg_table_adr(), 241, 309, "A snapshot view update is in progress (since %s by %s (process %s)).\n"},
        {_view_view_msg_table_adr(), 443, 542, "Unable to determine operating system credentials.\n"},
        {_raima_db_view_msg_table_adr(), 11, 26, "Dir_entry_state_set of %s from dbid 0x%lx failed: %s\n"},
        {_raima_db_view_msg_table_adr(), 95, 127, "db_cr_create write into %s at 0x%08lx:0x%08lx for %ld failed:%s\n"},
        {_view_sr_view_msg_table_adr(), 11, 12,
         "The replica %s\n already has a relationship with this view,\n which prevents switching another VOB-family\n"
         " member %s(%s) as requested.\n"},
    };
    for (const Case &c : cases) {
        ASSERT_LT(c.index, c.catalog->count) << c.catalog->module;
        EXPECT_EQ(c.catalog->numbers[c.index], c.number) << c.catalog->module << " " << c.index;
        EXPECT_STREQ(c.catalog->texts[c.index], c.text) << c.catalog->module << " " << c.index;
    }
    struct Shape {
        const imsg_msg_table_t *catalog;
        const char *module;
        unsigned short facility, count;
    } shapes[] = {{_view_view_msg_table_adr(), "view", 48, 444},
                  {_raima_db_view_msg_table_adr(), "view/raima", 49, 96},
                  {_view_sr_view_msg_table_adr(), "view_sr", 20, 12}};
    for (const Shape &shape : shapes) {
        EXPECT_STREQ(shape.catalog->library, "view_lib");
        EXPECT_STREQ(shape.catalog->module, shape.module);
        EXPECT_EQ(shape.catalog->facility, shape.facility);
        EXPECT_EQ(shape.catalog->count, shape.count);
        for (int i = 1; i < shape.catalog->count; ++i) {
            EXPECT_LT(shape.catalog->numbers[i - 1], shape.catalog->numbers[i]) << shape.module << " " << i;
        }
    }
}

}  // namespace
