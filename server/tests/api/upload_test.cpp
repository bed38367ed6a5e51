#include <curl/curl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ServerTestSupport.h"

namespace fishtap::test {
namespace {

using nlohmann::json;

std::string FromBase64(const std::string& text) {
    std::string bytes(text.size(), '\0');
    size_t length = 0;
    EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.c_str(),
                                text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    bytes.resize(length);
    return bytes;
}

// A server with one registered user under kAppId.
class UploadTest : public StoreTest {
  protected:
    void SetUp() override { Start(StoreConfig()); }

    void Start(ServerConfig config) {
        server.reset();
        server = std::make_unique<RunningServer>(std::move(config));
        userId = NewGuid();
        auto client = server->Client();
        ASSERT_EQ(Register(client, DeviceUserJson(userId, kAppId, "pw")), 201);
    }

    // The stored upload as the read endpoint gives it.
    json Details(httplib::Client& client, int64_t id) {
        const auto res = AdminGet(client, "/admin/uploads/" + std::to_string(id));
        EXPECT_TRUE(res && res->status == 200);
        return res ? json::parse(res->body) : json();
    }

    std::unique_ptr<RunningServer> server;
    std::string userId;
};

FISHTAP_OVER_EVERY_STORE(UploadTest);

// The details of an upload whose parts are read from the store in several pieces are, byte for byte, the
// document written whole: characters of two to four bytes across the pieces' edges, escapes, Base64 of every
// remainder; a file that is not UTF-8 only after its first piece, or that ends inside a character, has a null
// text.
TEST_P(UploadTest, TheDetailsOfLongPartsAreTheDocumentWrittenWhole) {
    auto client = server->Client();
    constexpr size_t kPiece = 256 * 1024;
    // Characters of two, three and four bytes cut by the first three pieces' edges, between rows that need
    // escaping.
    std::string text;
    auto fill = [&](size_t upTo) {
        while (text.size() < upTo) text += std::string("\"\t\\  ,  0.25\n").substr(0, upTo - text.size());
    };
    fill(kPiece - 1);
    text += "\xD9\x85";
    fill(2 * kPiece - 2);
    text += "\xE2\x82\xAC";
    fill(3 * kPiece - 1);
    text += "\xF0\x9F\x90\x9F";
    fill(3 * kPiece + 100);
    struct Case {
        const char* name;
        std::string file;
        bool isText;
    };
    const Case cases[] = {
        {"text", text, true},
        {"text, one byte more", text + "x", true},
        {"text, two bytes more", text + "xy", true},
        {"not UTF-8 after the first piece", text.substr(0, kPiece + 7) + "\xFF" + text.substr(kPiece + 7),
         false},
        {"ends inside a character", text + "\xE2\x82", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parts = DeviceParts(userId, kAppId, text, c.name, "\xD8\xB9\xD9\x84\xDB\x8C");
        parts[2].content = c.file;
        const auto posted = client.Post(DataPath(kAppId, userId), MultipartBody(kBoundary, parts),
                                        std::string("multipart/form-data; boundary=") + kBoundary);
        ASSERT_TRUE(posted);
        ASSERT_EQ(posted->status, 201) << posted->body;
        const int64_t id = json::parse(posted->body)["id"];
        const auto res = AdminGet(client, "/admin/uploads/" + std::to_string(id));
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        const auto sent = nlohmann::ordered_json::parse(res->body);
        std::string base64(sodium_base64_encoded_len(c.file.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(base64.data(), base64.size(), reinterpret_cast<const unsigned char*>(c.file.data()),
                          c.file.size(), sodium_base64_VARIANT_ORIGINAL);
        base64.pop_back();
        const nlohmann::ordered_json whole = {
            {"id", id},
            {"userId", userId},
            {"appId", kAppId},
            {"created", sent["created"]},
            {"userid", userId},
            {"appid", kAppId},
            {"file",
             {{"fileName", "file.dat"},
              {"contentType", "application/octet-stream"},
              {"size", c.file.size()},
              {"text", c.isText ? nlohmann::ordered_json(c.file) : nlohmann::ordered_json(nullptr)},
              {"base64", base64}}},
            {"fileName", c.name},
            {"rawdata", text},
            {"location", std::string("\xD8\xB9\xD9\x84\xDB\x8C ") + c.name}};
        const std::string expected =
            whole.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(expected.size()));
        EXPECT_TRUE(res->body == expected) << res->body.size() << " bytes against " << expected.size();
    }
}

TEST_P(UploadTest, AHandWrittenFormIsStoredAndReadBackByteForByte) {
    auto client = server->Client();
    // Everything a careless parser gets wrong: CR LF inside the content, dashes at a line start, the
    // boundary after a bare LF (only CR LF starts a delimiter), a trailing CR LF, NUL and bytes that are
    // not UTF-8, and Persian text.
    const std::string fileBytes = std::string("h1,h2\r\n\r\n-- not a delimiter\r\n\n--") + kBoundary +
                                  std::string("\x00\xFF\xFE", 3) + "\r\n";
    const std::string table = "\n1  ,  \xD9\x85\xD8\xA7\xD9\x87\xDB\x8C  ,  0.25\r\n";
    auto parts = DeviceParts(userId, kAppId, table, "export", "\xD8\xB9\xD9\x84\xDB\x8C");
    parts[2].content = fileBytes;
    const auto path = DataPath(kAppId, userId);
    const auto res = client.Post(path.c_str(), MultipartBody(kBoundary, parts),
                                 (std::string("multipart/form-data; boundary=") + kBoundary).c_str());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 201) << res->body;
    const int64_t id = json::parse(res->body)["id"];

    const auto file = AdminGet(client, "/admin/uploads/" + std::to_string(id) + "/file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(file->body, fileBytes);

    const json details = Details(client, id);
    EXPECT_EQ(details["userId"], userId);
    EXPECT_EQ(details["appId"], kAppId);
    EXPECT_EQ(details["userid"], userId);
    EXPECT_EQ(details["appid"], kAppId);
    EXPECT_EQ(details["fileName"], "export");
    EXPECT_EQ(details["rawdata"], table);
    EXPECT_EQ(details["location"], "\xD8\xB9\xD9\x84\xDB\x8C export");
    EXPECT_EQ(details["file"]["fileName"], "file.dat");
    EXPECT_EQ(details["file"]["contentType"], "application/octet-stream");
    EXPECT_EQ(details["file"]["size"], fileBytes.size());
    EXPECT_TRUE(details["file"]["text"].is_null()) << "the file is not UTF-8";
    EXPECT_EQ(FromBase64(details["file"]["base64"]), fileBytes);

    // A null location on the device gives a value that starts with the space; a text file reads back as text.
    const auto second = DeviceParts(userId, kAppId, table, "gyro", "");
    ASSERT_EQ(PostForm(client, path, second), 201);
    const auto list = AdminGet(client, "/admin/users/" + userId + "/uploads");
    ASSERT_TRUE(list);
    const json uploads = json::parse(list->body);
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0]["id"], id);
    EXPECT_EQ(uploads[0]["fileName"], "export");
    EXPECT_EQ(uploads[0]["size"], fileBytes.size());
    EXPECT_EQ(uploads[1]["fileName"], "gyro");
    EXPECT_EQ(uploads[1]["location"], " gyro");
    EXPECT_EQ(uploads[1]["size"], table.size());
    const json gyro = Details(client, uploads[1]["id"]);
    EXPECT_EQ(gyro["file"]["text"], table);
    EXPECT_EQ(gyro["location"], " gyro");
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// The device's uploader builds its form with libcurl's MIME encoder; this sends the same form that way.
TEST_P(UploadTest, ALibcurlMimeFormLikeTheDevicesIsAccepted) {
    std::string table = "a,b,c";
    for (int i = 0; table.size() < 2 * 1024 * 1024; ++i) table += fmt::format("\n{}  ,  0.125  ,  -1", i);
    const std::string url = "http://127.0.0.1:" + std::to_string(server->Port()) + DataPath(kAppId, userId);

    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    curl_mime* form = curl_mime_init(curl);
    auto text = [&](const char* name, const std::string& value) {
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, name);
        curl_mime_data(part, value.data(), value.size());
    };
    text("userid", userId);
    text("appid", kAppId);
    curl_mimepart* file = curl_mime_addpart(form);
    curl_mime_name(file, "file");
    curl_mime_data(file, table.data(), table.size());
    curl_mime_filename(file, "file.dat");
    curl_mime_type(file, "application/octet-stream");
    text("fileName", "gyro");
    text("rawdata", table);
    text("location", " gyro");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_mime_free(form);
    curl_easy_cleanup(curl);
    ASSERT_EQ(status, 201);

    auto client = server->Client();
    const auto file2 = AdminGet(client, "/admin/uploads/1/file");
    ASSERT_TRUE(file2);
    EXPECT_EQ(file2->body, table);
    const json details = Details(client, 1);
    EXPECT_EQ(details["rawdata"], table);
    EXPECT_EQ(details["location"], " gyro");
    EXPECT_EQ(details["file"]["fileName"], "file.dat");
}

TEST_P(UploadTest, TheAddressDecidesBetweenForbiddenAndNotFound) {
    auto client = server->Client();
    const std::string otherAppUser = NewGuid();
    ASSERT_EQ(Register(client, DeviceUserJson(otherAppUser, kOtherAppId, "pw")), 201);
    const std::string unknownApp = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
    struct Case {
        const char* what;
        std::string appId;
        std::string userId;
        int status;
    };
    const Case cases[] = {
        {"unknown application", unknownApp, userId, 403},
        {"unknown application and user", unknownApp, NewGuid(), 403},
        {"unknown user", kAppId, NewGuid(), 404},
        {"user of the other application", kAppId, otherAppUser, 404},
        {"this user under the other application", kOtherAppId, userId, 404},
        {"SQL in the user id", kAppId, "x%27%20OR%20%271%27%3D%271", 404},
        {"SQL in the application id", "x%27%20OR%20%271%27%3D%271", userId, 403},
    };
    for (const auto& c : cases) {
        // The parts match the address, so only the address can be at fault.
        EXPECT_EQ(
            PostForm(client, DataPath(c.appId, c.userId), DeviceParts(c.userId, c.appId, "t", "export", "")),
            c.status)
            << c.what;
    }
    EXPECT_EQ(CountRows(server->DatabasePath(), "uploads"), 0);
    // The refused requests left the keep-alive connection in step.
    const auto health = client.Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->body, "ok");
    EXPECT_EQ(PostForm(client, DataPath(kOtherAppId, otherAppUser),
                       DeviceParts(otherAppUser, kOtherAppId, "t", "x", "")),
              201);
}

TEST_P(UploadTest, MalformedFormsAreRefusedWithBadRequest) {
    auto client = server->Client();
    const auto path = DataPath(kAppId, userId);
    const auto good = DeviceParts(userId, kAppId, "a,b\n1  ,  2", "export", "Ali");
    auto changed = [&](auto change) {
        auto parts = good;
        change(parts);
        return parts;
    };
    struct Case {
        std::string what;
        std::vector<FormPart> parts;
    };
    std::vector<Case> cases;
    for (size_t i = 0; i < good.size(); ++i) {
        cases.push_back({"missing " + good[i].name,
                         changed([&](auto& p) { p.erase(p.begin() + static_cast<long>(i)); })});
    }
    cases.push_back({"repeated fileName", changed([](auto& p) { p.push_back(p[3]); })});
    cases.push_back({"extra part", changed([](auto& p) {
                         p.push_back({"note", std::nullopt, std::nullopt, "hi"});
                     })});
    cases.push_back({"userid differs", changed([](auto& p) { p[0].content = NewGuid(); })});
    cases.push_back({"appid differs", changed([](auto& p) { p[1].content = kOtherAppId; })});
    cases.push_back({"file without file name", changed([](auto& p) { p[2].fileName.reset(); })});
    cases.push_back({"text part as a file", changed([](auto& p) { p[4].fileName = "rawdata.txt"; })});
    cases.push_back({"text part of another type", changed([](auto& p) { p[3].contentType = "image/png"; })});
    cases.push_back({"rawdata not UTF-8", changed([](auto& p) { p[4].content = "a\xC0\xAF"; })});
    cases.push_back({"location not UTF-8", changed([](auto& p) { p[5].content = "\xFF export"; })});
    cases.push_back({"empty fileName", changed([](auto& p) { p[3].content = ""; })});
    cases.push_back(
        {"fileName with a line break", changed([](auto& p) { p[3].content = "export\nX-Evil: 1"; })});
    cases.push_back(
        {"file name with a control byte", changed([](auto& p) { p[2].fileName = "file\x01.dat"; })});
    for (const auto& c : cases) EXPECT_EQ(PostForm(client, path, c.parts), 400) << c.what;

    // Broken framing and bodies that are no form at all.
    const std::string type = std::string("multipart/form-data; boundary=") + kBoundary;
    const std::string body = MultipartBody(kBoundary, good);
    struct RawCase {
        const char* what;
        std::string body;
        std::string contentType;
    };
    const RawCase raw[] = {
        {"no closing delimiter", body.substr(0, body.size() - (std::string(kBoundary).size() + 6)), type},
        {"cut inside a part", body.substr(0, body.size() / 2), type},
        {"other boundary", body, "multipart/form-data; boundary=somethingElse"},
        {"no boundary", body, "multipart/form-data"},
        {"JSON", R"({"userid":"x"})", "application/json"},
        {"url-encoded", "userid=x&appid=y", "application/x-www-form-urlencoded"},
        {"empty", "", type},
    };
    for (const auto& c : raw) {
        const auto res = client.Post(path.c_str(), c.body, c.contentType.c_str());
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, 400) << c.what;
    }
    EXPECT_EQ(CountRows(server->DatabasePath(), "uploads"), 0);
    EXPECT_EQ(PostForm(client, path, good), 201) << "the good form itself is accepted";
}

TEST_P(UploadTest, BodiesAndFieldsOverTheirLimitsAreTooLarge) {
    ServerConfig config = StoreConfig();
    config.maxBodyBytes = 64 * 1024;
    config.maxFieldBytes = 256;
    Start(config);
    auto client = server->Client();
    const auto path = DataPath(kAppId, userId);
    const std::string type = std::string("multipart/form-data; boundary=") + kBoundary;

    // A form of exactly the limit is stored; one byte more is refused.
    auto formOfSize = [&](size_t size) {
        auto parts = DeviceParts(userId, kAppId, "", "export", "");
        const size_t frame = MultipartBody(kBoundary, parts).size();
        parts[2].content = std::string(size - frame, 'x');
        return parts;
    };
    EXPECT_EQ(MultipartBody(kBoundary, formOfSize(config.maxBodyBytes)).size(), config.maxBodyBytes);
    EXPECT_EQ(PostForm(client, path, formOfSize(config.maxBodyBytes)), 201);
    EXPECT_EQ(PostForm(client, path, formOfSize(config.maxBodyBytes + 1)), 413);

    auto longField = DeviceParts(userId, kAppId, "t", std::string(257, 'n'), "");
    EXPECT_EQ(PostForm(client, path, longField), 413) << "fileName over the field limit";
    auto longLocation = DeviceParts(userId, kAppId, "t", "export", std::string(300, 'L'));
    EXPECT_EQ(PostForm(client, path, longLocation), 413) << "location over the field limit";

    // A body sent in chunks declares no length up front; it is cut off all the same.
    const std::string big = MultipartBody(kBoundary, formOfSize(2 * config.maxBodyBytes));
    const auto chunked = client.Post(
        path.c_str(),
        [&](size_t offset, httplib::DataSink& sink) {
            const size_t n = std::min<size_t>(8192, big.size() - offset);
            sink.write(big.data() + offset, n);
            if (offset + n == big.size()) sink.done();
            return true;
        },
        type.c_str());
    if (chunked) {
        EXPECT_EQ(chunked->status, 413);  // the server may hang up before the client has read it
    }
    EXPECT_EQ(CountRows(server->DatabasePath(), "uploads"), 1);
}

TEST_P(UploadTest, ConcurrentUploadsEachKeepTheirOwnBytes) {
    constexpr int kThreads = 8;
    constexpr int kEach = 6;
    // Sizes differ per thread so that a mixed-up row cannot pass for another one.
    auto textFor = [](int t, int i) {
        return fmt::format("thread {} upload {}{}", t, i,
                           std::string(static_cast<size_t>(1000 * (t + 1)), 'z'));
    };
    std::atomic<int> stored{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto client = server->Client();
            for (int i = 0; i < kEach; ++i) {
                const auto parts =
                    DeviceParts(userId, kAppId, textFor(t, i), fmt::format("t{}-{}", t, i), "");
                stored += PostForm(client, DataPath(kAppId, userId), parts) == 201;
            }
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(stored, kThreads * kEach);

    auto client = server->Client();
    const auto list = AdminGet(client, "/admin/users/" + userId + "/uploads");
    ASSERT_TRUE(list);
    const json uploads = json::parse(list->body);
    ASSERT_EQ(uploads.size(), static_cast<size_t>(kThreads * kEach));
    for (const auto& upload : uploads) {
        const std::string name = upload["fileName"];
        const int t = std::stoi(name.substr(1));
        const int i = std::stoi(name.substr(name.find('-') + 1));
        const auto file =
            AdminGet(client, "/admin/uploads/" + std::to_string(upload["id"].get<int64_t>()) + "/file");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->body, textFor(t, i));
    }
}

TEST_P(UploadTest, AnUploadSentAgainIsStoredOnceAndAnsweredAsStored) {
    auto client = server->Client();
    const auto path = DataPath(kAppId, userId);
    const std::string otherUser = NewGuid();
    ASSERT_EQ(Register(client, DeviceUserJson(otherUser, kAppId, "pw")), 201);
    const auto form = DeviceParts(userId, kAppId, "a,b\n1  ,  2", "export", "Ali");
    auto post = [&](const std::string& to, const std::vector<FormPart>& parts) -> int64_t {
        const auto res = client.Post(to.c_str(), MultipartBody(kBoundary, parts),
                                     (std::string("multipart/form-data; boundary=") + kBoundary).c_str());
        if (!res || res->status != 201) return -1;
        return json::parse(res->body)["id"].get<int64_t>();
    };
    const int64_t first = post(path, form);
    ASSERT_GT(first, 0);
    EXPECT_EQ(post(path, form), first) << "the same parts again";

    // The device sends its form and the connection breaks before the answer is back; it sends again.
    const auto retried = DeviceParts(userId, kAppId, std::string(300000, 'g'), "gyro", "Ali");
    {
        RawConnection cut(server->Port());
        const std::string body = MultipartBody(kBoundary, retried);
        ASSERT_TRUE(
            cut.Send(fmt::format("POST {} HTTP/1.1\r\nContent-Type: multipart/form-data; boundary={}\r\n"
                                 "Content-Length: {}\r\n\r\n{}",
                                 path, kBoundary, body.size(), body)));
    }
    const int64_t afterCut = post(path, retried);
    ASSERT_GT(afterCut, 0);

    // Anything that differs is a new upload: one byte of the file, the location, the file name, the user.
    auto changed = [&](auto change) {
        auto parts = form;
        change(parts);
        return parts;
    };
    std::vector<int64_t> distinct = {
        post(path, changed([](auto& p) { p[2].content += "3"; })),
        post(path, changed([](auto& p) { p[4].content += "3"; })),
        post(path, changed([](auto& p) { p[5].content = "Reza export"; })),
        post(path, changed([](auto& p) { p[3].content = "export2"; })),
        post(DataPath(kAppId, otherUser), DeviceParts(otherUser, kAppId, "a,b\n1  ,  2", "export", "Ali")),
    };
    for (const int64_t id : distinct) EXPECT_GT(id, afterCut);

    // Retries that race each other still leave one row.
    const auto raced = DeviceParts(userId, kAppId, "raced", "SignUp", "Ali");
    std::vector<std::thread> threads;
    std::vector<int64_t> racedIds(8, -1);
    for (size_t t = 0; t < racedIds.size(); ++t) {
        threads.emplace_back([&, t] {
            auto own = server->Client();
            const auto res = own.Post(path.c_str(), MultipartBody(kBoundary, raced),
                                      (std::string("multipart/form-data; boundary=") + kBoundary).c_str());
            if (res && res->status == 201) racedIds[t] = json::parse(res->body)["id"].get<int64_t>();
        });
    }
    for (auto& thread : threads) thread.join();
    for (const int64_t id : racedIds) EXPECT_EQ(id, racedIds[0]);
    EXPECT_GT(racedIds[0], 0);
    EXPECT_EQ(CountRows(server->DatabasePath(), "uploads"), 2 + 5 + 1);
}

// A database written before uploads carried a digest: its rows stay readable, and new uploads are stored
// and recognised when repeated.
TEST(UploadStore, ADatabaseOfTheFirstSchemaIsCarriedOver) {
    TempDir dir;
    const std::string dbPath = (dir.Path() / "old.db").string();
    const std::string userId = NewGuid();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dbPath.c_str(), &db), SQLITE_OK);
        const std::string sql =
            "PRAGMA journal_mode=WAL;"
            "CREATE TABLE users (id TEXT PRIMARY KEY, appId TEXT NOT NULL, userName TEXT NOT NULL, firstName "
            "TEXT,"
            " lastName TEXT, email TEXT, parent TEXT, profile TEXT, passwordHash TEXT NOT NULL, created TEXT "
            "NOT NULL);"
            "CREATE TABLE uploads (id INTEGER PRIMARY KEY AUTOINCREMENT, userId TEXT NOT NULL REFERENCES "
            "users(id),"
            " appId TEXT NOT NULL, useridPart BLOB NOT NULL, appidPart BLOB NOT NULL, file BLOB NOT NULL,"
            " fileFileName BLOB NOT NULL, fileContentType BLOB NOT NULL, fileName BLOB NOT NULL, rawdata "
            "BLOB NOT NULL,"
            " location BLOB NOT NULL, created TEXT NOT NULL);"
            "CREATE INDEX uploads_by_user ON uploads(userId, id);"
            "INSERT INTO users VALUES ('" +
            userId + "', '" + kAppId + "', '" + userId +
            "', NULL, NULL, NULL, NULL, NULL, 'x', '2026-01-01T00:00:00Z');"
            "INSERT INTO uploads (userId, appId, useridPart, appidPart, file, fileFileName, fileContentType, "
            "fileName,"
            " rawdata, location, created) VALUES ('" +
            userId + "', '" + kAppId +
            "', 'u', 'a', 'old table', 'file.dat',"
            " 'application/octet-stream', 'export', 'old table', ' export', '2026-01-01T00:00:00Z');"
            "PRAGMA user_version = 1;";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    ServerConfig config = TestConfig(dir.Path());
    config.databasePath = dbPath;
    RunningServer server(config);
    auto client = server.Client();
    const auto old = AdminGet(client, "/admin/uploads/1/file");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->body, "old table");
    const auto parts = DeviceParts(userId, kAppId, "new table", "export", "");
    EXPECT_EQ(PostForm(client, DataPath(kAppId, userId), parts), 201);
    EXPECT_EQ(PostForm(client, DataPath(kAppId, userId), parts), 201);
    EXPECT_EQ(CountRows(dbPath, "uploads"), 2);
}

// The store itself, with uploads arriving together so that the writer commits them in shared transactions:
// one that cannot be stored (its user does not exist) fails alone, and every other one is stored and kept.
class StoreBatches : public StoreTest {};
FISHTAP_OVER_EVERY_STORE(StoreBatches);

TEST_P(StoreBatches, AnUploadThatFailsTakesNoneOfTheOthersWithIt) {
    std::string error;
    const auto store = Database::Open(NewStore(), error);
    ASSERT_TRUE(store) << error;
    RegistrationRecord user;
    user.id = user.userName = NewGuid();
    user.appId = kAppId;
    ASSERT_EQ(store->InsertUser(user, "hash"), Database::Result::Done);

    constexpr int kUploads = 24;
    const std::string stranger = NewGuid();
    std::vector<std::string> texts;
    for (int i = 0; i < kUploads; ++i) texts.push_back("table " + std::to_string(i));
    std::vector<Database::Result> results(kUploads, Database::Result::Failed);
    std::vector<int64_t> ids(kUploads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kUploads; ++i) {
        threads.emplace_back([&, i] {
            // Every third one is addressed to a user who does not exist.
            const std::string& owner = i % 3 == 1 ? stranger : user.id;
            UploadParts parts;
            parts.userid = owner;
            parts.appid = kAppId;
            parts.file = parts.rawdata = texts[i];
            parts.fileFileName = "file.dat";
            parts.fileContentType = "application/octet-stream";
            parts.fileName = "export";
            parts.location = " export";
            results[i] = store->InsertUpload(owner, kAppId, parts, ids[i]);
        });
    }
    for (auto& thread : threads) thread.join();
    std::vector<UploadSummary> stored;
    ASSERT_EQ(store->ListUploads(user.id, stored), Database::Result::Done);
    size_t kept = 0;
    for (int i = 0; i < kUploads; ++i) {
        if (i % 3 == 1) {
            EXPECT_EQ(results[i], Database::Result::Failed) << i;
            continue;
        }
        ++kept;
        ASSERT_EQ(results[i], Database::Result::Done) << i;
        std::unique_ptr<Database::FileReader> file;
        ASSERT_EQ(store->OpenUploadFile(ids[i], file), Database::Result::Done) << i;
        std::string bytes;
        ASSERT_EQ(file->Read(0, file->Size(), bytes), Database::Result::Done) << i;
        EXPECT_EQ(bytes, texts[i]);
    }
    EXPECT_EQ(stored.size(), kept);
}

}  // namespace
}  // namespace fishtap::test
