// Element-type writes: the predefined types by feature level, creation and redefinition with
// their manager rules, deletion, the refusals of a replicated VOB with the replay of received
// entries, and the copy of element types between VOBs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "hlink/hlink_vobs_fixture.h"
#include "hvtest/messages.h"
#include "oplog/received_entry.h"
#include "ver/replicated_tree_fixture.h"
#include "vobstorlib/eltype.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/type.h"
#include "vobstorlib/type_w.h"
#include "vobstorlib/vob_type.h"

namespace {

using ::testing::HasSubstr;

// Well-known object indices of predefined element types. They match the index column of the
// expected table below for file_system_object (4), directory (5), file (7) and binary_delta_file
// (51).
constexpr int kWkFso = 4;
constexpr int kWkDirectory = 5;
constexpr int kWkFile = 7;
constexpr int kWkBinaryDelta = 51;

// Element types of one VOB, read back.
class EltypeReads {
public:
    // Only the handle is kept, so each read goes to the VOB at call time. A reader built before a
    // rename therefore reports the new names afterwards, as
    // RaisingTheLevelRenamesWhatTheNewTypesSupersede relies on.
    explicit EltypeReads(vob_vob_h_t vobh) : vobh_(vobh) {}
    tbs_dbid_t well_known(int index) const {
        tbs_dbid_t found = 0;
        // A failed lookup yields 0 instead of failing the test, so callers can assert either
        // presence (ASSERT_NE 0) or absence.
        return map_get_wk_obj(vobh_, index, &found) == TBS_ST_OK ? found : 0;
    }
    tbs_dbid_t named(const char *name) const {
        tbs_dbid_t found = 0;
        // Returns 0 when no element type has that name; the tests use this to check that a type
        // was never made or was renamed away.
        return type_lookup(vobh_, VOB_MTYPE_ELEM_TYPE, name, 0, &found) == TBS_ST_OK ? found : 0;
    }
    std::string name_of(tbs_dbid_t type) const {
        char name[256] = "";
        EXPECT_EQ(map_obj_get_name(vobh_, type, sizeof name, name), TBS_ST_OK);
        return name;
    }
    // The type's own manager, "" for none.
    std::string own_manager(tbs_dbid_t type) const {
        char name[256] = "";
        // TBS_ST_NOT_FOUND is accepted, and the buffer then stays "", so a type with no stored
        // manager reads as the empty string. An inherited manager is not reported here.
        const tbs_status_t status = type_get_mgr_name(vobh_, type, sizeof name, name);
        EXPECT_TRUE(status == TBS_ST_OK || status == TBS_ST_NOT_FOUND) << status;
        return name;
    }
    std::string manager(tbs_dbid_t type) const {
        char name[256] = "";
        // type_find_mgr_name looks past the type itself. A type whose own manager is "" still
        // reports the one it inherits, e.g. "plain" under "file" gives "whole_copy".
        EXPECT_EQ(type_find_mgr_name(vobh_, type, nullptr, sizeof name, name), TBS_ST_OK);
        return name;
    }
    std::string supertype_name(tbs_dbid_t type) const {
        tbs_dbid_t supertype = 0;
        EXPECT_EQ(type_get_supertype(vobh_, type, &supertype), TBS_ST_OK);
        // A zero supertype maps to "", which is what the table expects for file_system_object, the
        // root of the predefined types.
        return supertype == 0 ? std::string() : name_of(supertype);
    }
    vob_mtype_t elem_mtype(tbs_dbid_t type) const {
        vob_mtype_t found = VOB_MTYPE_NONE;
        EXPECT_EQ(eltype_get_elem_mtype(vobh_, type, &found), TBS_ST_OK);
        return found;
    }

private:
    vob_vob_h_t vobh_;
};

// An unreplicated VOB without the seeded predefined types, on the replicated-tree fixture (its
// own element type renamed out of the way of the predefined "file").
class EltypeWrites : public vobtest::ReplicatedTree {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ReplicatedTree::vob_options();
        // Unreplicated and without the predefined types, so each test decides the feature level by
        // its own eltype_define_default call.
        options.replicated = false;
        options.predefined_types = false;
        return options;
    }
    void SetUp() override {
        ReplicatedTree::SetUp();
        write([&](db_db_h_t token) { return db_obj_set_name(token, eltype_.at[0], "tree_file"); });
        write([&](db_db_h_t token) {
            // The fixture's element type is given the file element meta type and the manager
            // "tree_mgr" while its old name "file" is freed.
            return db_type_set_info(token, eltype_.at[0], 0, VOB_MTYPE_FILE_ELEM, "tree_mgr");
        });
        // The rename was a direct database write. Flushing the name cache makes later lookups of
        // "file" find the predefined type rather than the fixture's.
        ASSERT_EQ(map_name_cache_action(original_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // The level is set as a personality value. Closing the database and flushing the feature-level
    // cache make the next library call read the new level instead of a cached one.
    void set_level(int level) {
        control().set_personality("db.feature_level", std::to_string(level));
        ASSERT_EQ(map_db_close(original_), TBS_ST_OK);
        ASSERT_EQ(map_feature_level_cache_action(original_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // merge_type defaults to 0. FeatureLevelsGateTheCreation passes 1 to meet the refusal for a
    // non-auto merge type below level 2.
    tbs_status_t make(const char *name, const char *manager, tbs_dbid_t supertype, tbs_dbid_t *made,
                      int merge_type = 0) {
        return eltype_create(original_, name, manager, supertype, 0, 0, nullptr, 0, 0, merge_type, &event_, nullptr,
                             made);
    }
    // Fails the test but still returns, with 0, if creation is refused; the name is streamed to
    // show which type failed.
    tbs_dbid_t made(const char *name, const char *manager, tbs_dbid_t supertype) {
        tbs_dbid_t type = 0;
        EXPECT_EQ(make(name, manager, supertype, &type), TBS_ST_OK) << name;
        return type;
    }
    tbs_status_t redefine(tbs_dbid_t type, const char *manager, tbs_dbid_t supertype) {
        return eltype_redefine(original_, type, manager, supertype, 3, nullptr, 0, 0, 0, &event_, nullptr, 1);
    }
    // A bare element of the type, enough for the type to have instances.
    void instance_of(tbs_dbid_t type, const char *name) {
        // Created directly in the database, bypassing the element-creation calls, so the type
        // gains an instance with nothing else attached.
        write([&](db_db_h_t token) {
            db_dbid_t element = 0;
            return db_obj_create(token, nullptr, VOB_MTYPE_FILE_ELEM, name, type, 0, nullptr, &element);
        });
    }
    EltypeReads reads() const { return EltypeReads(original_); }
};

TEST_F(EltypeWrites, ANewVobGetsTheBaseTypes) {
    // -1 as the earlier level and 0 as the new one define every base type for a fresh VOB at level
    // 0. Later tests pass (2, 4) and (4, 7) to raise an existing set.
    ASSERT_EQ(eltype_define_default(original_, -1, 0, &event_), TBS_ST_OK);
    const EltypeReads types = reads();
    const struct {
        const char *name;
        int index;
        const char *supertype;
        const char *manager;
        vob_mtype_t elem_mtype;
        const char *comment;
    } expected[] = {
        {"file_system_object", 4, "", "", VOB_MTYPE_NONE,
         "Predefined element type used to represent a file system object."},
        {"directory", 5, "file_system_object", "directory", VOB_MTYPE_DIR_ELEM,
         "Predefined element type used to represent a directory."},
        {"file", 7, "file_system_object", "whole_copy", VOB_MTYPE_FILE_ELEM,
         "Predefined element type used to represent a file."},
        {"compressed_file", 18, "file", "z_whole_copy", VOB_MTYPE_FILE_ELEM,
         "Predefined element type used to represent a file in compressed format."},
        {"text_file", 8, "file", "text_file_delta", VOB_MTYPE_FILE_ELEM,
         "Predefined element type used to represent a text file."},
        {"compressed_text_file", 19, "text_file", "z_text_file_delta", VOB_MTYPE_FILE_ELEM,
         "Predefined element type used to represent a text file in compressed format."},
        {"binary_delta_file", 51, "file", "binary_delta", VOB_MTYPE_FILE_ELEM,
         "Predefined element type used to represent a file in binary delta format."},
    };
    for (const auto &type : expected) {
        SCOPED_TRACE(type.name);
        const tbs_dbid_t dbid = types.well_known(type.index);
        ASSERT_NE(dbid, 0u);
        EXPECT_EQ(types.name_of(dbid), type.name);
        EXPECT_EQ(types.supertype_name(dbid), type.supertype);
        EXPECT_EQ(types.own_manager(dbid), type.manager);
        EXPECT_EQ(types.elem_mtype(dbid), type.elem_mtype);
        // Contains rather than front, because the creation comment only has to be among the events
        // recorded on the type.
        EXPECT_THAT(vobtest::event_comments(original_, dbid), ::testing::Contains(std::string(type.comment)));
    }
    // Neither the later types nor the process type are made at level 0 in an ordinary VOB.
    EXPECT_EQ(types.named("ms_word"), 0u);
    EXPECT_EQ(types.named("process_def_object"), 0u);
}

TEST_F(EltypeWrites, ANewVobAtLevelSevenGetsTheLaterTypesOnly) {
    ASSERT_EQ(eltype_define_default(original_, -1, 7, &event_), TBS_ST_OK);
    const EltypeReads types = reads();
    const struct {
        const char *name;
        int index;
        const char *supertype;
        const char *manager;
    } expected[] = {
        {"ms_word", 73, "file", "_ms_word"},
        {"xml", 71, "binary_delta_file", "_xml2"},
        {"html", 72, "binary_delta_file", "_html2"},
        {"mirth", 74, "binary_delta_file", "_mirth2"},
        {"qdm", 78, "binary_delta_file", "_qdm2"},
        {"mirthrt", 79, "binary_delta_file", "_mirthrt"},
        {"utf8_file", 82, "file", "utf8_file_delta"},
        {"utf16le_file", 83, "file", "utf16le_file_delta"},
        {"utf16be_file", 84, "file", "utf16be_file_delta"},
        {"utf32le_file", 85, "file", "utf32le_file_delta"},
        {"utf32be_file", 86, "file", "utf32be_file_delta"},
    };
    for (const auto &type : expected) {
        SCOPED_TRACE(type.name);
        const tbs_dbid_t dbid = types.well_known(type.index);
        ASSERT_NE(dbid, 0u);
        EXPECT_EQ(types.name_of(dbid), type.name);
        EXPECT_EQ(types.supertype_name(dbid), type.supertype);
        EXPECT_EQ(types.own_manager(dbid), type.manager);
    }
    // Going from -1 straight to 7 skips the level-2 "xml" and never produces the renamed
    // "xml_v5.0".
    EXPECT_EQ(types.named("xml_v5.0"), 0u) << "the level-2 types are never made";
    EXPECT_EQ(types.named("process_def_object"), 0u) << "an ordinary VOB";
}

TEST_F(EltypeWrites, RaisingTheLevelRenamesWhatTheNewTypesSupersede) {
    ASSERT_EQ(eltype_define_default(original_, -1, 2, &event_), TBS_ST_OK);
    const EltypeReads types = reads();
    const tbs_dbid_t old_xml = types.well_known(71);
    ASSERT_NE(old_xml, 0u);
    // At level 2 the well-known xml type (index 71) sits under text_file; the raise to level 4
    // must replace it.
    EXPECT_EQ(types.supertype_name(old_xml), "text_file");
    // A user type that takes the name "qdm" before the predefined one exists, so the raise must
    // move it aside.
    const tbs_dbid_t user_qdm = made("qdm", "user_qdm", types.well_known(kWkFile));
    {
        hvtest::Messages messages;
        ASSERT_EQ(eltype_define_default(original_, 2, 4, &event_), TBS_ST_OK);
        EXPECT_THAT(messages.out, HasSubstr("Renaming element type \"qdm\" to \"qdm_v5.0\".\n"));
        // The predefined "xml" is renamed without a message; only the user's clashing "qdm" is
        // announced on the output.
        EXPECT_THAT(messages.out, ::testing::Not(HasSubstr("\"xml\"")));
    }
    const struct {
        tbs_dbid_t before;
        int index;
        const char *renamed;
        const char *comment;
    } superseded[] = {
        {old_xml, 71, "xml_v5.0", "Deprecated element type used to represent an XML file."},
        {types.named("html_v5.0"), 72, "html_v5.0", "Deprecated element type used to represent an HTML file."},
        {types.named("mirth_v5.0"), 74, "mirth_v5.0",
         "Deprecated element type used to represent a Quoril Mirth model."},
    };
    for (const auto &type : superseded) {
        SCOPED_TRACE(type.renamed);
        ASSERT_NE(type.before, 0u);
        EXPECT_EQ(types.name_of(type.before), type.renamed);
        EXPECT_THAT(vobtest::event_comments(original_, type.before), ::testing::Contains(std::string(type.comment)));
        const tbs_dbid_t now = types.well_known(type.index);
        // The well-known index now points to a new type under binary_delta_file, while the old
        // dbid survives under its _v5.0 name.
        EXPECT_NE(now, type.before);
        EXPECT_EQ(types.supertype_name(now), "binary_delta_file");
    }
    EXPECT_EQ(types.name_of(user_qdm), "qdm_v5.0");
    // The freed name "qdm" now belongs to the predefined type at index 78.
    EXPECT_EQ(types.named("qdm"), types.well_known(78));

    const tbs_dbid_t user_utf8 = made("utf8_file", "user_utf8", types.well_known(kWkFile));
    hvtest::Messages messages;
    // The same rule applies at 4 to 7: the user's "utf8_file" becomes "utf8_file_v7.1" and index
    // 82 takes the name.
    ASSERT_EQ(eltype_define_default(original_, 4, 7, &event_), TBS_ST_OK);
    EXPECT_THAT(messages.out, HasSubstr("Renaming element type \"utf8_file\" to \"utf8_file_v7.1\".\n"));
    EXPECT_EQ(types.name_of(user_utf8), "utf8_file_v7.1");
    EXPECT_EQ(types.named("utf8_file"), types.well_known(82));
}

TEST_F(EltypeWrites, AFileTypeNeedsAManagerOnItsChainAndInheritsIt) {
    ASSERT_EQ(eltype_define_default(original_, -1, 0, &event_), TBS_ST_OK);
    const EltypeReads types = reads();
    tbs_dbid_t type = 0;
    {
        hvtest::Messages messages;
        // file_system_object has no manager to inherit, so a null manager there is refused with a
        // message and nothing is created.
        EXPECT_EQ(make("bare", nullptr, types.well_known(kWkFso), &type), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Type manager must be supplied.\n"));
    }
    EXPECT_EQ(types.named("bare"), 0u);

    // Under "directory" a null manager is accepted and the new type takes the directory element
    // meta type.
    const tbs_dbid_t subdir = made("subdir", nullptr, types.well_known(kWkDirectory));
    EXPECT_EQ(types.elem_mtype(subdir), VOB_MTYPE_DIR_ELEM);
    const tbs_dbid_t plain = made("plain", "", types.well_known(kWkFile));
    EXPECT_EQ(types.elem_mtype(plain), VOB_MTYPE_FILE_ELEM);
    EXPECT_EQ(types.own_manager(plain), "") << "an inherited manager is not stored";
    EXPECT_EQ(types.manager(plain), "whole_copy");
    // The refused creation must not leave a database transaction open.
    EXPECT_FALSE(map_db_trans_in_progress(original_));
}

TEST_F(EltypeWrites, FeatureLevelsGateTheCreation) {
    ASSERT_EQ(eltype_define_default(original_, -1, 0, &event_), TBS_ST_OK);
    const EltypeReads types = reads();
    // set_level uses ASSERT, so its fatal failures are checked here to stop the test.
    ASSERT_NO_FATAL_FAILURE(set_level(1));
    tbs_dbid_t type = 0;
    {
        // Refused before the name is checked: the name is taken.
        hvtest::Messages messages;
        EXPECT_EQ(make("file", "m", types.well_known(kWkFile), &type, 1), 1043);
        EXPECT_THAT(messages.err, HasSubstr("Operation \"create element type with non-auto mergetype\" not valid "
                                            "while VOB feature level is less than 2.\n"));
    }
    ASSERT_NO_FATAL_FAILURE(set_level(0));
    {
        hvtest::Messages messages;
        // At level 0 a subtype of binary_delta_file is refused with the same status as the
        // merge-type refusal. Both refusals below add to one Messages, and each text is looked for
        // as a substring.
        EXPECT_EQ(make("bd", "m", types.well_known(kWkBinaryDelta), &type), 1043);
        EXPECT_THAT(messages.err, HasSubstr("\"create binary delta element type\""));
        // The only change from an ordinary creation is the 1 in the fifth position. The message
        // shows this is the global-element-type request that level 0 refuses.
        EXPECT_EQ(eltype_create(original_, "gl", "m", types.well_known(kWkFile), 1, 0, nullptr, 0, 0, 0, &event_,
                                nullptr, &type),
                  1043);
        EXPECT_THAT(messages.err, HasSubstr("\"create global element type\""));
    }
    EXPECT_EQ(types.named("bd"), 0u);
}

TEST_F(EltypeWrites, TheEffectiveManagerChangesOnlyWithoutElements) {
    ASSERT_EQ(eltype_define_default(original_, -1, 0, &event_), TBS_ST_OK);
    const EltypeReads types = reads();
    const tbs_dbid_t file = types.well_known(kWkFile);
    const tbs_dbid_t parent = made("parent", nullptr, file);
    const tbs_dbid_t child = made("child", nullptr, parent);
    // Gives "child" an element, so any change to the manager that child inherits from parent is
    // blocked.
    instance_of(child, "in_child");
    {
        hvtest::Messages messages;
        // parent itself has no elements, but its subtype does. Changing parent's manager would
        // change child's effective manager, so it is refused and parent keeps "".
        EXPECT_EQ(redefine(parent, "other_mgr", file), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Can't change type manager.  Elements of subtype \"child\" exist.\n"));
    }
    EXPECT_EQ(types.own_manager(parent), "");
    // Naming the inherited manager keeps the effective one.
    ASSERT_EQ(redefine(parent, "whole_copy", file), TBS_ST_OK);
    EXPECT_EQ(types.own_manager(parent), "whole_copy");
    EXPECT_EQ(vobtest::event_comments(original_, parent).front(), "Changed definition of type.");
    {
        hvtest::Messages messages;
        // Here the type with elements is the one being redefined, which gives the other refusal
        // message.
        EXPECT_EQ(redefine(child, "child_mgr", parent), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Can't change type manager if elements of type exist.\n"));
    }
    // A move under "directory" is a change of the element meta type too.
    ASSERT_EQ(redefine(parent, "whole_copy", types.well_known(kWkDirectory)), TBS_ST_OK);
    // Allowed although child has elements, because parent keeps its own manager "whole_copy" and
    // no effective manager changes.
    EXPECT_EQ(types.elem_mtype(parent), VOB_MTYPE_DIR_ELEM);
    EXPECT_FALSE(map_db_trans_in_progress(original_));
}

TEST_F(EltypeWrites, ADeleteRefusesWhatStillUsesTheType) {
    ASSERT_EQ(eltype_define_default(original_, -1, 0, &event_), TBS_ST_OK);
    const EltypeReads types = reads();
    const tbs_dbid_t parent = made("parent", nullptr, types.well_known(kWkFile));
    const tbs_dbid_t child = made("child", nullptr, parent);
    instance_of(child, "in_child");
    {
        hvtest::Messages messages;
        // With remove-all 0, a type with subtypes and a type with elements are each refused with
        // their own message.
        EXPECT_EQ(eltype_delete(original_, parent, 0, &event_, nullptr, nullptr, 1), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Element type \"parent\" has subtypes.\n"));
        EXPECT_EQ(eltype_delete(original_, child, 0, &event_, nullptr, nullptr, 1), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("There are elements of type \"child\".\n"));
    }
    EXPECT_NE(types.named("child"), 0u);

    // With remove-all the element of the type (the fixture's, moved to it) goes first.
    const tbs_dbid_t gone = made("gone", nullptr, types.well_known(kWkFile));
    // The fixture's element is moved directly to the new type, so the delete with remove-all has
    // an instance to remove.
    write([&](db_db_h_t token) { return db_obj_set_type(token, element_.at[0], gone); });
    ASSERT_EQ(eltype_delete(original_, gone, 1, &event_, nullptr, nullptr, 1), TBS_ST_OK);
    EXPECT_EQ(types.named("gone"), 0u);
    tbs_dbid_t left = 0;
    // The element's oid no longer resolves, so remove-all deleted the instance along with the
    // type.
    EXPECT_EQ(map_obj_oid_to_dbid(original_, &element_.oid, &left), TBS_ST_NOT_FOUND);
    // Well-known index 1 is the VOB object, as AProcessVobTypeIsMadeOnlyAtCreation also uses. The
    // destroy event is recorded there because the type itself is gone.
    EXPECT_EQ(vobtest::event_comments(original_, types.well_known(1)).front(), "Destroyed element type \"gone\".");
    EXPECT_FALSE(map_db_trans_in_progress(original_));
}

TEST_F(EltypeWrites, ThePublicCallsCreateRedefineAndDelete) {
    ASSERT_EQ(eltype_define_default(original_, -1, 0, &event_), TBS_ST_OK);
    const EltypeReads types = reads();
    tbs_dbid_t type = 0;
    ASSERT_EQ(vob_eltype_create(original_, "pub", "pub_mgr", types.well_known(kWkFile), 0, 0, nullptr, 0, 1, 0,
                                nullptr, &event_, &type),
              TBS_ST_OK);
    EXPECT_EQ(types.own_manager(type), "pub_mgr");
    // An empty manager in a redefinition drops the type's own manager, so it falls back to
    // "whole_copy" inherited from "file".
    ASSERT_EQ(vob_eltype_redefine(original_, type, "", types.well_known(kWkFile), 3, 0, nullptr, 0, 0, 0, nullptr,
                                  &event_),
              TBS_ST_OK);
    EXPECT_EQ(types.manager(type), "whole_copy");
    tbs_dbid_t global = 0;
    ASSERT_EQ(vob_eltype_create(original_, "pub_global", "g_mgr", types.well_known(kWkFile), 1, 0, nullptr, 0, 0, 0,
                                nullptr, &event_, &global),
              TBS_ST_OK);
    {
        hvtest::Messages messages;
        // A global type (fifth argument 1) cannot be deleted through the public call without
        // remove-all; the ordinary type below can.
        EXPECT_EQ(vob_eltype_delete(original_, global, 0, nullptr, &event_), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Must specify removal of all instances when removing a global element "
                                            "type"));
    }
    ASSERT_EQ(vob_eltype_delete(original_, type, 0, nullptr, &event_), TBS_ST_OK);
    EXPECT_EQ(types.named("pub"), 0u);
    EXPECT_FALSE(map_db_trans_in_progress(original_));
}

TEST_F(EltypeWrites, AProcessVobTypeIsMadeOnlyAtCreation) {
    // A process VOB in its VOB object's flags and in the handle.
    const tbs_dbid_t vob_object = reads().well_known(1);
    vob_object_flags_t flags = 0;
    ASSERT_EQ(map_obj_get_flags(original_, vob_object, &flags), TBS_ST_OK);
    write([&](db_db_h_t token) { return db_obj_set_info(token, vob_object, flags | VOB_OBJ_FLAG_PROCESS_VOB); });
    ASSERT_EQ(map_set_vob_type(original_, 1), TBS_ST_OK);
    // With the process-VOB flag and handle type set, raising from -1 to level 1 adds
    // process_def_object at index 53. It has no own manager and inherits binary_delta from
    // binary_delta_file.
    ASSERT_EQ(eltype_define_default(original_, -1, 1, &event_), TBS_ST_OK);
    const EltypeReads types = reads();
    const tbs_dbid_t process = types.well_known(53);
    ASSERT_NE(process, 0u);
    EXPECT_EQ(types.name_of(process), "process_def_object");
    EXPECT_EQ(types.supertype_name(process), "binary_delta_file");
    EXPECT_EQ(types.own_manager(process), "");
    EXPECT_EQ(types.manager(process), "binary_delta");
}

// The replicated VOB of the fixture: element types are made and logged, never redefined or
// deleted locally; received entries are replayed.
class EltypeWritesReplicated : public vobtest::ReplicatedTree {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ReplicatedTree::vob_options();
        // Type records are turned on for this fixture, unlike EltypeWrites, which keeps the base
        // VOB options apart from replication and predefined types.
        options.type_records = true;
        return options;
    }
    void SetUp() override {
        ReplicatedTree::SetUp();
        for (std::size_t i = 0; i < 2; ++i) {
            in_database(replica(i), [&](db_db_h_t dbh) {
                // Each replica's copy of the fixture's element type gets the file meta type and a
                // manager, so both databases agree before the tests create more types.
                ASSERT_EQ(db_type_set_info(dbh, eltype_.at[i], 0, VOB_MTYPE_FILE_ELEM, "tree_mgr"), DB_OK);
            });
        }
        // ROOT has no meta type and no manager; T gets both its manager and its file meta type by
        // being made under it. Both creations are logged, which is what the replay test reads
        // back.
        ASSERT_EQ(eltype_create_int(original_, "ROOT", VOB_MTYPE_NONE, 0, 0, 0, 0, 0, &event_, nullptr, 1, &root_,
                                    nullptr, nullptr),
                  TBS_ST_OK);
        ASSERT_EQ(eltype_create(original_, "T", "t_mgr", root_, 0, 0, nullptr, 0, 1, 0, &event_, nullptr, &type_),
                  TBS_ST_OK);
    }
    // An entry as another replica would send it: from the local replica, unnumbered.
    oplogtest::ReceivedEntry entry_for(const vob_oplog_data_t &body) {
        // The replica oid is that of replica(0), the local one, so the entry looks like one
        // received from it.
        oplogtest::ReceivedEntry made;
        made.op = body.op;
        made.replica_oid = replica(0).replica_oid;
        made.op_time = 1'800'000'000;
        char *bytes = nullptr;
        u_int length = 0;
        XDR *stream = nullptr;
        EXPECT_EQ(oplog_encode_data(&body, &bytes, &length, &stream), TBS_ST_OK);
        // The encoded bytes are copied into made.body before the XDR stream is freed, so the entry
        // keeps its own copy of the body.
        made.body.assign(bytes, length);
        oplog_encode_free(&stream);
        return made;
    }
    tbs_oid_t oid(tbs_dbid_t dbid) {
        tbs_oid_t found{};
        EXPECT_EQ(map_obj_get_oid(original_, dbid, &found), TBS_ST_OK);
        return found;
    }

    tbs_dbid_t root_ = 0;
    tbs_dbid_t type_ = 0;
};

TEST_F(EltypeWritesReplicated, ACreationIsLoggedAndReplayedElsewhere) {
    const std::vector<oplogtest::ReceivedEntry> created = logged(VOB_OPLOG_OP_MKELTYPE);
    ASSERT_EQ(created.size(), 2u);
    // logged() lists ROOT's creation before T's, as SetUp made them. Replaying in that order lets
    // T find its supertype on second_.
    for (oplogtest::ReceivedEntry received : created) {
        // Replay mode names the sending replica for the one entry and is cleared after it, so each
        // replay runs with the right source.
        ASSERT_EQ(map_set_replay(second_, 1, &received.replica_oid), TBS_ST_OK);
        EXPECT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(received.entry()), nullptr, nullptr),
                  TBS_ST_OK);
        ASSERT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK);
    }
    const EltypeReads there(second_);
    const tbs_dbid_t copy = there.named("T");
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(there.own_manager(copy), "t_mgr");
    EXPECT_EQ(there.supertype_name(copy), "ROOT");
    vob_mtype_t elem_mtype = 0;
    int preserve = 0;
    ASSERT_EQ(eltype_get_info(second_, copy, &elem_mtype, &preserve), TBS_ST_OK);
    EXPECT_EQ(elem_mtype, VOB_MTYPE_FILE_ELEM);
    // The preserve flag travels with the creation entry and reads back as 1 on the replayed copy.
    EXPECT_EQ(preserve, 1);
}

TEST_F(EltypeWritesReplicated, ALocalRedefineIsRefusedAndAReceivedOneApplied) {
    {
        hvtest::Messages messages;
        EXPECT_EQ(eltype_redefine(original_, type_, "new_mgr", root_, 3, nullptr, 0, 0, 0, &event_, nullptr, 1),
                  TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Can't redefine element types when VOB is replicated.\n"));
    }
    EXPECT_EQ(EltypeReads(original_).own_manager(type_), "t_mgr");

    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_MODELTYPE;
    vob_oplog_modeltype_t &record = body.body.modeltype;
    record.eltype_oid = oid(type_);
    record.supertype_eltype_oid = oid(root_);
    record.elem_mtype = VOB_MTYPE_FILE_ELEM;
    record.mgr_name_p = const_cast<char *>("new_mgr");
    record.globalness = static_cast<vob_globalness_t>(0);
    record.mergetype = static_cast<vob_mergetype_t>(2);
    oplogtest::ReceivedEntry received = entry_for(body);
    // Clearing the recorded calls makes appends() count only what the received redefinition
    // writes.
    control().reset_calls();
    // No dbid, manager or event is passed; everything comes from the entry. The type, manager and
    // merge type 2 are taken from the encoded record.
    ASSERT_EQ(eltype_redefine(original_, 0, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, received.entry(), 0),
              TBS_ST_OK);
    EXPECT_EQ(EltypeReads(original_).own_manager(type_), "new_mgr");
    int merge_type = 0;
    ASSERT_EQ(eltype_get_mergetype(original_, type_, &merge_type), TBS_ST_OK);
    EXPECT_EQ(merge_type, 2);
    // The applied entry is appended once, even though the local redefinition above was refused.
    EXPECT_EQ(appends(), 1u);
}

TEST_F(EltypeWritesReplicated, AReceivedCreationLeavesOutAttributeTypesThisVobLacks) {
    tbs_oid_t unknown{};
    tbs_uuid_t uuid{};
    tbs_uuid_gen(&uuid);
    // The attribute type oid comes from a fresh uuid that names nothing in this VOB. A second uuid
    // is then generated for the new type's own oid.
    tbs_uuid_to_oid(&uuid, &unknown);
    tbs_uuid_gen(&uuid);
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_MKELTYPE;
    vob_oplog_mkeltype_t &record = body.body.mkeltype;
    tbs_uuid_to_oid(&uuid, &record.eltype_oid);
    record.name_p = const_cast<char *>("RECEIVED");
    record.supertype_eltype_oid = oid(root_);
    record.elem_mtype = VOB_MTYPE_FILE_ELEM;
    record.mgr_name_p = const_cast<char *>("r_mgr");
    record.attype_count = 1;
    record.attype_oids = &unknown;
    oplogtest::ReceivedEntry received = entry_for(body);
    tbs_dbid_t made = 0;
    ASSERT_EQ(eltype_create(original_, nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0, nullptr, received.entry(), &made),
              TBS_ST_OK);
    EXPECT_EQ(EltypeReads(original_).named("RECEIVED"), made);
    EXPECT_EQ(EltypeReads(original_).own_manager(made), "r_mgr");
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t listed[4] = {};
    // count starts at 9, so the check of 0 proves the call wrote it: the unknown attribute type
    // was left out rather than failing the creation.
    int count = 9;
    ASSERT_EQ(type_next_attr_types(original_, made, &cursor, 4, listed, &count), TBS_ST_OK);
    ob_cursor_close(original_, &cursor);
    EXPECT_EQ(count, 0);
}

TEST_F(EltypeWritesReplicated, NothingIsDeletedInAReplicatedVob) {
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_RMELTYPE;
    body.body.rmtype.type_oid = oid(type_);
    oplogtest::ReceivedEntry received = entry_for(body);
    const struct {
        int remove_all;
        const vob_oplog_entry_t *entry;
    } cases[] = {{0, nullptr}, {1, nullptr}, {0, received.entry()}};
    for (const auto &c : cases) {
        hvtest::Messages messages;
        // A local delete with or without remove-all and a received entry with dbid 0 all get the
        // same replicated-VOB refusal.
        EXPECT_EQ(eltype_delete(original_, c.entry != nullptr ? 0 : type_, c.remove_all, &event_, nullptr, c.entry, 1),
                  TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Can't delete element types when VOB is replicated.\n"));
    }
    EXPECT_EQ(EltypeReads(original_).named("T"), type_);
    EXPECT_FALSE(map_db_trans_in_progress(original_));
}

// Element types copied into the test VOB from the administrative VOB.
class EltypeCopy : public vobtest::HlinkVobsTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = HlinkVobsTest::vob_options();
        options.type_records = true;
        return options;
    }
    void SetUp() override {
        HlinkVobsTest::SetUp();
        // An empty comment for the events the copies record.
        event_.comment = const_cast<char *>("");
    }
};

TEST_F(EltypeCopy, AMissingSupertypeIsCopiedFirst) {
    const EltypeReads source(other_);
    const EltypeReads dest(vobh_);
    const tbs_dbid_t fso = source.well_known(kWkFso);
    tbs_dbid_t super = 0;
    tbs_dbid_t sub = 0;
    // S is made in the administrative VOB with its own manager "s_mgr"; C below names no manager
    // and inherits it.
    ASSERT_EQ(eltype_create_int(other_, "S", VOB_MTYPE_FILE_ELEM, fso, 0, 0, 0, 0, &event_, nullptr, 1, &super,
                                "s_mgr", nullptr),
              TBS_ST_OK);
    ASSERT_EQ(eltype_create(other_, "C", nullptr, super, 0, 0, nullptr, 0, 1, 0, &event_, nullptr, &sub), TBS_ST_OK);
    int created = 0;
    tbs_dbid_t copy = 0;
    {
        hvtest::Messages messages;
        // The destination lacks S, so the copy makes S first and reports it, then makes C under
        // it.
        ASSERT_EQ(type_copy_type(vobh_, other_, sub, "C", 0, &event_, 0, &created, &copy), TBS_ST_OK);
        EXPECT_THAT(messages.out, HasSubstr("Copied supertype \"S\".\n"));
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(dest.name_of(copy), "C");
    EXPECT_EQ(dest.supertype_name(copy), "S");
    EXPECT_EQ(dest.own_manager(copy), "");
    // C's copy stores no manager but inherits "s_mgr" from the copied S, matching the source VOB.
    EXPECT_EQ(dest.manager(copy), "s_mgr");
    EXPECT_EQ(dest.own_manager(dest.named("S")), "s_mgr");
    // With TYPE_COPY_SAME_OK an existing identical type is accepted, and created is 0 because
    // nothing new was made.
    EXPECT_EQ(type_copy_type(vobh_, other_, sub, "C", TYPE_COPY_SAME_OK, &event_, 0, &created, &copy), TBS_ST_OK);
    EXPECT_EQ(created, 0);

    // The root type is never copied.
    {
        hvtest::Messages messages;
        // Without TYPE_COPY_SAME_OK, copying the root type is refused as a redefinition of a
        // predefined type; with the flag it succeeds and creates nothing.
        EXPECT_EQ(type_copy_type(vobh_, other_, fso, "file_system_object", 0, &event_, 0, &created, &copy),
                  TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Can't redefine predefined element type used to represent a file system "
                                           "object.\n"));
    }
    EXPECT_EQ(type_copy_type(vobh_, other_, fso, "file_system_object", TYPE_COPY_SAME_OK, &event_, 0, &created, &copy),
              TBS_ST_OK);
    EXPECT_EQ(created, 0);
}

}  // namespace
