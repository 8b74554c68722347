// Dump, load and reformat of a VOB database, and replica dump, load and finish, on a local
// test VOB with the VOB RPC companion hosted beside the database and VOB-server stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "dbwirelib/dbrpc.h"
#include "hvtest/messages.h"
#include "kssvclib/stg.h"
#include "standin/control.h"
#include "tbs_status.h"
#include "vob_standin_test.h"
#include "dbwirelib/db_replica.h"
#include "kssvclib/credutl.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/vob_ob_w.h"
#include "vobstorlib/vobrpc_protocol.h"

namespace {

namespace fs = std::filesystem;

// Marks "no schema given" in the replica load loop. It chooses vob_ob_replica_load over the
// _schema form and keeps -schema out of the expected argument vector.
constexpr long kNoSchema = 0x7fffffff;

class ObDumpTest : public vobtest::VobStandinTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.local = true;
        return options;
    }
    // The database server reports software schema 80. The reformat test changes this per case and
    // sets it back to 80.
    std::map<std::string, std::string> switches() const override { return {{"db.software_schema", "80"}}; }
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options = VobStandinTest::standin_options();
        // Adds the VOB RPC companion program to the programs started for every test, so there is a
        // registered server for the kill and detach calls to reach.
        options.programs.push_back("vobrpc");
        return options;
    }

    void TearDown() override {
        // HELVANE_PRODUCT_HOME is set only by install_programs, which also fills product_, so it
        // is unset only in that case.
        if (!product_.empty()) unsetenv("HELVANE_PRODUCT_HOME");
        VobStandinTest::TearDown();
    }

    // A product tree with the stand-in dumper and loader under server/ (and the versioned
    // dumper for schema 80 when asked).
    void install_programs(bool versioned_dumper = false) {
        // Every program is a copy of the same binary at HV_DBDUMP_PATH. The tests read the .argv
        // and .cwd files it leaves beside itself and steer it through .status and .mkdone files.
        // Copies are overwritten, so a second install in one test does not fail.
        product_ = standins().home() + "/product";
        std::vector<std::string> programs = {"db_dumper", "db_loader"};
        if (versioned_dumper) programs.push_back("dumpers/db_dumper.80");
        for (const std::string &program : programs) {
            const fs::path target = server_path(program);
            fs::create_directories(target.parent_path());
            fs::copy_file(HV_DBDUMP_PATH, target, fs::copy_options::overwrite_existing);
        }
        setenv("HELVANE_PRODUCT_HOME", product_.c_str(), 1);
    }
    std::string server_path(const std::string &program) const { return product_ + "/server/" + program; }
    // The program's pathname as the library names it to the program ("\\" joined).
    std::string invoked(std::string program) const {
        // Turns "/" into "\", so "dumpers/db_dumper.80" becomes product_ +
        // "\server\dumpers\db_dumper.80". This matches the argv[0] the library passes.
        std::replace(program.begin(), program.end(), '/', '\\');
        return product_ + "\\server\\" + program;
    }
    // The stand-in program's recorded argument vector and working directory.
    std::vector<std::string> recorded_argv(const std::string &program) const {
        std::ifstream file(server_path(program) + ".argv", std::ios::binary);
        // Each argument ends with a NUL byte, so bytes "a\0b\0" give {"a", "b"}. A program that
        // never ran leaves no file, which gives an empty vector.
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        for (std::size_t start = 0; start < bytes.size();) {
            const std::size_t end = bytes.find('\0', start);
            args.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        return args;
    }
    std::string recorded_cwd(const std::string &program) const {
        std::ifstream file(server_path(program) + ".cwd");
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    void set_exit(const std::string &program, int status) {
        std::ofstream(server_path(program) + ".status") << status;
    }
    // A storage item's pathname, "\" joined as the library builds it, and its host form.
    std::string item(const char *leaf) const { return replica().stg + "\\" + leaf; }
    std::string on_disk(const char *leaf) const { return replica().stg + "/" + leaf; }

    // A kept handle of the test VOB.
    vob_vob_h_t &open_vob() {
        // A reference into the fixture's kept handle is returned, so calls that replace or null
        // the handle through &vobh update the same slot the fixture holds.
        vob_vob_h_t &vobh = keep();
        EXPECT_EQ(map_stg_pname_to_vobh(replica().stg.c_str(), 0, 0, &vobh), TBS_ST_OK);
        return vobh;
    }

    // The VOB server answers a stranger as the VOB owner.
    void not_the_vob_owner(vob_vob_h_t vobh) {
        // The VOB server answers with owner 4242, and the cached owner is cleared so the next
        // permission check asks the server again.
        control().set_personality("vobsvr.owner", "4242");
        map_clear_vob_owner(vobh);
    }

    std::string product_;

    // Registers n VOB RPC companions for the test VOB's storage.
    void register_companions(int n) {
        for (int i = 0; i < n; ++i) {
            tbs_uuid_t uuid;
            // Each companion gets a fresh uuid, but all of them are registered on the same
            // storage, so a walk over that storage finds n servers.
            tbs_uuid_gen(&uuid);
            control().register_server(VOBRPC_PROGRAM, uuid, replica().stg, "vobrpc_server");
        }
    }
};

struct ExitCase {
    const char *name;
    std::optional<standin::Fault> fault;
    tbs_status_t status;
};

// With two companions, each case expects procedure 76 to be called on both. This holds when one
// answers 1 or drops the connection, since the walk does not stop at a failure. An answer of 5
// counts as success, while an answer of 1 fails.
TEST_F(ObDumpTest, KillAllVobrpcServersCallsEachRegisteredServer) {
    register_companions(2);
    const std::vector<ExitCase> cases = {
        {"answers", std::nullopt, TBS_ST_OK},
        {"answers 5", standin::Fault::status(VOBRPC_PROGRAM, 76, 5), TBS_ST_OK},
        {"answers 1", standin::Fault::status(VOBRPC_PROGRAM, 76, 1), TBS_ST_FAILED},
        {"drops the connection", standin::Fault::drop(VOBRPC_PROGRAM, 76), TBS_ST_FAILED},
    };
    stg_area_t area = stg_create_area(512);
    for (const ExitCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Faults and call counts are cleared per case, so each case sees only its own injected
        // fault and its own two calls.
        control().clear_faults();
        control().reset_calls();
        if (c.fault) control().inject(*c.fault);
        EXPECT_EQ(ob_kill_all_vobrpc_servers(host_.c_str(), replica().stg.c_str(), area), c.status);
        // The walk goes on after a failure.
        EXPECT_EQ(control().calls(VOBRPC_PROGRAM, 76), 2u);
    }
    stg_delete_area(area);
}

TEST_F(ObDumpTest, DetachAllServersAsksTheDatabaseServersToo) {
    register_companions(1);
    stg_area_t area = stg_create_area(512);
    // A successful detach calls the companion once and then database procedure 351 once.
    EXPECT_EQ(ob_detach_all_servers(area, replica().stg.c_str(), host_.c_str()), TBS_ST_OK);
    EXPECT_EQ(control().calls(VOBRPC_PROGRAM, 76), 1u);
    EXPECT_EQ(control().calls(DB_PROGRAM, 351), 1u);

    control().reset_calls();
    control().inject(standin::Fault::status(VOBRPC_PROGRAM, 76, 1));
    // When the companion call fails, the detach returns FAILED without asking the database server
    // at all.
    EXPECT_EQ(ob_detach_all_servers(area, replica().stg.c_str(), host_.c_str()), TBS_ST_FAILED);
    EXPECT_EQ(control().calls(DB_PROGRAM, 351), 0u);
    stg_delete_area(area);
}

TEST_F(ObDumpTest, RemoveStgTreeTakesAMissingTreeAsRemoved) {
    const std::string tree = replica().stg + "/dump.done";
    std::filesystem::create_directories(tree + "/inner");
    EXPECT_EQ(ob_remove_stg_tree(tree.c_str()), TBS_ST_OK);
    EXPECT_FALSE(std::filesystem::exists(tree));
    // Removing a tree that no longer exists still reports OK.
    EXPECT_EQ(ob_remove_stg_tree(tree.c_str()), TBS_ST_OK);
}

struct SchemaCase {
    long database;
    long software;
    tbs_status_t status;
    int needs;
    const char *message;
};

// Each case creates a database with the given schema while the server reports the software schema.
// For 54 against 53 and 54 against 80 a reformat is needed, and 80 against 80 needs none. For 55
// against 54 the call fails with the install message and leaves needs at -1. An empty expected
// message always matches, because find("") returns 0.
TEST_F(ObDumpTest, NeedsReformatComparesTheDatabaseSchemaWithTheSoftwares) {
    const std::vector<SchemaCase> cases = {
        {54, 53, TBS_ST_OK, 1, ""},
        {55, 54, TBS_ST_FAILED, -1, "Install new Helvane software before using this database."},
        {54, 80, TBS_ST_OK, 1, ""},
        {80, 80, TBS_ST_OK, 0, ""},
    };
    for (const SchemaCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.database) + " with " + std::to_string(c.software));
        // A separate database directory per case, named after both numbers (for example
        // schema5453), so the cases do not share a database.
        const std::string db = standins().home() + "/schema" + std::to_string(c.database) + std::to_string(c.software);
        ASSERT_EQ(db_create_db_schema(host_.c_str(), db.c_str(), 1, c.database), DB_OK);
        control().set_personality("db.software_schema", std::to_string(c.software));
        hvtest::Messages messages;
        int needs = -1;
        EXPECT_EQ(ob_needs_reformat(nullptr, db.c_str(), 0, &needs), c.status);
        EXPECT_EQ(needs, c.needs);
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
    }
    control().set_personality("db.software_schema", "80");
    // Through the handle: the VOB's own database; with none left, both messages name the VOB.
    vob_vob_h_t &vobh = open_vob();
    int needs = -1;
    EXPECT_EQ(vob_ob_needs_reformat(vobh, nullptr, 0, &needs), TBS_ST_OK);
    EXPECT_EQ(needs, 0);
    // Moving db aside leaves the handle's storage without a database. Both error messages then
    // name the storage path, and db is moved back for teardown.
    fs::rename(on_disk("db"), on_disk("elsewhere"));
    hvtest::Messages messages;
    EXPECT_EQ(ob_needs_reformat(vobh, nullptr, 0, &needs), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Could not get the schema of your database \"" + replica().stg + "\"."),
              std::string::npos);
    EXPECT_NE(messages.err.find("Did not find a database in \"" + replica().stg + "\"."), std::string::npos);
    fs::rename(on_disk("elsewhere"), on_disk("db"));
}

TEST_F(ObDumpTest, DumpAndLoadReformatTheDatabaseAndKeepDatedBackups) {
    install_programs();
    register_companions(1);
    vob_vob_h_t &vobh = open_vob();
    char today[16];
    const std::time_t now = std::time(nullptr);
    // Backup directories are named by month and day in local time, for example db.03.14, so the
    // expected names are built the same way.
    std::strftime(today, sizeof today, "%m.%d", std::localtime(&now));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        hvtest::Messages messages;
        ASSERT_EQ(vob_ob_dump(&vobh, 0), TBS_ST_OK) << messages.err;
        ASSERT_NE(vobh, nullptr);
        // The dumper is given the db.reformat pathname and runs in dump.inprog. Afterwards db is
        // gone, the old database sits in db.reformat/orig, and the dump has moved to dump.done.
        EXPECT_EQ(recorded_argv("db_dumper"), (std::vector<std::string>{invoked("db_dumper"), item("db.reformat")}));
        EXPECT_EQ(recorded_cwd("db_dumper"), on_disk("dump.inprog"));
        EXPECT_FALSE(fs::exists(on_disk("db")));
        EXPECT_FALSE(fs::exists(on_disk("dump.inprog")));
        EXPECT_TRUE(fs::exists(on_disk("db.reformat/orig")));
        EXPECT_TRUE(fs::exists(on_disk("dump.done/vob_db.sqlite")));
        EXPECT_EQ(control().calls(VOBRPC_PROGRAM, 76), 2u);  // before the rename, and once after

        // The loader is given the same pathname and runs in dump.done. It recreates
        // db/vob_db.sqlite, removes db.reformat and dump.done, and asks the user to remove the
        // dated backup it made.
        ASSERT_EQ(vob_ob_load(&vobh, 0, nullptr), TBS_ST_OK) << messages.err;
        ASSERT_NE(vobh, nullptr);
        EXPECT_EQ(recorded_argv("db_loader"), (std::vector<std::string>{invoked("db_loader"), item("db.reformat")}));
        EXPECT_EQ(recorded_cwd("db_loader"), on_disk("dump.done"));
        EXPECT_TRUE(fs::exists(on_disk("db/vob_db.sqlite")));
        EXPECT_FALSE(fs::exists(on_disk("db/done")));
        for (const char *gone : {"db.reformat", "dump.done"}) EXPECT_FALSE(fs::exists(on_disk(gone))) << gone;
        EXPECT_NE(messages.err.find("Please remove this database backup"), std::string::npos);

        int inconsistent = 0;
        int locked = 1;
        EXPECT_EQ(ob_is_locked(vobh, 0, &inconsistent, &locked), TBS_ST_OK);
        EXPECT_EQ(locked, 0);
        control().reset_calls();
    }
    // The first round's backup takes the plain dated name and the second gets a .1 suffix. The
    // backup holds the old database directly rather than an orig subdirectory.
    const std::string first = std::string("db.") + today;
    EXPECT_TRUE(fs::exists(on_disk(first.c_str())));
    EXPECT_TRUE(fs::exists(on_disk((first + ".1").c_str())));
    EXPECT_FALSE(fs::exists(on_disk((first + "/orig").c_str())));
}

TEST_F(ObDumpTest, LoadFinishesFromTheDirectoriesAnInterruptedLoadLeft) {
    install_programs();
    vob_vob_h_t &vobh = open_vob();
    ASSERT_EQ(ob_dump(&vobh, 0), TBS_ST_OK);
    // The loader leaves R\done behind: the load fails after it ran, with the handle gone.
    std::ofstream(server_path("db_loader") + ".mkdone");
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_ob_load(&vobh, 1, nullptr), TBS_ST_EXISTS);
        EXPECT_EQ(vobh, nullptr);
    }
    // Removing the recorded argv shows whether the loader runs again on the next call.
    fs::remove(server_path("db_loader") + ".argv");
    // No database at db: the access check that opens it is skipped.
    ASSERT_EQ(map_stg_pname_to_vobh(replica().stg.c_str(), 0, 1, &vobh), TBS_ST_OK);
    hvtest::Messages messages;
    // The second load finishes from the directories the first one left, without running the
    // loader, and leaves db complete and the VOB unlocked.
    ASSERT_EQ(vob_ob_load(&vobh, 1, nullptr), TBS_ST_OK) << messages.err;
    EXPECT_FALSE(fs::exists(server_path("db_loader") + ".argv"));  // the loader did not run again
    EXPECT_TRUE(fs::exists(on_disk("db/vob_db.sqlite")));
    for (const char *gone : {"db/done", "db.reformat", "dump.done"}) EXPECT_FALSE(fs::exists(on_disk(gone))) << gone;
    int inconsistent = 0;
    int locked = 1;
    EXPECT_EQ(ob_is_locked(vobh, 0, &inconsistent, &locked), TBS_ST_OK);
    EXPECT_EQ(locked, 0);
}

TEST_F(ObDumpTest, DumpPrefersTheVersionedDumperAndReportsItsFailure) {
    install_programs(true);
    // With the versioned dumper present, it is the one run, and its exit status 1 makes the dump
    // fail with the "Could not dump database." message.
    set_exit("dumpers/db_dumper.80", 1);
    vob_vob_h_t &vobh = open_vob();
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_ob_dump(&vobh, 0), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Could not dump database."), std::string::npos) << messages.err;
    }
    // The dump closed the handle before it failed: the caller holds none, not a freed one.
    EXPECT_EQ(vobh, nullptr);
    // Only the versioned dumper recorded an argument vector, two entries long, while the plain
    // dumper never ran.
    EXPECT_EQ(recorded_argv("dumpers/db_dumper.80").size(), 2u);
    EXPECT_FALSE(fs::exists(server_path("db_dumper") + ".argv"));
    // Called again, the dump continues from db.reformat.
    set_exit("dumpers/db_dumper.80", 0);
    // After the failure the handle is reopened with the third argument 1, and a second dump with
    // the dumper succeeding continues to dump.done.
    ASSERT_EQ(map_stg_pname_to_vobh(replica().stg.c_str(), 0, 1, &vobh), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(vob_ob_dump(&vobh, 0), TBS_ST_OK) << messages.err;
    EXPECT_NE(vobh, nullptr);
    EXPECT_TRUE(fs::exists(on_disk("dump.done/vob_db.sqlite")));
}

TEST_F(ObDumpTest, LoadRefusesADatabaseThatWasNotDumpedAndAnUnsupportedSchema) {
    install_programs();
    vob_vob_h_t &vobh = open_vob();
    vob_vob_h_t given = vobh;
    {
        hvtest::Messages messages;
        // Schema 77 is refused with a message naming this host, before the handle is closed, so
        // vobh still holds the value it was given.
        EXPECT_EQ(vob_ob_load_schema(&vobh, 0, nullptr, 77), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Specifed VOB schema version (77) is not supported on host " + host_),
                  std::string::npos)
            << messages.err;
        EXPECT_EQ(vobh, given);  // failed before it closed the handle
    }
    hvtest::Messages messages;
    // A load without a prior dump fails and nulls the handle, and the loader never runs.
    EXPECT_EQ(vob_ob_load(&vobh, 0, nullptr), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Database must be dumped before it can be loaded."), std::string::npos);
    EXPECT_EQ(vobh, nullptr);
    EXPECT_FALSE(fs::exists(server_path("db_loader") + ".argv"));
}

class ObReplicaTest : public ObDumpTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ObDumpTest::vob_options();
        // Two replicas of a replicated VOB with pool records, so that replica finish has a second
        // replica to become, and pool_id files to rewrite.
        options.two_replicas = true;
        options.replicated = true;
        options.pool_records = true;
        return options;
    }
    void TearDown() override {
        // Resets the privileged override, because a replica test switches it on and off.
        credutl_set_privileged_override(-1);
        ObDumpTest::TearDown();
    }
    bool locked(vob_vob_h_t vobh) {
        // Both outputs start at 0, and only the locked flag is returned; an ob_is_locked failure
        // is recorded as a non-fatal failure.
        int inconsistent = 0;
        int is_locked = 0;
        EXPECT_EQ(ob_is_locked(vobh, 0, &inconsistent, &is_locked), TBS_ST_OK);
        return is_locked != 0;
    }
    // The contents of every pool's identity file of the test VOB.
    std::map<std::string, std::string> pool_ids() const {
        // Walks the whole storage tree and maps each pool_id file's path to its contents.
        // Comparing the maps before and after shows which identity files were rewritten.
        std::map<std::string, std::string> ids;
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(replica().stg)) {
            if (entry.path().filename() != "pool_id") continue;
            std::ifstream file(entry.path());
            ids[entry.path().string()] = std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        }
        return ids;
    }
};

TEST_F(ObReplicaTest, ReplicaDumpRunsTheDumperAndLeavesTheVobLocked) {
    install_programs();
    vob_vob_h_t &vobh = open_vob();
    const std::string directory = standins().home() + "/replica_dump";
    hvtest::Messages messages;
    ASSERT_EQ(vob_ob_replica_dump(vobh, directory.c_str()), TBS_ST_OK) << messages.err;
    // A replica dump passes -mkreplica, the target directory and the storage's db pathname. It
    // leaves the dump in that directory and the VOB locked.
    EXPECT_EQ(recorded_argv("db_dumper"),
              (std::vector<std::string>{invoked("db_dumper"), "-mkreplica", directory, item("db")}));
    EXPECT_TRUE(fs::exists(directory + "/vob_db.sqlite"));
    EXPECT_TRUE(locked(vobh));

    // Loaded at the same storage: the loader runs in the dump directory, with the schema when
    // one is given.
    for (const long schema : {kNoSchema, 80L}) {
        SCOPED_TRACE(schema);
        EXPECT_EQ(schema == kNoSchema ? vob_ob_replica_load(vobh, directory.c_str())
                                      : vob_ob_replica_load_schema(vobh, directory.c_str(), schema),
                  TBS_ST_OK)
            << messages.err;
        std::vector<std::string> expected{invoked("db_loader")};
        if (schema != kNoSchema) expected.insert(expected.end(), {"-schema", "80"});
        expected.push_back(item("db"));
        EXPECT_EQ(recorded_argv("db_loader"), expected);
        EXPECT_EQ(recorded_cwd("db_loader"), directory);
        EXPECT_NE(fs::current_path().string(), directory);
    }
}

TEST_F(ObReplicaTest, ReplicaDumpUndoesItselfWhenRefused) {
    install_programs();
    tbs_dbid_t element = 0;
    ASSERT_NO_FATAL_FAILURE(in_database(replica(), [&](db_db_h_t dbh) {
        // An element whose info flags, as set here, lead the replica dump to report it as
        // sync-locked. The message names its dbid.
        ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_FILE_ELEM, "moving", 0, 0, nullptr, &element), DB_OK);
        ASSERT_EQ(db_obj_set_info(dbh, element, 0x80000), DB_OK);
    }));
    vob_vob_h_t &vobh = open_vob();
    const std::string directory = standins().home() + "/replica_dump";
    {
        hvtest::Messages messages;
        EXPECT_EQ(ob_replica_dump(vobh, directory.c_str()), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("VOB has sync-locked element (dbid:" + std::to_string(element) +
                                    "), a replica cannot be created while relocate is in progress."),
                  std::string::npos)
            << messages.err;
        // The refused dump removes the directory, leaves the VOB unlocked and never runs the
        // dumper.
        EXPECT_FALSE(fs::exists(directory));
        EXPECT_FALSE(locked(vobh));
        EXPECT_FALSE(fs::exists(server_path("db_dumper") + ".argv"));
    }
    // A directory that exists already: message 26, and no lock taken.
    fs::create_directories(directory);
    hvtest::Messages messages;
    // When the target directory already exists, the dump returns TBS_ST_EXISTS with a message
    // naming the directory. The directory is kept and no lock is taken.
    EXPECT_EQ(ob_replica_dump(vobh, directory.c_str()), TBS_ST_EXISTS);
    EXPECT_NE(messages.err.find(directory), std::string::npos) << messages.err;
    EXPECT_TRUE(fs::exists(directory));
    EXPECT_FALSE(locked(vobh));
}

TEST_F(ObReplicaTest, ReplicaFinishMakesTheNewReplicaLocal) {
    vob_vob_h_t &vobh = open_vob();
    tbs_dbid_t old_replica = 0;
    tbs_dbid_t new_replica = 0;
    ASSERT_EQ(map_get_wk_obj(vobh, 21, &old_replica), TBS_ST_OK);
    ASSERT_EQ(map_obj_oid_to_dbid(vobh, &replica(1).replica_oid, &new_replica), TBS_ST_OK);
    // The old local replica's row holds an entry for the new replica, which is not carried.
    const vob_epoch_row_entry_t seen_from_new{new_replica, 7};
    // Writes an entry for the new replica with oplog id 7. The finish must not carry it into the
    // new replica's row.
    ASSERT_EQ(replica_set_epoch_row_entry(vobh, new_replica, &seen_from_new, 0), TBS_ST_OK);
    vob_epoch_row_entry_t present{};
    ASSERT_EQ(replica_get_epoch_row_entry(vobh, old_replica, old_replica, &present), TBS_ST_OK);
    const auto ids_before = pool_ids();
    ASSERT_FALSE(ids_before.empty());

    // An unprivileged caller gets 1051 before any database procedure.
    not_the_vob_owner(vobh);
    credutl_set_privileged_override(0);
    control().reset_calls();
    EXPECT_EQ(vob_ob_replica_finish(vobh, &replica(1).replica_oid), TBS_ST_NOT_PRIVILEGED);
    for (const u_int procedure : {226u, 228u, 229u, 236u}) EXPECT_EQ(control().calls(DB_PROGRAM, procedure), 0u);

    credutl_set_privileged_override(1);
    hvtest::Messages messages;
    ASSERT_EQ(vob_ob_replica_finish(vobh, &replica(1).replica_oid), TBS_ST_OK) << messages.err;
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh, 21, &local), TBS_ST_OK);
    // After a privileged finish, the well-known object read with 21 names the new replica.
    EXPECT_EQ(local, new_replica);
    vob_epoch_row_entry_t *row = nullptr;
    int count = 0;
    ASSERT_EQ(replica_get_epoch_row(vobh, new_replica, STG_AREA_HEAP, &row, &count), TBS_ST_OK);
    std::multimap<tbs_dbid_t, vob_oplog_id_t> entries;
    // A multimap keeps duplicate replica entries visible, so each count check proves exactly one
    // entry. The old replica's entry keeps its own oplog id, and the new replica's own entry is 0.
    for (int i = 0; i < count; ++i) entries.emplace(row[i].replica_dbid, row[i].oplog_id);
    replica_free_epoch_row(vobh, new_replica, row, count);
    ASSERT_EQ(entries.count(old_replica), 1u);
    EXPECT_EQ(entries.find(old_replica)->second, present.oplog_id);
    // Only its own column, appended by the read: the restarted local log.
    ASSERT_EQ(entries.count(new_replica), 1u);
    EXPECT_EQ(entries.find(new_replica)->second, 0u);
    vob_epoch_row_entry_t old_row_entry{};
    ASSERT_EQ(replica_get_epoch_row_entry(vobh, old_replica, old_replica, &old_row_entry), TBS_ST_OK);
    // The old replica's own row entry is unchanged by the finish.
    EXPECT_EQ(old_row_entry.oplog_id, present.oplog_id);
    const auto ids_after = pool_ids();
    ASSERT_EQ(ids_after.size(), ids_before.size());
    // Every pool_id file found before is still present and now has different contents.
    for (const auto &[path, contents] : ids_after) EXPECT_NE(contents, ids_before.at(path)) << path;
}

}  // namespace
