// Handles on a view served by the view-server stand-in: contact, text mode, reuse, and the
// stand-in's table-made dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kssvclib/ks_rpc.h"
#include "view_standin_test.h"
#include "view_handle_cache.h"
#include "viewclilib/view_handle.h"
#include "view_call.h"
#include "viewclilib/view_proc_table.h"

namespace {

const tbs_uuid_t kView = {{0x7a, 0x11, 0x7e, 0x01, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc,
                           0x01}};
constexpr const char *kHost = "hvhost1";
constexpr const char *kHostPath = "/views/fixture.vws";

class ViewStandin : public ViewStandinTest {
protected:
    void SetUp() override {
        ViewStandinTest::SetUp();
        control().register_server(VIEW_PROGRAM, kView, kHostPath, "view_server");
    }

    // Opens a handle with an empty gpath and checks the status against expected; the handle
    // returned is null when the open fails.
    view_clnt_h_t *open(tbs_status_t expected = TBS_ST_OK) {
        view_clnt_h_t *view = nullptr;
        EXPECT_EQ(view_get_handle_config("", kHost, kHostPath, &kView, 1, &view), expected);
        return view;
    }
};

TEST_F(ViewStandin, AHandleContactsTheServerAndReadsTheTextMode) {
    control().set_personality("view.text_mode", "3");
    view_clnt_h_t *view = open();
    ASSERT_NE(view, nullptr);
    // Getting a handle makes one procedure 1 call, and the handle's shared state records server
    // version 10.
    EXPECT_EQ(calls(1), 1u);
    EXPECT_EQ(view->shared->server_version, 10);
    tbs_text_mode_t mode = 0;
    EXPECT_EQ(view_get_text_mode(view, &mode), TBS_ST_OK);
    EXPECT_EQ(mode, 3u);
    EXPECT_EQ(calls(47), 1u);
    // The xid gauge shows the last transaction counter seen: 0 for the contact, 1 for the first
    // text-mode call, and 2 for the second.
    EXPECT_EQ(control().gauge(VIEW_PROGRAM, "xid"), 1u) << "the contact took counter 0";
    // The client id the server saw is the low 32 bits of the handle's client_id.
    EXPECT_EQ(control().gauge(VIEW_PROGRAM, "client_id"),
              static_cast<std::uint32_t>(static_cast<std::uint64_t>(view->shared->client_id)));
    EXPECT_EQ(view_get_text_mode(view, &mode), TBS_ST_OK);
    EXPECT_EQ(control().gauge(VIEW_PROGRAM, "xid"), 2u);
    // An empty gpath gives a restricted-use handle, whose local_path holds this fixed text.
    EXPECT_STREQ(view->shared->local_path, "<restricted use view handle - no gpath specified>");
    view_free_handle(view);

    // The released connection is cached and reused: contacted again, not reconnected.
    const std::uint32_t accepted = control().accepted_connections();
    view = open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(calls(1), 2u);
    EXPECT_EQ(control().accepted_connections(), accepted);
    view_free_handle(view);
}

TEST_F(ViewStandin, RefusalsOfTheContactAndOfTheArguments) {
    view_clnt_h_t *view = nullptr;
    // An empty host or host path is refused before any contact, and the output handle stays null.
    EXPECT_EQ(view_get_handle_config("", "", kHostPath, &kView, 1, &view), TBS_ST_INVALID_ARG);
    EXPECT_EQ(view_get_handle_config("", kHost, "", &kView, 1, &view), TBS_ST_INVALID_ARG);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(calls(1), 0u);

    // Each case first resets both personalities to accepted values and then sets one bad value, so
    // no case carries over into the next.
    struct Case {
        const char *key, *value;
        tbs_status_t expected;
    } cases[] = {{"view.protocol", "7", TBS_ST_VERSION_MISMATCH},
                 {"view.protocol", "11", TBS_ST_VERSION_MISMATCH},
                 {"view.wrong_view", "1", TBS_ST_FAILED}};
    for (const Case &c : cases) {
        control().set_personality("view.protocol", "10");
        control().set_personality("view.wrong_view", "0");
        control().set_personality(c.key, c.value);
        EXPECT_EQ(open(c.expected), nullptr) << c.key << "=" << c.value;
    }
    int cached = -1;
    // A null second argument asks for the cached count alone.
    view_handle_cache::counts(&cached, nullptr);
    EXPECT_EQ(cached, 0) << "a refused server leaves nothing cached";

    control().set_personality("view.wrong_view", "0");
    // Versions 8 and 9 are accepted, like 10.
    for (const char *version : {"8", "9"}) {
        control().set_personality("view.protocol", version);
        view = open();
        ASSERT_NE(view, nullptr);
        view_free_handle(view);
    }
}

TEST_F(ViewStandin, AReplyStatusIsReturnedAndAMissingProcedureFailsInTransport) {
    view_clnt_h_t *view = open();
    ASSERT_NE(view, nullptr);
    tbs_text_mode_t mode = 7;
    // The fault makes one procedure 47 reply carry TBS_ST_NO_PERMISSION; that status is returned,
    // and mode keeps its earlier 7.
    control().inject(standin::Fault::status(VIEW_PROGRAM, 47, TBS_ST_NO_PERMISSION, 1));
    EXPECT_EQ(view_get_text_mode(view, &mode), TBS_ST_NO_PERMISSION);
    EXPECT_EQ(mode, 7u) << "nothing written for a failed call";
    // Withholding procedure 47 once makes the call fail in transport with TBS_ST_COMM_FAILURE, yet
    // the next call on the same handle succeeds.
    control().inject(standin::Fault::withhold(VIEW_PROGRAM, 47, 1));
    EXPECT_EQ(view_get_text_mode(view, &mode), TBS_ST_COMM_FAILURE);
    EXPECT_EQ(view_get_text_mode(view, &mode), TBS_ST_OK) << "a refused procedure leaves the connection usable";
    view_free_handle(view);
}

TEST_F(ViewStandin, AProcedureTheStandinDoesNotServeIsUnavailableAndCounted) {
    view_clnt_h_t *view = open();
    ASSERT_NE(view, nullptr);
    // A number past the protocol's last procedure.
    constexpr u_int kUnserved = 137;
    view_null_req_t request{};
    view_null_reply_t reply{};
    view_call::fill_header(view, &request.hdr);
    view_call::Outcome outcome;
    outcome.rpc = view_call::send(view, kUnserved, reinterpret_cast<xdrproc_t>(xdr_view_null_req_t), &request,
                                  reinterpret_cast<xdrproc_t>(xdr_view_null_reply_t), &reply, timeval{5, 0});
    EXPECT_EQ(outcome.rpc, KS_RPC_PROCUNAVAIL);
    EXPECT_EQ(outcome.status(reply), TBS_ST_COMM_FAILURE);
    EXPECT_EQ(calls(kUnserved), 1u);
    EXPECT_FALSE(view->shared->broken);
    view_free_handle(view);
}

TEST_F(ViewStandin, ADirectoryIsReadInBudgetedRepliesContinuedFromTheLastOffset) {
    view_clnt_h_t *view = open();
    ASSERT_NE(view, nullptr);
    // One 64 KiB buffer is reused for every reply, and request.size and reply.buffer_size both
    // give its full room.
    std::vector<char> buffer(65536);
    std::vector<std::string> names;
    u_int offset = 0;
    int replies = 0;
    // The loop stops at the reply marked end or after 20 replies, so a server that never sets end
    // cannot hang the test.
    for (bool_t end = 0; !end && replies < 20; ++replies) {
        view_readdir_req_t request{};
        request.offset = offset;
        request.size = static_cast<u_int>(buffer.size());
        view_readdir_reply_t reply{};
        reply.buffer = buffer.data();
        reply.buffer_size = static_cast<u_int>(buffer.size());
        // Each procedure 10 reply packs whole entries into at most VIEW_STREAM_BUDGET bytes.
        ASSERT_EQ(view_call::call<10>(view, request, reply).status(reply), TBS_ST_OK);
        ASSERT_GT(reply.bytes_used, 0u);
        EXPECT_LE(reply.bytes_used, VIEW_STREAM_BUDGET);
        for (u_int pos = 0; pos < reply.bytes_used;) {
            view_stream_entry_t entry{};
            const u_int length = view_stream_unpack(VIEW_STREAM_READDIR, buffer.data() + pos, reply.bytes_used - pos,
                                                    &entry);
            // A zero length would leave pos unchanged and loop forever, so it fails the test
            // instead.
            ASSERT_NE(length, 0u);
            names.emplace_back(entry.name, entry.name_length);
            pos += length;
        }
        // Each next request starts at the previous reply's last_offset, and the names must arrive
        // as entry-0 through entry-399 with none repeated or skipped across replies.
        offset = reply.last_offset;
        end = reply.end;
    }
    EXPECT_GT(replies, 1) << "400 entries do not fit one budget";
    ASSERT_EQ(names.size(), 400u);
    for (u_int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], "entry-" + std::to_string(i));
    }
    view_free_handle(view);
}

// Replies decoded into the caller's memory: what fits arrives; an oversize reply fails to
// decode (the call fails in transport) and nothing is written past the caller's room.
class ViewStandinOversize : public ViewStandin {
protected:
    // kRoom is the element count offered to the server; one extra element after it, filled with
    // kGuard bytes, catches any write past the room.
    static constexpr u_int kRoom = 4;
    static constexpr unsigned char kGuard = 0xee;

    void SetUp() override {
        ViewStandin::SetUp();
        view_ = open();
        ASSERT_NE(view_, nullptr);
    }
    void TearDown() override {
        view_free_handle(view_);
        ViewStandin::TearDown();
    }
    // Runs the call once as asked and once with an oversize fault; check(ok) looks at the
    // memory after each.
    template <u_int N, class Fill, class Check>
    void both_ways(Fill fill, Check check) {
        // The oversize fault covers one call of procedure N; that reply then fails to decode with
        // KS_RPC_CANTDECODERES, which the status reports as TBS_ST_COMM_FAILURE.
        for (bool oversize : {false, true}) {
            if (oversize) control().inject(standin::Fault::oversize(VIEW_PROGRAM, N, 1));
            // Request and reply are made fresh on each pass, so the second run does not see the
            // first run's counts.
            typename view_procedure<N>::request request{};
            typename view_procedure<N>::reply reply{};
            fill(request, reply);
            const view_call::Outcome outcome = view_call::call<N>(view_, request, reply);
            EXPECT_EQ(outcome.status(reply), oversize ? TBS_ST_COMM_FAILURE : TBS_ST_OK) << "procedure " << N;
            if (oversize) {
                EXPECT_EQ(outcome.rpc, KS_RPC_CANTDECODERES) << "procedure " << N;
            }
            // check is told whether the call succeeded, so contents are checked only then, while
            // the guard is checked both times.
            check(!oversize, reply);
        }
    }
    template <class T>
    static std::vector<T> guarded() {
        // The vector has kRoom + 1 elements: the first kRoom are zeroed and the last is filled
        // byte by byte with kGuard, through void pointers so any element type can be filled.
        std::vector<T> memory(kRoom + 1);
        std::memset(static_cast<void *>(memory.data()), 0, sizeof(T) * kRoom);
        std::memset(static_cast<void *>(&memory[kRoom]), kGuard, sizeof(T));
        return memory;
    }
    template <class T>
    static bool intact(const std::vector<T> &memory) {
        // Reads the guard element as raw bytes and is true only when every byte still equals
        // kGuard.
        const auto *guard = reinterpret_cast<const unsigned char *>(&memory[kRoom]);
        return std::all_of(guard, guard + sizeof(T), [](unsigned char byte) { return byte == kGuard; });
    }

    view_clnt_h_t *view_ = nullptr;
};

TEST_F(ViewStandinOversize, ArraysStayInTheCallersRoom) {
    auto vobs = guarded<tbs_uuid_t>();
    // Procedure 62 returns three vob uuids in a room of four.
    both_ways<62>(
        [&](view_inventory_vobs_req_t &request, view_inventory_vobs_reply_t &reply) {
            request.max_count = kRoom;
            reply.vobs = vobs.data();
            reply.vobs_room = kRoom;
        },
        [&](bool ok, view_inventory_vobs_reply_t &reply) {
            if (ok) {
                EXPECT_EQ(reply.vobs_count, 3u);
            }
            EXPECT_TRUE(intact(vobs));
        });

    auto dos = guarded<tbs_uuid_t>();
    auto kinds = guarded<u_int>();
    auto sizes = guarded<u_int>();
    // Each of the three parallel arrays has its own room and must stay inside it; the third size
    // is 200.
    both_ways<103>(
        [&](view_get_dos_req_t &request, view_get_dos_reply_t &reply) {
            request.max_count = kRoom;
            reply.dos = dos.data();
            reply.kinds = kinds.data();
            reply.sizes = sizes.data();
            reply.dos_room = reply.kinds_room = reply.sizes_room = kRoom;
        },
        [&](bool ok, view_get_dos_reply_t &reply) {
            if (ok) {
                EXPECT_EQ(reply.count, 3u);
                EXPECT_EQ(sizes[2], 200u);
            }
            EXPECT_TRUE(intact(dos) && intact(kinds) && intact(sizes));
        });

    tbs_uuid_t sent[2] = {};
    auto found = guarded<int>();
    // found has four zeroed slots but the reply is given a room of two, so found[2] staying 0
    // shows the decoder kept to the stated room rather than the vector's size.
    both_ways<104>(
        [&](view_dos_found_req_t &request, view_dos_found_reply_t &reply) {
            request.count = 2;
            request.dos = sent;
            reply.found = found.data();
            reply.found_room = 2;
        },
        [&](bool ok, view_dos_found_reply_t &reply) {
            if (ok) {
                EXPECT_EQ(reply.count, 2u);
            }
            EXPECT_EQ(found[2], 0) << "past the room of 2";
            EXPECT_TRUE(intact(found));
        });

    auto entries = guarded<view_dirent_t>();
    // Procedure 128 fills directory entries; the third name is "loaded.2".
    both_ways<128>(
        [&](view_frz_readdir_req_t &request, view_frz_readdir_reply_t &reply) {
            request.max_count = kRoom;
            reply.entries = entries.data();
            reply.entries_room = kRoom;
        },
        [&](bool ok, view_frz_readdir_reply_t &reply) {
            if (ok) {
                EXPECT_EQ(reply.count, 3u);
                EXPECT_STREQ(entries[2].name, "loaded.2");
            }
            EXPECT_TRUE(intact(entries));
        });

    auto events = guarded<view_vob_event_t>();
    // Procedure 32 fills events under the same room rules.
    both_ways<32>(
        [&](view_events_get_vob_req_t &request, view_events_get_vob_reply_t &reply) {
            request.max_count = kRoom;
            reply.events = events.data();
            reply.events_room = kRoom;
        },
        [&](bool ok, view_events_get_vob_reply_t &reply) {
            if (ok) {
                EXPECT_EQ(reply.events_count, 3u);
            }
            EXPECT_TRUE(intact(events));
        });
}

TEST_F(ViewStandinOversize, TextsStayInTheCallersBuffers) {
    constexpr u_int kName = 16;
    constexpr u_int kPath = 48;
    // Each text buffer is one byte longer than the size passed and starts out all kGuard, so only
    // the byte past the size is checked.
    std::vector<char> name(kName + 1, kGuard);
    std::vector<char> path(kPath + 1, kGuard);
    std::vector<char> ext(kPath + 1, kGuard);
    const auto intact_texts = [&] {
        return name[kName] == static_cast<char>(kGuard) && path[kPath] == static_cast<char>(kGuard) &&
               ext[kPath] == static_cast<char>(kGuard);
    };
    // Procedure 50 fills a name and a pathname in separate buffers, and the request carries each
    // buffer's size.
    both_ways<50>(
        [&](view_vob_get_path_req_t &request, view_vob_get_path_reply_t &reply) {
            request.name_size = kName;
            request.size = kPath;
            reply.name = name.data();
            reply.name_size = kName;
            reply.pname = path.data();
            reply.pname_size = kPath;
        },
        [&](bool ok, view_vob_get_path_reply_t &) {
            if (ok) {
                EXPECT_STREQ(name.data(), "vobtag");
                EXPECT_STREQ(path.data(), "\\vobstore\\fixture.vbs");
            }
            EXPECT_TRUE(intact_texts());
        });
    // path is reused across these calls, so its guard byte must survive each of them.
    both_ways<29>(
        [&](view_readlink_req_t &request, view_readlink_reply_t &reply) {
            request.size = kPath;
            reply.pname = path.data();
            reply.pname_size = kPath;
        },
        [&](bool ok, view_readlink_reply_t &) {
            if (ok) {
                EXPECT_STREQ(path.data(), "..\\target");
            }
            EXPECT_TRUE(intact_texts());
        });
    // Procedure 15 fills a pathname and an extended part; only the extended text is checked, along
    // with every guard byte.
    both_ways<15>(
        [&](view_gpath_req_t &request, view_gpath_reply_t &reply) {
            request.size = request.ext_size = kPath;
            reply.pname = path.data();
            reply.pname_size = kPath;
            reply.ext = ext.data();
            reply.ext_size = kPath;
        },
        [&](bool ok, view_gpath_reply_t &) {
            if (ok) {
                EXPECT_STREQ(ext.data(), "@@\\main\\3");
            }
            EXPECT_TRUE(intact_texts());
        });
}

}  // namespace
