/*
 * Checks how the perlselect tool finds and starts its Perl interpreter, using a fixture that
 * builds a product tree, sets the product directory and runs the tool with given arguments,
 * standard input and environment. A recorder placed at an interpreter path exits with a chosen
 * status and keeps the argument vector and input it received. Each test compares the tool's exit
 * code and standard error with fixed text, and some also compare what the recorder saw. Every test
 * except one starts from the product directory set in SetUp.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tooltest/product_tree.h"

namespace {

using tooltest::Outcome;
using tooltest::Recording;

// The quoted script and the word with a space check that the command line reaches the interpreter
// word for word.
const std::vector<std::string> kArgv = {"perlselect", "-e", "print \"$ENV{HOME}\"; exit 17", "two words"};

class PerlSelectTest : public tooltest::ProductTree {
protected:
    void SetUp() override {
        ProductTree::SetUp();
        // With product Quoril/Helvane, the interpreter is expected at Quoril/Common/qorlperl, in
        // the product directory's parent.
        set_product(path("Quoril/Helvane"));
    }
    std::string interpreter() const { return path("Quoril/Common/qorlperl"); }
};

TEST_F(PerlSelectTest, InterpreterBesideTheProductDirectoryGetsTheCommandLineUnchanged) {
    const std::string perl = install_recorder(interpreter(), 17);
    const Outcome run = run_tool(kArgv, "input for perl");
    EXPECT_EQ(run.exit_code, 17);
    EXPECT_EQ(run.err, "");
    const Recording seen = recording(perl);
    EXPECT_EQ(seen.argv, kArgv);
    EXPECT_EQ(seen.input, "input for perl");
}

// A trailing separator moves the lookup inside the product directory itself: ".../Quoril/Helvane/"
// leads to ".../Quoril/Helvane/Common/qorlperl".
TEST_F(PerlSelectTest, ProductDirectoryEndingWithASeparatorHoldsTheInterpreter) {
    set_product(path("Quoril/Helvane") + "/");
    const std::string perl = install_recorder(path("Quoril/Helvane/Common/qorlperl"), 0);
    EXPECT_EQ(run_tool(kArgv).exit_code, 0);
    EXPECT_TRUE(recording(perl).ran);
}

TEST_F(PerlSelectTest, ObsoletePerlVariableGivesAWarning) {
    install_recorder(interpreter(), 0);
    const Outcome run = run_tool(kArgv, "", {{"HVANE_USEPERL5", "1"}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err,
              "hvperl: Warning: You have set the EV HVANE_USEPERL5 to try to use hvperl\n or Helvane Perl. This is "
              "obsolete in Quoril Helvane release 7.0. \n Beginning with this release, Quoril Helvane distributes "
              "qorlperl only. \n You are using qorlperl now.\n");
}

// An empty value counts as unset, so only the second run traces; its trace reports HVANE_USEPERL5
// as NULL with length -1 because that run leaves it unset.
TEST_F(PerlSelectTest, DebugVariableTracesOnlyWhenNotEmpty) {
    install_recorder(interpreter(), 5);
    const Outcome quiet = run_tool({"perlselect", "a"}, "", {{"HVANE_USEPERL5_DEBUG", ""}});
    EXPECT_EQ(quiet.exit_code, 5);
    EXPECT_EQ(quiet.err, "");
    const Outcome traced = run_tool({"perlselect", "a"}, "", {{"HVANE_USEPERL5_DEBUG", "yes"}});
    EXPECT_EQ(traced.exit_code, 5);
    EXPECT_EQ(traced.err, "perlEnv NULL (len -1) debugEnv yes (len 3)\ninvoke " + interpreter() +
                              " perlselect a\n\nresult = 5\n");
}

TEST_F(PerlSelectTest, MissingInterpreterGives999) {
    const Outcome run = run_tool(kArgv);
    // 999, as a POSIX parent sees it.
    EXPECT_EQ(run.exit_code, 999 % 256);
    // 999 % 256 is 231, so both expectations state the same value.
    EXPECT_EQ(run.exit_code, 231);
    EXPECT_EQ(run.err, "hvperl: Error: CreateProcess(" + interpreter() + ") failed\n");
}

TEST_F(PerlSelectTest, ProductDirectoryWithoutASeparatorGivesNoLocation) {
    // A product value with no separator gives exit code 1 before any interpreter is started.
    const Outcome run = run_tool(kArgv, "", {{"HELVANE_PRODUCT_HOME", "product"}});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "hvperl: Error: Unable to determine qorlperl location in product\n");
}

}  // namespace
