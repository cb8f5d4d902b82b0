// Who gets into the web editor: the Host check, the token and the one
// session cookie, the refusal of a second browser, foreign origins; and the
// server itself over the loopback with a real HTTP client.
#include <gtest/gtest.h>

#include <httplib.h>

#include <thread>

#include "standin/edit/web_server.h"
#include "standin/host/services.h"

namespace {

using Decision = standin::WebGate::Decision;

TEST(WebSecret, ComparesWholeTexts) {
    EXPECT_TRUE(standin::same_secret("abc", "abc"));
    EXPECT_TRUE(standin::same_secret("", ""));
    EXPECT_FALSE(standin::same_secret("abc", "abd"));
    EXPECT_FALSE(standin::same_secret("abc", "ab"));
    EXPECT_FALSE(standin::same_secret("xbc", "abc"));
    const std::string a = standin::random_hex(32), b = standin::random_hex(32);
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(WebGate, AcceptsOnlyTheLoopbackNamesWithItsPort) {
    standin::WebGate gate(8123, "t", "s");
    struct Case {
        const char *host;
        bool ok;
    } cases[] = {
        {"127.0.0.1:8123", true},   {"localhost:8123", true},  {"LocalHost:8123", true},
        {"127.0.0.1:8124", false},  {"127.0.0.1", false},      {"localhost", false},
        {"evil.example:8123", false}, {"127.0.0.2:8123", false}, {"[::1]:8123", false},
        {"127.0.0.1:8123.evil", false}, {"x127.0.0.1:8123", false}, {"", false},
        {"localhost.:8123", false},
    };
    for (const auto &c : cases) EXPECT_EQ(gate.host_allowed(c.host), c.ok) << c.host;
    EXPECT_TRUE(gate.origin_allowed("http://127.0.0.1:8123"));
    EXPECT_TRUE(gate.origin_allowed("http://localhost:8123"));
    EXPECT_FALSE(gate.origin_allowed("https://127.0.0.1:8123"));
    EXPECT_FALSE(gate.origin_allowed("http://evil.example"));
    EXPECT_FALSE(gate.origin_allowed("null"));
}

TEST(WebGate, TheTokenOpensOneSessionAndTheCookieCarriesIt) {
    standin::WebGate gate(8123, "TOKEN", "SESSION");
    const std::string host = "127.0.0.1:8123";
    const std::string mine = "a=1; hud_session_8123=SESSION";

    // Before the session opens, neither a cookie nor a wrong token gets in.
    EXPECT_EQ(gate.decide(host, std::nullopt, "", "", false).kind, Decision::Forbidden);
    EXPECT_EQ(gate.decide(host, std::nullopt, mine, "", false).kind, Decision::Forbidden);
    EXPECT_EQ(gate.decide(host, std::string("TOKEX"), "", "", false).kind, Decision::Forbidden);
    // The right token on a foreign Host does not open it either.
    EXPECT_EQ(gate.decide("evil.example:8123", std::string("TOKEN"), "", "", false).kind, Decision::Forbidden);
    EXPECT_FALSE(gate.session_open());

    EXPECT_EQ(gate.decide(host, std::string("TOKEN"), "", "", false).kind, Decision::Open);
    EXPECT_TRUE(gate.session_open());
    EXPECT_EQ(gate.set_cookie(), "hud_session_8123=SESSION; Path=/; HttpOnly; SameSite=Strict");

    EXPECT_EQ(gate.decide(host, std::nullopt, mine, "", false).kind, Decision::Allow);
    EXPECT_EQ(gate.decide("localhost:8123", std::nullopt, mine, "http://localhost:8123", true).kind, Decision::Allow);
    EXPECT_EQ(gate.decide(host, std::string("TOKEN"), mine, "", false).kind, Decision::Allow);   // a reload
    // A second browser with the token is refused, with the reason.
    const Decision second = gate.decide(host, std::string("TOKEN"), "", "", false);
    EXPECT_EQ(second.kind, Decision::Refused);
    EXPECT_NE(second.reason.find("already open in another browser"), std::string::npos);
    // Wrong cookies, another editor's cookie, foreign hosts and origins.
    EXPECT_EQ(gate.decide(host, std::nullopt, "hud_session_8123=SESSIOM", "", false).kind, Decision::Forbidden);
    EXPECT_EQ(gate.decide(host, std::nullopt, "hud_session_9000=SESSION", "", false).kind, Decision::Forbidden);
    EXPECT_EQ(gate.decide("evil.example:8123", std::nullopt, mine, "", false).kind, Decision::Forbidden);
    EXPECT_EQ(gate.decide(host, std::nullopt, mine, "http://evil.example", true).kind, Decision::Forbidden);
}

// The server over the loopback, with a driver whose main panel is open.
class WebServerTest : public ::testing::Test {
protected:
    standin::Services services;
    standin::WebDriver driver;
    std::unique_ptr<standin::WebServer> server;
    std::vector<standin::PreviewRequest> asked;

    void SetUp() override {
        standin::WebOptions o;
        o.scene_name = "test.json";
        // The preview answers by the request's frame: 1 fails, 2 is dropped.
        o.preview = [this](standin::PreviewRequest r) {
            asked.push_back(r);
            using R = standin::PreviewProcess::Result;
            if (r.frame == 1) return R::failed("the preview process was killed by signal 11");
            if (r.frame == 2) return R{R::Dropped, "", "", ""};
            return R{R::Done, "PNG", "", ""};
        };
        o.last_frame = 5;
        o.outline = {3, {255, 255, 255, 153}};
        server = std::make_unique<standin::WebServer>(driver, o);
        server->start();
    }
    void TearDown() override { server->stop(); }

    httplib::Client client() {
        httplib::Client c("127.0.0.1", server->port());
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        return c;
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }
};

TEST_F(WebServerTest, RequestsWithoutTheTokenOrFromAForeignHostGet403) {
    EXPECT_EQ(server->url().rfind("http://127.0.0.1:" + std::to_string(server->port()) + "/?token=", 0), 0u);
    const std::string token = server->gate().token();
    auto c = client();
    for (const char *path : {"/", "/app.js", "/api/state", "/api/preview?frame=0", "/nothing"}) {
        auto r = c.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 403) << path;
    }
    auto post = c.Post("/api/action", "{\"kind\":\"ok\",\"serial\":1}", "application/json");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 403);
    auto foreign = c.Get(("/?token=" + token).c_str(), {{"Host", "evil.example:" + std::to_string(server->port())}});
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    EXPECT_FALSE(server->gate().session_open());
}

TEST_F(WebServerTest, TheTokenGivesTheCookieAndASecondBrowserIsRefused) {
    const std::string token = server->gate().token();
    auto first = client();
    auto open = first.Get(("/?token=" + token).c_str());
    ASSERT_TRUE(open);
    EXPECT_EQ(open->status, 303);
    EXPECT_EQ(open->get_header_value("Location"), "/");
    const std::string set_cookie = open->get_header_value("Set-Cookie");
    EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(set_cookie.find("SameSite=Strict"), std::string::npos);
    const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));

    auto page = first.Get("/", {{"Cookie", cookie}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("/app.js"), std::string::npos);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    auto state = first.Get("/api/state", {{"Cookie", cookie}});
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    EXPECT_NE(state->body.find("\"scene\":\"test.json\""), std::string::npos);

    auto second = client();
    auto refused = second.Get(("/?token=" + token).c_str());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 409);
    EXPECT_NE(refused->body.find("already open in another browser"), std::string::npos);

    // A POST from another site's page is refused even with the cookie.
    auto cross = first.Post("/api/action", {{"Cookie", cookie}, {"Origin", "http://evil.example"}},
                            "{\"kind\":\"ok\",\"serial\":1}", "application/json");
    ASSERT_TRUE(cross);
    EXPECT_EQ(cross->status, 403);
    // With no panel open, an action is stale; a bad body is refused with the reason.
    auto stale = first.Post("/api/action", {{"Cookie", cookie}}, "{\"kind\":\"ok\",\"serial\":1}", "application/json");
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 409);
    auto bad = first.Post("/api/action", {{"Cookie", cookie}}, "not json", "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 422);
    auto frame = first.Get("/api/preview?frame=x", {{"Cookie", cookie}});
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->status, 400);
}

TEST_F(WebServerTest, ThePreviewIsDrawnFailsForTheValueOrIsDroppedForANewerOne) {
    auto c = client();
    auto open = c.Get(("/?token=" + server->gate().token()).c_str());
    ASSERT_TRUE(open);
    const httplib::Headers cookie{{"Cookie", open->get_header_value("Set-Cookie").substr(
                                                 0, open->get_header_value("Set-Cookie").find(';'))}};
    auto done = c.Get("/api/preview?frame=9&outline=2", cookie);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, 200);
    EXPECT_EQ(done->body, "PNG");
    EXPECT_EQ(done->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(done->get_header_value("X-Frame-Number"), "5");      // the scene's last frame
    EXPECT_EQ(done->get_header_value("X-Preview-Generation"), "0");
    auto failed = c.Get("/api/preview?frame=1", cookie);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    EXPECT_EQ(failed->body, "the preview of frame 1 failed for this value: the preview process was killed by signal 11");
    auto dropped = c.Get("/api/preview?frame=2", cookie);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->status, 204);
    // The outline's width from the page, its colour from the scene; none
    // without a width.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].frame, 5);
    EXPECT_EQ(asked[0].outline, (standin::Outline{2, {255, 255, 255, 153}}));
    EXPECT_FALSE(asked[1].outline.has_value());
    EXPECT_EQ(asked[0].script, "");
}

TEST_F(WebServerTest, ABrowserThatLeavesCancelsTheEditAndAReloadDoesNot) {
    // A short grace: the page's beacon and then silence, or a request of the
    // leaving page itself handled after its beacon: both end the edit. A
    // reload (a request of another page) carries on.
    struct Case {
        const char *name;
        const char *after;      // the page that asks for the state after the beacon; null: none
        bool abandoned;
    } cases[] = {{"silence", nullptr, true}, {"the leaving page's last poll", "A", true}, {"a reload", "B", false}};
    for (const Case &c : cases) {
        server->stop();
        standin::WebDriver fresh;
        standin::WebOptions o;
        o.leave_grace = std::chrono::milliseconds(200);
        server = std::make_unique<standin::WebServer>(fresh, o);
        server->start();
        auto client_ = client();
        auto open = client_.Get(("/?token=" + server->gate().token()).c_str());
        ASSERT_TRUE(open);
        const std::string set_cookie = open->get_header_value("Set-Cookie");
        const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
        auto bye = client_.Post("/api/bye?page=A", {{"Cookie", cookie}}, "", "text/plain");
        ASSERT_TRUE(bye);
        EXPECT_EQ(bye->status, 204);
        if (c.after) {
            auto state = client_.Get("/api/state", {{"Cookie", cookie}, {"X-Hud-Page", c.after}});
            ASSERT_TRUE(state);
        }
        for (int i = 0; i < 50 && !fresh.abandoned(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(fresh.abandoned(), c.abandoned) << c.name;
        server->stop();
    }
}

}  // namespace
