// Request parsing, the remote-link URL form and the provider object with factories that
// lack handlers, in process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "cm_tracker_fixture.h"
#include "i18nlib/i18n.h"
#include "jiralinkprov/cm_jira.h"
#include "jiralinkprov/cm_parser.h"
#include "jiralinkprov/cm_provider.h"
#include "jiralinkprov/cm_util.h"
#include "jiralinkprov/cm_xml_vocab.h"

namespace {

using json = nlohmann::json;

// Loads entry index of the tw catalog with no arguments, so expectations compare against the
// catalog's own text instead of copying its wording.
std::string tw(int index) {
    std::string text;
    cm_load_message(text, _cm_tw_CM_Oslc_msg_table_adr(), index);
    return text;
}

TEST(CmJiraLinkTest, SelectorsRoundTripThroughLinkUrls) {
    const struct {
        const char *selector;
        const char *url;
        bool reads_back;
    } cases[] = {
        {"a@b:c", "http://a---b--c", true},
        {"main@\\vob:/x/y", "http://main---\\vob--/x/y", true},
        {"plain", "http://plain", true},
        {"a-b@c", "http://a-b---c", true},
        {"a--b@c", "http://a--b---c", false},
        {"x:-y", "http://x---y", false},
        {"a-@b", "http://a----b", false},
    };
    // Used only for can_link, whose answer must agree with reads_back in every case.
    CM_JIRAOslcHandlerFactory factory;
    for (const auto &c : cases) {
        EXPECT_EQ(cm_jira_link_url(c.selector), c.url) << c.selector;
        EXPECT_EQ(cm_jira_link_selector(c.url) == c.selector, c.reads_back) << c.selector;
        EXPECT_EQ(factory.can_link(c.selector), c.reads_back) << c.selector;
    }
    EXPECT_EQ(cm_jira_link_selector("ftp://a---b"), "ftp://a@b") << "no http:// keeps the whole URL";
    EXPECT_EQ(cm_jira_link_selector("see http://a--b"), "a:b");
}

TEST(CmParserTest, Base64) {
    const struct {
        const char *text;
        bool valid;
    } cases[] = {{"aHZ1c2Vy", true}, {"QQ==", true}, {"QUI=", true}, {"QQ", true}, {"a+/9", true},
                 {"a!b", false},     {"QQ=x", false}, {"A", false},   {"QQ===", false}, {"AA==", false}};
    // Unpadded groups such as "QQ" pass; a lone leftover character, a character after '=', three
    // '=' and "AA==" are refused.
    for (const auto &c : cases) {
        EXPECT_EQ(cm_is_base64(c.text), c.valid) << c.text;
    }
}

// parse keeps the text in request_ because parse_provider_context takes it by non-const reference
// and may replace it with an error text; the returned config belongs to the caller and is held in
// a unique_ptr.
class CmParserContextTest : public TrackerTest {
protected:
    std::unique_ptr<CM_ProvConfig> parse(const std::string &text) {
        request_ = text;
        return std::unique_ptr<CM_ProvConfig>(parser_.parse_provider_context(request_));
    }
    CM_JIRA_CMIParser parser_;
    std::string request_;
};

TEST_F(CmParserContextTest, ProviderContext) {
    auto config = parse(
        "{\"providername\":\"a/b\\\\c d\",\"baseurl\":\"http://h//\",\"queryuri\":\"q\",\"tracelevel\":\"3\","
        "\"tracesubsystem\":\"CMOSLC\",\"username\":\"dQ==\",\"password\":\"cA==\"}");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->GetBaseUrl(), "http://h/");
    EXPECT_EQ(config->GetTaskUrlPrefix(), "http://h//rest/api/latest");
    EXPECT_EQ(config->GetQueryUrl(), "q");
    EXPECT_EQ(config->GetCredentialPath(), "a%2Fb%5Cc%20d");
    EXPECT_EQ(config->GetUserPath(), "JIRAUser");
    // User name and password stay in their base64 form; the tracelevel string "3" becomes the
    // integer 3.
    EXPECT_EQ(config->GetUserName(), "dQ==");
    EXPECT_EQ(config->GetPassword(), "cA==");
    EXPECT_EQ(config->GetTraceLevel(), 3);
    EXPECT_EQ(config->GetTraceSubsystems(), "CMOSLC");
    // The handler factory the config carries is a CM_JIRAOslcHandlerFactory, the same type the
    // round-trip test uses for can_link.
    EXPECT_NE(nullptr, dynamic_cast<CM_JIRAOslcHandlerFactory *>(config->GetHandlerFactory()));

    config = parse("{\"providername\":\"p\",\"baseurl\":\"http://h/\",\"tracelevel\":\"0\","
                   "\"tracesubsystem\":\"CMOSLC\"}");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->GetBaseUrl(), "http://h");
    EXPECT_EQ(config->GetTraceSubsystems(), "");

    // Outside ASCII: escaped byte by byte after conversion, or refused when the native code set
    // cannot hold the name.
    config = parse("{\"providername\":\"\xC3\xA9\",\"baseurl\":\"http://h\"}");
    // The name is two UTF-8 bytes; a UTF-8 native code set keeps them and escapes each one, giving
    // "%C3%A9".
    if (std::string(i18n_charset_name(i18n_charset_open_special(I18N_CHARSET_NATIVE))) == "UTF-8") {
        ASSERT_TRUE(config);
        EXPECT_EQ(config->GetCredentialPath(), "%C3%A9");
    } else {
        // On refusal the request buffer is overwritten with catalog entry 0, the format-error
        // text.
        EXPECT_FALSE(config);
        EXPECT_EQ(request_, tw(0));
    }

    // An empty request yields no config, and request_ stays empty.
    EXPECT_FALSE(parse(""));
    EXPECT_EQ(request_, "") << "an empty request leaves no text";
}

TEST(CmParserTest, VersionAndTaskData) {
    const std::string full =
        "{\"hvversion\":{\"universal_selector\":\"s\",\"display_name\":\"d\",\"viewtype\":\"v\"},"
        "\"cmtask\":{\"taskid\":\"T-1\"}}";
    // The second argument decides whether display_name is read. With 0 it is read, and with 1 it
    // is skipped, so the field stays empty even though the request holds it.
    std::unique_ptr<CM_CmiData> data(CM_CMIParser::parse_data(full, 0));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->universal_selector, "s");
    EXPECT_EQ(data->display_name, "d");
    EXPECT_EQ(data->view_type, "v");
    EXPECT_EQ(data->task_id, "T-1");
    data.reset(CM_CMIParser::parse_data(full, 1));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->display_name, "") << "an optional display name is not read";

    const std::string nameless =
        "{\"hvversion\":{\"universal_selector\":\"s\",\"viewtype\":\"v\"},\"cmtask\":{\"taskid\":\"T-1\"}}";
    CM_CmiData record;
    // Codes seen here: 0 for success, 10001 for a null record, 10002 for text that is not a JSON
    // object, and 10005 for a missing required member, such as display_name under flag 0 or
    // viewtype.
    EXPECT_EQ(CM_CMIParser::parse_hv_data(nameless, &record, 1), 0);
    EXPECT_EQ(CM_CMIParser::parse_hv_data(nameless, &record, 0), 10005);
    EXPECT_EQ(CM_CMIParser::parse_hv_data(nameless, nullptr, 1), 10001);
    EXPECT_EQ(CM_CMIParser::parse_hv_data("{", &record, 1), 10002);
    EXPECT_EQ(CM_CMIParser::parse_hv_data("{\"hvversion\":{\"universal_selector\":\"s\"}}", &record, 1), 10005);
    // A cmtask without taskid and a request without cmtask both count as missing data; a JSON
    // array is a format error.
    EXPECT_EQ(CM_CMIParser::parse_task_data("{\"cmtask\":{}}", &record), 10005);
    EXPECT_EQ(CM_CMIParser::parse_task_data("{}", &record), 10005);
    EXPECT_EQ(CM_CMIParser::parse_task_data("[]", &record), 10002);
}

TEST(CmOslcBaseTest, AssociateAndDisassociateEditTheLinksMap) {
    CM_OslcBase base;
    CM_LinksMap links;
    const CM_XmlQName none;
    // Links are keyed by selector. Repeating the same text with an empty property is a duplicate
    // (10008), while a changed property or text replaces the entry, leaving one link that holds
    // "two".
    EXPECT_EQ(base.associate_hvversion("a@b", "one", none, links), 0);
    EXPECT_EQ(base.associate_hvversion("a@b", "one", none, links), 10008);
    EXPECT_EQ(base.associate_hvversion("a@b", "one", cm_qn_oslc_cm_tracksChangeSet(), links), 0)
        << "another link property replaces the entry";
    EXPECT_EQ(base.associate_hvversion("a@b", "two", cm_qn_oslc_cm_tracksChangeSet(), links), 0);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links.at("a@b").GetText(), "two");
    // Removing an absent selector also reports 10008, the same code as a duplicate association.
    EXPECT_EQ(base.disassociate_hvversion("c@d", links), 10008);
    EXPECT_EQ(base.disassociate_hvversion("a@b", links), 0);
    EXPECT_TRUE(links.empty());
    // Handler statuses 20002 to 20005 map to distinct provider codes; every other value listed,
    // including 20001, 20008 and -1, falls back to 10001.
    const struct {
        int handler;
        int provider;
    } statuses[] = {{0, 0}, {20002, 10004}, {20003, 10005}, {20004, 10006}, {20005, 10009}, {20001, 10001},
                    {20008, 10001}, {-1, 10001}};
    for (const auto &s : statuses) {
        EXPECT_EQ(CM_OslcBase::map_oslc_status(s.handler), s.provider) << s.handler;
    }
}

// A factory that makes only what it is told to.
class PartialFactory : public CM_OslcHandlerFactory {
public:
    // Get and set handlers are never made, and a connect handler is made only when connect_ is
    // true; clone copies that flag, so a cloned factory behaves the same.
    explicit PartialFactory(bool connect) : connect_(connect) {}
    CM_OslcGetTask *createGetRequestHandler() override { return nullptr; }
    CM_OslcSetTask *createSetRequestHandler() override { return nullptr; }
    CM_OslcConnect *createConnectHandler() override { return connect_ ? new CM_OslcConnect() : nullptr; }
    CM_OslcHandlerFactory *clone() override { return new PartialFactory(connect_); }

private:
    bool connect_;
};

class PartialParser : public CM_CMIParser {
public:
    explicit PartialParser(bool connect, int trace_level = 0) : connect_(connect), trace_level_(trace_level) {}
    // Ignores the request text and returns a fixed config that receives a new PartialFactory. The
    // credential path names which factory was built, and the trace test looks for that name.
    CM_ProvConfig *parse_provider_context(std::string &) override {
        auto *config = new CM_ProvConfig("http://h", "http://h/rest/api/latest", "", {}, {}, "", "JIRAUser",
                                         connect_ ? "partial-connect" : "partial-none", "dQ==", "cA==", {},
                                         new PartialFactory(connect_));
        config->SetTraceLevel(trace_level_);
        config->SetTraceSubsystems("CMOSLC");
        return config;
    }

private:
    bool connect_;
    int trace_level_;
};

class CmProviderTest : public TrackerTest {
protected:
    // The operation must always leave a new[]-allocated JSON text in answer, because it is parsed
    // before being released with delete[].
    json run(const std::function<int(char **)> &operation, int &rc) {
        char *answer = nullptr;
        rc = operation(&answer);
        json parsed = json::parse(answer);
        delete[] answer;
        return parsed;
    }
};

TEST_F(CmProviderTest, FactoryWithoutHandlersAnswers10004) {
    PartialParser none(false);
    int rc = 0;
    // INITIALIZE returns the provider pointer or null, which the lambda turns into rc. Without a
    // connect handler it fails with status 10004 and a message beginning with catalog entry 2;
    // rfind at position 0 checks only that prefix, since more text may follow.
    json answer = run([&](char **out) { return CM_Provider::INITIALIZE("{}", out, none) ? 0 : -1; }, rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(answer["status_code"], "10004");
    EXPECT_EQ(answer["error_message"].get<std::string>().rfind(tw(2), 0), 0u) << answer.dump();

    PartialParser connect_only(true);
    CM_Provider *provider = nullptr;
    answer = run(
        [&](char **out) {
            provider = CM_Provider::INITIALIZE("{}", out, connect_only);
            return provider ? 0 : -1;
        },
        rc);
    ASSERT_NE(nullptr, provider) << answer.dump();
    // With only a connect handler INITIALIZE succeeds, but GET_TASK answers -1 with exactly status
    // 10004 and entry 2, nothing more.
    answer = run([&](char **out) { return provider->GET_TASK("{\"cmtask\":{\"taskid\":\"T\"}}", out); }, rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(answer, json({{"status_code", "10004"}, {"error_message", tw(2)}}));

    // COMMIT without get or set handlers fails and still drops its actions.
    answer = run(
        [&](char **out) {
            return provider->ASSOCIATE(
                "{\"hvversion\":{\"universal_selector\":\"s\",\"display_name\":\"d\",\"viewtype\":\"v\"},"
                "\"cmtask\":{\"taskid\":\"T\"}}",
                out);
        },
        rc);
    // ASSOCIATE answers 1 and queues the action under its task, as the next test's pending map
    // shows.
    EXPECT_EQ(rc, 1);
    answer = run([&](char **out) { return provider->COMMIT("", out); }, rc);
    // COMMIT fails with 10007, and the pending map is cleared anyway, so a later COMMIT cannot
    // retry those actions.
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(answer["status_code"], "10007");
    EXPECT_TRUE(provider->pending_actions().empty());
}

TEST_F(CmProviderTest, PendingActionsGroupByTask) {
    PartialParser connect_only(true);
    CM_Provider *provider = nullptr;
    int rc = 0;
    run([&](char **out) { return (provider = CM_Provider::INITIALIZE("{}", out, connect_only)) ? 0 : -1; }, rc);
    ASSERT_NE(nullptr, provider);
    // Actions group under their task id. T-2 twice and T-1 once give two keys, and the two T-2
    // requests for the same selector stay as two entries instead of merging.
    for (const char *task : {"T-2", "T-1", "T-2"}) {
        const std::string request =
            "{\"hvversion\":{\"universal_selector\":\"s\",\"display_name\":\"d\",\"viewtype\":\"v\"},"
            "\"cmtask\":{\"taskid\":\"" + std::string(task) + "\"}}";
        run([&](char **out) { return provider->ASSOCIATE(request.c_str(), out); }, rc);
    }
    ASSERT_EQ(provider->pending_actions().size(), 2u);
    EXPECT_EQ(provider->pending_actions().at("T-2").size(), 2u);
    // A new INITIALIZE drops what was pending.
    run([&](char **out) { return CM_Provider::INITIALIZE("{}", out, connect_only) ? 0 : -1; }, rc);
    EXPECT_TRUE(provider->pending_actions().empty());
}

TEST_F(CmProviderTest, InitializeOpensTheTraceLogOfTheProcessUser) {
    // Trace level 4 switches tracing on during INITIALIZE.
    PartialParser traced(true, 4);
    int rc = 0;
    run([&](char **out) { return CM_Provider::INITIALIZE("{}", out, traced) ? 0 : -1; }, rc);
    EXPECT_EQ(rc, 0);
    const std::string log = trace_text();
    // The log path must contain "cm_trace". The credential-prompt line is present, but "Looking
    // for partial-connect", written before the log file opened, is not, so early lines are dropped
    // rather than buffered.
    EXPECT_NE(cm_trace_log_path().find("cm_trace"), std::string::npos) << cm_trace_log_path();
    EXPECT_NE(log.find("Setting user creds from prompt"), std::string::npos) << log;
    EXPECT_EQ(log.find("Looking for partial-connect"), std::string::npos) << "lines before the log opened are not kept";
}

TEST_F(CmProviderTest, CertificateLabelIsTheFirstLineOfTheHomeFile) {
    // With no label file the label is empty. Once .cmi_cert_label exists under the fixture's user
    // directory, only its first line comes back, without the newline.
    EXPECT_EQ(CM_Provider::get_certificate_label(), "");
    std::filesystem::create_directories(path("user"));
    std::ofstream(path("user") + "/.cmi_cert_label") << "smart card 1\nsecond line\n";
    EXPECT_EQ(CM_Provider::get_certificate_label(), "smart card 1");
}

}  // namespace
