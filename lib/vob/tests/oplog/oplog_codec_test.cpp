// Entry bodies through the encoder and back: every record keeps its values, bytes cut short
// or a code without a record fail, and the release calls tolerate being called again; every
// row of the descriptor table from a sample, its words against the vocabulary's, and fixed
// bytes of a few records.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hvtest/messages.h"
#include "hvtest/sid_acl.h"
#include "kssvclib/credutl.h"
#include "oplog/oplog_samples.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/utl.h"

namespace {

// Sets every byte of the identifier to `fill`, so each field filled with its own value shows up
// clearly after decoding; a field swapped with a neighbour then fails its comparison.
tbs_oid_t oid(unsigned char fill) {
    tbs_oid_t value{};
    std::memset(&value, fill, sizeof value);
    return value;
}

// Maps a null pointer to "<null>" so that EXPECT_EQ can compare C strings that may be absent and
// print them on failure; a null and an empty string stay distinguishable.
std::string text(const char *value) { return value == nullptr ? "<null>" : value; }

// One round-trip case: `fill` sets the code and the body, and `same` gets the original and the
// decoded body and checks the fields that matter for that record.
struct BodyCase {
    const char *name;
    std::function<void(vob_oplog_data_t &)> fill;
    std::function<void(const vob_oplog_data_t &, const vob_oplog_data_t &)> same;
};

// Mutable arrays with static lifetime, because the body fields take `char *` and the cases keep
// pointing at them after `body_cases` returns.
char kName[] = "d1";
char kId[] = "site.example";

// Two ACL entries of a policy (the second without an ACL) and a role map with one binding,
// kept for the whole run as the cases point at them.
tbs_sid_acl_id_t everyone() {
    // Only the kind is set; every other member stays value-initialised, so two calls give equal
    // identities for ACL comparison.
    tbs_sid_acl_id_t id{};
    id.kind = TBS_SID_ACL_KIND_EVERYONE;
    return id;
}
// One entry for the everyone identity. Its handle is shared by the first policy entry below, so it
// must live as long as the cases do.
hvtest::Acl kTemplate{{everyone(), 0x4000}};
// The second entry has a null ACL, so the codec must carry "no ACL" for one element of an array
// whose other element has one.
vob_policy_acl_entry_t kAcls[] = {{5, kTemplate.handle}, {44, nullptr}};
tbs_rolemap_acl_h_t bindings() {
    // The function-local static builds the role map once, on first use, and hands the same handle
    // to every later call. The EXPECT inside records a failure in whichever test first asks for
    // it.
    static tbs_rolemap_acl_h_t acl = [] {
        char role[] = "dev";
        tbs_rolemap_binding_t binding{role, everyone()};
        tbs_rolemap_acl_h_t made = nullptr;
        EXPECT_EQ(tbs_rolemap_acl_set_bindings(&made, 1, &binding), TBS_ST_OK);
        // Set after the bindings are made, so a policy value the codec drops would show in
        // `tbs_rolemap_acl_cmp`.
        made->policy = 77;
        return made;
    }();
    return acl;
}

// Compares the first `count` entries by type, by whether an ACL is present, and, only when both
// have one, by ACL content.
void same_acls(int count, const vob_policy_acl_entry_t *a, const vob_policy_acl_entry_t *b) {
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(a[i].mtype, b[i].mtype) << i;
        EXPECT_EQ(a[i].acl == nullptr, b[i].acl == nullptr) << i;
        if (a[i].acl != nullptr && b[i].acl != nullptr) {
            EXPECT_TRUE(tbs_sid_acl_cmp_acl(a[i].acl, b[i].acl)) << i;
        }
    }
}

std::vector<BodyCase> body_cases() {
    // Sample file statuses in the stored and the older layout. The fill lambdas capture them by
    // value, so each case carries its own copy.
    const tbs_fstat_db_t stored = oplog_test::stored_fstat();
    const tbs_fstat_t older = oplog_test::older_fstat();
    return {
        {"152 mkdomain",
         [=](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MKDOMAIN;
             d.body.mkdomain = {oid(0x11), kName, kId, stored};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             EXPECT_TRUE(tbs_oid_eq(&a.body.mkdomain.domain_oid, &b.body.mkdomain.domain_oid));
             EXPECT_EQ(text(a.body.mkdomain.name_p), text(b.body.mkdomain.name_p));
             EXPECT_EQ(text(a.body.mkdomain.domain_id_p), text(b.body.mkdomain.domain_id_p));
             EXPECT_EQ(std::memcmp(&a.body.mkdomain.obj_fstat.owner, &b.body.mkdomain.obj_fstat.owner,
                                   sizeof(credutl_sid_t)),
                       0);
             EXPECT_EQ(a.body.mkdomain.obj_fstat.size, b.body.mkdomain.obj_fstat.size);
             EXPECT_EQ(a.body.mkdomain.obj_fstat.mode, b.body.mkdomain.obj_fstat.mode);
             EXPECT_EQ(a.body.mkdomain.obj_fstat.mtime.tv_usec, b.body.mkdomain.obj_fstat.mtime.tv_usec);
         }},
        {"152 mkdomain, null strings",
         [=](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MKDOMAIN;
             // Null name and id must come back as null pointers, not as empty strings.
             d.body.mkdomain = {oid(0), nullptr, nullptr, stored};
         },
         [](const vob_oplog_data_t &, const vob_oplog_data_t &b) {
             EXPECT_EQ(b.body.mkdomain.name_p, nullptr);
             EXPECT_EQ(b.body.mkdomain.domain_id_p, nullptr);
         }},
        {"100 mkdomain (V3)",
         [=](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MKDOMAIN_V3;
             d.body.mkdomain_v3 = {oid(0x22), kName, kId, older};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             EXPECT_TRUE(tbs_oid_eq(&a.body.mkdomain_v3.domain_oid, &b.body.mkdomain_v3.domain_oid));
             EXPECT_EQ(text(a.body.mkdomain_v3.name_p), text(b.body.mkdomain_v3.name_p));
             EXPECT_EQ(text(a.body.mkdomain_v3.domain_id_p), text(b.body.mkdomain_v3.domain_id_p));
             EXPECT_EQ(a.body.mkdomain_v3.obj_fstat.uid, b.body.mkdomain_v3.obj_fstat.uid);
             EXPECT_EQ(a.body.mkdomain_v3.obj_fstat.gid, b.body.mkdomain_v3.obj_fstat.gid);
             EXPECT_EQ(a.body.mkdomain_v3.obj_fstat.size, b.body.mkdomain_v3.obj_fstat.size);
             EXPECT_EQ(a.body.mkdomain_v3.obj_fstat.ctime.tv_sec, b.body.mkdomain_v3.obj_fstat.ctime.tv_sec);
         }},
        {"101 moddomain",
         [](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MODDOMAIN;
             d.body.moddomain = {oid(0x33), kId};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             EXPECT_TRUE(tbs_oid_eq(&a.body.moddomain.domain_oid, &b.body.moddomain.domain_oid));
             EXPECT_EQ(text(a.body.moddomain.domain_id_p), text(b.body.moddomain.domain_id_p));
         }},
        {"125 rmdomain",
         [](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_RMDOMAIN;
             d.body.rmdomain = {oid(0x44)};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             EXPECT_TRUE(tbs_oid_eq(&a.body.rmdomain.domain_oid, &b.body.rmdomain.domain_oid));
         }},
        {"206 mkpolicy",
         [](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MKPOLICY;
             // Positionally: globalness 1, preserve mode 3, default 1, two ACLs from `kAcls`. The
             // decoded side is checked against these literals.
             d.body.mkpolicy = {oid(0x55), oid(0x56), kName, 1, 3, 1, 2, kAcls};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             const vob_oplog_mkpolicy_t &x = a.body.mkpolicy;
             const vob_oplog_mkpolicy_t &y = b.body.mkpolicy;
             EXPECT_TRUE(tbs_oid_eq(&x.policy_oid, &y.policy_oid));
             EXPECT_TRUE(tbs_oid_eq(&x.cont_rolemap_oid, &y.cont_rolemap_oid));
             EXPECT_EQ(text(x.name_p), text(y.name_p));
             EXPECT_EQ(y.globalness, 1u);
             EXPECT_EQ(y.preserve_mode, 3u);
             EXPECT_EQ(y.default_wk, 1);
             ASSERT_EQ(y.num_acls, 2);
             same_acls(2, x.acls, y.acls);
         }},
        {"206 mkpolicy, no ACLs",
         [](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MKPOLICY;
             d.body.mkpolicy = {oid(0x57), oid(0), kName, 0, 1, 0, 0, nullptr};
         },
         [](const vob_oplog_data_t &, const vob_oplog_data_t &b) {
             EXPECT_EQ(b.body.mkpolicy.num_acls, 0);
             EXPECT_EQ(b.body.mkpolicy.acls, nullptr);
         }},
        {"207 modpolicy",
         [](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MODPOLICY;
             // A count of 1 with `kAcls` means only the first entry travels, even though the array
             // holds two.
             d.body.modpolicy = {oid(0x58), 2, 1, 1, kAcls};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             EXPECT_TRUE(tbs_oid_eq(&a.body.modpolicy.policy_oid, &b.body.modpolicy.policy_oid));
             EXPECT_EQ(b.body.modpolicy.globalness, 2u);
             EXPECT_EQ(b.body.modpolicy.preserve_mode, 1u);
             ASSERT_EQ(b.body.modpolicy.num_acls, 1);
             same_acls(1, a.body.modpolicy.acls, b.body.modpolicy.acls);
         }},
        {"209 rmpolicy",
         [](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_RMPOLICY;
             d.body.rmpolicy = {oid(0x59)};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             EXPECT_TRUE(tbs_oid_eq(&a.body.rmpolicy.policy_oid, &b.body.rmpolicy.policy_oid));
         }},
        {"210 mkrolemap",
         [](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MKROLEMAP;
             // Three different oid fills keep the role map, its policy and its container apart, so
             // a mix-up among them is caught.
             d.body.mkrolemap = {oid(0x61), oid(0x62), oid(0x63), kName, 0, 2, 1, bindings()};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             const vob_oplog_mkrolemap_t &x = a.body.mkrolemap;
             const vob_oplog_mkrolemap_t &y = b.body.mkrolemap;
             EXPECT_TRUE(tbs_oid_eq(&x.rolemap_oid, &y.rolemap_oid));
             EXPECT_TRUE(tbs_oid_eq(&x.policy_oid, &y.policy_oid));
             EXPECT_TRUE(tbs_oid_eq(&x.cont_rolemap_oid, &y.cont_rolemap_oid));
             EXPECT_EQ(text(x.name_p), text(y.name_p));
             EXPECT_EQ(y.preserve_mode, 2u);
             EXPECT_EQ(y.default_wk, 1);
             EXPECT_TRUE(tbs_rolemap_acl_cmp(x.rolemap_acl, y.rolemap_acl));
         }},
        {"211 modrolemap, null ACL",
         [](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MODROLEMAP;
             // A null role-map ACL must decode as null, not as an empty map.
             d.body.modrolemap = {oid(0x64), oid(0), 1, 1, nullptr};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             EXPECT_TRUE(tbs_oid_eq(&a.body.modrolemap.rolemap_oid, &b.body.modrolemap.rolemap_oid));
             EXPECT_EQ(b.body.modrolemap.globalness, 1u);
             EXPECT_EQ(b.body.modrolemap.rolemap_acl, nullptr);
         }},
        {"103 mkstate (older file status)",
         [=](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MKSTATE_V1;
             d.body.mkstate_v1 = {oid(0x71), kName, oid(0x72), older};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             const vob_oplog_mkstate_v1_t &x = a.body.mkstate_v1;
             const vob_oplog_mkstate_v1_t &y = b.body.mkstate_v1;
             EXPECT_TRUE(tbs_oid_eq(&x.state_oid, &y.state_oid));
             EXPECT_TRUE(tbs_oid_eq(&x.sttype_oid, &y.sttype_oid));
             EXPECT_EQ(text(x.name_p), text(y.name_p));
             EXPECT_EQ(x.obj_fstat.uid, y.obj_fstat.uid);
             EXPECT_EQ(x.obj_fstat.gid, y.obj_fstat.gid);
         }},
        {"104 mksttype (older file status), a root",
         [=](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MKSTTYPE_V1;
             // A zero supertype and master kind 2 (the root form) must survive the round trip
             // unchanged.
             d.body.mksttype_v1 = {oid(0x73), kName, oid(0), 2, older};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             const vob_oplog_mksttype_v1_t &x = a.body.mksttype_v1;
             const vob_oplog_mksttype_v1_t &y = b.body.mksttype_v1;
             EXPECT_TRUE(tbs_oid_eq(&x.sttype_oid, &y.sttype_oid));
             EXPECT_TRUE(tbs_oid_eq(&x.supertype_oid, &y.supertype_oid));
             EXPECT_EQ(text(x.name_p), text(y.name_p));
             EXPECT_EQ(y.master_kind, 2u);
             EXPECT_EQ(x.obj_fstat.uid, y.obj_fstat.uid);
             EXPECT_EQ(x.obj_fstat.ctime.tv_sec, y.obj_fstat.ctime.tv_sec);
         }},
        {"172 checkin",
         [=](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_CHECKIN;
             // The newer checkin fills only the stored-layout status and leaves the older one
             // empty; with no names, both name arrays must come back null.
             d.body.checkin = {oid(0x81), 4, {}, stored, oid(0x82), 0, nullptr, nullptr};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             const vob_oplog_checkin_t &x = a.body.checkin;
             const vob_oplog_checkin_t &y = b.body.checkin;
             EXPECT_TRUE(tbs_oid_eq(&x.ver_oid, &y.ver_oid));
             EXPECT_TRUE(tbs_oid_eq(&x.ckout_ver_oid, &y.ckout_ver_oid));
             EXPECT_EQ(y.ver_num, 4u);
             EXPECT_EQ(x.fstat_db.size, y.fstat_db.size);
             EXPECT_EQ(y.name_count, 0);
             EXPECT_EQ(y.names, nullptr);
         }},
        {"38 checkin (older file status)",
         [=](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_CHECKIN_V0;
             // The older checkin uses the other status slot, the older layout, and leaves the
             // stored one empty.
             d.body.checkin = {oid(0x83), 2, older, {}, oid(0x84), 0, nullptr, nullptr};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             EXPECT_TRUE(tbs_oid_eq(&a.body.checkin.ckout_ver_oid, &b.body.checkin.ckout_ver_oid));
             EXPECT_EQ(a.body.checkin.fstat.uid, b.body.checkin.fstat.uid);
             EXPECT_EQ(a.body.checkin.fstat.size, b.body.checkin.fstat.size);
         }},
        {"173 checkin of a derived object",
         [=](vob_oplog_data_t &d) {
             // Static, because the body keeps pointers into these arrays after `fill` returns. The
             // second name is empty (not null) and the second directory is a zero oid, so both
             // edge values sit at one index.
             static char first[] = "hello.o";
             static char second[] = "";
             static char *names[] = {first, second};
             static tbs_oid_t dirs[] = {oid(0x85), oid(0)};
             d.op = VOB_OPLOG_OP_CHECKIN_DO;
             d.body.checkin = {oid(0x86), 7, {}, stored, oid(0x87), 2, names, dirs};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             const vob_oplog_checkin_t &x = a.body.checkin;
             const vob_oplog_checkin_t &y = b.body.checkin;
             ASSERT_EQ(y.name_count, 2);
             EXPECT_EQ(text(y.names[0]), "hello.o");
             EXPECT_EQ(text(y.names[1]), "");
             EXPECT_TRUE(tbs_oid_eq(&x.dir_oids[0], &y.dir_oids[0]));
             EXPECT_TRUE(tbs_oid_eq(&y.dir_oids[1], &TBS_OID_NULL));
         }},
        {"39 checkin of a derived object (older file status), no names",
         [=](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_CHECKIN_DO_V0;
             // With a zero count, the decoder must leave the directory array null rather than
             // allocate an empty one.
             d.body.checkin = {oid(0x88), 1, older, {}, oid(0x89), 0, nullptr, nullptr};
         },
         [](const vob_oplog_data_t &, const vob_oplog_data_t &b) {
             EXPECT_EQ(b.body.checkin.name_count, 0);
             EXPECT_EQ(b.body.checkin.dir_oids, nullptr);
         }},
        {"139 mkbranch (older file statuses)",
         [=](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MKBRANCH_V2;
             vob_oplog_mkbranch_t &m = d.body.mkbranch;
             m.elem_oid = oid(0x81);
             m.branch_oid = oid(0x82);
             m.branch_fstat = older;
             m.brtype_oid = oid(0x83);
             m.from_ver_oid = oid(0x84);
             m.zero_ver_oid = oid(0x85);
             m.zero_ver_fstat = older;
             // Both statuses start from the same sample, so this size is what tells them apart if
             // the codec swaps them.
             m.zero_ver_fstat.size = 77;
             m.explicit_master = 1;
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             const vob_oplog_mkbranch_t &x = a.body.mkbranch;
             const vob_oplog_mkbranch_t &y = b.body.mkbranch;
             for (const auto field : {&vob_oplog_mkbranch_t::elem_oid, &vob_oplog_mkbranch_t::branch_oid,
                                      &vob_oplog_mkbranch_t::brtype_oid, &vob_oplog_mkbranch_t::from_ver_oid,
                                      &vob_oplog_mkbranch_t::zero_ver_oid}) {
                 EXPECT_TRUE(tbs_oid_eq(&(x.*field), &(y.*field)));
             }
             EXPECT_EQ(y.branch_fstat.uid, x.branch_fstat.uid);
             EXPECT_EQ(y.zero_ver_fstat.size, 77u);
             EXPECT_EQ(y.explicit_master, 1);
         }},
        {"218 mkbranch (stored file statuses and the pending flags)",
         [=](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MKBRANCH;
             vob_oplog_mkbranch_t &m = d.body.mkbranch;
             m.branch_oid = oid(0x86);
             m.branch_fstat_db = stored;
             m.zero_ver_fstat_db = stored;
             // Same idea for the stored layout: only the zero version's status differs, by its
             // link count of 2.
             m.zero_ver_fstat_db.nlink = 2;
             m.pending = 1;
             m.resolved = 0;
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             const vob_oplog_mkbranch_t &x = a.body.mkbranch;
             const vob_oplog_mkbranch_t &y = b.body.mkbranch;
             EXPECT_TRUE(tbs_oid_eq(&x.branch_oid, &y.branch_oid));
             EXPECT_EQ(y.branch_fstat_db.size, x.branch_fstat_db.size);
             EXPECT_EQ(y.zero_ver_fstat_db.nlink, 2u);
             EXPECT_EQ(y.pending, 1);
             EXPECT_EQ(y.resolved, 0);
         }},
        {"43 rmname (the directory's new time in micro-seconds)",
         [](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_RMNAME;
             // 999999 is the largest microsecond value, and the seconds are far from zero, so a
             // narrowing or unit change in either part shows.
             d.body.rmname = {oid(0x87), kName, {1800000000, 999999}};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             EXPECT_TRUE(tbs_oid_eq(&a.body.rmname.dir_ver_oid, &b.body.rmname.dir_ver_oid));
             EXPECT_EQ(text(b.body.rmname.name), "d1");
             EXPECT_EQ(b.body.rmname.nsdir_ver_fstat_mtime.tv_sec, 1800000000);
             EXPECT_EQ(b.body.rmname.nsdir_ver_fstat_mtime.tv_usec, 999999);
         }},
        {"159 mkhlink, no to-end",
         [=](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MKHLINK;
             vob_oplog_mkhlink_t &h = d.body.mkhlink;
             h.hlink_vob_oid = oid(0x91);
             h.hlink_oid = oid(0x92);
             h.from_vob_oid = oid(0x91);
             h.from_obj_oid = oid(0x93);
             h.from_type_oid = oid(0x94);
             h.from_text = kName;
             h.to_text = kId;
             h.fstat_db = stored;
             // 0x100000001 needs bits above 32, so cutting it to 32 bits would decode as 1 and
             // fail the check.
             h.create_time = 0x100000001ll;
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             const vob_oplog_mkhlink_t &x = a.body.mkhlink;
             const vob_oplog_mkhlink_t &y = b.body.mkhlink;
             EXPECT_TRUE(tbs_oid_eq(&x.hlink_oid, &y.hlink_oid));
             EXPECT_TRUE(tbs_oid_eq(&x.from_type_oid, &y.from_type_oid));
             EXPECT_TRUE(tbs_oid_eq(&y.to_obj_oid, &TBS_OID_NULL));
             EXPECT_EQ(text(y.from_text), "d1");
             EXPECT_EQ(text(y.to_text), "site.example");
             EXPECT_EQ(y.fstat_db.size, x.fstat_db.size);
             EXPECT_EQ(y.create_time, 0x100000001ll);
         }},
        {"195 mkbaseline (the change-set arrays share one count, then the moved indices)",
         [=](vob_oplog_data_t &d) {
             static tbs_oid_t activities[] = {oid(0xA1), oid(0xA2)};
             // The second count is the largest uint32 value, so a signed or narrower wire form
             // would be caught.
             static uint32_t counts[] = {3, 0xFFFFFFFFu};
             static int32_t moves[] = {0, 4};
             d.op = VOB_OPLOG_OP_MKBASELINE;
             vob_oplog_mkbaseline_t &m = d.body.mkbaseline;
             m.baseline_oid = oid(0xA3);
             m.name_p = kName;
             m.parent_oid = oid(0xA4);
             m.dep_list_p = kId;
             // One count of 2 sizes both the activity and the count arrays; the moves carry their
             // own count.
             m.cset_count = 2;
             m.activity_oids = activities;
             m.modcnts = counts;
             m.obj_fstat = stored;
             // A negative position checks that the field keeps its sign.
             m.position = -1;
             m.move_count = 2;
             m.moves = moves;
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             const vob_oplog_mkbaseline_t &x = a.body.mkbaseline;
             const vob_oplog_mkbaseline_t &y = b.body.mkbaseline;
             EXPECT_TRUE(tbs_oid_eq(&x.baseline_oid, &y.baseline_oid));
             EXPECT_TRUE(tbs_oid_eq(&x.parent_oid, &y.parent_oid));
             EXPECT_EQ(text(y.name_p), "d1");
             EXPECT_EQ(text(y.dep_list_p), "site.example");
             ASSERT_EQ(y.cset_count, 2);
             EXPECT_TRUE(tbs_oid_eq(&y.activity_oids[1], &x.activity_oids[1]));
             EXPECT_EQ(y.modcnts[1], 0xFFFFFFFFu);
             EXPECT_EQ(y.obj_fstat.size, x.obj_fstat.size);
             EXPECT_EQ(y.position, -1);
             ASSERT_EQ(y.move_count, 2);
             EXPECT_EQ(y.moves[1], 4);
         }},
        {"183 mkfolder (the parent first)",
         [=](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MKFOLDER;
             d.body.mkfolder = {oid(0xB1), oid(0xB2), kName, stored};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             const vob_oplog_mkfolder_t &x = a.body.mkfolder;
             const vob_oplog_mkfolder_t &y = b.body.mkfolder;
             EXPECT_TRUE(tbs_oid_eq(&x.parent_oid, &y.parent_oid));
             EXPECT_TRUE(tbs_oid_eq(&x.folder_oid, &y.folder_oid));
             EXPECT_EQ(text(y.name_p), "d1");
             EXPECT_EQ(y.obj_fstat.size, x.obj_fstat.size);
         }},
        {"204 mkstream (the stream folder before the activity folder)",
         [=](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MKSTREAM;
             d.body.mkstream = {oid(0xC1), kName, oid(0xC2), oid(0xC3), oid(0xC4), oid(0xC5), stored, 1};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             const vob_oplog_mkstream_t &x = a.body.mkstream;
             const vob_oplog_mkstream_t &y = b.body.mkstream;
             EXPECT_TRUE(tbs_oid_eq(&x.stream_oid, &y.stream_oid));
             EXPECT_EQ(text(y.name_p), "d1");
             EXPECT_TRUE(tbs_oid_eq(&x.parent_oid, &y.parent_oid));
             EXPECT_TRUE(tbs_oid_eq(&x.stream_folder_oid, &y.stream_folder_oid));
             EXPECT_TRUE(tbs_oid_eq(&x.activity_folder_oid, &y.activity_folder_oid));
             EXPECT_TRUE(tbs_oid_eq(&x.timeline_folder_oid, &y.timeline_folder_oid));
             EXPECT_EQ(y.obj_fstat.mode, x.obj_fstat.mode);
             EXPECT_EQ(y.is_template, 1);
         }},
        {"177 modstream_cspec",
         [](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MODSTREAM_CSPEC;
             d.body.modstream_cspec = {oid(0xC6), kId};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             EXPECT_TRUE(tbs_oid_eq(&a.body.modstream_cspec.stream_oid, &b.body.modstream_cspec.stream_oid));
             EXPECT_EQ(text(b.body.modstream_cspec.cspec_p), "site.example");
         }},
    };
}

// For each case: encode, check the leading code, decode into a poisoned buffer, compare, free
// twice, then decode every shorter prefix and expect failure.
TEST(OplogCodec, EachBodyComesBackWithItsValuesAndFailsWhenCutShort) {
    for (const BodyCase &c : body_cases()) {
        SCOPED_TRACE(c.name);
        vob_oplog_data_t original{};
        c.fill(original);
        char *bytes = nullptr;
        u_int length = 0;
        XDR *stream = nullptr;
        ASSERT_EQ(oplog_encode_data(&original, &bytes, &length, &stream), TBS_ST_OK);
        ASSERT_NE(stream, nullptr);
        // Copied before `oplog_encode_free` so the bytes outlive the stream.
        const std::string encoded(bytes, length);
        ASSERT_EQ(oplog_encode_free(&stream), TBS_ST_OK);
        EXPECT_EQ(stream, nullptr);
        // The code leads the record on the wire.
        ASSERT_GE(encoded.size(), 4u);
        // XDR writes the code first as a 4-byte big-endian word, so byte 3 holds its low 8 bits:
        // for code 172, byte 3 is 0xAC.
        EXPECT_EQ(static_cast<unsigned char>(encoded[3]), original.op & 0xFF);

        vob_oplog_data_t decoded;
        // Poisoning with 0x5A makes any field the decoder forgets to set read as nonsense instead
        // of passing by chance as zero or null.
        std::memset(&decoded, 0x5A, sizeof decoded);
        vob_oplog_data_t *out = nullptr;
        // Decoding goes into caller storage; `out` must point at that storage and is what the
        // release call takes.
        ASSERT_EQ(oplog_decode_data(encoded.data(), static_cast<u_int>(encoded.size()), &decoded, &out), TBS_ST_OK);
        ASSERT_EQ(out, &decoded);
        EXPECT_EQ(decoded.op, original.op);
        c.same(original, decoded);
        EXPECT_EQ(oplog_decode_free(&out), TBS_ST_OK);
        EXPECT_EQ(out, nullptr);
        // A second release on the nulled pointer must also succeed.
        EXPECT_EQ(oplog_decode_free(&out), TBS_ST_OK);

        // Every cut inside the record fails, and what was decoded before the cut is released
        // (the sanitizer build shows a leak).
        for (std::size_t cut = 0; cut < encoded.size(); ++cut) {
            hvtest::Messages messages;
            vob_oplog_data_t partial{};
            vob_oplog_data_t *none = nullptr;
            EXPECT_EQ(oplog_decode_data(encoded.data(), static_cast<u_int>(cut), &partial, &none), TBS_ST_FAILED)
                << cut;
            EXPECT_EQ(none, nullptr);
            EXPECT_NE(messages.err.find("xdr_vob_oplog_data_t (decode)"), std::string::npos) << messages.err;
        }
    }
}

// Whether decoding bytes fails, leaving nothing behind.
bool refused(const std::string &bytes) {
    hvtest::Messages messages;
    vob_oplog_data_t decoded{};
    vob_oplog_data_t *out = nullptr;
    const tbs_status_t status = oplog_decode_data(bytes.data(), static_cast<u_int>(bytes.size()), &decoded, &out);
    const bool left_nothing = out == nullptr;
    oplog_decode_free(&out);
    return status == TBS_ST_FAILED && left_nothing;
}

// A policy body whose array holds fewer entries than its count announces, or a negative
// count, does not decode (and leaves nothing allocated).
TEST(OplogCodec, PolicyAclCountsMustAgree) {
    vob_oplog_data_t original{};
    original.op = VOB_OPLOG_OP_MODPOLICY;
    original.body.modpolicy = {oid(0x58), 0, 1, 2, kAcls};
    char *bytes = nullptr;
    u_int length = 0;
    XDR *stream = nullptr;
    ASSERT_EQ(oplog_encode_data(&original, &bytes, &length, &stream), TBS_ST_OK);
    // Kept mutable because each pass damages its own copy.
    std::string encoded(bytes, length);
    oplog_encode_free(&stream);
    // op, oid (16), globalness, preserve, then num_acls and the array's own count.
    const std::size_t num_acls_at = 4 + 16 + 4 + 4;
    // 0x03 gives num_acls 3 against an array count of 2. 0xFF makes all four bytes of num_acls
    // 0xFF, which reads as -1 as a signed count.
    for (const unsigned char announced : {0x03, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(announced));
        std::string damaged = encoded;
        if (announced == 0xFF) {
            damaged.replace(num_acls_at, 4, std::string(4, '\xFF'));
        } else {
            damaged[num_acls_at + 3] = static_cast<char>(announced);
            damaged[num_acls_at + 7] = static_cast<char>(announced - 1);
        }
        EXPECT_TRUE(refused(damaged));
    }
}

// A derived-object checkin whose name or directory array holds another number of entries
// than its count does not decode (and leaves nothing allocated).
TEST(OplogCodec, DerivedObjectNameCountsMustAgree) {
    char name[] = "a.o";
    char *names[] = {name};
    tbs_oid_t dirs[] = {oid(0x90)};
    vob_oplog_data_t original{};
    original.op = VOB_OPLOG_OP_CHECKIN_DO;
    original.body.checkin = {oid(0x91), 3, {}, {}, oid(0x92), 1, names, dirs};
    char *bytes = nullptr;
    u_int length = 0;
    XDR *stream = nullptr;
    ASSERT_EQ(oplog_encode_data(&original, &bytes, &length, &stream), TBS_ST_OK);
    const std::string encoded(bytes, length);
    oplog_encode_free(&stream);
    // The tail: the count, the directories (their own count, one oid), then the names (their
    // own count, the name: present, length, "a.o" padded).
    const std::size_t names_count_at = encoded.size() - 12 - 4;
    // Working back from the end: names count, then 12 bytes (presence word, length word, "a.o"
    // padded to 4). Before it, 16 oid bytes after the directories' count. Before that, the name
    // count itself.
    const std::size_t oids_count_at = names_count_at - 16 - 4;
    const std::size_t count_at = oids_count_at - 4;
    for (const std::size_t at : {count_at, names_count_at, oids_count_at}) {
        SCOPED_TRACE(at);
        std::string damaged = encoded;
        // Each of the three counts must read 1 here. If the layout ever moves, this stops the test
        // before it damages an unrelated byte.
        ASSERT_EQ(damaged[at + 3], '\x01');
        // Changing one count to 2 makes it disagree with the other two. For example, damaging
        // `name_count` announces two names while both arrays hold one.
        damaged[at + 3] = '\x02';
        EXPECT_TRUE(refused(damaged));
    }
}

TEST(OplogCodec, CodesWithoutARecordFailBothWays) {
    // 0 and 219 lie outside the codes the table names, and 66 is one of its rows without a record.
    for (const vob_oplog_op_t op : {vob_oplog_op_t{0}, vob_oplog_op_t{66}, vob_oplog_op_t{219}}) {
        SCOPED_TRACE(op);
        hvtest::Messages messages;
        vob_oplog_data_t data{};
        data.op = op;
        char *bytes = nullptr;
        u_int length = 0;
        XDR *stream = nullptr;
        EXPECT_EQ(oplog_encode_data(&data, &bytes, &length, &stream), TBS_ST_FAILED);
        EXPECT_EQ(stream, nullptr);
        EXPECT_NE(messages.err.find("xdr_vob_oplog_data_t (encode)"), std::string::npos) << messages.err;

        // The code as a big-endian word, then a zero word, so decoding fails on the code and not
        // on missing bytes.
        const unsigned char wire[] = {static_cast<unsigned char>(op >> 24), static_cast<unsigned char>(op >> 16),
                                      static_cast<unsigned char>(op >> 8), static_cast<unsigned char>(op), 0, 0, 0, 0};
        vob_oplog_data_t *out = nullptr;
        EXPECT_EQ(oplog_decode_data(reinterpret_cast<const char *>(wire), sizeof wire, &data, &out), TBS_ST_FAILED);
        EXPECT_EQ(out, nullptr);
        EXPECT_NE(messages.err.find("xdr_vob_oplog_data_t (decode)"), std::string::npos) << messages.err;
    }
    // Both release calls accept a null pointer-to-pointer.
    EXPECT_EQ(oplog_encode_free(nullptr), TBS_ST_OK);
    EXPECT_EQ(oplog_decode_free(nullptr), TBS_ST_OK);
}

// Encoded bytes of body, or the failure status.
struct Encoded {
    tbs_status_t status;
    std::string bytes;
};

// Encodes and releases the stream at once, so callers get only the status and bytes. A stream must
// exist exactly when encoding succeeds, and releasing it twice must be harmless.
Encoded encode(const vob_oplog_data_t &body) {
    char *bytes = nullptr;
    u_int length = 0;
    XDR *stream = nullptr;
    const tbs_status_t status = oplog_encode_data(&body, &bytes, &length, &stream);
    // Bytes are copied only on success; on failure, `bytes` and `length` are not read.
    Encoded encoded{status, status == TBS_ST_OK ? std::string(bytes, length) : std::string()};
    EXPECT_EQ(stream == nullptr, status != TBS_ST_OK);
    EXPECT_EQ(oplog_encode_free(&stream), TBS_ST_OK);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(oplog_encode_free(&stream), TBS_ST_OK);
    return encoded;
}

// Lowercase two-digit hex per byte (0x2c becomes "2c"), so byte comparisons fail with readable
// strings. The buffer of 3 holds the two digits and the terminator.
std::string hex(const std::string &bytes) {
    std::string out;
    char pair[3];
    for (const char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(byte));
        out += pair;
    }
    return out;
}

// What the sampler put into a field and what decoding gave back agree: plain values byte for
// byte, strings by text, arrays and optional records by presence and count (their contents
// come back through the re-encoding, which must give the same bytes).
void same_field(const oplog_field_desc &field, const char *original, const char *decoded) {
    SCOPED_TRACE(field.name);
    const char *a = original + field.offset;
    const char *b = decoded + field.offset;
    const std::string_view type = field.type;
    switch (field.kind) {
    case oplog_field_kind::string: {
        // The field holds a `char *`. Both sides must agree on null, and the text is compared only
        // when both are present.
        const char *x = *reinterpret_cast<char *const *>(a);
        const char *y = *reinterpret_cast<char *const *>(b);
        EXPECT_EQ(x == nullptr, y == nullptr);
        if (x != nullptr && y != nullptr) {
            EXPECT_STREQ(x, y);
        }
        return;
    }
    case oplog_field_kind::optional:
        EXPECT_EQ(*reinterpret_cast<void *const *>(a) == nullptr, *reinterpret_cast<void *const *>(b) == nullptr);
        return;
    case oplog_field_kind::array: {
        int32_t count = 0;
        // The element count lives at its own offset in the decoded body. It is copied out because
        // that offset need not be aligned for an `int32_t` read.
        std::memcpy(&count, decoded + field.count_offset, sizeof count);
        const void *elements = *reinterpret_cast<void *const *>(b);
        // The decoder must leave the pointer null for a zero count and set it for any other count.
        EXPECT_EQ(elements == nullptr, count == 0);
        if (count > 0 && (type == "array of oid" || type == "int array")) {
            // Only flat element types are compared in memory, and here `field.size` is the size of
            // one element. A count of 3 oids compares 3 * 16 bytes.
            EXPECT_EQ(std::memcmp(*reinterpret_cast<void *const *>(a), elements, count * field.size), 0);
        }
        return;
    }
    case oplog_field_kind::value:
        break;
    }
    if (type == "oid" || type == "uuid" || type == "bool" || type == "int" || type == "uint" || type == "ulong" ||
        type == "time" || type == "timeval" || (type.starts_with("vob_") && field.size == 4)) {
        EXPECT_EQ(std::memcmp(a, b, field.size), 0);
    }
}

// Every code with a record, filled from its row of the table (a new row is covered without a
// line here): encoded, decoded to the same values and encoded again to the same bytes, in
// the full form and in the form with null strings, empty arrays and absent optionals. Every
// cut of the full bytes fails with 1001 and the decode message, and nothing stays allocated.
TEST(OplogCodec, EveryRecordOfTheTableComesBackFromItsSample) {
    oplog_test::Sampler sampler;
    int covered = 0;
    // Walks every code in the table's range. `oplog_record_of` must return a row even for codes
    // without a record, and those rows are skipped by their null field list.
    for (vob_oplog_op_t op = VOB_OPLOG_OP_MIN; op <= VOB_OPLOG_OP_MAX; ++op) {
        const oplog_record_desc *desc = oplog_record_of(op);
        ASSERT_NE(desc, nullptr);
        if (desc->fields == nullptr) continue;
        ++covered;
        for (const bool full : {true, false}) {
            SCOPED_TRACE(std::to_string(op) + (full ? " full" : " empty"));
            vob_oplog_data_t original;
            // The sampler fills the body from the row: `full` sets every field, and otherwise
            // strings are null, arrays empty and optionals absent.
            sampler.fill(op, full, &original);
            const Encoded encoded = encode(original);
            ASSERT_EQ(encoded.status, TBS_ST_OK);
            // Checked in both forms: the two high bytes of the code word are zero, followed by the
            // code's high and low byte. Code 218 gives 00 00 00 da.
            ASSERT_EQ(encoded.bytes.substr(0, 4), std::string({0, 0, static_cast<char>(op >> 8), static_cast<char>(op)}));

            vob_oplog_data_t decoded;
            std::memset(&decoded, 0x5A, sizeof decoded);
            vob_oplog_data_t *out = nullptr;
            ASSERT_EQ(oplog_decode_data(encoded.bytes.data(), static_cast<u_int>(encoded.bytes.size()), &decoded, &out),
                      TBS_ST_OK);
            ASSERT_EQ(out, &decoded);
            EXPECT_EQ(decoded.op, op);
            for (uint32_t i = 0; i < desc->field_count; ++i) {
                same_field(desc->fields[i], reinterpret_cast<const char *>(&original.body),
                           reinterpret_cast<const char *>(&decoded.body));
            }
            // Re-encoding the decoded body must give identical bytes. This covers array contents
            // and nested records that `same_field` compares only by presence.
            EXPECT_EQ(hex(encode(decoded).bytes), hex(encoded.bytes));
            EXPECT_EQ(oplog_decode_free(&out), TBS_ST_OK);
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(oplog_decode_free(&out), TBS_ST_OK);

            // Cuts are tried only on the full form, where every field takes up bytes.
            if (!full) continue;
            hvtest::Messages messages;
            for (std::size_t cut = 0; cut < encoded.bytes.size(); ++cut) {
                vob_oplog_data_t partial;
                vob_oplog_data_t *none = nullptr;
                ASSERT_EQ(oplog_decode_data(encoded.bytes.data(), static_cast<u_int>(cut), &partial, &none),
                          TBS_ST_FAILED)
                    << cut;
                ASSERT_EQ(none, nullptr);
            }
            // The decode message is checked once, after all the cuts.
            EXPECT_NE(messages.err.find("xdr_vob_oplog_data_t (decode)"), std::string::npos);
        }
    }
    // Counts the codes that have a record, which must equal `VOB_OPLOG_OP_MAX` less the fifteen
    // codes listed in the next test.
    EXPECT_EQ(covered, VOB_OPLOG_OP_MAX - 15);
}

// Codes without a record fail both ways with the routine's name in tbs message 46 and 1001,
// leaving no stream and no decoded body; the rows without a record are exactly these.
TEST(OplogCodec, RowsWithoutARecordFailBothWays) {
    // Fifteen codes in ascending order. The vector comparison below checks both membership and
    // order against the table walk.
    const std::vector<vob_oplog_op_t> none = {66, 67, 69, 70, 86, 91, 97, 99, 107, 122, 123, 124, 158, 208, 212};
    std::vector<vob_oplog_op_t> rows;
    for (vob_oplog_op_t op = VOB_OPLOG_OP_MIN; op <= VOB_OPLOG_OP_MAX; ++op) {
        if (oplog_record_of(op)->fields == nullptr) rows.push_back(op);
    }
    EXPECT_EQ(rows, none);
    for (const vob_oplog_op_t op : none) {
        SCOPED_TRACE(op);
        hvtest::Messages messages;
        vob_oplog_data_t data{};
        data.op = op;
        EXPECT_EQ(encode(data).status, TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("xdr_vob_oplog_data_t (encode)"), std::string::npos) << messages.err;
        // The message must also carry the text of the failure status, not just the routine's name.
        EXPECT_NE(messages.err.find(tbs_strerror(TBS_ST_FAILED)), std::string::npos) << messages.err;
        // A single low byte is enough because every listed code is below 256.
        const unsigned char wire[] = {0, 0, 0, static_cast<unsigned char>(op), 0, 0, 0, 0};
        vob_oplog_data_t *out = nullptr;
        EXPECT_EQ(oplog_decode_data(reinterpret_cast<const char *>(wire), sizeof wire, &data, &out), TBS_ST_FAILED);
        EXPECT_EQ(out, nullptr);
        EXPECT_NE(messages.err.find("xdr_vob_oplog_data_t (decode)"), std::string::npos) << messages.err;
    }
}

// The table's word and release tag are the vocabulary's; the codes without a word (the
// undecodable ones and 58 to 62 and 65, which decode) get the vocabulary's unknown form.
TEST(OplogCodec, TableWordsAreTheVocabularys) {
    for (vob_oplog_op_t op = VOB_OPLOG_OP_MIN; op <= VOB_OPLOG_OP_MAX; ++op) {
        SCOPED_TRACE(op);
        const oplog_record_desc *desc = oplog_record_of(op);
        // The vocabulary's text for the code, compared against the table's own word.
        const std::string said = utl_oplog_op_to_str(static_cast<int>(op));
        if (desc->word == nullptr) {
            // For a code without a word, the vocabulary's text need only contain the code's
            // number, and the row must not be marked as printed.
            EXPECT_EQ(said.find(std::to_string(op)) != std::string::npos, true) << said;
            EXPECT_EQ(desc->printed, false);
            continue;
        }
        std::string word = desc->word;
        // A row with a tag must read as the word, a space and the tag in parentheses; a row
        // without one reads as the bare word.
        if (desc->tag != nullptr) word += std::string(" (") + desc->tag + ")";
        EXPECT_EQ(said, word);
    }
}

// Wire forms fixed by hand: a label (code, object, label type: 36 bytes), the order of the
// newest checkout's flags, an absent process definition, and whole records of the sampler:
// arrays, counts, optional records, strings and times.
TEST(OplogCodec, GoldenBytes) {
    vob_oplog_data_t label{};
    label.op = 44;
    label.body.mklabel = {oid(0xA1), oid(0xB2)};
    const std::string labelled = encode(label).bytes;
    // 4 bytes of code plus two 16-byte oids, with nothing after them.
    EXPECT_EQ(labelled.size(), 36u);
    EXPECT_EQ(hex(labelled), "0000002c" "a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1" "b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2");

    vob_oplog_data_t checkout{};
    checkout.op = VOB_OPLOG_OP_CHECKOUT;
    checkout.body.checkout.pending = 1;
    checkout.body.checkout.reserved = 0;
    checkout.body.checkout.non_mastered = 1;
    const std::string bytes = encode(checkout).bytes;
    ASSERT_GE(bytes.size(), 12u);
    // The last three words are the flags, one word each, set as 1, 0, 1. A reordering of any two
    // of them changes this string.
    EXPECT_EQ(hex(bytes.substr(bytes.size() - 12)), "000000010000000000000001");

    vob_oplog_data_t procdef{};
    procdef.op = VOB_OPLOG_OP_SET_PROCDEF;
    procdef.body.set_procdef.ver_oid = oid(0xC1);
    std::memset(&procdef.body.set_procdef.instance_uuid, 0xC2, sizeof(tbs_uuid_t));
    // The code word, the 16 oid bytes, the 16 uuid bytes, then a zero word for the absent optional
    // record.
    EXPECT_EQ(hex(encode(procdef).bytes),
              "00000073" "c1c1c1c1c1c1c1c1c1c1c1c1c1c1c1c1" "c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2" "00000000");

    // Golden rows rely on `fill` giving the same body for a code on every run. A change in the
    // sampler or the codec shows up as a changed string here.
    oplog_test::Sampler sampler;
    const struct {
        vob_oplog_op_t op;
        const char *hex;
    } before[] = {
        {35,
             "000000230000000200000002404040404040404040404040404040404141414141414141414141414141414100000001"},
        {39,
             "00000027010101010101010101010101010101010000010100000000000001a400000000000001f5fffffffe00000009"
             "000000000000000000000000000000005f5e100000000003040404040404040404040404040404040000000200000002"
             "4040404040404040404040404040404041414141414141414141414141414141"
             "00000002" "00000001000000026e300000" "00000001000000026e310000"},
        {43,
             "0000002b01010101010101010101010101010101000000010000000274310000" "6553f1020001e240"},
        {100,
             "000000640101010101010101010101010101010100000001000000027431000000000001000000027432000000000000"
             "000001a400000000000001f5fffffffe00000009000000000000000000000000000000005f5e100000000003"},
        {114,
             "0000007201010101010101010101010101010101000000010000000274310000000000010000000274320000"},
        {133,
             "000000850000010002020202020202020202020202020202"},
        {196,
             "000000c40101010101010101010101010101010100000101030303030303030303030303030303030404040404040404"
             "04040404040404040505050505050505050505050505050500000001"},
        {201,
             "000000c901010101010101010101010101010101fffffffd000000010000000274320000"},
        {207,
             "000000cf0101010101010101010101010101010100000101000001020000000200000002000000050000000100000004"
             "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000004000"
             "0000002cffffffff"},
        {216,
             "000000d80101010101010101010101010101010102020202020202020202020202020202fffffffc00000103"},
    };
    // Each row is encoded from the full sample and compared as hex against its fixed string.
    for (const auto &row : before) {
        SCOPED_TRACE(row.op);
        vob_oplog_data_t body;
        sampler.fill(row.op, true, &body);
        EXPECT_EQ(hex(encode(body).bytes), row.hex);
    }
}

// Announced lengths beyond the runtime's 16 MiB cap fail before anything is allocated: a
// 100 MiB name, an array of 2^30 identifiers.
TEST(OplogCodec, HugeAnnouncedLengthsFail) {
    // Codes as 4-byte big-endian words, built with an explicit length so the embedded zero bytes
    // are kept.
    const std::string code_rmver = std::string("\0\0\0\x23", 4);
    const std::string code_rntype = std::string("\0\0\0\x1d", 4);
    const std::string oid16(16, '\x11');
    // Each case announces a length or count far beyond the bytes that follow it. Decoding must
    // fail with the decode message and leave no body, whichever check stops it.
    const std::string cases[] = {
        code_rntype + oid16 + std::string("\0\0\0\x01\x06\x40\0\0", 8) + "abc",
        code_rmver + std::string("\x40\0\0\0\x40\0\0\0", 8) + oid16,
    };
    for (const std::string &bytes : cases) {
        hvtest::Messages messages;
        vob_oplog_data_t data;
        vob_oplog_data_t *out = nullptr;
        EXPECT_EQ(oplog_decode_data(bytes.data(), static_cast<u_int>(bytes.size()), &data, &out), TBS_ST_FAILED);
        EXPECT_EQ(out, nullptr);
        EXPECT_NE(messages.err.find("xdr_vob_oplog_data_t (decode)"), std::string::npos);
    }
}

}  // namespace
