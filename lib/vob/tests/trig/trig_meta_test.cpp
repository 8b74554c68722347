// The setups of label, attribute and trigger-attachment writes: a batch of label sessions set
// up before any fires, the variables and trigger types of an attribute by the kind of object it
// goes on, and a trigger type attached to a directory's inheritance list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "hvtest/messages.h"
#include "standin/control.h"
#include "trig/trig_setup_fixture.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map.h"
#include "vobstorlib/trig.h"

namespace {

using trigtest::env;
using trigtest::Recording;

constexpr uint32_t kPre = 1;
constexpr uint32_t kPost = 2;
constexpr uint32_t kTypeClass = 1;
constexpr uint32_t kElementClass = 2;

constexpr vob_op_t kMklabel = 19;
constexpr vob_op_t kMkattr = 20;
constexpr vob_op_t kRmlabel = 23;
constexpr vob_op_t kMktrigger = 22;
constexpr vob_op_t kRmattr = 24;
constexpr vob_op_t kRmtrigger = 26;

// Probes of any class and kind.
class TrigMeta : public trigtest::TrigTyped {
protected:
    // A trigger type of class trclass run at kind for ops, attached to attach_to.
    void probe(const char *name, uint32_t kind, uint32_t trclass, std::vector<vob_op_t> ops, tbs_dbid_t attach_to,
               std::vector<vob_trtype_restriction_t> restrictions = {}) {
        trigger({name, kind, trclass, std::move(ops), std::move(restrictions), {}}, attach_to);
    }
};

// Three versions labelled in one batch: every session is set up (and its pre-operation
// triggers fired) before any label is written, then each session's post-operation triggers
// see its own version's path, id and types although the environment holds the last setup's.
TEST_F(TrigMeta, ABatchFiresEachVersionWithItsOwnValues) {
    for (const tbs_dbid_t element : {element_, sub_}) {
        probe("post_label", kPost, kElementClass, {kMklabel, kRmlabel}, element);
    }
    struct Version {
        tbs_dbid_t version;
        std::string pn;
        std::string id;
        const char *eltype;
        const char *brtype;
    };
    const Version versions[] = {
        {v1_, hello_pn_, "\\main\\1", "text_file", "main"},
        {sub_version_, sub_pn_, "\\main\\0", "directory", "main"},
        {dev0_, hello_pn_, "\\main\\dev\\0", "text_file", "dev"},
    };
    for (const vob_op_t op : {kMklabel, kRmlabel}) {
        SCOPED_TRACE(op);
        std::vector<trig_session_t *> sessions;
        for (const Version &v : versions) {
            trig_session_t *session = nullptr;
            const tbs_status_t status = op == kMklabel
                                            ? trig_mklabel(vobh_, v.version, rel1_, 1, "mine", nullptr, &session)
                                            : trig_rmlabel(vobh_, v.version, rel1_, "mine", nullptr, &session);
            ASSERT_EQ(status, TBS_ST_OK);
            ASSERT_NE(session, nullptr);
            EXPECT_EQ(session->op_kind, op);
            EXPECT_EQ(session->next, nullptr);
            EXPECT_EQ(saved(session), (std::vector<std::string>{
                                          "HELVANE_PN=" + v.pn, "HELVANE_XPN=" + v.pn + "@@" + v.id,
                                          "HELVANE_ID_STR=" + v.id, std::string("HELVANE_ELTYPE=") + v.eltype,
                                          std::string("HELVANE_BRTYPE=") + v.brtype}));
            sessions.push_back(session);
        }
        EXPECT_EQ(env("HELVANE_REPLACE"), op == kMklabel ? "1" : "") << "removal sets no REPLACE";
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            const Version &v = versions[i];
            recorders_.forget("post_label");
            EXPECT_EQ(trig_fire_post_triggers(vobh_, &sessions[i], v.version), TBS_ST_OK);
            expect_seen(recorders_.recording("post_label"), {{"OP_KIND", op == kMklabel ? "mklabel" : "rmlabel"},
                                                              {"PN", v.pn},
                                                              {"XPN", v.pn + "@@" + v.id},
                                                              {"ID_STR", v.id},
                                                              {"ELTYPE", v.eltype},
                                                              {"BRTYPE", v.brtype},
                                                              {"LBTYPE", "REL1"},
                                                              {"MTYPE", "label type"}});
        }
        for (trig_session_t *&session : sessions) EXPECT_EQ(trig_end_session(&session), TBS_ST_OK);
    }
}

// A label type restriction: a trigger type naming another label type does not apply (the only
// candidate: no session, nothing exported); without the replace flag REPLACE is "0".
TEST_F(TrigMeta, TheLabelTypeRestrictsAndReplaceIsExported) {
    probe("rel2_only", kPre, kElementClass, {kMklabel}, element_, {{VOB_MTYPE_LABEL_TYPE, rel2_}});
    setenv("HELVANE_OP_KIND", "before", 1);
    ASSERT_EQ(trig_mklabel(vobh_, v1_, rel1_, 0, "mine", nullptr, &list_), TBS_ST_OK);
    EXPECT_EQ(list_, nullptr);
    EXPECT_EQ(env("HELVANE_OP_KIND"), "before");
    ASSERT_EQ(trig_mklabel(vobh_, v1_, rel2_, 0, "mine", nullptr, &list_), TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    expect_seen(fire_pre("rel2_only"), {{"LBTYPE", "REL2"}, {"REPLACE", "0"}});
}

// An attribute's variables and trigger types by the kind of object: element trigger types of
// the element for a version, a branch and an element; type trigger types naming the object
// (or any of its kind) for a label type, which has no path, id or element type.
TEST_F(TrigMeta, AttributeVariablesFollowTheObjectKind) {
    const tbs_dbid_t attype = create(VOB_MTYPE_ATTR_TYPE, "Count");
    const tbs_dbid_t other_lbtype = create(VOB_MTYPE_LABEL_TYPE, "OTHER");
    probe("on_element", kPre, kElementClass, {kMkattr, kRmattr}, element_, {{VOB_MTYPE_ATTR_TYPE, attype}});
    // Attached elsewhere, type trigger types are candidates of every object that is no element.
    probe("any_lbtype", kPre, kTypeClass, {kMkattr}, vob_object_, {{VOB_MTYPE_LABEL_TYPE, 0}});
    probe("names_rel1", kPre, kTypeClass, {kMkattr}, vob_object_, {{VOB_MTYPE_LABEL_TYPE, rel1_}});
    probe("names_other", kPre, kTypeClass, {kMkattr}, vob_object_, {{VOB_MTYPE_LABEL_TYPE, other_lbtype}});
    probe("no_restriction", kPre, kTypeClass, {kMkattr}, vob_object_);
    vob_value_t value{};
    value.vtype = VOB_VTYPE_INTEGER;
    value.value.integer = 42;
    struct Case {
        const char *what;
        tbs_dbid_t object;
        std::vector<std::string> enabled;
        std::vector<std::pair<std::string, std::string>> seen;
    };
    const Case cases[] = {
        {"a version",
         v1_,
         {"on_element"},
         {{"MTYPE", "attribute type"},
          {"ELTYPE", "text_file"},
          {"BRTYPE", "main"},
          {"ID_STR", "\\main\\1"},
          {"XPN", hello_pn_ + "@@\\main\\1"},
          {"PN", hello_pn_},
          {"MOD_TYPE", ""}}},
        {"a branch",
         dev_,
         {"on_element"},
         {{"ELTYPE", "text_file"}, {"BRTYPE", "dev"}, {"ID_STR", "\\main\\dev"}, {"XPN", hello_pn_ + "@@\\main\\dev"}}},
        {"an element",
         element_,
         {"on_element"},
         {{"ELTYPE", "text_file"}, {"BRTYPE", ""}, {"ID_STR", ""}, {"XPN", hello_pn_ + "@@"}, {"PN", hello_pn_}}},
        {"a label type",
         rel1_,
         {"any_lbtype", "names_rel1"},
         {{"MOD_TYPE", "lbtype:REL1"},
          {"MTYPE", "lbtype"},
          {"PN", ""},
          {"XPN", ""},
          {"ID_STR", ""},
          {"ELTYPE", ""},
          {"BRTYPE", ""}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(trig_mkattr(vobh_, c.object, attype, &value, 1, "mine", nullptr, &list_), TBS_ST_OK);
        ASSERT_NE(list_, nullptr);
        EXPECT_EQ(list_->op_kind, kMkattr);
        EXPECT_EQ(list_->saved_evs, nullptr);
        EXPECT_EQ(trigtest::enabled(list_), c.enabled);
        auto seen = c.seen;
        seen.insert(seen.end(), {{"ATTYPE", "Count"}, {"VTYPE", "integer"}, {"VAL", "42"}, {"REPLACE", "1"}});
        expect_seen(fire_pre(c.enabled.front()), seen);
        ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);
    }

    // Removal exports no value; a trigger type naming a branch type does not apply to an element,
    // which has no branch, unless it names any branch type.
    probe("dev_only", kPre, kElementClass, {kRmattr}, element_, {{VOB_MTYPE_BRANCH_TYPE, dev_type_}});
    probe("any_branch", kPre, kElementClass, {kRmattr}, element_, {{VOB_MTYPE_BRANCH_TYPE, 0}});
    ASSERT_EQ(trig_rmattr(vobh_, element_, attype, "mine", nullptr, &list_), TBS_ST_OK);
    EXPECT_EQ(trigtest::enabled(list_), (std::vector<std::string>{"on_element", "any_branch"}));
    expect_seen(fire_pre("any_branch"), {{"OP_KIND", "rmattr"}, {"VTYPE", ""}, {"VAL", ""}, {"REPLACE", ""}});
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);

    // A null value is refused.
    hvtest::Messages messages;
    EXPECT_EQ(trig_mkattr(vobh_, v1_, attype, nullptr, 0, "mine", nullptr, &list_), TBS_ST_INVALID_ARG);
    EXPECT_EQ(list_, nullptr);
}

// Attaching a trigger type to a directory's inheritance list and removing it from its own
// list: the directory's trigger types accepting its type and the trigger type.
TEST_F(TrigMeta, TriggerAttachment) {
    const tbs_dbid_t attached = create(VOB_MTYPE_TRIGGER_TYPE, "audit");
    const tbs_dbid_t other = create(VOB_MTYPE_TRIGGER_TYPE, "other");
    probe("on_dir", kPre, kElementClass, {kMktrigger, kRmtrigger}, sub_,
          {{VOB_MTYPE_ELEM_TYPE, directory_type_}, {VOB_MTYPE_TRIGGER_TYPE, attached}});
    probe("files_only", kPre, kElementClass, {kMktrigger}, sub_, {{VOB_MTYPE_ELEM_TYPE, text_file_}});
    ASSERT_EQ(trig_mktrigger(vobh_, sub_, 0, attached, "mine", nullptr, &list_), TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->op_kind, kMktrigger);
    EXPECT_EQ(trigtest::enabled(list_), std::vector<std::string>{"on_dir"});
    expect_seen(fire_pre("on_dir"), {{"OP_KIND", "mktrigger"},
                                     {"ELTYPE", "directory"},
                                     {"TRTYPE", "audit"},
                                     {"MTYPE", "trigger type"},
                                     {"PN", sub_pn_},
                                     {"XPN", sub_pn_ + "@@"},
                                     {"ATTACH", "0"}});
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);

    // Another trigger type: neither applies.
    ASSERT_EQ(trig_mktrigger(vobh_, sub_, 1, other, "mine", nullptr, &list_), TBS_ST_OK);
    EXPECT_EQ(list_, nullptr);

    // No view: no path variables.
    vobtest::resolve_view.current_tag = "";
    ASSERT_EQ(trig_rmtrigger(vobh_, sub_, 1, attached, nullptr, nullptr, &list_), TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    expect_seen(fire_pre("on_dir"), {{"OP_KIND", "rmtrigger"}, {"ATTACH", "1"}, {"PN", ""}, {"XPN", ""}});
}

}  // namespace
