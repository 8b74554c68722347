// Replaced global operator new whose allocations can be made to fail. Only the test programs
// built with testing/src/failing_new.cpp (hv_alloc_tests) have it.
#ifndef HVTEST_FAILING_NEW_H
#define HVTEST_FAILING_NEW_H

namespace hvtest {

// While it lives, allocations through operator new succeed `allowed` more times and then all
// fail (std::bad_alloc, or null for the nothrow forms).
class FailingNew {
public:
    explicit FailingNew(long allowed);
    ~FailingNew();
    FailingNew(const FailingNew &) = delete;
    FailingNew &operator=(const FailingNew &) = delete;

    // Allocations refused so far.
    long refused() const;
};

}  // namespace hvtest

#endif
