// The game's page under /play/, as a tablet's browser fetches it: the page's own files from the checkout,
// served under a policy they can start under (their scripts and module allowed, nothing inline), with the
// types a browser insists on, the compressed copy only where it is current and asked for, a range as the
// file's own bytes, and nothing outside the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "ServerTestSupport.h"

namespace fishtap::test {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The value of one header of an answer's head ("" when it has none).
std::string Header(const RawResponse& response, const std::string& name) {
    const std::string key = "\r\n" + name + ": ";
    const size_t at = response.head.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return response.head.substr(start, response.head.find("\r\n", start) - start);
}

RawResponse Get(int port, const std::string& path, const std::string& headers = "") {
    RawConnection connection(port);
    EXPECT_TRUE(connection.Send("GET " + path + " HTTP/1.1\r\nHost: clinic.example\r\n" + headers + "\r\n"));
    const auto response = connection.ReadResponse();
    EXPECT_TRUE(response) << path;
    return response.value_or(RawResponse{});
}

// A play folder as scripts/build-web lays it out: the page's own files from the checkout, a stand-in for the
// compiled program and its module, and a gzip copy of the module (the bytes of the copy do not matter here).
class PlayFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        play = dir.Path() / "play";
        fs::create_directories(play);
        for (const char* name : {"index.html", "page.css", "page.js"})
            fs::copy_file(fs::path(FISHTAP_SOURCE_DIR) / "src/platform/web/page" / name, play / name);
        WriteFile(play / "fishtap.js", "// the compiled program\n");
        WriteFile(play / "fishtap.wasm", std::string("\0asm\1\0\0\0", 8) + "0123456789");
        WriteFile(play / "fishtap.wasm.gz", "compressed copy");
        WriteFile(dir.Path() / "secret.txt", "outside the folder\n");
        ServerConfig config = TestConfig(dir.Path());
        config.playDir = play.string();
        server = std::make_unique<RunningServer>(config);
    }

    TempDir dir;
    fs::path play;
    std::unique_ptr<RunningServer> server;
};

TEST_F(PlayFilesTest, ThePageIsServedUnderAPolicyItCanStartUnder) {
    const RawResponse page = Get(server->Port(), "/play/");
    ASSERT_EQ(page.status, 200) << page.head;
    EXPECT_EQ(page.body, ReadFile(play / "index.html"));
    EXPECT_EQ(Header(page, "Content-Type"), "text/html; charset=utf-8");
    // One policy, the page's: a second one (the results pages', which allows no script) would be enforced
    // too.
    const std::string policy = Header(page, "Content-Security-Policy");
    EXPECT_EQ(page.head.find("Content-Security-Policy", page.head.find("Content-Security-Policy") + 1),
              std::string::npos)
        << page.head;
    EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("connect-src 'self'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("style-src 'self'"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << policy;

    // Under that policy the page may carry nothing inline: every script and stylesheet is a file of the
    // folder that the server gives with its type.
    const std::string& html = page.body;
    EXPECT_FALSE(std::regex_search(html, std::regex("<style", std::regex::icase))) << "an inline stylesheet";
    EXPECT_FALSE(std::regex_search(html, std::regex("\\sstyle\\s*=", std::regex::icase)))
        << "a style attribute";
    EXPECT_FALSE(std::regex_search(html, std::regex("\\son[a-z]+\\s*=", std::regex::icase))) << "a handler";
    const std::regex script("<script([^>]*)>([^<]*)</script>", std::regex::icase);
    int scripts = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), script); it != std::sregex_iterator();
         ++it) {
        ++scripts;
        const std::string attributes = (*it)[1], content = (*it)[2];
        std::smatch src;
        ASSERT_TRUE(std::regex_search(attributes, src, std::regex("src=\"([^\"]+)\""))) << it->str();
        EXPECT_TRUE(content.empty()) << it->str();
        const RawResponse file = Get(server->Port(), "/play/" + src[1].str());
        EXPECT_EQ(file.status, 200) << src[1];
        EXPECT_EQ(Header(file, "Content-Type"), "text/javascript; charset=utf-8") << src[1];
        EXPECT_EQ(Header(file, "Content-Security-Policy"), policy) << src[1];
    }
    EXPECT_EQ(scripts, 2) << "the page's script and the compiled program";
    const RawResponse css = Get(server->Port(), "/play/page.css");
    EXPECT_EQ(css.status, 200);
    EXPECT_EQ(Header(css, "Content-Type"), "text/css; charset=utf-8");
}

TEST_F(PlayFilesTest, TheModuleItsCompressedCopyARangeAndARepeatedFetch) {
    const int port = server->Port();
    const std::string module = ReadFile(play / "fishtap.wasm");
    struct Case {
        const char* what;
        std::string headers;
        int status;
        std::string body, encoding;
    };
    const Case cases[] = {
        {"plain", "", 200, module, ""},
        {"gzip taken", "Accept-Encoding: br, gzip\r\n", 200, "compressed copy", "gzip"},
        {"gzip refused by its weight", "Accept-Encoding: gzip;q=0\r\n", 200, module, ""},
        {"a range is of the file's own bytes", "Accept-Encoding: gzip\r\nRange: bytes=4-7\r\n", 206,
         module.substr(4, 4), ""},
        {"a range past the end", "Range: bytes=100-\r\n", 416, "", ""},
    };
    for (const Case& c : cases) {
        const RawResponse answer = Get(port, "/play/fishtap.wasm", c.headers);
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_EQ(answer.body, c.body) << c.what;
        EXPECT_EQ(Header(answer, "Content-Encoding"), c.encoding) << c.what;
        if (c.status == 200) {
            EXPECT_EQ(Header(answer, "Content-Type"), "application/wasm") << c.what;
        }
    }

    // A compressed copy older than its file is stale and not given.
    const auto now = fs::last_write_time(play / "fishtap.wasm");
    fs::last_write_time(play / "fishtap.wasm.gz", now - std::chrono::hours(1));
    EXPECT_EQ(Get(port, "/play/fishtap.wasm", "Accept-Encoding: gzip\r\n").body, module);

    const RawResponse first = Get(port, "/play/fishtap.wasm");
    const std::string etag = Header(first, "ETag");
    ASSERT_FALSE(etag.empty());
    const RawResponse again = Get(port, "/play/fishtap.wasm", "If-None-Match: " + etag + "\r\n");
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
}

TEST_F(PlayFilesTest, NothingOutsideTheFolderOrMissingIsServed) {
    for (const char* path : {"/play/../secret.txt", "/play/%2e%2e/secret.txt", "/play/..%2fsecret.txt",
                             "/play/missing.js", "/play/.", "/play/page.js/"}) {
        const RawResponse answer = Get(server->Port(), path);
        EXPECT_NE(answer.status, 200) << path;
        EXPECT_EQ(answer.body.find("outside the folder"), std::string::npos) << path;
    }
}

}  // namespace
}  // namespace fishtap::test
