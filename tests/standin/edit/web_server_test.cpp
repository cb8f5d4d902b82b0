// Who gets into the web editor: the Host check, the token traded once for
// the session's secret, the refusal of a second browser, hostile requests of
// another local user; and the server itself over the loopback with a real
// HTTP client.
#include <gtest/gtest.h>

#include <httplib.h>

#include <thread>

#include "standin/edit/web_server.h"
#include "standin/host/services.h"
#include "support/web_editor.h"

namespace {

using Decision = standin::WebGate::Decision;

// The unequal pairs differ in the last character, in the length and in the first character, so a
// comparison that stops early or accepts a matching prefix fails at least one of them.
TEST(WebSecret, ComparesWholeTexts) {
    EXPECT_TRUE(standin::same_secret("abc", "abc"));
    EXPECT_TRUE(standin::same_secret("", ""));
    EXPECT_FALSE(standin::same_secret("abc", "abd"));
    EXPECT_FALSE(standin::same_secret("abc", "ab"));
    EXPECT_FALSE(standin::same_secret("xbc", "abc"));
    // An argument of 32 gives 64 lower-case hex digits, two for each unit. The server tests below
    // expect the same 64 of a session's secret.
    const std::string a = standin::random_hex(32), b = standin::random_hex(32);
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

// The Host must match as a whole, port included: a missing or neighbouring port, text before or
// after the name, a trailing dot and the IPv6 loopback are all refused. Only the letter case may
// differ, as LocalHost:8123 shows.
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
    // An origin is the http scheme and an allowed host with its port, so https fails even where
    // the rest is right. Browsers send the word null for a page with an opaque origin, such as a
    // sandboxed frame.
    EXPECT_TRUE(gate.origin_allowed("http://127.0.0.1:8123"));
    EXPECT_TRUE(gate.origin_allowed("http://localhost:8123"));
    EXPECT_FALSE(gate.origin_allowed("https://127.0.0.1:8123"));
    EXPECT_FALSE(gate.origin_allowed("http://evil.example"));
    EXPECT_FALSE(gate.origin_allowed("null"));
}

TEST(WebGate, TheTokenIsTradedOnceForTheSecretThatEveryApiRequestBrings) {
    // One gate serves the whole test and keeps its state between the calls, so the order of the
    // checks matters: what stands above the successful trade sees a closed session, what stands
    // below it an open one.
    standin::WebGate gate(8123, "TOKEN", "SESSION");
    using Asks = standin::WebGate::Asks;
    const std::string_view host = "127.0.0.1:8123";
    // The fields of a request are, in order, what it asks for, its Host, its Origin, whether it is
    // a POST, the token and the session's secret. Each helper leaves open only the fields its
    // checks vary.
    auto page = [&](std::optional<std::string_view> token) {
        return gate.decide({Asks::Page, host, "", false, token, ""}).kind;
    };
    auto api = [&](std::string_view secret, std::string_view origin = "", bool post = false) {
        return gate.decide({Asks::Api, host, origin, post, std::nullopt, secret}).kind;
    };
    // Gives back the whole decision and not just its kind, because the checks also read the secret
    // handed out and the reason for a refusal.
    auto trade = [&](std::string_view h, std::optional<std::string_view> token) {
        return gate.decide({Asks::Session, h, "http://127.0.0.1:8123", true, token, ""});
    };

    // Before the session opens: the page for anyone, the API for no one.
    EXPECT_EQ(page(std::nullopt), Decision::Allow);
    EXPECT_EQ(page("TOKEN"), Decision::Allow);
    EXPECT_EQ(page("TOKEX"), Decision::Forbidden);
    // The right secret is of no use yet: until a trade has opened the session, the gate refuses it
    // like a wrong one.
    EXPECT_EQ(api("SESSION"), Decision::Forbidden);
    EXPECT_EQ(trade(host, "TOKEX").kind, Decision::Forbidden);
    EXPECT_EQ(trade(host, std::nullopt).kind, Decision::Forbidden);
    EXPECT_EQ(trade("evil.example:8123", "TOKEN").kind, Decision::Forbidden);
    EXPECT_EQ(gate.decide({Asks::Session, host, "", false, "TOKEN", ""}).kind, Decision::Forbidden);  // a GET
    // None of the failed trades may open the session or use the token up; the same token still has
    // to work in the next step.
    EXPECT_FALSE(gate.session_open());

    const Decision opened = trade(host, "TOKEN");
    EXPECT_EQ(opened.kind, Decision::Open);
    EXPECT_EQ(opened.secret, "SESSION");
    EXPECT_TRUE(gate.session_open());

    EXPECT_EQ(api("SESSION"), Decision::Allow);
    EXPECT_EQ(api("SESSION", "http://localhost:8123", true), Decision::Allow);
    EXPECT_EQ(page(std::nullopt), Decision::Allow);   // a reload
    // A second browser with the token is refused, with the reason, at the
    // address and at the trade.
    EXPECT_EQ(page("TOKEN"), Decision::Refused);
    // Refused sets a right token that comes too late apart from a wrong one, which is Forbidden.
    // Over HTTP the two show as 409 and 403. The secret must stay empty here, or the second
    // browser could use the API with it.
    const Decision second = trade(host, "TOKEN");
    EXPECT_EQ(second.kind, Decision::Refused);
    EXPECT_TRUE(second.secret.empty());
    EXPECT_NE(second.reason.find("already open in another browser"), std::string::npos);
    // Wrong secrets, the token for the secret, foreign origins.
    for (std::string_view wrong : {"", "SESSIOM", "SESSION ", "TOKEN", "session"})
        EXPECT_EQ(api(wrong), Decision::Forbidden) << wrong;
    // The secret is right in both requests, so the origin alone decides. A page on another port of
    // the same machine counts as foreign.
    EXPECT_EQ(api("SESSION", "http://127.0.0.1:9000", true), Decision::Forbidden);
    EXPECT_EQ(api("SESSION", "null", true), Decision::Forbidden);
}

// The server over the loopback, with a driver whose main panel is open.
class WebServerTest : public ::testing::Test {
protected:
    standin::Services services;
    // Declared before the server that is built on it, so it is destroyed after the server.
    standin::WebDriver driver;
    std::unique_ptr<standin::WebServer> server;
    // The requests as they reach the preview function, with the frame and the outline already
    // worked out by the server. A request turned away earlier leaves no entry.
    std::vector<standin::PreviewRequest> asked;

    void SetUp() override {
        standin::WebOptions o;
        o.scene_name = "test.json";
        // The preview answers by the request's frame: 1 fails, 2 is dropped.
        o.preview = [this](standin::PreviewRequest r) {
            // Kept before the answer is chosen, so that failed and dropped previews are counted
            // along with the drawn ones.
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

    // The time limits turn a server that never answers into an empty result, which the ASSERT_TRUE
    // after each request reports, instead of a test that hangs.
    httplib::Client client() {
        httplib::Client c("127.0.0.1", server->port());
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        return c;
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }
};

TEST_F(WebServerTest, BeforeTheTradeThePageIsServedAndTheApiIsNot) {
    // Finding the text with rfind at position 0 checks that the address starts with it; the token
    // that follows is different for each server.
    EXPECT_EQ(server->url().rfind("http://127.0.0.1:" + std::to_string(server->port()) + "/?token=", 0), 0u);
    const std::string token = server->gate().token();
    auto c = client();
    for (const char *path : {"/", "/app.js", "/app.css"}) {
        auto r = c.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 200) << path;
        // The session travels in a header that the page's own script sets. A cookie would be sent
        // by the browser unasked, and cookies are shared between the ports of one host.
        EXPECT_FALSE(r->has_header("Set-Cookie")) << path;
    }
    // A curl of the printed address gets the page and uses nothing up.
    auto address = c.Get(("/?token=" + token).c_str());
    ASSERT_TRUE(address);
    EXPECT_EQ(address->status, 200);
    EXPECT_NE(address->body.find("/app.js"), std::string::npos);
    EXPECT_NE(address->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    EXPECT_FALSE(server->gate().session_open());
    // A path that does not exist gets 403 like the real ones, so before the trade the answers do
    // not tell which paths there are.
    for (const char *path : {"/api/state", "/api/preview?frame=0", "/nothing"}) {
        auto r = c.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 403) << path;
    }
    // The token is right and only the Host is foreign, so this shows that the Host is checked even
    // for a page request with a good token.
    auto foreign = c.Get(("/?token=" + token).c_str(), {{"Host", "evil.example:" + std::to_string(server->port())}});
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    EXPECT_FALSE(server->gate().session_open());
}

// Another local user's page or program, after the real page has traded the
// token: each request and what it gets. None of them reaches the edit.
TEST_F(WebServerTest, HostileRequestsAreRefusedAndTheRealPageGoesOn) {
    auto c = client();
    const std::string token = server->gate().token();
    const std::string secret = hudtest::open_web_session(c, token);
    ASSERT_EQ(secret.size(), 64u);
    const std::string port = std::to_string(server->port());
    std::string wrong = secret;
    // Changes one digit and keeps the length and the hex alphabet, so only a comparison of the
    // contents can tell it from the secret. A 0 becomes 1 and any other digit becomes 0, so the
    // result always differs.
    wrong[10] = wrong[10] == '0' ? '1' : '0';
    const std::string action = "{\"kind\":\"ok\",\"serial\":1}";
    // Expected are 409 for the right token used after the trade and 403 for all the rest. The
    // headers can hold a name twice, which the case with two secrets needs: a right one does not
    // make up for a wrong one beside it.
    struct Case {
        const char *what;
        const char *method;
        std::string path;
        httplib::Headers headers;
        std::string body;
        int status;
    } cases[] = {
        {"no secret", "GET", "/api/state", {}, "", 403},
        {"a wrong secret", "GET", "/api/state", {{"X-Hud-Session", wrong}}, "", 403},
        {"the token for the secret", "GET", "/api/state", {{"X-Hud-Session", token}}, "", 403},
        {"the old cookie replayed", "GET", "/api/state", {{"Cookie", "hud_session_" + port + "=" + secret}}, "", 403},
        {"the secret in the address", "GET", "/api/state?session=" + secret, {}, "", 403},
        {"the secret twice", "GET", "/api/state", {{"X-Hud-Session", secret}, {"X-Hud-Session", wrong}}, "", 403},
        {"an action with no secret", "POST", "/api/action", {}, action, 403},
        {"an action of another local port's page", "POST", "/api/action",
         {{"X-Hud-Session", secret}, {"Origin", "http://127.0.0.1:" + std::to_string(server->port() + 1)}}, action, 403},
        {"another Host", "GET", "/api/state", {{"X-Hud-Session", secret}, {"Host", "evil.example:" + port}}, "", 403},
        {"the preview with no secret", "GET", "/api/preview?frame=0", {}, "", 403},
        {"the leaving beacon with no secret", "POST", "/api/bye?page=A", {}, "", 403},
        {"the leaving beacon with a wrong secret", "POST", "/api/bye?page=A", {}, wrong, 403},
        {"the token traded again", "POST", "/api/session", {{"X-Hud-Token", token}}, "", 409},
        {"a wrong token traded", "POST", "/api/session", {{"X-Hud-Token", wrong}}, "", 403},
        {"the printed address again", "GET", "/?token=" + token, {}, "", 409},
        {"a wrong token in the address", "GET", "/?token=" + wrong, {}, "", 403},
    };
    for (const Case &k : cases) {
        httplib::Request req;
        req.method = k.method;
        req.path = k.path;
        req.headers = k.headers;
        req.body = k.body;
        if (!k.body.empty()) req.set_header("Content-Type", "text/plain");
        // A new client for each case, so that no connection or header of an earlier request can
        // influence the answer.
        auto fresh = client();
        auto r = fresh.send(req);
        ASSERT_TRUE(r) << k.what;
        EXPECT_EQ(r->status, k.status) << k.what;
        // A refusal that quoted the requested path would fail here in the case that puts the
        // secret in the address.
        EXPECT_EQ(r->body.find(secret), std::string::npos) << k.what << ": the answer gives the secret away";
    }
    EXPECT_TRUE(asked.empty()) << "a refused request drew a preview";
    EXPECT_FALSE(driver.abandoned()) << "a refused beacon ended the edit";

    // The real page carries on: the state, a bad body refused with the
    // reason, a stale action, a bad preview request.
    const httplib::Headers mine{{"X-Hud-Session", secret}};
    auto state = c.Get("/api/state", mine);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    EXPECT_NE(state->body.find("\"scene\":\"test.json\""), std::string::npos);
    // The same body got 403 above without the secret. With it the request passes the gate, and the
    // 409 now comes from the serial, which fits no panel waiting for an action.
    auto stale = c.Post("/api/action", mine, action, "application/json");
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 409);
    auto bad = c.Post("/api/action", mine, "not json", "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 422);
    auto frame = c.Get("/api/preview?frame=x", mine);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->status, 400);
}

TEST_F(WebServerTest, ThePreviewIsDrawnFailsForTheValueOrIsDroppedForANewerOne) {
    auto c = client();
    const httplib::Headers mine{{"X-Hud-Session", hudtest::open_web_session(c, server->gate().token())}};
    // Frame 9 lies past last_frame, which SetUp sets to 5, so frame 5 is drawn instead and the
    // answer's header names the frame really shown.
    auto done = c.Get("/api/preview?frame=9&outline=2", mine);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, 200);
    EXPECT_EQ(done->body, "PNG");
    EXPECT_EQ(done->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(done->get_header_value("X-Frame-Number"), "5");      // the scene's last frame
    // The generation counts the actions played, and this driver has played none; the empty script
    // checked at the end has the same cause.
    EXPECT_EQ(done->get_header_value("X-Preview-Generation"), "0");
    auto failed = c.Get("/api/preview?frame=1", mine);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    EXPECT_EQ(failed->body, "the preview of frame 1 failed for this value: the preview process was killed by signal 11");
    auto dropped = c.Get("/api/preview?frame=2", mine);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->status, 204);
    // The outline's width from the page, its colour from the scene; none
    // without a width.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].frame, 5);
    // The width 2 of the request replaces the 3 set in the options, while the colour stays that of
    // the options.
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
        // Stops the server of SetUp, or of the case before, ahead of its replacement. Each case
        // needs its own driver, since one that is abandoned would decide the next case too.
        server->stop();
        standin::WebDriver fresh;
        standin::WebOptions o;
        o.leave_grace = std::chrono::milliseconds(200);
        server = std::make_unique<standin::WebServer>(fresh, o);
        server->start();
        auto client_ = client();
        const std::string secret = hudtest::open_web_session(client_, server->gate().token());
        ASSERT_FALSE(secret.empty());
        // The secret comes in the body because a browser's beacon cannot set headers of its own.
        // The page's name in the query lets the server tell a late request of the leaving page
        // from one of a new page.
        auto bye = client_.Post("/api/bye?page=A", secret, "text/plain");
        ASSERT_TRUE(bye);
        EXPECT_EQ(bye->status, 204);
        if (c.after) {
            auto state = client_.Get("/api/state", {{"X-Hud-Session", secret}, {"X-Hud-Page", c.after}});
            ASSERT_TRUE(state);
        }
        // Waits at most 50 times 20 ms, one second, against a grace of 200 ms. The abandoned cases
        // leave the loop early; the reload runs the full second, which shows that the grace passed
        // without ending the edit.
        for (int i = 0; i < 50 && !fresh.abandoned(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(fresh.abandoned(), c.abandoned) << c.name;
        // The driver goes out of scope at the end of this turn, so the server must have stopped
        // using it by then. The next turn or TearDown stops the same server again, so stop has to
        // bear being called twice.
        server->stop();
    }
}

}  // namespace

namespace {

// A new address: the page open before is shut out (its secret and the old
// token refused), the new token opens the session again.
TEST_F(WebServerTest, ANewAddressShutsTheOldPageOutAndOpensAgain) {
    auto c = client();
    const std::string old_token = server->gate().token();
    const std::string old_secret = hudtest::open_web_session(c, old_token);
    ASSERT_FALSE(old_secret.empty());
    const std::string url = server->renew_url();
    // The 7 is the length of "?token=", and the token runs from there to the end of the address.
    const std::string new_token = url.substr(url.find("?token=") + 7);
    EXPECT_NE(new_token, old_token);
    EXPECT_FALSE(server->gate().session_open());
    auto shut = c.Get("/api/state", {{"X-Hud-Session", old_secret}});
    ASSERT_TRUE(shut);
    EXPECT_EQ(shut->status, 403);
    // Tried while the session is closed, so the refusal is due to the old token itself and not to
    // a session already open. The helper gives an empty text when the trade fails.
    EXPECT_EQ(hudtest::open_web_session(c, old_token), "");
    const std::string new_secret = hudtest::open_web_session(c, new_token);
    ASSERT_EQ(new_secret.size(), 64u);
    EXPECT_NE(new_secret, old_secret);
    auto state = c.Get("/api/state", {{"X-Hud-Session", new_secret}});
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
}

}  // namespace
