// Extended status and view of pathnames through the stand-in driver's dynamic views.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "hvtest/fresh_home.h"
#include "hvtest/id_text.h"
#include "tbssvclib/tbs_ids.h"
#include "viewclilib/view_mfs.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_vstat.h"
#include "vvfsclilib/vvfs_standin.h"
#include "vvfsclilib/vvfs_view.h"

namespace {

constexpr const char *kVobOid = "0f3a6c1e-2b4d-4e5f-8a9b-1c2d3e4f5a6b";
constexpr const char *kReplica = "7e1d2c3b-4a59-4687-9a0b-1c2d3e4f5a6b";
constexpr const char *kViewUuid = "5a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
constexpr const char *kRootOid = "00000000-0000-0000-0000-0000000000a1";
constexpr const char *kRootElem = "00000000-0000-0000-0000-0000000000a2";
constexpr const char *kFileElem = "00000000-0000-0000-0000-0000000000b1";
constexpr const char *kVersion = "00000000-0000-0000-0000-0000000000b2";

using hvtest::text;

// The VOB /vobs/p, mounted and shown by the registered view "mine": its root directory, a
// checked-out file (view-private, only its element's oid), a version named through a
// version-extended name, a view-private file without entry and a symbolic link to the file.
class DriverViews : public FreshHome {
protected:
    // The base SetUp runs first so that the home exists before write_file and path are used.
    void SetUp() override {
        FreshHome::SetUp();
        vvfs_standin_reset();
        // A flag of 0 leaves the driver in use; later tests rewrite this file with 1 to take the
        // no-driver path.
        write_file("config/host", "vvfs_ws_flags=0\n");
        // The VOB oid and replica uuid on this mount line are what every successful xstat case
        // expects back in vob_oid and replica_uuid.
        write_file("vvfs/mounts", std::string("/vobs/p\t/net/stg/p.vbs\t/stg/p.vbs\thvhost1\t") + kVobOid + "\t" +
                                      kReplica + "\n");
        // The columns follow the header line; view_get_view_info later returns this row's storage,
        // host, host path and uuid for view "mine".
        write_file("vvfs/tags", std::string("# tag\tstorage\thost\thost path\tuuid\n") +
                                    "mine\t/net/stg/mine.vws\thvhost2\t/stg/mine.vws\t" + kViewUuid + "\n");
        // The VOB root as reached through view "mine"; every pathname in the cases is built on it.
        root_ = path("vvfs/view/mine/vobs/p");
        write_file("vvfs/view/mine/vobs/p/hello.c", "text");
        write_file("vvfs/view/mine/vobs/p/private.txt", "text");
        // The link holds the absolute pathname of hello.c; the first test reaches it through
        // "sub/../link" even though sub does not exist.
        ASSERT_EQ(symlink((root_ + "/hello.c").c_str(), (root_ + "/link").c_str()), 0);
        // Each row holds a pathname, an mtype number, an element oid and an object oid. The
        // hello.c row uses a backslash separator and leaves the object oid empty. The version row
        // uses slashes, yet the first test looks it up with backslashes and still expects this
        // row's oids.
        write_file("vvfs/objects", root_ + "\t3\t" + kRootElem + "\t" + kRootOid + "\n" + root_ +
                                       "\\hello.c\t19\t" + kFileElem + "\t\n" + root_ + "/hello.c@@/main/1\t8\t" +
                                       kFileElem + "\t" + kVersion + "\n");
    }
    void TearDown() override {
        vvfs_standin_reset();
        FreshHome::TearDown();
    }

    // Gathers every output of the xstat calls into one value, so a case can run a call and then
    // compare its fields.
    struct Xstat {
        tbs_status_t status;
        view_vstat_t vstat;
        tbs_oid_t vob_oid;
        tbs_uuid_t view_uuid;
        int value;
        tbs_uuid_t replica_uuid;
    };
    // follow picks view_get_xstat; false picks view_lget_xstat, which reports the symbolic link
    // itself. value starts at -1 so that a call which never writes it cannot pass for one that
    // wrote 0 or 1. Every other field starts zeroed.
    static Xstat xstat(const std::string &pname, bool follow = true) {
        Xstat out{};
        out.value = -1;
        out.status = (follow ? view_get_xstat : view_lget_xstat)(pname.c_str(), 0, &out.vstat, &out.vob_oid,
                                                                 &out.view_uuid, &out.value, &out.replica_uuid);
        return out;
    }

    std::string root_;
};

TEST_F(DriverViews, TheViewShowsObjectsOfTheVob) {
    const std::string null_oid = text(TBS_OID_NULL);
    // An empty obj marks a view-private object. Its oid is made up for the file, so only its
    // difference from the null oid and from the element oid can be checked.
    const struct {
        std::string pname;
        vob_mtype_t mtype;
        std::string elem;
        std::string obj;  // empty: a view-private oid
        int value;
        tbs_ftype_t ftype;
    } cases[] = {
        {root_, VOB_MTYPE_DIR_VERSION, kRootElem, kRootOid, 0, TBS_FTYPE_DIR},
        {root_ + "/hello.c", VVFS_MTYPE_VIEW_PRIVATE, kFileElem, "", 0, TBS_FTYPE_FILE},
        {root_ + "/hello.c@@\\main\\1", VOB_MTYPE_VERSION, kFileElem, kVersion, 1, TBS_FTYPE_NONE},
        {root_ + "/private.txt", VVFS_MTYPE_VIEW_PRIVATE, null_oid, "", 0, TBS_FTYPE_FILE},
        {root_ + "/sub/../link", VVFS_MTYPE_VIEW_PRIVATE, null_oid, "", 0, TBS_FTYPE_FILE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pname);
        const Xstat got = xstat(c.pname);
        ASSERT_EQ(got.status, TBS_ST_OK);
        EXPECT_EQ(got.vstat.mtype, c.mtype);
        EXPECT_EQ(text(got.vstat.elem_oid), c.elem);
        // View-private objects get an oid of their own that the objects table does not hold.
        if (c.obj.empty()) {
            EXPECT_NE(text(got.vstat.obj_oid), null_oid);
            EXPECT_NE(text(got.vstat.obj_oid), c.elem);
        } else {
            EXPECT_EQ(text(got.vstat.obj_oid), c.obj);
        }
        EXPECT_EQ(got.value, c.value);
        EXPECT_EQ(got.vstat.fstat.type, c.ftype);
        EXPECT_EQ(text(got.vob_oid), kVobOid);
        EXPECT_EQ(text(got.replica_uuid), kReplica);
        EXPECT_EQ(text(got.view_uuid), kViewUuid);
    }
    // Each view-private file has an oid of its own.
    EXPECT_NE(text(xstat(root_ + "/hello.c").vstat.obj_oid), text(xstat(root_ + "/private.txt").vstat.obj_oid));
    // Without following, the link itself.
    const Xstat link = xstat(root_ + "/link", false);
    ASSERT_EQ(link.status, TBS_ST_OK);
    EXPECT_EQ(link.vstat.fstat.type, TBS_FTYPE_SYMLINK);
    // Eight driver lookups in all: the five cases, the two in the comparison above and the
    // unfollowed link.
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_OBJ_INFO), 8u);
}

TEST_F(DriverViews, WhatTheDriverCannotAnswer) {
    // The file exists on disk, but the tag table has no view "other".
    write_file("vvfs/view/other/vobs/p/x.c", "text");
    const struct {
        std::string pname;
        tbs_status_t status;
    } cases[] = {
        {root_ + "/missing.c", TBS_ST_NO_SUCH_FILE},
        // A VOB that no registered view shows, and a pathname outside every VOB.
        {path("vvfs/view/other/vobs/p/x.c"), TBS_ST_NOT_APPLICABLE},
        {"/vobs/p/hello.c", TBS_ST_NOT_APPLICABLE},
        {path("config/host"), TBS_ST_NOT_APPLICABLE},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(xstat(c.pname).status, c.status) << c.pname;
    }
    // A null pathname is refused, with every output pointer also null.
    EXPECT_EQ(view_get_xstat(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), TBS_ST_INVALID_ARG);
    // A malformed objects table refuses every answer.
    write_file("vvfs/objects", "relative\t3\t\t\n");
    EXPECT_EQ(xstat(root_).status, TBS_ST_INVALID_ARG);
}

// vvfs_standin_fail takes an operation, an errno, a driver status and how many calls are affected.
TEST_F(DriverViews, DriverFaultsAndItsAbsence) {
    // Interrupted calls are sent again; "not in a view" and other system errors and statuses.
    vvfs_standin_fail(VVFS_OP_OBJ_INFO, EINTR, TBS_ST_OK, 2);
    // Two EINTR failures followed by one success end in OK.
    EXPECT_EQ(xstat(root_).status, TBS_ST_OK);
    // 1 successful call + 2 interrupted ones = 3 counted calls.
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_OBJ_INFO), 3u);
    const struct {
        int error;
        tbs_status_t status;
        tbs_status_t expected;
    } faults[] = {
        {ENOTTY, TBS_ST_OK, TBS_ST_NOT_IN_VIEW},
        {EACCES, TBS_ST_OK, TBS_ST_NO_PERMISSION},
        {0, TBS_ST_NO_PERMISSION, TBS_ST_NO_PERMISSION},
    };
    // ENOTTY maps to "not in a view", EACCES to no permission, and a status the driver itself
    // returns is passed through unchanged.
    for (const auto &f : faults) {
        vvfs_standin_fail(VVFS_OP_OBJ_INFO, f.error, f.status, 1);
        EXPECT_EQ(xstat(root_).status, f.expected) << f.error << " " << f.status;
    }

    // Without a driver, only the local file's status: not in a view.
    for (const bool absent : {true, false}) {
        SCOPED_TRACE(absent ? "driver absent" : "no-driver mode");
        if (absent) {
            write_file("vvfs/absent", "");
        } else {
            // The marker is removed so the second pass exercises only the host flag.
            std::remove(path("vvfs/absent").c_str());
            write_file("config/host", "vvfs_ws_flags=1\n");
        }
        // Resets the count so that the final check sees only this pass's calls.
        vvfs_standin_reset();
        const Xstat got = xstat(root_ + "/hello.c");
        EXPECT_EQ(got.status, TBS_ST_NOT_IN_VIEW);
        EXPECT_EQ(got.vstat.fstat.type, TBS_FTYPE_FILE);
        // 4 bytes is the length of the "text" written in SetUp, taken from the local file.
        EXPECT_EQ(got.vstat.fstat.size, 4u);
        // With no driver, the view fields stay zero or null, and value is written as 0, replacing
        // the -1 preset.
        EXPECT_EQ(got.vstat.mtype, 0);
        EXPECT_EQ(text(got.vstat.elem_oid), text(TBS_OID_NULL));
        EXPECT_EQ(text(got.vob_oid), text(TBS_OID_NULL));
        EXPECT_EQ(got.value, 0);
        EXPECT_EQ(xstat(root_ + "/missing.c").status, TBS_ST_NO_SUCH_FILE);
        EXPECT_EQ(vvfs_standin_calls(VVFS_OP_OBJ_INFO), 0u);
    }
}

TEST_F(DriverViews, TheViewOfAPathname) {
    char tag[16] = "";
    char stg[32] = "";
    char host[16] = "";
    char host_pname[32] = "";
    tbs_uuid_t uuid{};
    int snapshot = -1;
    // The buffers are sized to hold the tag table's strings. snapshot starts at -1 so the check
    // below shows that it was written.
    ASSERT_EQ(view_get_view_info_ws((root_ + "/hello.c").c_str(), 1, tag, sizeof tag, stg, sizeof stg, host,
                                    sizeof host, host_pname, sizeof host_pname, &uuid, &snapshot),
              TBS_ST_OK);
    EXPECT_STREQ(tag, "mine");
    EXPECT_STREQ(stg, "/net/stg/mine.vws");
    EXPECT_STREQ(host, "hvhost2");
    EXPECT_STREQ(host_pname, "/stg/mine.vws");
    EXPECT_EQ(text(uuid), kViewUuid);
    EXPECT_EQ(snapshot, 0);
    // Every output may be absent.
    EXPECT_EQ(view_get_view_info(root_.c_str(), 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr),
              TBS_ST_OK);

    char small[4];
    // "/net/stg/mine.vws" needs 18 bytes with its terminator, so a 4-byte buffer gives
    // NAME_TOO_LONG.
    EXPECT_EQ(view_get_view_info(root_.c_str(), 0, nullptr, 0, small, sizeof small, nullptr, 0, nullptr, 0, &uuid),
              TBS_ST_NAME_TOO_LONG);

    const struct {
        std::string pname;
        tbs_status_t status;
    } cases[] = {
        {root_ + "/not-yet.c", TBS_ST_NO_SUCH_FILE},
        {path("config/host"), TBS_ST_NOT_IN_VIEW},
        {path("vvfs/view/other"), TBS_ST_NO_SUCH_FILE},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(view_get_view_info(c.pname.c_str(), 0, tag, sizeof tag, nullptr, 0, nullptr, 0, nullptr, 0, &uuid),
                  c.status)
            << c.pname;
    }
    // Six counted calls: the three above and the three cases.
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_VIEW_INFO), 6u);

    // Without the driver the snapshot side answers, and knows no view yet.
    write_file("config/host", "vvfs_ws_flags=1\n");
    EXPECT_EQ(view_get_view_info_ws(root_.c_str(), 0, tag, sizeof tag, nullptr, 0, nullptr, 0, nullptr, 0, &uuid,
                                    &snapshot),
              TBS_ST_NOT_APPLICABLE);
    EXPECT_EQ(snapshot, 0);
    // Still 6, so the snapshot side made no driver call.
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_VIEW_INFO), 6u);
}

TEST_F(DriverViews, TheCurrentViewAndViewExtendedPathnames) {
    char tag[16] = "";
    char host[16] = "";
    tbs_uuid_t uuid{};
    char extended[1024];
    // In no view: the driver fails, "/" lies in no view either, and pathnames stay as given.
    EXPECT_EQ(view_current_view_info(tag, sizeof tag, nullptr, 0, host, sizeof host, nullptr, 0, &uuid),
              TBS_ST_NOT_APPLICABLE);
    // With no current view, the translation returns the pathname unchanged.
    ASSERT_EQ(view_get_vwextpn_from_vobextpn("/vobs/p/hello.c", extended), TBS_ST_OK);
    EXPECT_STREQ(extended, "/vobs/p/hello.c");

    // Names "mine" as the current view for the calls that follow.
    write_file("vvfs/current", "mine\n");
    ASSERT_EQ(view_current_view_info(tag, sizeof tag, nullptr, 0, host, sizeof host, nullptr, 0, &uuid), TBS_ST_OK);
    EXPECT_STREQ(tag, "mine");
    EXPECT_STREQ(host, "hvhost2");
    EXPECT_EQ(text(uuid), kViewUuid);
    // Three counted calls: the two view_current_view_info calls and the translation made between
    // them.
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_CURRENT_VIEW), 3u);
    char small[3];
    // "mine" needs 5 bytes with its terminator, and the buffer has only 3.
    EXPECT_EQ(view_current_view_info(small, sizeof small, nullptr, 0, nullptr, 0, nullptr, 0, nullptr),
              TBS_ST_NAME_TOO_LONG);

    // Only an absolute name of the form "/vobs/..." is given the view-root prefix and "\mine".
    // Relative, drive-letter and UNC names come back as given.
    const struct {
        const char *pname;
        std::string extended;
    } cases[] = {
        {"/vobs/p/hello.c", path("vvfs/view") + "\\mine/vobs/p/hello.c"},
        {"vobs/p/hello.c", "vobs/p/hello.c"},
        {"C:\\vobs\\p", "C:\\vobs\\p"},
        {"\\\\server\\share\\p", "\\\\server\\share\\p"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(view_get_vwextpn_from_vobextpn(c.pname, extended), TBS_ST_OK) << c.pname;
        EXPECT_EQ(extended, c.extended) << c.pname;
    }
    // The view's answer for the translated pathname is the current view's.
    ASSERT_EQ(view_get_vwextpn_from_vobextpn("/vobs/p/hello.c", extended), TBS_ST_OK);
    EXPECT_EQ(view_get_view_info(extended, 0, tag, sizeof tag, nullptr, 0, nullptr, 0, nullptr, 0, &uuid), TBS_ST_OK);
    EXPECT_STREQ(tag, "mine");

    // A result that does not fit leaves the caller's buffer as it was.
    const std::string long_name = "/" + std::string(1020, 'x');
    std::strcpy(extended, "before");
    EXPECT_EQ(view_get_vwextpn_from_vobextpn(long_name.c_str(), extended), TBS_ST_NAME_TOO_LONG);
    EXPECT_STREQ(extended, "before");
    // 1025 characters: too long even before translation.
    const std::string too_long = "/" + std::string(1024, 'y');
    EXPECT_EQ(view_get_vwextpn_from_vobextpn(too_long.c_str(), extended), TBS_ST_NAME_TOO_LONG);
    EXPECT_STREQ(extended, "before");

    // No driver: no current view, without asking the driver.
    write_file("config/host", "vvfs_ws_flags=1\n");
    // Record the count so the check below can show that no driver call was made.
    const unsigned calls = vvfs_standin_calls(VVFS_OP_CURRENT_VIEW);
    EXPECT_EQ(view_current_view_info(tag, sizeof tag, nullptr, 0, nullptr, 0, nullptr, 0, nullptr),
              TBS_ST_NOT_APPLICABLE);
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_CURRENT_VIEW), calls);
    ASSERT_EQ(view_get_vwextpn_from_vobextpn("/vobs/p/hello.c", extended), TBS_ST_OK);
    EXPECT_STREQ(extended, "/vobs/p/hello.c");
}

}  // namespace

namespace {

constexpr vob_mtype_t kViewDo = static_cast<vob_mtype_t>(22);  // a derived object of the view

// A meta type changed through the driver is what it answers afterwards.
TEST_F(DriverViews, TheDriverKeepsAChangedMetaType) {
    // Records the view-private oid before the change, to show that the change keeps it.
    const std::string private_oid = text(xstat(root_ + "/private.txt").vstat.obj_oid);
    // The VOB-extended variant is used for the view-private file, the plain one for the
    // checked-out entry.
    ASSERT_EQ(view_mfs_change_mtype_vobextpn((root_ + "/private.txt").c_str(), VOB_MTYPE_DERIVED_OBJECT_2, 0), TBS_ST_OK);
    ASSERT_EQ(view_mfs_change_mtype((root_ + "/hello.c").c_str(), kViewDo, 0), TBS_ST_OK);
    const Xstat made = xstat(root_ + "/private.txt");
    ASSERT_EQ(made.status, TBS_ST_OK);
    EXPECT_EQ(made.vstat.mtype, VOB_MTYPE_DERIVED_OBJECT_2);
    EXPECT_EQ(text(made.vstat.obj_oid), private_oid);
    const Xstat entry = xstat(root_ + "/hello.c");
    EXPECT_EQ(entry.vstat.mtype, kViewDo);
    // The entry keeps its element oid and only its mtype changes.
    EXPECT_EQ(text(entry.vstat.elem_oid), kFileElem);
    // The other entries stay as they were; a pathname with neither file nor entry is refused.
    EXPECT_EQ(xstat(root_).vstat.mtype, VOB_MTYPE_DIR_VERSION);
    // Neither a file nor an objects-table row exists for none.o, and the failed change creates
    // neither.
    EXPECT_EQ(view_mfs_change_mtype((root_ + "/none.o").c_str(), kViewDo, 0), TBS_ST_NO_SUCH_FILE);
    EXPECT_EQ(xstat(root_ + "/none.o").status, TBS_ST_NO_SUCH_FILE);
}

}  // namespace
