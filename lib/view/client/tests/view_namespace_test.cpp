// The calls on objects and names of a dynamic view against the stand-in's name space, seeded
// from a table in the view's storage directory, over both transports and both reply forms.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "kssvclib/ks_home.h"
#include "tbssvclib/tbs_cr.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_ids.h"
#include "view_standin_test.h"
#include "viewclilib/view_dirs.h"
#include "viewclilib/view_dos.h"
#include "viewclilib/view_mfs.h"
#include "viewclilib/view_names.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_ws_state.h"

namespace {

// Each test passes its own last byte with this family to view_uuid, from 1 to 13 and from 20 to
// 23. That gives every view its own storage directory and its own namespace table, so one test's
// changes never reach another's.
constexpr unsigned char kFamily = 0x6e;
const tbs_uuid_t kVob{{0x0a, 0x0b, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};
const tbs_uuid_t kReplica{{0x0a, 0x0c, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};
// The denied pair is listed as a second VOB in every table, and the table's "deny" line refuses
// its root. This lets inventories count two VOBs while only kVob can be walked.
const tbs_uuid_t kDeniedVob{{0x0a, 0x0b, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 2}};
const tbs_uuid_t kDeniedReplica{{0x0a, 0x0c, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 2}};
const tbs_uuid_t kDerived{{0xd0, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 7}};

// The std::string is built from the call's result before text goes out of scope, so the caller
// keeps nothing that points at the local buffer.
std::string text_of(const tbs_uuid_t &uuid) {
    char text[TBS_ID_STR_SIZE];
    return tbs_uuid_to_str(&uuid, text);
}

// Copies sizeof oid.bytes bytes of the uuid. An oid made this way from kDerived or kPrivateDo
// matches the table's "do" line for that object when it is looked up or winked in by oid.
tbs_oid_t oid_of(const tbs_uuid_t &uuid) {
    tbs_oid_t oid{};
    std::memcpy(oid.bytes, uuid.bytes, sizeof oid.bytes);
    return oid;
}

class ViewNamespace : public ViewStandinTest {
protected:
    // A view of its own whose name space the table below seeds.
    view_clnt_h_t *seeded_view(unsigned char last, const char *protocol = "10", int transport = 1,
                               const std::string &more = "") {
        // ks_home_path reports success with 0. The directory is view_server/ followed by the
        // view's uuid text, and it is created before the table is written into it.
        char home[4096] = "";
        const std::string directory = "view_server/" + text_of(view_uuid(kFamily, last));
        EXPECT_EQ(ks_home_path(home, sizeof home, directory.c_str()), 0);
        std::filesystem::create_directories(home);
        const std::string r = text_of(kReplica);
        // The ofstream is a temporary, so it is flushed and closed at the end of this statement,
        // before view_at reads the table. The numbers below are what the tests check: 42 is
        // main.c's size, 100 is prog.o's size, and 4 is the value a refused root reports. more is
        // appended last, so a test can add "file", "do", "deny" or "entry" lines.
        std::ofstream(std::filesystem::path(home) / "namespace")
            << "# a VOB with sources, a link, a derived object and an unreadable file\n"
            << "vob " << text_of(kVob) << " " << r << "\n"
            << "dir " << r << " src\n"
            << "file " << r << " src/main.c 42 @@\\main\\3\n"
            << "slink " << r << " src/link ..\\target\n"
            << "do " << r << " src/prog.o " << text_of(kDerived) << " 100\n"
            << "scope " << r << " src/main.c \\src\n"
            << "vob " << text_of(kDeniedVob) << " " << text_of(kDeniedReplica) << "\n"
            << "deny " << text_of(kDeniedReplica) << " . 4\n"
            << more;
        return view_at(kFamily, last, protocol, transport);
    }

    // Uses EXPECT rather than ASSERT, so a failed call does not end the test here. The caller then
    // gets the zeroed handle, and its later lookups fail with their own messages.
    view_fhandle_t root(view_clnt_h_t *view) {
        view_fhandle_t handle{};
        view_vstat_t vstat{};
        int flag = 0;
        struct timeval time {};
        EXPECT_EQ(view_replica_root_ext(view, &kVob, &kReplica, "hvhost1", "", "/vobs/src", "", 1, &handle, &vstat,
                                        nullptr, &flag, &time),
                  TBS_ST_OK);
        return handle;
    }

    // Any output the caller leaves null is pointed at a local, so view_lookup always gets writable
    // places. Test ChangesOfDirectoriesAndTheirRefusals shows that value is written even when the
    // answer is TBS_ST_NOT_FOUND.
    static tbs_status_t lookup(view_clnt_h_t *view, const view_fhandle_t &dir, const char *name, view_fhandle_t *out,
                               view_vstat_t *vstat = nullptr, u_int *value = nullptr) {
        view_vstat_t ignored{};
        u_int second = 0;
        u_int first = 0;
        int flag = 0;
        struct timeval time {};
        return view_lookup(view, &dir, name, 0, nullptr, out, vstat != nullptr ? vstat : &ignored, &second, &flag,
                           value != nullptr ? value : &first, &time);
    }

    // The names a directory lists, read in pieces of size bytes.
    static std::vector<std::string> names(view_clnt_h_t *view, const view_fhandle_t &dir, size_t size) {
        // Each reply's last becomes the next read's offset, until the server sets end. The cap of
        // 100 reads ends the loop if end never comes.
        std::vector<std::string> all;
        std::vector<char> buffer(size);
        u_int offset = 0;
        for (int end = 0, reads = 0; !end && reads < 100; ++reads) {
            u_int last = 0;
            u_int used = 0;
            if (view_readdir_ext(view, &dir, offset, "", 0, size, &last, &used, &end, buffer.data()) != TBS_ST_OK) {
                ADD_FAILURE() << "readdir_ext failed";
                break;
            }
            // Walks the packed entries of one reply. An unpack length of 0 stops the walk of that
            // reply, so a truncated tail is not read past used.
            for (u_int at = 0; at < used;) {
                view_stream_entry_t entry{};
                const u_int length = view_stream_unpack(VIEW_STREAM_READDIR_EXT, buffer.data() + at, used - at, &entry);
                if (length == 0) break;
                all.emplace_back(entry.name);
                at += length;
            }
            offset = last;
        }
        return all;
    }
};

TEST_F(ViewNamespace, NamesLeadToTheTablesObjectsOverEitherTransportAndForm) {
    const struct {
        unsigned char view;
        const char *protocol;
        int transport;
    } cases[] = {{1, "10", 1}, {2, "10", 0}, {3, "8", 1}, {4, "8", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + (c.transport ? " stream" : " datagram"));
        view_clnt_h_t *view = seeded_view(c.view, c.protocol, c.transport);
        ASSERT_NE(view, nullptr);
        const view_fhandle_t top = root(view);
        EXPECT_TRUE(tbs_uuid_eq(&top.uuid, &kReplica));

        view_fhandle_t src{};
        view_vstat_t vstat{};
        ASSERT_EQ(lookup(view, top, "src", &src, &vstat), TBS_ST_OK);
        EXPECT_EQ(vstat.fstat.type, TBS_FTYPE_DIR);
        view_fhandle_t file{};
        ASSERT_EQ(lookup(view, src, "main.c", &file), TBS_ST_OK);
        // A file's handle carries its directory. Word 0 of main.c's handle must equal word 1 of
        // src's handle.
        EXPECT_EQ(file.words[0], src.words[1]) << "the handle names its directory";

        // Its status: the selected version and its time only from a server of version 9 on.
        view_fhandle_t again{};
        struct timeval time {};
        ASSERT_EQ(view_getattr(view, &file, &again, &vstat, &time, nullptr, nullptr), TBS_ST_OK);
        EXPECT_EQ(vstat.fstat.size, 42u);
        // Only the protocol "8" cases expect a zero version time and a zero first byte of the
        // version oid. Protocol "10" must fill both.
        const bool old = c.protocol == std::string("8");
        EXPECT_EQ(vstat.ver_time.tv_sec == 0, old);
        EXPECT_EQ(vstat.ver_oid.bytes[0] == 0, old);

        // Its cleartext holds its 42 bytes; its path below the VOB's root and its version.
        char pname[1024] = "";
        u_int value = 0;
        int flag = 0;
        // main.c's cleartext file on disk must be exactly the 42 bytes its "file" line gives. Flag
        // 1 marks VOB storage, and prog.o below expects 0.
        ASSERT_EQ(view_cltxt(view, &file, sizeof pname, &value, pname, &flag), TBS_ST_OK);
        EXPECT_EQ(std::filesystem::file_size(pname), 42u);
        EXPECT_EQ(flag, 1) << "a version's cleartext lies in VOB storage";
        // A derived object's data lies in the view's storage.
        view_fhandle_t prog{};
        ASSERT_EQ(lookup(view, src, "prog.o", &prog), TBS_ST_OK);
        ASSERT_EQ(view_cltxt(view, &prog, sizeof pname, &value, pname, &flag), TBS_ST_OK);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(std::filesystem::file_size(pname), 100u);
        char ext[1024] = "";
        // The argument 1 asks for the path below the VOB's root. Per the table, the name comes
        // back with backslashes and the version extension "@@\main\3" comes back in ext.
        ASSERT_EQ(view_gpath(view, &file, 1, sizeof pname, pname, sizeof ext, ext), TBS_ST_OK);
        EXPECT_STREQ(pname, "\\src\\main.c");
        EXPECT_STREQ(ext, "@@\\main\\3");

        // A pathname in one call, the leaf's name in the caller's buffer.
        char leaf[256] = "";
        view_name_state_t state = 0;
        tbs_uuid_t replica{};
        // A two-part path is resolved in one call, and only its last part is written into leaf,
        // bounded by sizeof leaf. The returned handle is the link's handle, so the readlink below
        // runs on it.
        ASSERT_EQ(view_lookup_ext(view, &top, "src\\link", &again, &vstat, &state, &value, &replica, sizeof leaf, leaf,
                                  nullptr, nullptr),
                  TBS_ST_OK);
        EXPECT_STREQ(leaf, "link");
        EXPECT_EQ(again.words[3], 1u) << "the link bit";
        ASSERT_EQ(view_readlink(view, &again, sizeof pname, &value, pname), TBS_ST_OK);
        EXPECT_STREQ(pname, "..\\target");

        // A derived object by its oid; an unknown VOB has no root.
        const tbs_oid_t derived = oid_of(kDerived);
        // The search starts from src, and prog.o is found by the oid made from its "do" line. Its
        // size 100 shows the table's object was reached.
        ASSERT_EQ(view_find_oid(view, &src, &derived, &again, &vstat), TBS_ST_OK);
        EXPECT_EQ(vstat.fstat.size, 100u);
        // This uuid matches no "vob" line, so the root call must answer TBS_ST_NOT_FOUND rather
        // than a refusal.
        const tbs_uuid_t unknown{{0x99}};
        view_fhandle_t none{};
        int root_flag = 0;
        EXPECT_EQ(view_replica_root_ext(view, &unknown, &unknown, "hvhost1", "", "", "", 1, &none, &vstat, nullptr,
                                        &root_flag, &time),
                  TBS_ST_NOT_FOUND);

        // Comparing vectors checks order too, so the entries must come sorted with "." and ".."
        // first. The "scope" line adds no entry.
        const std::vector<std::string> listed = names(view, src, 1024);
        EXPECT_EQ(listed, (std::vector<std::string>{".", "..", "link", "main.c", "prog.o"}));

        // Over a stream to a server of version 10 the entries also carry their statuses and
        // a link its text.
        if (c.transport == 1 && !old) {
            std::vector<char> buffer(8192);
            u_int last = 0;
            u_int used = 0;
            int end = 0;
            ASSERT_EQ(view_readdir_plus(view, &src, 2, "", 0, buffer.size(), &last, &used, &end, buffer.data()),
                      TBS_ST_OK);
            EXPECT_EQ(end, 1);
            view_stream_entry_t entry{};
            ASSERT_NE(view_stream_unpack(VIEW_STREAM_READDIR_PLUS, buffer.data(), used, &entry), 0u);
            EXPECT_STREQ(entry.name, "link");
            EXPECT_STREQ(entry.text, "..\\target");
            EXPECT_EQ(entry.vstat.fstat.type, TBS_FTYPE_SYMLINK);
        }
        // Each case frees its own view before the next case seeds a new one.
        view_free_handle(view);
    }
}

TEST_F(ViewNamespace, UnreadableObjectsAnswer1063AndARootItsValue) {
    // The extra "deny" line on main.c refuses that file's status. The VOB-level "deny" line from
    // the shared table still refuses the denied replica's root with value 4.
    view_clnt_h_t *view = seeded_view(5, "10", 1, "deny " + text_of(kReplica) + " src/main.c 2\n");
    ASSERT_NE(view, nullptr);
    view_fhandle_t handle{};
    view_vstat_t vstat{};
    // 77 is set beforehand so the test can see that a refused call leaves vstat unwritten.
    vstat.fstat.size = 77;
    u_int value = 0;
    int flag = 0;
    struct timeval time {};
    EXPECT_EQ(view_replica_root_ext(view, &kDeniedVob, &kDeniedReplica, "hvhost1", "", "", "", 1, &handle, &vstat,
                                    &value, &flag, &time),
              TBS_ST_NO_PERMISSION);
    EXPECT_EQ(value, 4u);
    EXPECT_EQ(vstat.fstat.size, 77u);

    // An unreadable object's status is refused alike.
    view_fhandle_t src{};
    // Looking up a refused file still succeeds. Only its getattr is refused, and vstat keeps its
    // 77.
    ASSERT_EQ(lookup(view, root(view), "src", &src), TBS_ST_OK);
    view_fhandle_t secret{};
    ASSERT_EQ(lookup(view, src, "main.c", &secret), TBS_ST_OK);
    struct timeval mtime {};
    EXPECT_EQ(view_getattr(view, &secret, &handle, &vstat, &mtime, nullptr, nullptr), TBS_ST_NO_PERMISSION);
    EXPECT_EQ(vstat.fstat.size, 77u);
    view_free_handle(view);
}

TEST_F(ViewNamespace, ChangesOfDirectoriesAndTheirRefusals) {
    view_clnt_h_t *view = seeded_view(6);
    ASSERT_NE(view, nullptr);
    const view_fhandle_t top = root(view);
    view_set_attr_t attr{};
    view_fhandle_t obj{};
    view_vstat_t vstat{};
    view_vstat_t dir_vstat{};
    int modified = 0;
    // modified comes back as 1 when the call changed the directory. A second mkdir of the same
    // name must answer TBS_ST_EXISTS.
    ASSERT_EQ(view_mkdir(view, &top, "obj", &attr, &obj, &vstat, &dir_vstat, nullptr, &modified), TBS_ST_OK);
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(view_mkdir(view, &top, "obj", &attr, &obj, &vstat, &dir_vstat, nullptr, &modified), TBS_ST_EXISTS);

    view_fhandle_t created{};
    char cleartext[1024] = "";
    ASSERT_EQ(view_create(view, &obj, "new.c", &attr, 0, &created, &vstat, cleartext, nullptr, &dir_vstat, nullptr,
                          &modified),
              TBS_ST_OK);
    // The create call returns a cleartext path, and that file must already exist on disk.
    EXPECT_TRUE(std::filesystem::exists(cleartext)) << cleartext;
    view_fhandle_t link{};
    ASSERT_EQ(view_symlink(view, &obj, "to-new", &attr, "new.c", &link, &vstat, &dir_vstat, nullptr, &modified),
              TBS_ST_OK);
    // new.c moves from obj to top as moved.c. The link then gives the same object, through its
    // original handle, a second name in obj. Repeating the link must answer TBS_ST_EXISTS, which
    // leaves obj holding only again.c and to-new.
    ASSERT_EQ(view_rename(view, &obj, "new.c", &top, "moved.c", &dir_vstat, nullptr, &modified), TBS_ST_OK);
    ASSERT_EQ(view_link(view, &created, &obj, "again.c", &dir_vstat, nullptr, &modified), TBS_ST_OK);
    EXPECT_EQ(view_link(view, &created, &obj, "again.c", &dir_vstat, nullptr, &modified), TBS_ST_EXISTS);
    EXPECT_EQ(names(view, obj, 4096), (std::vector<std::string>{".", "..", "again.c", "to-new"}));

    // A directory that is not empty stays; a file is not removed as a directory.
    EXPECT_NE(view_rmdir(view, &top, "obj", &dir_vstat, nullptr, &modified), TBS_ST_OK);
    EXPECT_NE(view_rmdir(view, &top, "moved.c", &dir_vstat, nullptr, &modified), TBS_ST_OK);
    ASSERT_EQ(view_remove(view, &obj, "again.c", &dir_vstat, nullptr, &modified), TBS_ST_OK);
    ASSERT_EQ(view_remove(view, &obj, "to-new", &dir_vstat, nullptr, &modified), TBS_ST_OK);
    ASSERT_EQ(view_rmdir(view, &top, "obj", &dir_vstat, nullptr, &modified), TBS_ST_OK);

    // A removed name is not found; the lookup's value still comes back.
    view_fhandle_t gone{};
    u_int value = 0;
    // The value from the failed lookup must equal word 1 of top's handle.
    EXPECT_EQ(lookup(view, top, "obj", &gone, nullptr, &value), TBS_ST_NOT_FOUND);
    EXPECT_EQ(value, top.words[1]);

    // The moved file's attributes change under its new name.
    view_fhandle_t moved{};
    ASSERT_EQ(lookup(view, top, "moved.c", &moved), TBS_ST_OK);
    // The mask sets two bits. After the call the test expects both the mode (0600) and the size
    // (9) to be changed.
    attr.mask = 0x1 | 0x10;
    attr.mode = 0600;
    attr.size = 9;
    ASSERT_EQ(view_setattr(view, &moved, &attr, &vstat), TBS_ST_OK);
    EXPECT_EQ(vstat.fstat.mode, 0600u);
    EXPECT_EQ(vstat.fstat.size, 9u);

    // White-out hides a name until it is undone.
    ASSERT_EQ(view_white_out(view, &top, "moved.c", 1), TBS_ST_OK);
    EXPECT_EQ(lookup(view, top, "moved.c", &gone), TBS_ST_NOT_FOUND);
    ASSERT_EQ(view_unwhite_out(view, &top, "moved.c"), TBS_ST_OK);
    EXPECT_EQ(lookup(view, top, "moved.c", &gone), TBS_ST_OK);
    view_free_handle(view);
}

TEST_F(ViewNamespace, AWinkInAnswersByWhatTheViewHas) {
    view_clnt_h_t *view = seeded_view(7);
    ASSERT_NE(view, nullptr);
    const view_fhandle_t top = root(view);
    const tbs_oid_t derived = oid_of(kDerived);
    // Call counts start from zero here, so calls(123) counts only the three winks below. Two are
    // expected: the two for prog.o, and none for the oid the view lacks.
    control().reset_calls();
    ASSERT_EQ(view_wink_in(view, &top, "prog.o", &derived), TBS_ST_OK);
    // The first wink created prog.o under top, so winking the same name again answers TBS_ST_1068.
    EXPECT_EQ(view_wink_in(view, &top, "prog.o", &derived), TBS_ST_1068) << "the name exists";
    const tbs_oid_t unknown{{0x77}};
    EXPECT_EQ(view_wink_in(view, &top, "other.o", &unknown), TBS_ST_NOT_FOUND);
    EXPECT_EQ(calls(123), 2u) << "no wink for an object the view does not have";

    // Only a derived object takes a new oid kind.
    view_fhandle_t winked{};
    ASSERT_EQ(lookup(view, top, "prog.o", &winked), TBS_ST_OK);
    view_vstat_t vstat{};
    // Kind 3 is accepted for the winked derived object but refused with TBS_ST_1087 for the
    // directory src.
    EXPECT_EQ(view_change_oid(view, &winked, 3, &vstat), TBS_ST_OK);
    view_fhandle_t src{};
    ASSERT_EQ(lookup(view, top, "src", &src), TBS_ST_OK);
    EXPECT_EQ(view_change_oid(view, &src, 3, &vstat), TBS_ST_1087);
    EXPECT_EQ(view_do_promoted(view, &winked), TBS_ST_OK);
    view_free_handle(view);
}

TEST_F(ViewNamespace, ADatagramDirectoryReadComesInPiecesOfOneDatagram) {
    std::string many;
    const std::string r = text_of(kReplica);
    // Three hundred long names make the listing larger than one datagram. The 65536-byte request
    // below must therefore come back over several reads.
    for (int i = 0; i < 300; ++i) many += "file " + r + " src/generated-file-with-a-long-name-" + std::to_string(i) + ".c 1\n";
    view_clnt_h_t *view = seeded_view(8, "10", 0, many);
    ASSERT_NE(view, nullptr);
    const view_fhandle_t top = root(view);
    view_fhandle_t src{};
    ASSERT_EQ(lookup(view, top, "src", &src), TBS_ST_OK);
    const std::vector<std::string> listed = names(view, src, 65536);
    // The expected count is ".", "..", the three names from the shared table, and the 300
    // generated files. The set check fails if any offset makes two pieces overlap.
    EXPECT_EQ(listed.size(), 2u + 3u + 300u);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size()) << "no entry twice";
    view_free_handle(view);
}

// readdir_ext of one name answers that name's entry alone: the flag word an "entry" line gives
// at byte 8 (else the object's id) and the object's oid at byte 36.
TEST_F(ViewNamespace, ANamesDirectoryEntryCarriesTheTablesFlagWord) {
    const std::string r = text_of(kReplica);
    // Only main.c gets an "entry" line. The link has none, so its word at byte 8 falls back to
    // word 1 of its handle.
    view_clnt_h_t *view = seeded_view(13, "10", 1, "entry " + r + " src/main.c 0x201\n");
    ASSERT_NE(view, nullptr);
    view_fhandle_t src{};
    ASSERT_EQ(lookup(view, root(view), "src", &src), TBS_ST_OK);
    for (const char *name : {"main.c", "link"}) {
        SCOPED_TRACE(name);
        view_fhandle_t object{};
        view_vstat_t vstat{};
        u_int id = 0;
        ASSERT_EQ(lookup(view, src, name, &object, &vstat), TBS_ST_OK);
        std::vector<char> buffer(632);
        u_int last = 0;
        u_int used = 0;
        int end = 0;
        // A non-empty name asks for that entry alone, so one unpack must consume all of used and
        // end must be 1.
        ASSERT_EQ(view_readdir_ext(view, &src, 0, name, 0, buffer.size(), &last, &used, &end, buffer.data()),
                  TBS_ST_OK);
        view_stream_entry_t entry{};
        ASSERT_EQ(view_stream_unpack(VIEW_STREAM_READDIR_EXT, buffer.data(), used, &entry), used) << "one entry";
        EXPECT_STREQ(entry.name, name);
        EXPECT_EQ(end, 1);
        // memcpy reads the words at byte 8 and byte 36 without an aligned cast into the char
        // buffer.
        std::memcpy(&id, buffer.data() + 8, sizeof id);
        EXPECT_EQ(id, std::string(name) == "main.c" ? 0x201u : object.words[1]);
        tbs_oid_t oid{};
        std::memcpy(&oid, buffer.data() + 36, sizeof oid);
        EXPECT_TRUE(tbs_oid_eq(&oid, &vstat.obj_oid));
    }
    view_free_handle(view);
}

TEST_F(ViewNamespace, InventoriesAndObjectScopesComeFromTheTable) {
    view_clnt_h_t *view = seeded_view(9);
    ASSERT_NE(view, nullptr);
    tbs_uuid_t vobs[4] = {};
    u_int count = 0;
    u_int cursor = 0;
    int flag = 0;
    // There is room for 4 uuids but only two "vob" lines, so count is 2. The order is not checked,
    // so both lists are compared as sets.
    ASSERT_EQ(view_inventory_vobs(view, 0, 0, 4, vobs, &count, &cursor, &flag), TBS_ST_OK);
    ASSERT_EQ(count, 2u);
    const std::set<std::string> got{text_of(vobs[0]), text_of(vobs[1])};
    EXPECT_EQ(got, (std::set<std::string>{text_of(kVob), text_of(kDeniedVob)}));

    std::vector<char> buffer(8744);
    u_int used = 0;
    int end = 0;
    // Lists kVob's objects as paths below its root. The loop asserts that no unpack returns 0, so
    // a broken entry fails the test instead of ending the walk early.
    ASSERT_EQ(view_inventory(view, 0, &kVob, &kReplica, 0, buffer.size(), buffer.data(), &cursor, &used, &end),
              TBS_ST_OK);
    std::set<std::string> paths;
    for (u_int at = 0; at < used;) {
        view_stream_entry_t entry{};
        const u_int length = view_stream_unpack(VIEW_STREAM_INVENTORY, buffer.data() + at, used - at, &entry);
        ASSERT_NE(length, 0u);
        paths.insert(entry.name);
        at += length;
    }
    EXPECT_EQ(paths, (std::set<std::string>{"\\src", "\\src\\main.c", "\\src\\link", "\\src\\prog.o"}));

    // The loaded pathnames of main.c: the table's scope.
    const view_fhandle_t top = root(view);
    view_fhandle_t file{};
    view_vstat_t vstat{};
    ASSERT_EQ(lookup(view, top, "src", &file), TBS_ST_OK);
    ASSERT_EQ(lookup(view, file, "main.c", &file, &vstat), TBS_ST_OK);
    ks_canon_pname_p_t *scopes = nullptr;
    // The one scope comes from the table's "scope" line for main.c. The scopes array is given back
    // through view_ws_free_scopes, which the test expects to return nonzero.
    ASSERT_EQ(view_ws_get_obj_scopes(view, &kReplica, &vstat.obj_oid, 0, &scopes, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(scopes[0], "\\src");
    EXPECT_NE(view_ws_free_scopes(view, scopes, count), 0);
    view_free_handle(view);
}

TEST_F(ViewNamespace, TheDerivedObjectsOfAVobAreTheTables) {
    const std::string r = text_of(kReplica);
    const tbs_uuid_t second{{0xd0, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 8}};
    view_clnt_h_t *view = seeded_view(10, "10", 1, "do " + r + " src/lib.a " + text_of(second) + " 300\n");
    ASSERT_NE(view, nullptr);
    tbs_uuid_t dos[2] = {};
    u_int kinds[2] = {};
    u_int sizes[2] = {};
    u_int count = 0;
    u_int cursor = 0;
    int flag = -1;
    // With room for 1 uuid and kind 5 asked, the first call returns prog.o's object, its kind, its
    // size 100 and flag 0. Flag 0 means more remain. The second call resumes from cursor, returns
    // lib.a's object and sets flag 1.
    ASSERT_EQ(view_get_dos(view, 0, 5, &kVob, 1, dos, kinds, sizes, &count, &cursor, &flag), TBS_ST_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_TRUE(tbs_uuid_eq(&dos[0], &kDerived));
    EXPECT_EQ(kinds[0], 5u);
    EXPECT_EQ(sizes[0], 100u);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(view_get_dos(view, cursor, 5, &kVob, 2, dos, kinds, sizes, &count, &cursor, &flag), TBS_ST_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_TRUE(tbs_uuid_eq(&dos[0], &second));
    EXPECT_EQ(flag, 1);

    const tbs_uuid_t asked[] = {second, tbs_uuid_t{{0x55}}, kDerived};
    int found[3] = {-1, -1, -1};
    // found is 1 for each oid the view holds and 0 for the middle one, which matches no "do" line.
    // The order of found follows asked.
    ASSERT_EQ(view_dos_found(view, asked, 3, found), TBS_ST_OK);
    EXPECT_EQ(found[0], 1);
    EXPECT_EQ(found[1], 0);
    EXPECT_EQ(found[2], 1);
    view_free_handle(view);
}

TEST_F(ViewNamespace, VobPathsAndRecoveredObjects) {
    view_clnt_h_t *view = seeded_view(11);
    ASSERT_NE(view, nullptr);
    const view_fhandle_t top = root(view);
    char name[64] = "";
    char pname[1024] = "";
    // After the path is removed, get answers TBS_ST_NOT_FOUND and so does a second remove. Saving
    // from the root handle makes get succeed again.
    ASSERT_EQ(view_vob_rm_path(view, &kReplica), TBS_ST_OK);
    EXPECT_EQ(view_vob_get_path(view, &kReplica, sizeof name, name, sizeof pname, pname), TBS_ST_NOT_FOUND);
    EXPECT_EQ(view_vob_rm_path(view, &kReplica), TBS_ST_NOT_FOUND);
    ASSERT_EQ(view_vob_save_path(view, &top), TBS_ST_OK);
    EXPECT_EQ(view_vob_get_path(view, &kReplica, sizeof name, name, sizeof pname, pname), TBS_ST_OK);

    // An object of the VOB by its oid comes back with its path.
    const tbs_uuid_t derived = kDerived;
    // The oid is given as a uuid here. The path comes back below the VOB's root, as gpath gives
    // it.
    ASSERT_EQ(view_vob_recover_object(view, &kVob, &derived, "prog.o", sizeof pname, pname), TBS_ST_OK);
    EXPECT_STREQ(pname, "\\src\\prog.o");
    const tbs_uuid_t unknown{{0x55}};
    EXPECT_EQ(view_vob_recover_object(view, &kVob, &unknown, "x", sizeof pname, pname), TBS_ST_NOT_FOUND);
    view_free_handle(view);
}

TEST_F(ViewNamespace, OversizeRepliesStayInTheCallersRoom) {
    view_clnt_h_t *view = seeded_view(12);
    ASSERT_NE(view, nullptr);
    const view_fhandle_t top = root(view);
    view_fhandle_t link{};
    view_vstat_t vstat{};
    view_name_state_t state = 0;
    char leaf[32] = "";
    // Forward slashes are accepted in the path as the backslashes were in the first test.
    ASSERT_EQ(view_lookup_ext(view, &top, "src/link", &link, &vstat, &state, nullptr, nullptr, sizeof leaf, leaf,
                              nullptr, nullptr),
              TBS_ST_OK);
    char text[24];
    std::memset(text, 'x', sizeof text);
    u_int value = 0;
    // The injected oversize affects only the next reply of procedure 29. That call fails with
    // TBS_ST_COMM_FAILURE, and the 'x' bytes past the caller's 16 must be unchanged. The next
    // readlink succeeds, and its 9-character target fits within 16 bytes.
    control().inject(standin::Fault::oversize(VIEW_PROGRAM, 29, 1));
    EXPECT_EQ(view_readlink(view, &link, 16, &value, text), TBS_ST_COMM_FAILURE);
    EXPECT_EQ(std::string(text + 16, 8), std::string(8, 'x'));
    ASSERT_EQ(view_readlink(view, &link, 16, &value, text), TBS_ST_OK) << "the next reply fits again";
    EXPECT_STREQ(text, "..\\target");

    tbs_uuid_t vobs[3] = {{{0xa5}}, {{0xa5}}, {{0xa5}}};
    u_int count = 0;
    u_int cursor = 0;
    int flag = 0;
    // With room for one uuid, an oversize inventory reply must not write into vobs[1], which keeps
    // its 0xa5.
    control().inject(standin::Fault::oversize(VIEW_PROGRAM, 62, 1));
    EXPECT_EQ(view_inventory_vobs(view, 0, 0, 1, vobs, &count, &cursor, &flag), TBS_ST_COMM_FAILURE);
    EXPECT_EQ(vobs[1].bytes[0], 0xa5);
    view_free_handle(view);
}

// The config-record road through a view with a name space.
class CrRoad : public ViewNamespace {
protected:
    // A compressed record naming the two derived objects as objects it made.
    static tbs_cr_compressed_t *record(const char *target) {
        // Two derived objects are listed as made by the record, with 22 and 26 in the same field
        // of each. The round trip in ARecordSavedInTheViewComesBackAsSaved reads 26 back as the
        // second object's mtype. The objects are locals, so the compressed copy is built before
        // they go. The caller frees that copy with tbs_cr_free_compressed_stg.
        cr_obj_t first{oid_of(kDerived), 1, TBS_OID_NULL, 0, CR_OBJ_NEW_DO, 1, 22, TBS_OID_NULL,
                       const_cast<char *>("prog.o")};
        cr_obj_t second{oid_of(kPrivateDo), 2, TBS_OID_NULL, 0, CR_OBJ_NEW_DO, 1, 26, TBS_OID_NULL,
                        const_cast<char *>("x.o")};
        cr_obj_t *objs[] = {&first, &second};
        cr_t cr{};
        cr.format = TBS_CR_FORMAT;
        cr.target = const_cast<char *>(target);
        cr.num_objs = 2;
        cr.objs = objs;
        tbs_cr_compressed_t *out = nullptr;
        EXPECT_EQ(tbs_cr_to_compressed(&cr, STG_AREA_HEAP, &out), TBS_ST_OK);
        return out;
    }
    view_clnt_h_t *road_view(unsigned char last, const char *protocol = "10") {
        // Adds x.o with kPrivateDo's oid, size 10 and a trailing 26. The shared prog.o line has no
        // trailing field, and FindByOidAnswersTheDerivedObjectsMetaType expects the two objects to
        // report different meta types.
        return seeded_view(last, protocol, 1,
                           "do " + text_of(kReplica) + " src/x.o " + text_of(kPrivateDo) + " 10 26\n");
    }
    // The stand-in driver shows the view as the current view "road", with the VOB mounted at
    // /vobs/src and its directory src a real directory.
    static void drive(const tbs_uuid_t &view) {
        // A failed ASSERT inside this lambda returns only from the lambda and from drive. That is
        // why the test wraps drive in ASSERT_NO_FATAL_FAILURE.
        const auto write = [](const char *name, const std::string &text) {
            char file[4096] = "";
            ASSERT_EQ(ks_home_path(file, sizeof file, name), 0);
            std::filesystem::create_directories(std::filesystem::path(file).parent_path());
            std::ofstream(file) << text;
        };
        char vob[TBS_ID_STR_SIZE] = "";
        const tbs_oid_t vob_oid = oid_of(kVob);
        write("config/host", "vvfs_ws_flags=0\n");
        // The mounts line and the tags line are tab-separated. The mount ties /vobs/src to kVob's
        // oid text and kReplica, and the tag ties "road" to the view's uuid.
        write("vvfs/mounts", std::string("/vobs/src\t/net/stg/src.vbs\t/stg/src.vbs\thvhost1\t") +
                                 tbs_oid_to_str(&vob_oid, vob) + "\t" + text_of(kReplica) + "\n");
        write("vvfs/tags", "road\t/views/road.vws\thvhost1\t/views/road.vws\t" + text_of(view) + "\n");
        write("vvfs/current", "road\n");
        char dir[4096] = "";
        // The path on disk for src must exist so that view_get_fhandle_vobextpn can resolve
        // "/vobs/src/src".
        ASSERT_EQ(ks_home_path(dir, sizeof dir, "vvfs/view/road/vobs/src/src"), 0);
        std::filesystem::create_directories(dir);
    }

    static constexpr tbs_uuid_t kPrivateDo{{0xd0, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 9}};
};

TEST_F(CrRoad, ARecordSavedInTheViewComesBackAsSaved) {
    view_clnt_h_t *view = road_view(20);
    ASSERT_NE(view, nullptr);
    const tbs_oid_t dos[] = {oid_of(kDerived), oid_of(kPrivateDo)};
    const tbs_oid_t replicas[] = {oid_of(kReplica), oid_of(kReplica)};
    tbs_cr_compressed_t *saved = record("all");
    ASSERT_NE(saved, nullptr);
    // After the reset, one save and one get must each cost exactly one call, of procedure 53 and
    // procedure 42.
    control().reset_calls();
    ASSERT_EQ(view_cr_save(view, dos, replicas, 2, nullptr, 0, saved), TBS_ST_OK);
    tbs_cr_compressed_t *got = nullptr;
    ASSERT_EQ(view_cr_get(view, &dos[1], 1, &got), TBS_ST_OK);
    EXPECT_EQ(calls(53), 1u);
    EXPECT_EQ(calls(42), 1u);
    // The returned record must match the saved record byte for byte. Expanding it checks the
    // target and the second object's mtype.
    ASSERT_EQ(got->length, saved->length);
    EXPECT_EQ(std::memcmp(got->bytes, saved->bytes, saved->length), 0);
    cr_t *expanded = nullptr;
    ASSERT_EQ(tbs_cr_compressed_to_cr(got, STG_AREA_HEAP, &expanded), TBS_ST_OK);
    EXPECT_STREQ(expanded->target, "all");
    ASSERT_EQ(expanded->num_objs, 2u);
    EXPECT_EQ(expanded->objs[1]->mtype, 26);
    tbs_cr_free_cr_xdr(expanded);
    view_cr_free(view, got);

    // A derived object the view lacks, an unknown set, and statuses of the server.
    const tbs_oid_t lacking[] = {oid_of(kDerived), tbs_oid_t{{0x55}}};
    EXPECT_EQ(view_cr_save(view, lacking, replicas, 2, nullptr, 0, saved), TBS_ST_NOT_FOUND);
    EXPECT_EQ(view_cr_get(view, &lacking[1], 1, &got), TBS_ST_NOT_FOUND);
    // Each injected status comes back unchanged from the single call that follows it.
    control().inject(standin::Fault::status(VIEW_PROGRAM, 53, TBS_ST_VIEW_UNAVAILABLE));
    EXPECT_EQ(view_cr_save(view, dos, replicas, 2, nullptr, 0, saved), TBS_ST_VIEW_UNAVAILABLE);
    control().inject(standin::Fault::status(VIEW_PROGRAM, 42, TBS_ST_1023));
    EXPECT_EQ(view_cr_get(view, dos, 1, &got), TBS_ST_1023);
    tbs_cr_free_compressed_stg(STG_AREA_HEAP, saved);
    view_free_handle(view);
}

TEST_F(CrRoad, FindByOidAnswersTheDerivedObjectsMetaType) {
    view_clnt_h_t *view = road_view(21);
    ASSERT_NE(view, nullptr);
    const view_fhandle_t top = root(view);
    const struct {
        tbs_uuid_t derived;
        vob_mtype_t mtype;
    } cases[] = {{kDerived, VOB_MTYPE_DERIVED_OBJECT}, {kPrivateDo, VOB_MTYPE_DERIVED_OBJECT_2}};
    for (const auto &c : cases) {
        const tbs_oid_t oid = oid_of(c.derived);
        view_fhandle_t object{};
        view_vstat_t vstat{};
        ASSERT_EQ(view_find_oid(view, &top, &oid, &object, &vstat), TBS_ST_OK);
        EXPECT_EQ(vstat.mtype, c.mtype);
    }
    view_free_handle(view);
}

// The driver's handles of the VOB's directories lead the wink-in there: find by oid, then the
// wink of the protocol.
TEST_F(CrRoad, AWinkInThroughTheDriversHandleLinksIntoThatDirectory) {
    const struct {
        unsigned char view;
        const char *protocol;
        u_int find;
        u_int wink;
    } cases[] = {{22, "10", 120, 123}, {23, "8", 34, 28}};
    const tbs_oid_t derived = oid_of(kPrivateDo);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.protocol);
        view_clnt_h_t *view = road_view(c.view, c.protocol);
        ASSERT_NE(view, nullptr);
        ASSERT_NO_FATAL_FAILURE(drive(view_uuid(kFamily, c.view)));
        view_fhandle_t src{};
        // The handle comes from the driver's path, not from a lookup in the view. It must still
        // carry kReplica's uuid.
        ASSERT_EQ(view_get_fhandle_vobextpn("/vobs/src/src", 0, &src), TBS_ST_OK);
        EXPECT_TRUE(tbs_uuid_eq(&src.uuid, &kReplica));
        control().reset_calls();
        ASSERT_EQ(view_wink_in(view, &src, "winked.o", &derived), TBS_ST_OK);
        EXPECT_EQ(calls(c.find), 1u);
        EXPECT_EQ(calls(c.wink), 1u);
        view_fhandle_t dir{};
        ASSERT_EQ(lookup(view, root(view), "src", &dir), TBS_ST_OK);
        view_fhandle_t winked{};
        view_vstat_t vstat{};
        ASSERT_EQ(lookup(view, dir, "winked.o", &winked, &vstat), TBS_ST_OK);
        EXPECT_TRUE(tbs_oid_eq(&vstat.obj_oid, &derived));
        EXPECT_EQ(vstat.mtype, VOB_MTYPE_DERIVED_OBJECT_2);
        // winked.o now exists, and prog.o already exists from the table. Both names answer
        // TBS_ST_1068.
        EXPECT_EQ(view_wink_in(view, &src, "winked.o", &derived), TBS_ST_1068);
        EXPECT_EQ(view_wink_in(view, &src, "prog.o", &derived), TBS_ST_1068) << "a name of the table";

        // The VOB's root, and a pathname the view does not have.
        view_fhandle_t top{};
        ASSERT_EQ(view_get_fhandle_vobextpn("/vobs/src", 0, &top), TBS_ST_OK);
        ASSERT_EQ(view_wink_in(view, &top, "top.o", &derived), TBS_ST_OK);
        EXPECT_EQ(lookup(view, root(view), "top.o", &winked), TBS_ST_OK);
        char elsewhere[4096] = "";
        ASSERT_EQ(ks_home_path(elsewhere, sizeof elsewhere, "vvfs/view/road/vobs/src/unknown"), 0);
        // This directory exists on disk under the driver's view but has no entry in the table. Its
        // handle resolves, yet a wink into it answers TBS_ST_NO_SUCH_FILE.
        std::filesystem::create_directories(elsewhere);
        view_fhandle_t unknown{};
        ASSERT_EQ(view_get_fhandle_vobextpn("/vobs/src/unknown", 0, &unknown), TBS_ST_OK);
        EXPECT_EQ(view_wink_in(view, &unknown, "lost.o", &derived), TBS_ST_NO_SUCH_FILE);
        view_free_handle(view);
    }
}

}  // namespace
