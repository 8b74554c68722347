// Directory and inventory reads against the view-server stand-in: the sizes asked for over
// each transport, the refusals of the attributes read, and arrays filled within their room.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "standin/journal.h"
#include "view_standin_test.h"
#include "viewclilib/view_dirs.h"
#include "viewclilib/view_handle.h"

namespace {

constexpr const char *kHost = "hvhost1";

// Passes 0x2d as the fixed first argument, so the cases differ only in last, protocol and
// transport.
class ViewDirs : public ViewStandinTest {
protected:
    view_clnt_h_t *view_at(unsigned char last, const char *protocol, int transport) {
        return ViewStandinTest::view_at(0x2d, last, protocol, transport);
    }
    static std::string read_size() { return standin::read_journal("view_server", "read_size"); }
};

TEST_F(ViewDirs, ADatagramReadAsksForOneDatagramAndTheAttributesReadIsRefused) {
    struct Case {
        unsigned char view;
        const char *protocol;
        int transport;
        const char *asked;          // of a 65536-byte buffer
        tbs_status_t plus;          // view_readdir_plus
    } cases[] = {{1, "10", 0, "8744", TBS_ST_NOT_SUPPORTED_ON_TRANSPORT},
                 {2, "10", 1, "65536", TBS_ST_OK},
                 {3, "9", 1, "65536", TBS_ST_VERSION_MISMATCH},
                 {4, "9", 0, "8744", TBS_ST_VERSION_MISMATCH}};
    std::vector<char> buffer(65536);
    const view_fhandle_t directory{};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.view);
        view_clnt_h_t *view = view_at(c.view, c.protocol, c.transport);
        ASSERT_NE(view, nullptr);
        u_int last = 0;
        u_int used = 0;
        int end = 0;
        ASSERT_EQ(view_readdir_ext(view, &directory, 0, "", 0, buffer.size(), &last, &used, &end, buffer.data()),
                  TBS_ST_OK);
        EXPECT_EQ(read_size(), c.asked);
        EXPECT_EQ(end, 1);
        ASSERT_EQ(view_inventory(view, 0, &directory.uuid, &directory.uuid, 0, buffer.size(), buffer.data(), &last,
                                 &used, &end),
                  TBS_ST_OK);
        EXPECT_EQ(read_size(), c.asked);
        // A smaller buffer is asked for whole.
        ASSERT_EQ(view_readdir_ext(view, &directory, 0, "", 0, 100, &last, &used, &end, buffer.data()), TBS_ST_OK);
        EXPECT_EQ(read_size(), "100");

        // Resets the call counts and records the xid counter, so a refused readdir_plus can be
        // shown to have sent nothing: no xid used and procedure 135 never called.
        control().reset_calls();
        const xid_t counter = view->shared->xid.load();
        const tbs_status_t plus =
            view_readdir_plus(view, &directory, 0, "", 0, buffer.size(), &last, &used, &end, buffer.data());
        // Only refusals are checked; the result of the accepted case is not compared.
        if (c.plus != TBS_ST_OK) {
            EXPECT_EQ(plus, c.plus);
            EXPECT_EQ(view->shared->xid.load(), counter);
            EXPECT_EQ(calls(135), 0u);
        }
        view_free_handle(view);
    }
}

TEST_F(ViewDirs, ArraysAreFilledWithinTheirRoomAndAnOversizeReplyIsRefused) {
    view_clnt_h_t *view = view_at(5, "10", 1);
    ASSERT_NE(view, nullptr);
    const view_fhandle_t directory{};
    struct Array {
        const char *name;
        u_int procedure;
        // Runs the call with room for 4 entries in an array of 6; the count it gives.
        tbs_status_t (*run)(view_clnt_h_t *view, const view_fhandle_t *directory, u_int *count,
                            std::vector<unsigned char> *bytes);
        size_t entry_size;
    };
    const Array arrays[] = {
        {"inventory_vobs", 62,
         [](view_clnt_h_t *view, const view_fhandle_t *, u_int *count, std::vector<unsigned char> *bytes) {
             // The cursor and flag outputs are not checked here.
             u_int cursor = 0;
             int flag = 0;
             return view_inventory_vobs(view, 0, 0, 4, reinterpret_cast<tbs_uuid_t *>(bytes->data()), count, &cursor,
                                        &flag);
         },
         sizeof(tbs_uuid_t)},
        {"frz_readdir", 128,
         [](view_clnt_h_t *view, const view_fhandle_t *directory, u_int *count, std::vector<unsigned char> *bytes) {
             u_int cursor = 0;
             int flag = 0;
             return view_frz_readdir(view, directory, 0, 4, &cursor, count, &flag,
                                     reinterpret_cast<view_dirent_t *>(bytes->data()));
         },
         sizeof(view_dirent_t)},
    };
    for (const Array &array : arrays) {
        SCOPED_TRACE(array.name);
        // Room for six entries is filled with 0xa5, so any write past the four-entry room shows up
        // in the tail.
        std::vector<unsigned char> bytes(6 * array.entry_size, 0xa5);
        u_int count = 99;
        ASSERT_EQ(array.run(view, &directory, &count, &bytes), TBS_ST_OK);
        EXPECT_EQ(count, 3u);  // what the stand-in has

        // Six entries for a room of four: refused, nothing written past the room.
        std::fill(bytes.begin(), bytes.end(), 0xa5);
        // The fault targets this array's procedure number, 62 or 128, on the view program.
        control().inject(standin::Fault::oversize(VIEW_PROGRAM, array.procedure, 1));
        count = 99;
        EXPECT_NE(array.run(view, &directory, &count, &bytes), TBS_ST_OK);
        // The count keeps its sentinel value 99, so a refused reply leaves it untouched.
        EXPECT_EQ(count, 99u);
        EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 4 * array.entry_size, bytes.end()),
                  std::vector<unsigned char>(2 * array.entry_size, 0xa5));
        // Clearing the faults lets the next array's first call run without the injected oversize
        // reply.
        control().clear_faults();
    }
    view_free_handle(view);
}

}  // namespace
