// The object dump on the version-tree VOB: golden outputs of a few objects of each kind, and
// the cases where the shape of the output depends on counts and on what the object lacks.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "dbwirelib/db_pfl_procs.h"
#include "dbwirelib/db_replica_procs.h"
#include "dbwirelib/db_task_procs.h"
#include "hvtest/messages.h"
#include "ver/version_tree.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj_dump.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/vob_ver.h"

namespace {

// Identifiers and the date tokens of times set by the clock masked.
std::string masked(const std::string &text) {
    // Identifiers are masked before dates, and either form may join its groups with '-', '.' or
    // ':', so a value printed as 8-4-4-4-12 hex digits becomes "<id>" whichever separator the dump
    // uses; a clock token such as "05-Mar-24.13:07" becomes "<date>".
    static const std::regex kId("[0-9a-f]{8}[-.:][0-9a-f]{4}[-.:][0-9a-f]{4}[-.:][0-9a-f]{4}[-.:][0-9a-f]{12}");
    static const std::regex kDate("[0-9]{2}-[A-Z][a-z]{2}-[0-9]{2}\\.[0-9]{2}:[0-9]{2}");
    return std::regex_replace(std::regex_replace(text, kId, "<id>"), kDate, "<date>");
}

// Each search restarts one character past the last hit, so overlapping matches count: "aa" occurs
// 3 times in "aaaa". An empty part matches at every position, giving text.size() + 1.
std::size_t occurrences(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Shared fixture on the version-tree VOB. The golden dbids in every test depend on the objects
// that the base SetUp and this SetUp create, and on the order they create them.
class ObjDumpTest : public vobtest::VersionTree {
protected:
    // Subclasses start from these options and change one field, so each of them still gets local
    // storage and type records.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = VersionTree::vob_options();
        options.local = true;         // the VOB's storage is readable here
        options.type_records = true;  // the element's type names its manager
        options.feature_level = 7;    // the process-layer lists, no role-map rights to check
        return options;
    }
    void SetUp() override {
        // The base SetUp must run first, because the calls below use vobh_ and element_. After it,
        // all rights are granted and the element's type is set to a well-known object. Then a
        // directory element and its version are made, which take dbids 84 to 86; the objects later
        // tests create start at 87.
        VersionTree::SetUp();
        credutl_set_privileged_override(1);  // every right, role maps included
        write([&](db_db_h_t dbh) { return db_obj_set_type(dbh, element_, wk(kWkFileElemType)); });
        dir_version_ = directory(&dir_element_);
    }
    // Index passed to wk(); the element's type record points at the object it resolves to.
    static constexpr int kWkFileElemType = 7;
    tbs_dbid_t dir_element_ = 0;
    tbs_dbid_t dir_version_ = 0;
    // The plain output of a dump, masked, and its status through *status.
    std::string dump(tbs_dbid_t dbid, int contents, tbs_status_t *status = nullptr) {
        hvtest::Messages messages;
        const tbs_status_t result = vob_obj_dump(vobh_, dbid, contents);
        if (status != nullptr) {
            *status = result;
        } else {
            EXPECT_EQ(result, TBS_ST_OK) << messages.err;
        }
        // Ids and dates are masked first, then each occurrence of the fixture's home path is
        // replaced with "<home>", so the goldens hold no path that depends on the machine.
        std::string out = masked(messages.out);
        const std::string home = standins().home();
        for (std::size_t at = out.find(home); at != std::string::npos; at = out.find(home, at)) {
            out.replace(at, home.size(), "<home>");
        }
        return out;
    }
    // Resolves a well-known object index to its dbid. If the lookup fails, it records a non-fatal
    // failure and returns 0.
    tbs_dbid_t wk(int index) {
        tbs_dbid_t dbid = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, index, &dbid), TBS_ST_OK);
        return dbid;
    }
};

// One expected dump: name labels a failure, contents is the flag passed to vob_obj_dump, and
// expected is the whole masked output.
struct Golden {
    const char *name;
    tbs_dbid_t object;
    int contents;
    const char *expected;
};

// The element, branch and directory version are dumped with contents 1, and their goldens include
// the branch, version and entry lists. The version, checked-out version, branch type and pool use
// 0. The branch golden lists its checked-out version 77 under 4294967295 and again on its own
// line.
TEST_F(ObjDumpTest, ObjectsOfEachKindPrintTheirGoldenDumps) {
    const std::vector<Golden> goldens = {
        {"file element with its branch tree", element_, 1, R"(oid=<id>  dbid=70 (0x46)
mtype=file element  type=6
stored fstat:
type= file
mode= 0640
owner= S-1-22-1-0
group= S-1-22-2-0
size= 0
links= 3
atime= 1970-01-01T00:00:00Z
mtime= 1970-01-01T00:00:00Z
ctime= 1970-01-01T00:16:40Z
returned fstat:
type= file
mode= 0640
owner= S-1-22-1-0
group= S-1-22-2-0
size= 0
links= 3
atime= 1970-01-01T00:00:00Z
mtime= 1970-01-01T00:00:00Z
ctime= 1970-01-01T00:16:40Z
master replica dbid=0
master replica dbid (defaulted)=0
source pool=13  cleartext pool=0  
branches:
        71  \main
        75  \main\dev
        79  \main\dev\fix
)"},
        {"branch with its versions and checkout", dev_, 1, R"(oid=<id>  dbid=75 (0x4b)
mtype=branch  type=74
returned fstat:
type= none
mode= 0640
owner= S-1-22-1-0
group= S-1-22-2-0
size= 0
links= 0
atime= 1970-01-01T00:00:00Z
mtime= 1970-01-01T00:00:00Z
ctime= 1970-01-01T00:00:00Z
master replica dbid=69
elem=70  pname="\main\dev"  next ver num=2
versions:
    0: 76
  4294967295: 77
       77
)"},
        {"version with a container and a label", v1_, 0, R"(oid=<id>  dbid=73 (0x49)
mtype=version  
stored fstat:
type= file
mode= 0013
owner= S-1-22-1-4242
group= S-1-22-2-4242
size= 500
links= 0
atime= 1970-01-01T00:00:00Z
mtime= 1970-01-01T00:33:20Z
ctime= 1970-01-01T00:15:00Z
returned fstat:
type= file
mode= 0640
owner= S-1-22-1-0
group= S-1-22-2-0
size= 500
links= 3
atime= 1970-01-01T00:33:20Z
mtime= 1970-01-01T00:33:20Z
ctime= 1970-01-01T00:16:40Z
master replica dbid=69
idstr="\main\1"
elem=70  branch=71  ver num=1  
cont dbid=1  container="a\hello.c.1"
source cont="<home>/vobs/original.vbs\s\sdft\a\hello.c.1"
clrtxt cont="<home>/vobs/original.vbs\s\sdft\a\hello.c.1"
labels:  REL1
)"},
        {"checked-out version", checkedout_, 0, R"(oid=<id>  dbid=77 (0x4d)
mtype=version  
returned fstat:
type= none
mode= 0640
owner= S-1-22-1-0
group= S-1-22-2-0
size= 0
links= 3
atime= 1970-01-01T00:00:00Z
mtime= 1970-01-01T00:00:00Z
ctime= 1970-01-01T00:16:40Z
master replica dbid=0
master replica dbid (defaulted)=69
idstr="\main\dev\CHECKEDOUT"
elem=70  branch=75  pred ver=76  pred ver num=0  reserved=TRUE
view="viewhost:/views/mine.vws" (<id>)
)"},
        {"branch type", dev_type_, 0, R"(oid=<id>  dbid=74 (0x4a)
mtype=branch type  name="dev"  
master replica dbid=0
master replica dbid (defaulted)=0
occurs=one version per branch
mastership kind=null
)"},
        {"source pool", wk(kWkSourcePool), 0, R"(oid=<id>  dbid=13 (0xd)
mtype=pool  name="sdft"  
master replica dbid=69
flags:  predefined
kind=source pool
pname="<home>/vobs/original.vbs\s\sdft"
size_max=0  size_reclaim=0  age=96
)"},
        {"directory version with its entries", dir_version_, 1, R"(oid=<id>  dbid=86 (0x56)
mtype=directory version  
returned fstat:
type= none
mode= 0000
owner= S-1-22-1-65534
group= S-1-22-1-65534
size= 0
links= 0
atime= 1970-01-01T00:00:00Z
mtime= 1970-01-01T00:00:00Z
ctime= 1970-01-01T00:00:00Z
master replica dbid=0
master replica dbid (defaulted)=69
idstr="\main\0"
elem=84  branch=85  ver num=0  
directory entries:
derived objects:
)"},
    };
    // EXPECT rather than ASSERT, so one wrong golden doesn't hide the others; the name in the
    // message says which case failed.
    for (const Golden &golden : goldens) {
        EXPECT_EQ(dump(golden.object, golden.contents), golden.expected) << golden.name;
    }
}

// No object has dbid 99999. Passing a status pointer keeps dump() from expecting success; the test
// requires an empty output and a failing status.
TEST_F(ObjDumpTest, AnUnknownDbidPrintsNothingAndFailsWithTheOidRead) {
    tbs_status_t status = TBS_ST_OK;
    EXPECT_EQ(dump(99999, 1, &status), "");
    EXPECT_NE(status, TBS_ST_OK);
}

// Eleven label types, each applied to v0_ in its own write, plus nine tasks. The dump is expected
// to print nine labels on the first line and the last two on an indented line, and to print the
// "tasks:" heading twice while still reaching T9.
TEST_F(ObjDumpTest, ElevenLabelsWrapAfterNineAndNineTasksPrintTwoHeadings) {
    for (int i = 1; i <= 11; ++i) {
        const std::string name = "L" + std::to_string(i);
        const tbs_dbid_t label = create(VOB_MTYPE_LABEL_TYPE, name.c_str());
        write([&](db_db_h_t dbh) { return db_label_apply(dbh, label, v0_); });
    }
    for (int i = 1; i <= 9; ++i) {
        ASSERT_EQ(vob_ver_add_task(vobh_, v0_, ("T" + std::to_string(i)).c_str()), TBS_ST_OK);
    }
    const std::string out = dump(v0_, 0);
    // Each label is followed by two spaces, and the wrapped line starts with four spaces.
    EXPECT_NE(out.find("labels:  L1  L2  L3  L4  L5  L6  L7  L8  L9\n    L10  L11\n"), std::string::npos) << out;
    EXPECT_EQ(occurrences(out, "tasks:\n"), 2u) << out;
    EXPECT_NE(out.find("task=\"T9\"\n"), std::string::npos) << out;
}

// The version keeps v1_'s stored fstat except for size. The shift is done in 64 bits: 5 << 30 =
// 5368709120, which is above 4294967295, so a size printed through 32 bits would not match.
TEST_F(ObjDumpTest, AFileOfFiveGibibytesPrintsItsSizeInFull) {
    tbs_fstat_db_t fstat = v1_fstat_;
    fstat.size = 5ull << 30;
    set_fstat(v0_, fstat);
    EXPECT_NE(dump(v0_, 0).find("size= 5368709120\n"), std::string::npos);
}

// The VOB owner read through the map layer is first written into the database. With contents 0,
// the dump has the replica and mount lines but no lists. With contents 1, it adds the predefined
// directories and the per-type object lists, including the label type REL1 made by the base
// fixture.
TEST_F(ObjDumpTest, TheVobObjectListsItsContentsOnlyWhenAsked) {
    const tbs_dbid_t vob = wk(MAP_WKOBJ_VOB);
    const credutl_sid_credentials_t *owner = nullptr;
    ASSERT_EQ(map_get_vob_owner(vobh_, &owner), TBS_ST_OK);
    write([&](db_db_h_t dbh) { return db_vob_set_vob_owner(dbh, owner); });
    const std::string bare = dump(vob, 0);
    EXPECT_NE(bare.find("this replica dbid="), std::string::npos) << bare;
    EXPECT_NE(bare.find("mount dir="), std::string::npos) << bare;
    EXPECT_EQ(bare.find("predefined directories:"), std::string::npos) << bare;
    const std::string full = dump(vob, 1);
    EXPECT_NE(full.find("predefined directories:\n"), std::string::npos) << full;
    EXPECT_NE(full.find("root nsdir element\n"), std::string::npos) << full;
    EXPECT_NE(full.find("label type objects:\n"), std::string::npos) << full;
    EXPECT_NE(full.find("  REL1\n"), std::string::npos) << full;
}

// Same owner setup as above, then an evil-twin enforcement of 5. The dump must print the
// enforcement heading but neither an "enforcement=" line nor the "this replica dbid=" line that
// the bare dump above shows, so nothing after the heading is printed.
TEST_F(ObjDumpTest, AnEvilTwinSettingAboveFourEndsTheVobSectionQuietly) {
    const credutl_sid_credentials_t *owner = nullptr;
    ASSERT_EQ(map_get_vob_owner(vobh_, &owner), TBS_ST_OK);
    write([&](db_db_h_t dbh) { return db_vob_set_vob_owner(dbh, owner); });
    vob_evil_twin_info_t settings{};
    settings.enforcement = 5;
    write([&](db_db_h_t dbh) { return db_vob_evil_twin_set_info(dbh, &settings); });
    const std::string out = dump(wk(MAP_WKOBJ_VOB), 1);
    EXPECT_NE(out.find("evil twin enforcement:\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("this replica dbid="), std::string::npos) << out;
    EXPECT_EQ(out.find("  enforcement="), std::string::npos) << out;
}

TEST_F(ObjDumpTest, AReplicaTypeWithThreeFiltersPrintsTheirHeadingThreeTimes) {
    const tbs_dbid_t rptype = create(VOB_MTYPE_REPLICA_TYPE, "partial");
    write([&](db_db_h_t dbh) { return db_type_set_info(dbh, rptype, 0, 0, ""); });
    vob_rptype_filter_entry_db_t filter[3] = {{1, rel1_}, {2, rel2_}, {1, dev_type_}};
    vob_rptype_info_t info{};
    info.gateway_dbid = wk(MAP_WKOBJ_LOCAL_REPLICA);
    info.filter_count = 3;
    info.filter = filter;
    write([&](db_db_h_t dbh) { return db_rptype_set_info(dbh, rptype, &info); });
    const std::string out = dump(rptype, 0);
    // The heading is printed before each of the three entries. The first entry, kind 1 on rel1_
    // (dbid 82), follows the gateway line, where 69 is the local replica.
    EXPECT_EQ(occurrences(out, "filter entries:\n"), 3u) << out;
    EXPECT_NE(out.find("gateway dbid=69\nfilter entries:\n  kind=1  obj=82\n"), std::string::npos) << out;
}

// A project VOB at feature level 7, whose change-set activities print their change sets.
class ObjDumpProjectVobTest : public ObjDumpTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ObjDumpTest::vob_options();
        options.vob_type = 2;
        return options;
    }
};

// Entry i is {100 + i, kind, 1000 + i}, and the dump prints the first field as crde_oid_hash and
// the third as the arrow. Entry 3 has kind 2, printed as "Remove version" ({103, 2, 1003}); the
// other nine, with kind 1, print as "Add version". With mod count 7, the "(checkouts follow):"
// marker comes once, between index 6 and index 7.
TEST_F(ObjDumpProjectVobTest, TheCheckoutsOfAChangeSetFollowTheModificationCount) {
    const tbs_dbid_t activity = create(VOB_MTYPE_CSET_ACTIVITY, "fix-1");
    std::vector<vob_timeline_t> entries;
    for (u_int i = 0; i < 10; ++i) entries.push_back({static_cast<int64_t>(100 + i), i == 3 ? 2u : 1u, 1000 + i});
    vob_pfl_activity_info_t info{};
    info.headline = const_cast<char *>("Fix one");
    info.mod_count = 7;
    // Both records are written in one write. The change set is stored only if the info write
    // returned DB_OK, and the first failing status is what the write sees.
    write([&](db_db_h_t dbh) {
        db_status_t status = db_pfl_activity_set_info(dbh, activity, &info);
        if (status == DB_OK) status = db_pfl_activity_set_changeset(dbh, activity, 10, entries.data());
        return status;
    });
    const std::string out = dump(activity, 0);
    EXPECT_NE(out.find("headline=\"Fix one\"\nmod count=7\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Activity change set list:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  index=3  Remove version arrow=1003  crde_oid_hash=103\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  index=6  Add version arrow=1006  crde_oid_hash=106\n  (checkouts follow):\n"
                       "  index=7  Add version arrow=1007  crde_oid_hash=107\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(occurrences(out, "(checkouts follow)"), 1u) << out;
}

// These goldens rely on creation order after SetUp: domain 87, user 88, RootFolder 89, Sub 90,
// timeline 91. The local replica is well-known dbid 69.
TEST_F(ObjDumpProjectVobTest, ProcessObjectsUsersDomainsAndReplicasPrintTheirGoldenSections) {
    const tbs_dbid_t domain = create(VOB_MTYPE_DOMAIN, "corp");
    vob_domain_info_t domain_info{const_cast<char *>("CORP")};
    write([&](db_db_h_t dbh) { return db_domain_set_info(dbh, domain, &domain_info); });
    const tbs_dbid_t user = create(VOB_MTYPE_USER, "alice");
    vob_user_domain_entry_t login{domain, const_cast<char *>("alice"), const_cast<char *>("S-1-5-21-7")};
    // An empty e-mail string, one domain entry, and the login pointing at the domain made above;
    // the user golden prints no e-mail line.
    vob_user_info_t user_info{const_cast<char *>("Alice Liddell"), const_cast<char *>(""), 1, &login};
    write([&](db_db_h_t dbh) { return db_user_set_info(dbh, user, &user_info); });
    const tbs_dbid_t folder = create(VOB_MTYPE_FOLDER, "RootFolder");
    const tbs_dbid_t child = create(VOB_MTYPE_FOLDER, "Sub");
    // Only the child's info is set, naming RootFolder as its parent. The parent's golden still
    // prints "has children=TRUE" and lists Sub with its dbid.
    vob_pfl_folder_info_t folder_info{folder};
    write([&](db_db_h_t dbh) { return db_pfl_folder_set_info(dbh, child, &folder_info); });
    const tbs_dbid_t timeline = create(VOB_MTYPE_TIMELINE, "tl");
    // Two baseline entries with a zero first field: kind 1 prints as "Foundation hlink=500", and
    // kind 9 prints as "Unknown=9" followed by 501. The time of each entry prints as a token that
    // the date mask replaces.
    const std::vector<vob_timeline_t> entries = {{0, 1, 500}, {0, 9, 501}};
    vob_pfl_timeline_info_t timeline_info{folder};
    write([&](db_db_h_t dbh) {
        db_status_t status = db_pfl_timeline_set_info(dbh, timeline, &timeline_info);
        if (status == DB_OK) status = db_pfl_timeline_set_baseline(dbh, timeline, 2, entries.data());
        return status;
    });
    const tbs_dbid_t replica = wk(MAP_WKOBJ_LOCAL_REPLICA);
    // Host name "vobhost" and incarnation 0. The golden's epoch row shows replica 69 at oplog id
    // 0.
    vob_replica_info_t replica_info{const_cast<char *>("vobhost"), 0};
    write([&](db_db_h_t dbh) { return db_replica_set_info(dbh, replica, &replica_info); });
    const std::vector<Golden> goldens = {
        {"domain", domain, 0, R"(oid=<id>  dbid=87 (0x57)
mtype=domain  name="corp"  
master replica dbid=0
master replica dbid (defaulted)=0
domain id="CORP"
)"},
        {"user without an e-mail address", user, 0, R"(oid=<id>  dbid=88 (0x58)
mtype=user  name="alice"  
master replica dbid=0
master replica dbid (defaulted)=0
full name="Alice Liddell"
domain dbid=87
login name="alice"
identity="S-1-5-21-7"
)"},
        {"folder with a child folder", folder, 0, R"(oid=<id>  dbid=89 (0x59)
mtype=folder  name="RootFolder"  
master replica dbid=0
master replica dbid (defaulted)=0
has children=TRUE
parent folder dbid=0
child folders:
        90  Sub
)"},
        {"timeline with an entry of an unknown kind", timeline, 0, R"(oid=<id>  dbid=91 (0x5b)
mtype=timeline  name="tl"  
master replica dbid=0
master replica dbid (defaulted)=0
stream dbid=89
Foundation hlink=500  =<date>
Unknown=9   =501  =<date>
)"},
        {"replica incarnated at 0", replica, 0, R"(oid=<id>  dbid=69 (0x45)
mtype=replica  name="original"  type=0
master replica dbid=0
master replica dbid (defaulted)=0
flags:  predefined
host name="vobhost"
incarnation=0
epoch row:
  replica=      69  oplog id=       0
)"},
    };
    for (const Golden &golden : goldens) {
        EXPECT_EQ(dump(golden.object, golden.contents), golden.expected) << golden.name;
    }
}

// A VOB at feature level 6: the VOB object lists the legacy process objects and the work table.
class ObjDumpLevel6Test : public ObjDumpTest {
protected:
    // Same options as ObjDumpTest except feature level 6.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ObjDumpTest::vob_options();
        options.feature_level = 6;
        return options;
    }
};

// At level 6, the full VOB dump has no database-based owner section. It has an "<mtype> objects:"
// list for each of the six legacy types, named through utl_mtype_to_str, and neither an
// "assocations" heading nor a folder list.
TEST_F(ObjDumpLevel6Test, TheVobObjectListsTheLegacyObjectsAndTheWorkTable) {
    const std::string out = dump(wk(MAP_WKOBJ_VOB), 1);
    EXPECT_EQ(out.find("vob owner (db-based) information:"), std::string::npos) << out;
    for (const vob_mtype_t legacy : {VOB_MTYPE_ACTIVITY, VOB_MTYPE_STATE, VOB_MTYPE_ROLE, VOB_MTYPE_DOMAIN,
                                      VOB_MTYPE_USER, VOB_MTYPE_CHECKPOINT}) {
        const std::string list = std::string(utl_mtype_to_str(legacy)) + " objects:\n";
        EXPECT_NE(out.find(list), std::string::npos) << list << out;
    }
    EXPECT_EQ(out.find("assocations"), std::string::npos) << out;
    EXPECT_EQ(out.find("folder objects:"), std::string::npos) << out;
}

// A parent activity with two users and flags 0x3, and a child whose parent field names it. Planned
// effort 43200 s at 28800 s per 8-hour day prints as 1.50. An actual effort of -1 leaves out the
// "actual effort=" line, and both flag bits print by name.
TEST_F(ObjDumpLevel6Test, AnActivityPrintsItsEffortsInDaysItsFlagsAndItsChildren) {
    const tbs_dbid_t activity = create(VOB_MTYPE_ACTIVITY, "fix-1");
    const tbs_dbid_t child = create(VOB_MTYPE_ACTIVITY, "fix-1a");
    // The dump follows each user dbid with two spaces, so the line ends in "9  ".
    tbs_dbid_t users[2] = {7, 9};
    vob_activity_info_t info{};
    info.title = const_cast<char *>("Fix one");
    info.planned_effort = 43200;  // a day and a half of 8 hours
    info.actual_effort = -1;
    info.users_count = 2;
    info.users = users;
    info.flags = 0x3;
    write([&](db_db_h_t dbh) { return db_activity_set_info(dbh, activity, 0xffffffffu, &info); });
    vob_activity_info_t child_info{};
    child_info.title = const_cast<char *>("Fix one, part a");
    child_info.parent = activity;
    child_info.actual_effort = -1;
    child_info.planned_effort = -1;
    write([&](db_db_h_t dbh) { return db_activity_set_info(dbh, child, 0xffffffffu, &child_info); });
    const std::string out = dump(activity, 0);
    EXPECT_NE(out.find("title=\"Fix one\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("user dbids:  7  9  \n"), std::string::npos) << out;
    EXPECT_NE(out.find("planned effort=1.50\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("actual effort="), std::string::npos) << out;
    EXPECT_NE(out.find("flags=0x3, Dependencies, Children\n"), std::string::npos) << out;
}

// The test VOB's AdminVOB hyperlink to "/vobs/other": its arrow here and the far one there.
class ObjDumpOtherVobTest : public vobtest::AdminVobSessionTest {};

// The fixture's VOB object carries exactly one hyperlink. It is read through a cursor in a batch
// of up to 8. The cursor is closed before the count is asserted, so a failed assertion doesn't
// leave it open.
TEST_F(ObjDumpOtherVobTest, AHyperlinkToAnotherVobPrintsTheArrowReadThere) {
    tbs_dbid_t vob = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob), TBS_ST_OK);
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t handles[8]{};
    int count = 0;
    ASSERT_EQ(obj_next_hlinks(vobh_, vob, 0, 1, &cursor, 8, handles, &count), TBS_ST_OK);
    ob_cursor_close(vobh_, &cursor);
    ASSERT_EQ(count, 1);
    hlink_arrow_t arrow{};
    ASSERT_EQ(hlink_hlinkh_get_arrow(vobh_, handles[0], &arrow), TBS_ST_OK);
    tbs_dbid_t hlink = 0;
    // The arrow names its hyperlink by oid, so the oid is mapped to a local dbid before the dump.
    ASSERT_EQ(map_obj_oid_to_dbid(vobh_, &arrow.hlink, &hlink), TBS_ST_OK);

    hvtest::Messages messages;
    // Dumped without the dump() helper, so the output is only masked and home paths stay as
    // printed.
    ASSERT_EQ(vob_obj_dump(vobh_, hlink, 0), TBS_ST_OK) << messages.err;
    const std::string out = masked(messages.out);
    // Two arrow sections are expected, the near arrow and the one read in the other VOB, each with
    // a masked "to vob" line and no hyperlink list of its own.
    EXPECT_EQ(occurrences(out, "arrow in vob <id>:\n"), 2u) << out;
    EXPECT_EQ(occurrences(out, "hyperlinks from object:"), 0u) << out;
    EXPECT_EQ(occurrences(out, "  to vob=<id>\n"), 2u) << out;
}

}  // namespace
