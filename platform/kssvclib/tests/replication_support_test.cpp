// Linked lists in insertion order, UTC date tokens and message lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kssvclib/date.h"
#include "kssvclib/imsg.h"
#include "kssvclib/ks_xdr.h"
#include "kssvclib/list.h"

namespace {

// link is the first member, so the scans below can cast a link pointer straight back to its Item.
struct Item {
    llist_d_link_t link;
    int value;
};

TEST(LinkedList, InsertKeepsOrderBothWays) {
    llist_d_t list{};
    Item items[3] = {{{}, 1}, {{}, 2}, {{}, 3}};
    for (Item &item : items) ASSERT_EQ(TBS_ST_OK, llist_d_insert(&list, &item.link));
    std::vector<int> forward, backward;
    // Walking head to tail by next and tail to head by prev must give mirror orders, which checks
    // both chains.
    for (llist_d_link_t *link = list.head; link != nullptr; link = link->next) {
        forward.push_back(reinterpret_cast<Item *>(link)->value);
    }
    for (llist_d_link_t *link = list.tail; link != nullptr; link = link->prev) {
        backward.push_back(reinterpret_cast<Item *>(link)->value);
    }
    EXPECT_EQ(forward, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(backward, (std::vector<int>{3, 2, 1}));
    // A null list or a null link is refused.
    EXPECT_EQ(TBS_ST_INVALID_ARG, llist_d_insert(nullptr, &items[0].link));
    EXPECT_EQ(TBS_ST_INVALID_ARG, llist_d_insert(&list, nullptr));
}

TEST(DateUtc, FormatsSecondsAsUtcToken) {
    char buffer[DATE_FMT_TOKEN_UTC_SIZE];
    EXPECT_STREQ("1970-01-01T00:00:00Z", date_fmt_token_utc(0, buffer));
    EXPECT_STREQ("2001-09-09T01:46:40Z", date_fmt_token_utc(1000000000, buffer));
    // 2^31 seconds, one past the largest 32-bit signed value, checks a time beyond 32-bit range.
    EXPECT_STREQ("2038-01-19T03:14:08Z", date_fmt_token_utc(int64_t{1} << 31, buffer));
}

TEST(MessageList, KeepsCopiesInOrder) {
    imsg_list_t *list = imsg_list_create();
    ASSERT_NE(list, nullptr);
    std::string text = "first";
    ASSERT_EQ(TBS_ST_OK, imsg_list_add_str(list, text.c_str()));
    // Changing the source after the add shows that the list kept its own copy of first.
    text = "changed";
    ASSERT_EQ(TBS_ST_OK, imsg_list_add_str(list, "second"));
    // A null string or a null list is refused and adds nothing, so the count stays 2.
    EXPECT_EQ(TBS_ST_INVALID_ARG, imsg_list_add_str(list, nullptr));
    EXPECT_EQ(TBS_ST_INVALID_ARG, imsg_list_add_str(nullptr, "x"));
    ASSERT_EQ(2u, imsg_list_count(list));
    EXPECT_STREQ("first", imsg_list_get(list, 0));
    EXPECT_STREQ("second", imsg_list_get(list, 1));
    // An index past the count gives null instead of failing.
    EXPECT_EQ(nullptr, imsg_list_get(list, 2));
    imsg_list_destroy(list);
}

TEST(XdrStreamState, OpenOnlyAfterCreate) {
    XDR *xdrs = ks_xdr_new();
    // A new stream reads as closed until ks_xdrstdio_create attaches a file; a null stream also
    // reads as closed.
    EXPECT_EQ(0, ks_xdr_is_open(xdrs));
    FILE *file = std::tmpfile();
    ks_xdrstdio_create(xdrs, file, KS_XDR_ENCODE);
    EXPECT_EQ(1, ks_xdr_is_open(xdrs));
    // The stream is destroyed and deleted before the file it wrote to is closed.
    ks_xdr_destroy(xdrs);
    ks_xdr_delete(xdrs);
    std::fclose(file);
    EXPECT_EQ(0, ks_xdr_is_open(nullptr));
}

}  // namespace
