// For tests that run their own program again to run one other test in a child: the CTest
// shard a run was given (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX) must not reach the child,
// whose filter names a test that may lie in another shard.
#ifndef HVTEST_SELF_EXEC_H
#define HVTEST_SELF_EXEC_H

#include <cstdlib>

namespace hvtest {

// Called before the child is started; GoogleTest read the shard when the program started.
inline void forget_test_shard() {
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
}

}  // namespace hvtest

#endif
