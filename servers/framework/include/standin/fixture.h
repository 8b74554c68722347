/* GoogleTest base: each test runs against its own stand-in process on a fresh
 * $HELVANE_HOME. Override standin_options() to choose programs and switches. */
#ifndef STANDIN_FIXTURE_H
#define STANDIN_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>

#include "standin/control.h"

namespace standin {

class StandinTest : public ::testing::Test {
protected:
    virtual StandinOptions standin_options() const { return {}; }

    void SetUp() override {
        standins_ = std::make_unique<StandinProcess>(standin_options());
        standins_->start();
    }
    void TearDown() override { standins_.reset(); }

    StandinProcess &standins() { return *standins_; }
    ControlClient &control() { return standins_->control(); }

private:
    std::unique_ptr<StandinProcess> standins_;
};

}  // namespace standin

#endif
