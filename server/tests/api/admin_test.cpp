#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "api/GuessLimiter.h"

namespace fishtap::test {
namespace {

using nlohmann::json;

// One user with one upload, so every read endpoint has something to answer with.
struct Seeded {
    std::string userId = NewGuid();
    std::vector<std::string> paths;
};

Seeded Seed(RunningServer& server) {
    Seeded seeded;
    auto client = server.Client();
    EXPECT_EQ(Register(client, DeviceUserJson(seeded.userId, kAppId, "pw")), 201);
    EXPECT_EQ(PostForm(client, DataPath(kAppId, seeded.userId),
                       DeviceParts(seeded.userId, kAppId, "t", "export", "")),
              201);
    seeded.paths = {"/admin/users", "/admin/users/" + seeded.userId + "/uploads", "/admin/uploads/1",
                    "/admin/uploads/1/file"};
    return seeded;
}

TEST(AdminAccess, OnlyTheExactBearerTokenOpensTheReadEndpoints) {
    TempDir dir;
    ServerConfig config = TestConfig(dir.Path());
    config.wrongTokensPerAddress = 1000;  // which tokens open, not how many guesses an address has
    RunningServer server(config);
    const Seeded seeded = Seed(server);
    auto client = server.Client();
    const std::string token = kReadToken;
    struct Case {
        const char* what;
        std::optional<std::string> authorization;
        int status;
    };
    const Case cases[] = {
        {"no header", std::nullopt, 401},
        {"empty header", "", 401},
        {"wrong token", "Bearer wrong", 401},
        {"token without scheme", token, 401},
        {"basic scheme", "Basic " + token, 401},
        {"token with a suffix", "Bearer " + token + "x", 401},
        {"token cut short", "Bearer " + token.substr(0, token.size() - 1), 401},
        {"scheme only", "Bearer ", 401},
        {"exact token", "Bearer " + token, 200},
        {"scheme in lower case", "bearer " + token, 200},
    };
    for (const auto& path : seeded.paths) {
        for (const auto& c : cases) {
            httplib::Headers headers;
            if (c.authorization) headers.emplace("Authorization", *c.authorization);
            const auto res = client.Get(path.c_str(), headers);
            ASSERT_TRUE(res) << path << " " << c.what;
            EXPECT_EQ(res->status, c.status) << path << " " << c.what;
            if (c.status == 401) {
                EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Bearer realm=\"fishtap-server\"");
                EXPECT_EQ(res->body.find(seeded.userId), std::string::npos) << "nothing leaks with a 401";
            }
        }
    }
}

TEST(AdminAccess, WithoutAConfiguredTokenReadAccessIsOff) {
    TempDir dir;
    ServerConfig config = TestConfig(dir.Path());
    config.readToken.clear();
    RunningServer server(config);
    const Seeded seeded = Seed(server);
    auto client = server.Client();
    for (const auto& path : seeded.paths) {
        for (const std::string authorization : {"", "Bearer ", "Bearer x"}) {
            const auto res = client.Get(path.c_str(), {{"Authorization", authorization}});
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 403) << path << " with '" << authorization << "'";
        }
    }
}

class AdminReads : public StoreTest {};
FISHTAP_OVER_EVERY_STORE(AdminReads);

TEST_P(AdminReads, UnknownOrMalformedIdsAreNotFound) {
    RunningServer server(StoreConfig());
    Seed(server);
    auto client = server.Client();
    const char* paths[] = {
        "/admin/uploads/2",
        "/admin/uploads/2/file",
        "/admin/uploads/0",
        "/admin/uploads/99999999999999999999999",
        "/admin/uploads/1%20OR%201=1",
        "/admin/uploads/-1",
        "/admin/users/00000000-0000-4000-8000-000000000000/uploads",
        "/admin/users/x%27%20OR%20%271%27%3D%271/uploads",
        // Ids no text column can hold: not UTF-8, a NUL.
        "/admin/users/%FF%FE/uploads",
        "/admin/users/a%00b/uploads",
    };
    for (const char* path : paths) {
        const auto res = AdminGet(client, path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
    }
    // The listing of a user with no uploads is an empty list, not an error.
    const std::string quiet = NewGuid();
    ASSERT_EQ(Register(client, DeviceUserJson(quiet, kAppId, "pw")), 201);
    const auto res = AdminGet(client, "/admin/users/" + quiet + "/uploads");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "[]");
    const auto users = AdminGet(client, "/admin/users");
    ASSERT_TRUE(users);
    EXPECT_EQ(json::parse(users->body).size(), 2u);
}

// The users list is read from the store a page at a time and sent as it is read: every user in the order they
// registered, as one compact JSON array, whether the users fill their last page exactly or spill one over.
TEST_P(AdminReads, TheUsersListHoldsEveryUserInTheOrderTheyRegistered) {
    RunningServer server(StoreConfig());
    auto client = server.Client();
    std::string error;
    auto store = Database::Open(server.DatabasePath(), error);
    ASSERT_TRUE(store) << error;
    std::vector<std::string> ids;
    for (const size_t count : {size_t{0}, size_t{1000}, size_t{1001}}) {
        SCOPED_TRACE(count);
        while (ids.size() < count) {
            RegistrationRecord user;
            user.id = user.userName = NewGuid();
            user.appId = kAppId;
            ASSERT_EQ(store->InsertUser(user, "hash"), Database::Result::Done);
            ids.push_back(user.id);
        }
        const auto res = AdminGet(client, "/admin/users");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        const auto users = nlohmann::ordered_json::parse(res->body);
        ASSERT_EQ(users.size(), count);
        for (size_t i = 0; i < count; ++i) {
            ASSERT_EQ(users[i]["id"], ids[i]) << i;
            ASSERT_EQ(users[i]["userName"], ids[i]) << i;
            ASSERT_EQ(users[i]["appId"], kAppId) << i;
            ASSERT_EQ(users[i].size(), 4u) << "id, appId, userName, created";
        }
        EXPECT_EQ(res->body, users.dump());
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    }
}

// Wrong tokens are counted per client address: a flood slows its own sources only, whether it signs in to the
// results site or reads /admin, straight or through a trusted proxy (by the address the proxy forwards).
TEST(GuessLimit, AFloodOfWrongTokensSlowsOnlyTheAddressesItComesFrom) {
    TempDir dir;
    ServerConfig config = TestConfig(dir.Path());
    config.wrongTokensPerAddress = 4;
    config.wrongTokenRefillSeconds = 60;
    config.trustedProxies = {"127.0.0.9"};
    RunningServer server(config);
    const std::string right = kReadToken;
    struct Client {
        std::string source;
        std::string forwarded;  // X-Forwarded-For, sent through the proxy
    };
    auto send = [&](const Client& from, const std::string& request) {
        RawConnection c(server.Port(), from.source);
        const std::string forwarded =
            from.forwarded.empty() ? "" : "X-Forwarded-For: " + from.forwarded + "\r\n";
        const size_t headEnd = request.find("\r\n") + 2;
        EXPECT_TRUE(c.Send(request.substr(0, headEnd) + forwarded + request.substr(headEnd)));
        return c.ReadResponse().value_or(RawResponse{});
    };
    auto signIn = [&](const Client& from, const std::string& token) {
        const std::string body = "token=" + token;
        return send(from,
                    "POST /results/login HTTP/1.1\r\nHost: x\r\nContent-Type: "
                    "application/x-www-form-urlencoded\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body);
    };
    auto read = [&](const Client& from, const std::string& token) {
        return send(from,
                    "GET /admin/users HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\n\r\n");
    };
    using Attempt = std::function<RawResponse(const Client&, const std::string&)>;
    struct Case {
        const char* what;
        Attempt attempt;
        Client flooder, other;
        int allowed;
    };
    const Case cases[] = {
        {"sign-in", signIn, {"127.0.0.2", ""}, {"127.0.0.3", ""}, 303},
        {"read", read, {"127.0.0.4", ""}, {"127.0.0.5", ""}, 200},
        {"sign-in behind the proxy",
         signIn,
         {"127.0.0.9", "198.51.100.7"},
         {"127.0.0.9", "198.51.100.8"},
         303},
        {"read behind the proxy", read, {"127.0.0.9", "198.51.100.9"}, {"127.0.0.9", "198.51.100.10"}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < config.wrongTokensPerAddress; ++i)
            EXPECT_EQ(c.attempt(c.flooder, "guess").status, 401);
        const RawResponse refused = c.attempt(c.flooder, "guess");
        EXPECT_EQ(refused.status, 429);
        EXPECT_TRUE(std::regex_search(refused.head, std::regex("\r\nRetry-After: (5[0-9]|60)\r\n")))
            << "the time until the next guess: " << refused.head;
        EXPECT_EQ(c.attempt(c.flooder, right).status, 429) << "out of guesses, the token is not looked at";
        EXPECT_EQ(c.attempt(c.other, right).status, c.allowed) << "another address is let in";
        EXPECT_EQ(c.attempt(c.other, "guess").status, 401) << "and has guesses of its own";
    }
}

TEST(GuessLimit, CountsAnIpv6ClientByItsSlash64) {
    EXPECT_EQ(GuessLimiter::KeyOf("2001:db8:1:2:3:4:5:6"), "2001:db8:1:2::/64");
    EXPECT_EQ(GuessLimiter::KeyOf("2001:db8:1:2::ffff"), "2001:db8:1:2::/64");
    EXPECT_NE(GuessLimiter::KeyOf("2001:db8:1:3::1"), GuessLimiter::KeyOf("2001:db8:1:2::1"));
    EXPECT_EQ(GuessLimiter::KeyOf("127.0.0.2"), "127.0.0.2");
}

TEST(Health, AnswersOk) {
    TempDir dir;
    RunningServer server(TestConfig(dir.Path()));
    auto client = server.Client();
    const auto res = client.Get("/health");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "ok");
}

TEST(Guide, IsOpenToAllAndKeptToTheSitesOwnResources) {
    TempDir dir;
    RunningServer server(TestConfig(dir.Path()));
    auto client = server.Client();
    const auto res = client.Get("/guide");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(res->body.find("<h1>Giving the test</h1>"), std::string::npos);
    EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
}

}  // namespace
}  // namespace fishtap::test
