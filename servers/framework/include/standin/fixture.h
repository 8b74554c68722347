/* GoogleTest base: each test runs against stand-ins on a fresh $HELVANE_HOME. Override
 * standin_options() to choose programs and switches. A test that asks for the options the
 * previous test asked for gets that test's process, brought back to a fresh start: no
 * connection, registration, counter, fault, switch or program state of the previous test is
 * left (take_standins, leave_standins in standin/control.h). A process that was stopped or
 * ended is never handed on. */
#ifndef STANDIN_FIXTURE_H
#define STANDIN_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>

#include "standin/control.h"

namespace standin {

class StandinTest : public ::testing::Test {
protected:
    virtual StandinOptions standin_options() const { return {}; }
    /* False: the test's process is its own, started for it and stopped after it. */
    virtual bool shares_standins() const { return true; }

    void SetUp() override {
        if (shares_standins()) {
            standins_ = take_standins(standin_options());
            return;
        }
        standins_ = std::make_unique<StandinProcess>(standin_options());
        standins_->start();
    }
    void TearDown() override {
        if (shares_standins()) {
            leave_standins(std::move(standins_));
        }
        standins_.reset();
    }

    StandinProcess &standins() { return *standins_; }
    ControlClient &control() { return standins_->control(); }

private:
    std::unique_ptr<StandinProcess> standins_;
};

}  // namespace standin

#endif
