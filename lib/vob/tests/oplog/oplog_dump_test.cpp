// The text dump of log entries at the original replica: the long and short headers, the
// codes the dump cannot print, object lines with their names, wrapping and multi-line values,
// the enumeration words and ACL entries of the record tables, every code's sample in field
// order, and the output kind restored on every way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "oplog/oplog_internal.h"
#include "oplog_samples.h"
#include "stored_log.h"
#include "tbssvclib/tbs_ids.h"
#include "two_replicas.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/utl.h"

namespace {

// Well-known objects of a new VOB.
constexpr int kRootElement = MAP_WKOBJ_ROOT_DIR;  // the VOB root ".", a directory element
constexpr int kLatest = 9;                        // the label type "LATEST"

std::string oid_text(const tbs_oid_t &oid) {
    char text[TBS_ID_STR_SIZE];
    return tbs_oid_to_str(&oid, text);
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// An entry of the original's log as the export read hands it out, over bytes it keeps.
struct Entry {
    Entry(vob_oplog_op_t op, std::string body, const tbs_oid_t &origin) : bytes(std::move(body)) {
        entry.op = op;
        entry.replica_oid = origin;
        entry.oplog_id = 7;
        entry.order = 12;
        entry.op_time = 1700000000;
        entry.create_time = 1700000100;
        entry.data = bytes.data();
        entry.data_size = static_cast<uint32_t>(bytes.size());
    }
    std::string bytes;
    vob_oplog_entry_t entry{};
};

class OplogDumpTest : public oplogtest::TwoReplicaTest {
protected:
    tbs_dbid_t dbid_of(int wkobj) {
        tbs_dbid_t dbid = 0;
        EXPECT_EQ(map_get_wk_obj(original_, wkobj, &dbid), TBS_ST_OK);
        return dbid;
    }
    tbs_oid_t oid_of(int wkobj) {
        tbs_oid_t oid{};
        EXPECT_EQ(map_obj_get_oid(original_, dbid_of(wkobj), &oid), TBS_ST_OK);
        return oid;
    }
    std::string sample(vob_oplog_op_t op) {
        vob_oplog_data_t body;
        sampler_.fill(op, true, &body);
        return oplogtest::encoded_body(body);
    }
    static std::string mklabel_body(const tbs_oid_t &lbtype) {
        vob_oplog_data_t body{};
        body.op = VOB_OPLOG_OP_MKLABEL;
        body.body.mklabel.lbtype_oid = lbtype;
        return oplogtest::encoded_body(body);
    }
    // What the dump of body prints (plain output and errors) and its status.
    struct Printed {
        tbs_status_t status;
        std::string out;
        std::string err;
    };
    Printed dump(const vob_oplog_data_t &body, int lookup = 0, const char *view = nullptr) {
        hvtest::Messages messages;
        const tbs_status_t status = oplog_dump_data(original_, &body, lookup, view);
        return {status, messages.out, messages.err};
    }

    oplog_test::Sampler sampler_;
};

TEST_F(OplogDumpTest, CodeZeroPrintsNothing) {
    Entry none(0, "", replica(0).replica_oid);
    hvtest::Messages messages;
    EXPECT_EQ(oplog_dump_entry(original_, &none.entry, 1, 1, 1, nullptr), TBS_ST_OK);
    EXPECT_EQ(messages.out, "");
    EXPECT_EQ(messages.err, "");
}

// The header is printed whole before the body turns out unprintable: a code without a record
// (66) and the decodable layouts without a word (58 to 62, 65).
TEST_F(OplogDumpTest, CodesTheDumpCannotPrintShowTheHeaderThenFail) {
    for (const vob_oplog_op_t code : {66u, 58u, 59u, 60u, 61u, 62u, 65u}) {
        SCOPED_TRACE(code);
        const std::string word = utl_oplog_op_to_str(static_cast<int>(code));
        Entry unprintable(code, code == 66 ? std::string("\0\0\0\x42", 4) : sample(code), replica(0).replica_oid);
        hvtest::Messages messages;
        EXPECT_EQ(oplog_dump_entry(original_, &unprintable.entry, 1, 1, 0, nullptr), TBS_ST_FAILED);
        EXPECT_EQ(messages.out, "12:\nop= " + word + "\nreplica_oid= " + oid_text(replica(0).replica_oid) +
                                    "\noplog_id= 7\nop_time= 2023-11-14T22:13:20Z  create_time= 2023-11-14T22:15:00Z\n"
                                    "data size= " +
                                    std::to_string(unprintable.bytes.size()) + "  data= present\n------------\n");
        EXPECT_NE(messages.err.find("Operation not supported: " + word + ".\n"), std::string::npos) << messages.err;
    }
}

// The origin by name in either form; one this VOB lacks is "*object not found*" in the long
// form and "?" in the short one.
TEST_F(OplogDumpTest, TheOriginIsNamedOrMarkedUnknown) {
    tbs_oid_t stranger{};
    std::fill(std::begin(stranger.bytes), std::end(stranger.bytes), 0x3c);
    struct Case {
        const tbs_oid_t *origin;
        int long_form;
        std::string expected;
    };
    const Case cases[] = {
        {&replica(1).replica_oid, 1, "replica_oid= " + oid_text(replica(1).replica_oid) + " (replica2)\n"},
        {&stranger, 1, "replica_oid= " + oid_text(stranger) + " (*object not found*)\n"},
        {&replica(1).replica_oid, 0, "12: op=mklabel rep=replica2 id=7\n"},
        {&stranger, 0, "12: op=mklabel rep=? id=7\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        Entry label(VOB_OPLOG_OP_MKLABEL, mklabel_body(oid_of(kLatest)), *c.origin);
        hvtest::Messages messages;
        EXPECT_EQ(oplog_dump_entry(original_, &label.entry, c.long_form, 0, 1, nullptr), TBS_ST_OK);
        EXPECT_NE(messages.out.find(c.expected), std::string::npos) << messages.out;
        if (c.long_form == 0) EXPECT_EQ(messages.out, c.expected);
        EXPECT_EQ(messages.err, "");
    }
}

TEST_F(OplogDumpTest, ObjectLinesNameTheirObjectsAndWrapPastSeventyColumns) {
    const tbs_oid_t latest = oid_of(kLatest);
    const tbs_oid_t root = oid_of(kRootElement);
    const std::string long_label(40, 'l');
    struct Case {
        std::string label;
        const tbs_oid_t *oid;
        int lookup;
        int with_mtype;
        const char *view;
        std::string expected;
    };
    const Case cases[] = {
        {"lbtype_oid", &latest, 1, 0, nullptr, "lbtype_oid= " + oid_text(latest) + " (LATEST)\n"},
        {"lbtype_oid", &latest, 1, 1, nullptr, "lbtype_oid= " + oid_text(latest) + " (label type: LATEST)\n"},
        {"lbtype_oid", &latest, 0, 1, nullptr, "lbtype_oid= " + oid_text(latest) + "\n"},
        {"null", &TBS_OID_NULL, 1, 1, nullptr, "null= " + oid_text(TBS_OID_NULL) + "\n"},
        // Elements, versions and branches are named through a view only.
        {"version_oid", &root, 1, 0, nullptr, "version_oid= " + oid_text(root) + " (*no view*)\n"},
        {"obj_oid", &root, 1, 1, "", "obj_oid= " + oid_text(root) + " (directory element: *no view*)\n"},
        // Label, identifier, meta type and name beyond 70 characters: the name goes under the label.
        {long_label, &latest, 1, 1, nullptr,
         long_label + "= " + oid_text(latest) + "\n" + std::string(long_label.size() + 1, ' ') +
             " (label type: LATEST)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        hvtest::Messages messages;
        EXPECT_EQ(oplog_dump_oid(original_, c.oid, c.view, c.label.c_str(), c.lookup, c.with_mtype), TBS_ST_OK);
        EXPECT_EQ(messages.out, c.expected);
    }
}

// A file status and a config spec print their later lines under the first.
TEST_F(OplogDumpTest, MultiLineValuesStandUnderTheirFirstLine) {
    vob_oplog_data_t protect{};
    protect.op = 149;
    protect.body.protect.obj_fstat_db = oplog_test::stored_fstat();
    const Printed status = dump(protect);
    ASSERT_EQ(status.status, TBS_ST_OK);
    const std::vector<std::string> lines = lines_of(status.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "obj_fstat= type= file");
    for (std::size_t i = 2; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].find_first_not_of(' '), 11u) << lines[i];
    }

    vob_oplog_data_t cspec{};
    cspec.op = VOB_OPLOG_OP_MODSTREAM_CSPEC;
    char text[] = "element * CHECKEDOUT\nelement * .../br/LATEST\nelement * /main/0";
    cspec.body.modstream_cspec.cspec_p = text;
    EXPECT_EQ(dump(cspec).out, "stream_oid= " + oid_text(TBS_OID_NULL) +
                                   "\nconfig_spec_p= element * CHECKEDOUT\n"
                                   "               element * .../br/LATEST\n"
                                   "               element * /main/0\n");
}

// Config-record information is reported by presence, never by address; a derived-object
// checkin without it is still printed, with an error in its place.
TEST_F(OplogDumpTest, DerivedObjectCheckinsReportAMissingConfigRecord) {
    oplog_cr_info_t chain{};
    struct Case {
        vob_oplog_op_t op;
        oplog_cr_info_t *cr_info;
        bool missing;
    };
    const Case cases[] = {{39, nullptr, true}, {173, nullptr, true}, {173, &chain, false}, {172, nullptr, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        Entry checkin(c.op, sample(c.op), replica(0).replica_oid);
        checkin.entry.cr_info = c.cr_info;
        hvtest::Messages messages;
        EXPECT_EQ(oplog_dump_entry(original_, &checkin.entry, 1, 1, 0, nullptr), TBS_ST_OK);
        EXPECT_EQ(messages.err.find("Missing configuration record for oplog id: 7.\n") != std::string::npos,
                  c.missing)
            << messages.err;
        EXPECT_EQ(messages.out.find("cr_info= present\n") != std::string::npos, c.cr_info != nullptr);
        EXPECT_EQ(messages.out.find("0x"), std::string::npos) << messages.out;
        EXPECT_NE(messages.out.find("------------\nver_oid= "), std::string::npos) << messages.out;
    }
}

// The words the record tables give enumerations, with "unknown" past them.
TEST_F(OplogDumpTest, EnumerationsPrintTheirWords) {
    struct Case {
        vob_oplog_op_t op;
        uint32_t value;
        std::string expected;
    };
    const Case cases[] = {
        {215, 0, "acl_enforcement_level= unknown\n"}, {215, 1, "acl_enforcement_level= none\n"},
        {215, 3, "acl_enforcement_level= fl10\n"},    {215, 4, "acl_enforcement_level= unknown\n"},
        {52, 0, "lock_kind= *null value*\n"},         {52, 2, "lock_kind= obsolete\n"},
        {52, 3, "lock_kind= unknown\n"},              {130, 1, "kind= addition\n"},
        {130, 3, "kind= unknown\n"},                  {213, 3, "preserve_mode= permissions only\n"},
        {213, 9, "preserve_mode= unknown\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        vob_oplog_data_t body{};
        body.op = c.op;
        if (c.op == 215) body.body.protectvob_acl.acl_enforcement_level = c.value;
        if (c.op == 52) body.body.lock.lock_kind = c.value;
        if (c.op == 130) body.body.modactivity_cset_list.kind = c.value;
        if (c.op == 213) body.body.setrolemap.preserve_mode = c.value;
        const Printed printed = dump(body);
        EXPECT_EQ(printed.status, TBS_ST_OK);
        EXPECT_NE(printed.out.find(c.expected), std::string::npos) << printed.out;
    }
}

// A policy's ACL entries: an entry whose meta type has no rights table is reported and the
// next one still printed; no entries print only their count.
TEST_F(OplogDumpTest, PolicyAclEntriesGoOnPastAnEntryWithoutRights) {
    tbs_sid_acl_h_t acl = nullptr;
    ASSERT_EQ(tbs_sid_acl_create(&acl), TBS_ST_OK);
    tbs_sid_acl_id_t everyone{};
    everyone.kind = TBS_SID_ACL_KIND_EVERYONE;
    const tbs_sid_acl_entry_t entry{everyone, 0x4000};
    tbs_sid_acl_set_entry(acl, &entry);
    vob_policy_acl_entry_t entries[] = {{VOB_MTYPE_VERSION, acl}, {VOB_MTYPE_FILE_ELEM, acl}};
    vob_oplog_data_t policy{};
    policy.op = VOB_OPLOG_OP_MKPOLICY;
    policy.body.mkpolicy.num_acls = 2;
    policy.body.mkpolicy.acls = entries;
    const Printed printed = dump(policy);
    EXPECT_EQ(printed.status, TBS_ST_OK);
    EXPECT_NE(printed.err.find("policy_get_app_perms failed: "), std::string::npos) << printed.err;
    const std::size_t version = printed.out.find("obj mtype= " + std::string(utl_mtype_to_str(VOB_MTYPE_VERSION)));
    const std::size_t file = printed.out.find("obj mtype= " + std::string(utl_mtype_to_str(VOB_MTYPE_FILE_ELEM)));
    ASSERT_NE(version, std::string::npos) << printed.out;
    ASSERT_NE(file, std::string::npos) << printed.out;
    EXPECT_GT(printed.out.size(), printed.out.find('\n', file) + 1) << "the second entry's ACL follows it";
    EXPECT_EQ(printed.out.find('\n', version) + 1, file) << "nothing printed for the first entry's ACL";

    policy.body.mkpolicy.num_acls = 0;
    policy.body.mkpolicy.acls = nullptr;
    const Printed empty = dump(policy);
    EXPECT_NE(empty.out.find("num_acls= 0\n"), std::string::npos) << empty.out;
    EXPECT_EQ(empty.out.find("obj mtype"), std::string::npos) << empty.out;
    EXPECT_EQ(empty.err, "");
    tbs_sid_acl_free(acl);
}

// The labels each field of a record prints under, in wire order: arrays by their elements,
// a replica identity by its host string, an attribute type's value description by its type.
std::vector<std::string> field_labels(const oplog_record_desc &desc) {
    std::vector<std::string> labels;
    for (uint32_t i = 0; i < desc.field_count; ++i) {
        const oplog_field_desc &field = desc.fields[i];
        const std::string type = field.type;
        if (field.dump == oplog_dump_form::hidden) continue;
        if (type == "array of vob_oplog_replica_id_t") {
            labels.push_back("replica_oid");
        } else if (type == "array of vob_rptype_filter_entry_t") {
            labels.push_back("filter");
        } else if (type == "array of vob_user_identity_t" || type == "optional vob_user_identity_t") {
            labels.push_back("domain_oid");
        } else if (type == "array of vob_policy_acl_entry_t") {
            labels.push_back("obj mtype");
        } else if (type.rfind("optional replica_info", 0) == 0) {
            labels.push_back("host_id_str");
        } else if (type == "vob_attype_vinfo_t") {
            labels.push_back("vtype");
        } else if (field.kind == oplog_field_kind::array) {
            labels.push_back(field.element);
        } else {
            labels.push_back(field.name);
        }
    }
    return labels;
}

// Whether wanted appears in order within printed.
bool in_order(const std::vector<std::string> &printed, const std::vector<std::string> &wanted, std::string *missing) {
    auto at = printed.begin();
    for (const std::string &label : wanted) {
        at = std::find(at, printed.end(), label);
        if (at == printed.end()) {
            *missing = label;
            return false;
        }
        ++at;
    }
    return true;
}

// Every code with a record, its full sample dumped in the long form with its body: every
// field's label appears in wire order, except where the record tables order otherwise.
TEST_F(OplogDumpTest, EverySampleShowsItsFieldsInTheirOrder) {
    const std::map<vob_oplog_op_t, std::vector<std::string>> moved = {
        {175, {"reserve", "pending_reserve", "not_master_ok"}},
        {80, {"object_oid", "comment_p", "kind"}},
        {135, {"lbtype_oid", "backstop_oid", "name_p"}},
        {186, {"parent_stream_oid", "state_oid", "obj_fstat"}},
        {216, {"timeline_oid", "hlink_oid", "kind", "index"}},
        {189, {"activity oid", "view_uuid"}},
        {77, {"host_id_str", "preserve", "obj_fstat", "incarnation"}},
        {169, {"host_id_str", "preserve", "obj_fstat", "incarnation"}},
        {78, {"host_id_str", "preserve", "incarnation"}},
        {138, {"host_id_str", "incarnation", "set_preserve", "preserve"}},
    };
    const std::map<vob_oplog_op_t, std::vector<std::string>> left_out = {
        {201, {"task_kind", "task_text_p"}}, {202, {"task_kind", "task_text_p"}},
        {96, {"proc_instance_uuid", "priority"}}, {151, {"proc_instance_uuid", "priority"}},
        {115, {"procdef"}},
    };
    int dumped = 0;
    for (vob_oplog_op_t op = VOB_OPLOG_OP_MIN; op <= VOB_OPLOG_OP_MAX; ++op) {
        const oplog_record_desc *desc = oplog_record_of(op);
        if (desc->fields == nullptr || !desc->printed) continue;
        SCOPED_TRACE(op);
        Entry sampled(op, sample(op), replica(0).replica_oid);
        hvtest::Messages messages;
        EXPECT_EQ(oplog_dump_entry(original_, &sampled.entry, 1, 1, 0, nullptr), TBS_ST_OK) << messages.err;
        std::vector<std::string> printed;
        const std::string body = messages.out.substr(messages.out.find("------------\n"));
        for (const std::string &line : lines_of(body)) {
            const std::size_t label_end = line.find("= ");
            if (label_end != std::string::npos && line[0] != ' ') printed.push_back(line.substr(0, label_end));
        }
        std::vector<std::string> wanted = field_labels(*desc);
        std::string missing;
        if (const auto order = moved.find(op); order != moved.end()) {
            EXPECT_TRUE(in_order(printed, order->second, &missing)) << missing << "\n" << messages.out;
            std::sort(wanted.begin(), wanted.end());
            std::vector<std::string> present = printed;
            std::sort(present.begin(), present.end());
            EXPECT_TRUE(std::includes(present.begin(), present.end(), wanted.begin(), wanted.end())) << messages.out;
        } else {
            EXPECT_TRUE(in_order(printed, wanted, &missing)) << missing << "\n" << messages.out;
        }
        if (const auto hidden = left_out.find(op); hidden != left_out.end()) {
            for (const std::string &label : hidden->second) {
                EXPECT_EQ(std::count(printed.begin(), printed.end(), label), 0) << label;
            }
        }
        ++dumped;
    }
    EXPECT_GT(dumped, 180);
}

// The caller's output kind holds during the dump only, also when the dump fails.
TEST_F(OplogDumpTest, TheOutputKindBeforeADumpIsInForceAfterIt) {
    Entry label(VOB_OPLOG_OP_MKLABEL, mklabel_body(oid_of(kLatest)), replica(0).replica_oid);
    Entry unprintable(66, std::string("\0\0\0\x42", 4), replica(0).replica_oid);
    vob_oplog_data_t rmlabel{};
    rmlabel.op = VOB_OPLOG_OP_RMLABEL;
    for (Entry *entry : {&label, &unprintable}) {
        SCOPED_TRACE(entry->entry.op);
        hvtest::Messages messages;
        oplog_dump_entry_genl(original_, &entry->entry, 1, 1, 0, nullptr, IMSG_WARNING);
        EXPECT_NE(messages.err.find("12:\n"), std::string::npos) << messages.err;
        EXPECT_EQ(messages.out, "");
        EXPECT_EQ(oplog_dump_data(original_, &rmlabel, 0, nullptr), TBS_ST_OK);
        EXPECT_NE(messages.out.find("obj_oid= "), std::string::npos) << "plain output again";
    }
}

// The label type of a label entry: its dbid, 0 with the missing input for one this VOB lacks,
// 1072 for any other code.
TEST_F(OplogDumpTest, TheLabelTypeOfALabelEntry) {
    tbs_oid_t stranger{};
    std::fill(std::begin(stranger.bytes), std::end(stranger.bytes), 0x4d);
    const tbs_oid_t latest = oid_of(kLatest);
    struct Case {
        std::string bytes;
        tbs_status_t status;
        tbs_dbid_t dbid;
        bool missing;
    };
    const Case cases[] = {
        {mklabel_body(latest), TBS_ST_OK, dbid_of(kLatest), false},
        {mklabel_body(stranger), TBS_ST_OK, 0, true},
        {mklabel_body(TBS_OID_NULL), TBS_ST_OK, 0, false},
        {sample(VOB_OPLOG_OP_CHECKIN), TBS_ST_INVALID_ARG, 0, false},
        {std::string("\0\0\0\x2c", 4), TBS_ST_FAILED, 0, false},
    };
    for (const Case &c : cases) {
        oplog_save_missing_oid(&TBS_OID_NULL);
        hvtest::Messages messages;
        tbs_dbid_t dbid = 99;
        EXPECT_EQ(vob_label_oplog_decode_data(original_, c.bytes.data(), static_cast<u_int>(c.bytes.size()), &dbid),
                  c.status);
        EXPECT_EQ(dbid, c.dbid);
        tbs_oid_t missing{};
        oplog_get_missing_oid(&missing);
        EXPECT_EQ(tbs_oid_eq(&missing, &stranger), c.missing);
    }
}

}  // namespace
