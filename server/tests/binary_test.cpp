#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ServerTestSupport.h"

namespace fishtap::test {
namespace {

// The real fishtap-server binary, run in its own working directory with stdout on a pipe.
class ServerProcess {
  public:
    ServerProcess(const std::filesystem::path& workDir, std::vector<std::string> args,
                  std::vector<std::string> extraEnv = {})
        : stderrPath_(workDir / "stderr.txt") {
        args.insert(args.begin(), FISHTAP_SERVER_BINARY);
        std::vector<std::string> env = extraEnv;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("FISHTAP_READ_TOKEN=", 0) != 0 && entry.rfind("FISHTAP_APP_ID=", 0) != 0)
                env.push_back(entry);
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string dir = workDir.string();
        const std::string errPath = stderrPath_.string();

        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (chdir(dir.c_str()) != 0 || err < 0) _exit(127);
            dup2(out[1], STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            close(out[0]);
            close(out[1]);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        stdout_ = out[0];
    }

    ~ServerProcess() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (stdout_ >= 0) close(stdout_);
    }

    // The first line the server prints, or "" if none came within the time.
    std::string ReadLine(std::chrono::seconds within = std::chrono::seconds(20)) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            if (read(stdout_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }

    void Signal(int sig) { kill(pid_, sig); }

    // The exit code, or -1 when the process did not exit normally within the time.
    int WaitForExit(std::chrono::seconds within = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    std::string Stderr() const {
        std::ifstream in(stderrPath_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    std::filesystem::path stderrPath_;
    pid_t pid_ = -1;
    int stdout_ = -1;
    bool reaped_ = false;
};

void WriteDeployment(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "config");
    std::ofstream(dir / "config" / "deployment.json")
        << R"({"baseUrl":"http://127.0.0.1:8470","appId":")" << kAppId << R"("})";
}

TEST(ServerBinary, ServesARegistrationAndAnUploadThenStopsCleanlyOnEachStopSignal) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        WriteDeployment(dir.Path());
        const std::string token = "binary-test-token-91c2";
        ServerProcess process(dir.Path(),
                              {"--port", "0", "--pwhash-opslimit", "1", "--pwhash-memlimit", "8192"},
                              {"FISHTAP_READ_TOKEN=" + token});

        const std::string line = process.ReadLine();
        std::smatch match;
        const std::regex listening(R"(fishtap-server listening on http://127\.0\.0\.1:(\d+))");
        ASSERT_TRUE(std::regex_match(line, match, listening)) << line << "\n" << process.Stderr();
        const int port = std::stoi(match[1]);
        ASSERT_GT(port, 0);

        httplib::Client client("127.0.0.1", port);
        const std::string userId = NewGuid();
        const std::string password = NewGuid();
        ASSERT_EQ(Register(client, DeviceUserJson(userId, kAppId, password)), 201);
        const std::string table = "a,b\n1  ,  2";
        ASSERT_EQ(
            PostForm(client, DataPath(kAppId, userId), DeviceParts(userId, kAppId, table, "export", "")),
            201);
        const auto file = AdminGet(client, "/admin/uploads/1/file", token);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->body, table);

        process.Signal(sig);
        EXPECT_EQ(process.WaitForExit(), 0) << process.Stderr();

        // The defaults put the database under the working directory.
        EXPECT_TRUE(std::filesystem::exists(dir.Path() / "var" / "fishtap-server.db"));
        const std::string log = process.Stderr();
        EXPECT_NE(log.find("POST /Users 201\n"), std::string::npos) << log;
        EXPECT_NE(log.find("POST " + DataPath(kAppId, userId) + " 201\n"), std::string::npos) << log;
        EXPECT_NE(log.find("GET /admin/uploads/1/file 200\n"), std::string::npos) << log;
        EXPECT_EQ(log.find(password), std::string::npos) << "the password is never logged";
        EXPECT_EQ(log.find(token), std::string::npos) << "the token is never logged";
        EXPECT_EQ(log.find("a,b"), std::string::npos) << "bodies are never logged";
    }
}

TEST(ServerBinary, RefusesToStartOnBadSettingsOrATakenPort) {
    TempDir dir;
    WriteDeployment(dir.Path());
    {
        ServerProcess bad(dir.Path(), {"--port", "0", "--app-id", "NOT-A-GUID"});
        EXPECT_EQ(bad.WaitForExit(), 2);
        EXPECT_NE(bad.Stderr().find("is not a lower-case"), std::string::npos) << bad.Stderr();
    }
    RunningServer holder(TestConfig(dir.Path() / "holder"));
    ServerProcess clash(dir.Path(), {"--port", std::to_string(holder.Port())});
    EXPECT_EQ(clash.WaitForExit(), 1);
    EXPECT_NE(clash.Stderr().find("cannot listen on 127.0.0.1:" + std::to_string(holder.Port())),
              std::string::npos)
        << clash.Stderr();
}

}  // namespace
}  // namespace fishtap::test
