// A fresh home with HOME inside it, the provider's trace log in it, and a tracker stand-in.
#ifndef JIRALINKPROV_TESTS_CM_TRACKER_FIXTURE_H
#define JIRALINKPROV_TESTS_CM_TRACKER_FIXTURE_H

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "hvtest/fresh_home.h"
#include "jiralinkprov/cm_rest.h"
#include "jiralinkprov/cm_trace.h"
#include "tracker_standin/tracker.h"

class TrackerTest : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        // HOMEDRIVE and HOMEPATH are cleared as well, because cm_get_home_dir prefers them over
        // HOME. Any of the three that were set are kept in saved_ and put back in TearDown.
        for (const char *name : {"HOME", "HOMEDRIVE", "HOMEPATH"}) {
            if (const char *value = std::getenv(name)) saved_[name] = value;
            unsetenv(name);
        }
        setenv("HOME", path("user").c_str(), 1);
        setenv("HELVANE_PRODUCT_HOME", path("product").c_str(), 1);
        cm_trace_reset();
        tracker_ = std::make_unique<tracker::Tracker>(https_);
    }
    void TearDown() override {
        tracker_.reset();
        cm_trace_reset();
        // A test that changes the REST timeouts would pass them on to the next test, unless they
        // are reset here to a default-constructed CM_RestTimeouts.
        cm_rest_set_timeouts(CM_RestTimeouts{});
        unsetenv("HELVANE_PRODUCT_HOME");
        unsetenv("HOME");
        for (const auto &[name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
        FreshHome::TearDown();
    }
    // Traces every line of the provider at level 5 into the log.
    void trace_everything() {
        cm_trace_set_filter("CMOSLC:CMJIRA", 5);
        cm_trace_open_log("tester", getpid());
    }
    std::string trace_text() const {
        std::string log = cm_trace_log_path();
        // Backslashes in the log path become slashes before the file is opened and read whole.
        std::replace(log.begin(), log.end(), '\\', '/');
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    tracker::Tracker &tracker() { return *tracker_; }
    std::string url(const std::string &path) const { return tracker_->base_url() + path; }

    bool https_ = false;
    std::unique_ptr<tracker::Tracker> tracker_;
    std::map<std::string, std::string> saved_;
};

#endif
