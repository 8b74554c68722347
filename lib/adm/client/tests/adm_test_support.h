// Shared pieces of the administration client's tests: a stand-in fixture hosting the
// administration server, and a capture of the messages printed meanwhile.
#ifndef ADM_TEST_SUPPORT_H
#define ADM_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "admproplib/adm.h"
#include "admproplib/adm_proc_table.h"
#include "kssvclib/clock.h"
#include "kssvclib/imsg.h"
#include "kssvclib/sysutl.h"
#include "standin/fixture.h"
#include "xdrlib/locd.h"

// The whole text of a file ("" when it cannot be read).
inline std::string read_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Collects standard output and error messages while it lives.
class Messages {
public:
    Messages() { imsg_redirect_output(&Messages::collect, &out_, &Messages::collect, &err_); }
    ~Messages() { imsg_redirect_output(nullptr, nullptr, nullptr, nullptr); }
    const std::string &out() const { return out_; }
    const std::string &err() const { return err_; }
    bool empty() const { return out_.empty() && err_.empty(); }

private:
    static void collect(void *context, const char *text) { *static_cast<std::string *>(context) += text; }
    std::string out_;
    std::string err_;
};

// Gives this host the registry host of hvhost1, as the administration server's host.
inline void share_registry_with_hvhost1() {
    locd_host_info_t info{};
    std::snprintf(info.host, sizeof info.host, "%s", sysutl_myhostname());
    std::snprintf(info.os_name, sizeof info.os_name, "Linux");
    std::snprintf(info.registry_host, sizeof info.registry_host, "hvhost1");
    info.reachable = info.broker_running = 1;
    ASSERT_EQ(locd_set_host(&info), TBS_ST_OK);
}

// The administration stand-in on "hvhost1"; retries wait on the fake clock.
class AdmStandinTest : public standin::StandinTest {
protected:
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options;
        options.programs = {"admin"};
        return options;
    }
    void SetUp() override {
        standin::StandinTest::SetUp();
        ks_clock_use_fake(1700000000);
    }
    void TearDown() override {
        ks_clock_use_real();
        standin::StandinTest::TearDown();
    }

    // Calls of every procedure of the program.
    std::uint32_t all_calls() {
        std::uint32_t total = 0;
#define ADM_TEST_COUNT(number, name) total += control().calls(ADM_PROGRAM, number);
        ADM_PROCEDURES(ADM_TEST_COUNT)
#undef ADM_TEST_COUNT
        return total;
    }

    adm_handle_t *bind(const char *host = "hvhost1") {
        adm_handle_t *handle = nullptr;
        EXPECT_EQ(adm_get_handle(host, &handle), TBS_ST_OK);
        return handle;
    }
};

#endif
