// Fixtures shared by the cmbuildlib tests: a scratch directory and captured messages.
#ifndef CM_TEST_UTIL_H
#define CM_TEST_UTIL_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cfs_int.h"
#include "cm/cfs.h"
#include "tbs_ids.h"
#include "kssvclib/imsg.h"

namespace cm_test {

// An object identifier of a family (first byte) with n as its last byte.
inline tbs_oid_t oid_of(unsigned char family, unsigned char n) {
    tbs_oid_t oid{};
    oid.bytes[0] = family;
    oid.bytes[15] = n;
    return oid;
}

// Every message printed while it lives, with its kind; no prefixes.
class MessageCapture {
public:
    MessageCapture() {
        imsg_get_redirect_procs(IMSG_KIND_COUNT, saved_, &saved_ctx_);
        imsg_out_proc_t procs[IMSG_KIND_COUNT];
        fill(procs, std::make_integer_sequence<int, IMSG_KIND_COUNT>{});
        imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, this);
        imsg_suppress_prefix(1);
    }
    ~MessageCapture() {
        imsg_suppress_prefix(0);
        imsg_set_redirect_procs(IMSG_KIND_COUNT, saved_, saved_ctx_);
    }
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    // Messages of one kind, in order.
    std::vector<std::string> of_kind(int kind) const {
        std::vector<std::string> out;
        for (const auto &[k, text] : lines_) {
            if (k == kind) out.push_back(text);
        }
        return out;
    }
    std::vector<std::string> errors() const { return of_kind(IMSG_ERROR); }
    std::string all() const {
        std::string out;
        for (const auto &line : lines_) out += line.second;
        return out;
    }
    void clear() { lines_.clear(); }

    // Called with each message as it is printed.
    std::function<void(int kind, const std::string &text)> on_message;

private:
    template <int Kind>
    static void receive(void *ctx, const char *text) {
        auto *self = static_cast<MessageCapture *>(ctx);
        self->lines_.emplace_back(Kind, text);
        if (self->on_message) self->on_message(Kind, text);
    }
    template <int... Kinds>
    static void fill(imsg_out_proc_t *procs, std::integer_sequence<int, Kinds...>) {
        ((procs[Kinds] = &receive<Kinds>), ...);
    }

    imsg_out_proc_t saved_[IMSG_KIND_COUNT] = {};
    void *saved_ctx_ = nullptr;
    std::vector<std::pair<int, std::string>> lines_;
};

// A fresh directory for the test's files, removed at the end.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/cmbuild_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // Writes text to name under the directory; returns the full path.
    std::string write(const std::string &name, const std::string &text) {
        const std::filesystem::path path = dir_ / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    std::filesystem::path dir_;
};

// Makes the directory the working directory while it lives.
class WorkingDir {
public:
    explicit WorkingDir(const std::filesystem::path &dir) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDir() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

// Parses -config rules with no config objects while it lives (tests of the syntax alone).
class NoConfigObjects {
public:
    NoConfigObjects() : saved_(cfs_set_config_resolver([](const cfs_t *, cfs_rule_t *) { return true; })) {}
    ~NoConfigObjects() { cfs_set_config_resolver(saved_); }
    NoConfigObjects(const NoConfigObjects &) = delete;
    NoConfigObjects &operator=(const NoConfigObjects &) = delete;

private:
    cfs_config_resolver_t saved_;
};

// A spec parsed for view_, which no registry knows (the parse's warning about it is
// swallowed; -config rules get no config objects); freed at the end.
class ParsedSpec : public ScratchDir {
protected:
    void TearDown() override {
        cfs_free(&spec_);
        ScratchDir::TearDown();
    }

    void parse(const std::string &text) {
        MessageCapture quiet;
        NoConfigObjects no_config;
        cfs_free(&spec_);
        const std::string path = write("spec", text);
        ASSERT_EQ(cfs_parse(path.c_str(), &view_, &spec_), TBS_ST_OK) << quiet.all();
    }

    tbs_uuid_t view_{{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6}};
    cfs_t *spec_ = nullptr;
};

}  // namespace cm_test

#endif
