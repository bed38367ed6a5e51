// The results site's reads over each store: the users listed newest first, each download the newest upload
// of its name byte for byte, an unknown user not found.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "results/Tables.h"

namespace fishtap::test {
namespace {

class SiteReads : public StoreTest {};
FISHTAP_OVER_EVERY_STORE(SiteReads);

TEST_P(SiteReads, ListTheUsersNewestFirstAndDownloadTheNewestUploadOfEachName) {
    RunningServer server(StoreConfig());
    auto client = server.Client();
    const std::string first = NewGuid();
    const std::string second = NewGuid();
    ASSERT_EQ(Register(client, DeviceUserJson(first, kAppId, "pw")), 201);
    ASSERT_EQ(Register(client, DeviceUserJson(second, kAppId, "pw")), 201);
    const std::string older = "trial,answer\n1  ,  0";
    const std::string newer = "trial,answer\n1  ,  1\r\n\xD9\x85";
    const std::string signUp = "name: \xD8\xB9\xD9\x84\xDB\x8C\n";
    for (const auto& [name, text] : {std::pair{"export", older}, {"SignUp", signUp}, {"export", newer}})
        ASSERT_EQ(PostForm(client, DataPath(kAppId, first), DeviceParts(first, kAppId, text, name, "Ali")),
                  201);

    const auto signIn = client.Post("/results/login", std::string("token=") + kReadToken,
                                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(signIn);
    const std::string setCookie = signIn->get_header_value("Set-Cookie");
    ASSERT_FALSE(setCookie.empty()) << signIn->status;
    const httplib::Headers session = {{"Cookie", setCookie.substr(0, setCookie.find(';'))}};

    const auto users = client.Get("/results/", session);
    ASSERT_TRUE(users);
    ASSERT_EQ(users->status, 200);
    const size_t firstAt = users->body.find(first);
    const size_t secondAt = users->body.find(second);
    ASSERT_NE(firstAt, std::string::npos);
    ASSERT_NE(secondAt, std::string::npos);
    EXPECT_LT(secondAt, firstAt) << "newest first";

    struct Case {
        std::string path;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"/results/users/" + first + "/export.txt", 200, newer},
        {"/results/users/" + first + "/SignUp.txt", 200, signUp},
        {"/results/users/" + second + "/export.txt", 404, ""},
        {"/results/users/" + NewGuid() + "/export.txt", 404, ""},
        {"/results/users/%FF%00/export.txt", 404, ""},
    };
    for (const auto& c : cases) {
        const auto res = client.Get(c.path, session);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path;
        if (c.status == 200) {
            EXPECT_EQ(res->body, c.body) << c.path;
        }
    }
    const auto page = client.Get("/results/users/" + first, session);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

// Downloads are read from the store and sent piece by piece: whatever the size, and across the pieces' edges,
// what arrives is the upload byte for byte, one after the other on one connection.
TEST_P(SiteReads, DownloadsOfAnySizeArriveWholeAndByteForByte) {
    RunningServer server(StoreConfig());
    auto client = server.Client();
    client.set_keep_alive(true);
    const std::string user = NewGuid();
    ASSERT_EQ(Register(client, DeviceUserJson(user, kAppId, "pw")), 201);
    const auto signIn = client.Post("/results/login", std::string("token=") + kReadToken,
                                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(signIn);
    const std::string setCookie = signIn->get_header_value("Set-Cookie");
    const httplib::Headers session = {{"Cookie", setCookie.substr(0, setCookie.find(';'))}};
    constexpr size_t kPiece = 256 * 1024;
    for (const size_t size : {size_t{0}, size_t{1}, kPiece, kPiece + 1, 5 * kPiece + 12345}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(32 + ((i * 2654435761u) >> 13) % 95);
        const auto res = client.Post(DataPath(kAppId, user),
                                     MultipartBody(kBoundary, DeviceParts(user, kAppId, bytes, "gyro", "")),
                                     std::string("multipart/form-data; boundary=") + kBoundary);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 201) << res->body;
        const std::string id = res->body.substr(6, res->body.size() - 7);  // {"id":N}
        const auto file = AdminGet(client, "/admin/uploads/" + id + "/file");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->status, 200);
        EXPECT_EQ(file->get_header_value("Content-Length"), std::to_string(size));
        EXPECT_TRUE(file->body == bytes) << "admin file, " << file->body.size() << " bytes";
        const auto original = client.Get("/results/users/" + user + "/gyro.txt", session);
        ASSERT_TRUE(original);
        EXPECT_EQ(original->status, 200);
        EXPECT_TRUE(original->body == bytes) << "results site, " << original->body.size() << " bytes";
    }
    EXPECT_EQ(AdminGet(client, "/admin/uploads/999/file")->status, 404);
}

// Tables longer than the pieces the store is read in (rows cut across the pieces' edges) are converted and
// scored as they are read: each CSV and JSON download is, byte for byte and in its stated length, what the
// whole table's conversion gives; the user page counts every trial and level, a description that comes back
// after another level included; a last row cut short is left out of all of them.
TEST_P(SiteReads, TablesLongerThanAPieceAreConvertedAndScoredAsTheyAreRead) {
    RunningServer server(StoreConfig());
    auto client = server.Client();
    const std::string user = NewGuid();
    ASSERT_EQ(Register(client, DeviceUserJson(user, kAppId, "pw")), 201);
    std::string trials(results::kTrialHeaderLine);
    const char* levels[] = {"Visual", "Auditory, part 1", "Visual"};
    for (int level = 0; level < 3; ++level)
        for (int trial = 1; trial <= 2200; ++trial) {
            const bool shark = trial % 4 == 0, tapped = trial % 3 != 0;
            trials += fmt::format(
                "\n{}  ,  {}  ,  1.6  ,  {}  ,  {}  ,  {}", levels[level],
                shark ? "Shark Visual" : "Fish Auditory", tapped ? "0.4" + std::to_string(trial) : "1.6",
                shark ? (tapped ? "comission error" : "correct reject") : (tapped ? "Hit" : "omission error"),
                trial);
            for (int r = 0; r < 9; ++r) trials += fmt::format("  ,  {}", (trial + r) % 2);
            trials += fmt::format("  ,  0  ,  {}", trial % 101 == 0 ? 1 : 0);
        }
    trials += "\nVisual  ,  Fish Visual  ,  1.6  ,  0.5";  // cut short
    std::string motion(results::kMotionHeaderLine);
    for (int row = 0; row < 12000; ++row)
        motion += fmt::format("\n{}  ,  {}  ,  0.0{}  ,  -0.5  ,  1E-05  ,  0.1  ,  0.2  ,  -0.98", row / 26,
                              row % 26 + 1, row);
    motion += "\n461  ,  3  ,  0.1";  // cut short
    ASSERT_GT(trials.size(), 3 * 256 * 1024u);
    ASSERT_GT(motion.size(), 3 * 256 * 1024u);
    for (const auto& [name, text] : {std::pair{"export", trials}, {"gyro", motion}})
        ASSERT_EQ(PostForm(client, DataPath(kAppId, user), DeviceParts(user, kAppId, text, name, "")), 201);
    const auto trialRows =
        results::ParseTrialTable(results::WithoutCutLastRow(trials, results::TableKind::Trial).whole);
    const auto motionRows =
        results::ParseMotionTable(results::WithoutCutLastRow(motion, results::TableKind::Motion).whole);
    ASSERT_EQ(trialRows.size(), 6600u);

    const auto signIn = client.Post("/results/login", std::string("token=") + kReadToken,
                                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(signIn);
    const std::string setCookie = signIn->get_header_value("Set-Cookie");
    const httplib::Headers session = {{"Cookie", setCookie.substr(0, setCookie.find(';'))}};
    const std::pair<const char*, std::string> downloads[] = {
        {"export.csv", results::TrialTableCsv(trialRows)},
        {"export.json", results::TrialTableJson(trialRows)},
        {"gyro.csv", results::MotionTableCsv(motionRows)},
        {"gyro.json", results::MotionTableJson(motionRows)},
    };
    for (const auto& [file, expected] : downloads) {
        const auto res = client.Get("/results/users/" + user + "/" + file, session);
        ASSERT_TRUE(res) << file;
        EXPECT_EQ(res->status, 200) << file;
        EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(expected.size())) << file;
        EXPECT_TRUE(res->body == expected) << file << ": " << res->body.size() << " bytes";
    }

    int hits = 0, commissions = 0, omissions = 0, interrupted = 0;
    for (const results::TrialRow& row : trialRows) {
        interrupted += row.interrupted;
        if (row.interrupted) continue;
        hits += row.response == results::Response::Hit;
        commissions += row.response == results::Response::Commission;
        omissions += row.response == results::Response::Omission;
    }
    const auto page = client.Get("/results/users/" + user, session);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    const std::string summary =
        fmt::format("6600 trials in 3 levels: {} hits, {} commissions, {} omissions, {} interrupted.", hits,
                    commissions, omissions, interrupted);
    EXPECT_NE(page->body.find(summary), std::string::npos) << summary;
    EXPECT_NE(page->body.find("The trial table ends inside its last row (line 6602)"), std::string::npos);
    EXPECT_NE(page->body.find("The motion table ends inside its last row (line 12002)"), std::string::npos);
    EXPECT_NE(page->body.find(">Auditory, part 1</text>"), std::string::npos);
}

// Sessions live in the store: a browser signed in at one server is signed in at another over the same store
// and after a restart; signing out at one ends it at all; an expired or made-up session opens nothing.
TEST_P(SiteReads, SessionsOutliveARestartAndAreSharedByServersOverOneStore) {
    const ServerConfig config = StoreConfig();
    auto signedIn = [](const RunningServer& server, const std::string& cookie) {
        const auto res = server.Client().Get("/results/", {{"Cookie", cookie}});
        return res ? res->status : -1;
    };
    std::string cookie;
    auto first = std::make_unique<RunningServer>(config);
    {
        const auto signIn = first->Client().Post("/results/login", std::string("token=") + kReadToken,
                                                 "application/x-www-form-urlencoded");
        ASSERT_TRUE(signIn);
        const std::string setCookie = signIn->get_header_value("Set-Cookie");
        cookie = setCookie.substr(0, setCookie.find(';'));
    }
    ASSERT_EQ(signedIn(*first, cookie), 200);
    EXPECT_EQ(CountRows(config.databasePath, "sessions"), 1);
    RunningServer second(config);
    EXPECT_EQ(signedIn(second, cookie), 200) << "another server over the store";
    first.reset();
    first = std::make_unique<RunningServer>(config);
    EXPECT_EQ(signedIn(*first, cookie), 200) << "after a restart";

    // One stored with an expiry already past, as the store keeps it: by the digest of its id.
    const std::string expiredId(64, 'e');
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(expiredId.data()),
                       expiredId.size(), nullptr, 0);
    std::string error;
    auto store = Database::Open(config.databasePath, error);
    ASSERT_TRUE(store) << error;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    ASSERT_EQ(
        store->InsertSession(std::string_view(reinterpret_cast<const char*>(digest), 32), now - 1, now - 10),
        Database::Result::Done);
    EXPECT_EQ(signedIn(second, "fishtap_results=" + expiredId), 303) << "expired";
    EXPECT_EQ(signedIn(second, "fishtap_results=" + std::string(64, 'f')), 303) << "never made";
    EXPECT_EQ(signedIn(second, "fishtap_results=x'; --"), 303);

    const auto out = second.Client().Post("/results/logout", {{"Cookie", cookie}}, "",
                                          "application/x-www-form-urlencoded");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 303);
    EXPECT_EQ(signedIn(*first, cookie), 303) << "signed out at the other server too";
}

// The users page reads one page of users from the store, newest first.
TEST_P(SiteReads, TheUsersListIsReadAPageAtATime) {
    RunningServer server(StoreConfig());
    auto client = server.Client();
    std::vector<std::string> ids;
    for (int i = 0; i < 21; ++i) {
        ids.push_back(NewGuid());
        ASSERT_EQ(Register(client, DeviceUserJson(ids.back(), kAppId, "pw")), 201);
    }
    const auto signIn = client.Post("/results/login", std::string("token=") + kReadToken,
                                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(signIn);
    const std::string setCookie = signIn->get_header_value("Set-Cookie");
    const httplib::Headers session = {{"Cookie", setCookie.substr(0, setCookie.find(';'))}};
    const auto page1 = client.Get("/results/", session);
    const auto page2 = client.Get("/results/?page=2", session);
    ASSERT_TRUE(page1 && page2);
    for (int i = 1; i < 21; ++i) {
        EXPECT_NE(page1->body.find(ids[i]), std::string::npos) << i;
        EXPECT_EQ(page2->body.find(ids[i]), std::string::npos) << i;
    }
    EXPECT_LT(page1->body.find(ids[20]), page1->body.find(ids[1])) << "newest first";
    EXPECT_EQ(page1->body.find(ids[0]), std::string::npos);
    EXPECT_NE(page2->body.find(ids[0]), std::string::npos);
}

}  // namespace
}  // namespace fishtap::test
