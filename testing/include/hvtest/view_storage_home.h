// A fresh home holding an empty view storage directory "v.vws", with the clock held at
// 1700000000 until the test ends.
#ifndef HVTEST_VIEW_STORAGE_HOME_H
#define HVTEST_VIEW_STORAGE_HOME_H

#include <filesystem>
#include <string>

#include "hvtest/fresh_home.h"
#include "kssvclib/clock.h"

class ViewStorageHome : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        ks_clock_use_fake(1700000000);
        storage_ = path("v.vws");
        std::filesystem::create_directories(storage_);
    }
    void TearDown() override {
        ks_clock_use_real();
        FreshHome::TearDown();
    }
    std::string storage_;
};

#endif
