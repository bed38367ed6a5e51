#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PostgresCluster.h"
#include "ServerTestSupport.h"

namespace fishtap::test {
namespace {

// The real fishtap-server binary, run in its own working directory with stdout on a pipe.
class ServerProcess {
  public:
    // Everything the child needs is built before the fork. The test program may have other
    // threads, and a lock that one of them holds at that moment, such as the allocator's, would
    // stay locked in the child for good. The working directory must already exist.
    ServerProcess(const std::filesystem::path& workDir, std::vector<std::string> args,
                  std::vector<std::string> extraEnv = {})
        : stderrPath_(workDir / "stderr.txt") {
        args.insert(args.begin(), FISHTAP_SERVER_BINARY);
        std::vector<std::string> env = extraEnv;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            // Drops these two variables when inherited from the shell that runs the tests, so that
            // only extraEnv can set them.
            if (entry.rfind("FISHTAP_READ_TOKEN=", 0) != 0 && entry.rfind("FISHTAP_APP_ID=", 0) != 0)
                env.push_back(entry);
        }
        std::vector<char*> argv;
        // The pointers lead into the strings of args, which must not change from here until the
        // exec.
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
            // _exit skips the exit handlers and buffered output that the child inherited from the
            // test program; 127 is the code a shell gives for a command it could not run.
            if (chdir(dir.c_str()) != 0 || err < 0) _exit(127);
            dup2(out[1], STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            close(out[0]);
            close(out[1]);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        // Unless the parent gives up its copy of the write end, the pipe never reports its end and
        // ReadLine would wait out its whole time for a server that has died.
        close(out[1]);
        stdout_ = out[0];
    }

    ~ServerProcess() {
        // Stops a server that a failed test left running and collects it, so no zombie remains. A
        // process already collected is left alone, as its pid may by then belong to another.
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
            // Waits in slices of 100 ms so that the deadline is checked in between.
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            // Reads one byte at a time so that nothing beyond the line break is taken from the
            // pipe. At the end of the output read returns 0 and the loop stops.
            if (read(stdout_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        // A line without its line break is returned as far as it came, so a failed match can show
        // it.
        return line;
    }

    // Only for a process that WaitForExit has not collected yet; after that the pid may be in use
    // again.
    void Signal(int sig) { kill(pid_, sig); }

    // The exit code, or -1 when the process did not exit normally within the time.
    int WaitForExit(std::chrono::seconds within = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // WNOHANG returns at once while the process still runs, which lets the loop keep its
            // own time limit.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                // A process ended by a signal gives -1, so a test that expects 0 also proves that
                // the server handled the signal itself.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The process is still running here, and the destructor will kill it.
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
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // server starts.
    std::ofstream(dir / "config" / "deployment.json")
        << R"({"baseUrl":"http://127.0.0.1:8470","appId":")" << kAppId << R"("})";
}

TEST(ServerBinary, ServesARegistrationAndAnUploadThenStopsCleanlyOnEachStopSignal) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        WriteDeployment(dir.Path());
        const std::string token = "binary-test-token-91c2e7a04b3d5f68";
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
        // Bad settings end with code 2, while a start that fails later, as with the taken port
        // below, ends with 1.
        EXPECT_EQ(bad.WaitForExit(), 2);
        EXPECT_NE(bad.Stderr().find("is not a lower-case"), std::string::npos) << bad.Stderr();
    }
    // Holds its port for the rest of the test, with its own database in a separate folder.
    RunningServer holder(TestConfig(dir.Path() / "holder"));
    ServerProcess clash(dir.Path(), {"--port", std::to_string(holder.Port())});
    EXPECT_EQ(clash.WaitForExit(), 1);
    EXPECT_NE(clash.Stderr().find("cannot listen on 127.0.0.1:" + std::to_string(holder.Port())),
              std::string::npos)
        << clash.Stderr();
}

// Bodies over bodyMemoryBytes wait in tempDir. A folder that cannot be had stops the start with one line; a
// missing one is made for the server's user alone; and when it goes away later, the 500 that follows says why
// in the log.
TEST(ServerBinary, TempDirIsMadeOrRefusedAtStartAndALostOneIsNamedInTheLog) {
    TempDir dir;
    WriteDeployment(dir.Path());
    auto settings = [&](const std::filesystem::path& tempDir) {
        std::ofstream(dir.Path() / "config" / "server.json")
            << R"({"port": 0, "pwhashOpsLimit": 1, "pwhashMemLimit": 8192, "tempDir": ")" << tempDir.string()
            << R"("})";
    };
    std::ofstream(dir.Path() / "plain-file") << "x";
    settings(dir.Path() / "plain-file" / "tmp");
    {
        ServerProcess refused(dir.Path(), {});
        EXPECT_EQ(refused.WaitForExit(), 1);
        const std::string log = refused.Stderr();
        EXPECT_EQ(log, "fishtap-server: tempDir " + (dir.Path() / "plain-file" / "tmp").string() +
                           " cannot hold request bodies: it cannot be made: Not a directory\n");
    }

    const auto tempDir = dir.Path() / "var" / "tmp";
    settings(tempDir);
    ServerProcess process(dir.Path(), {});
    const std::string line = process.ReadLine();
    std::smatch match;
    ASSERT_TRUE(
        std::regex_match(line, match, std::regex(R"(fishtap-server listening on http://127\.0\.0\.1:(\d+))")))
        << line << "\n"
        << process.Stderr();
    ASSERT_TRUE(std::filesystem::is_directory(tempDir));
    EXPECT_EQ(std::filesystem::status(tempDir).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    httplib::Client client("127.0.0.1", std::stoi(match[1]));
    const std::string userId = NewGuid();
    ASSERT_EQ(Register(client, DeviceUserJson(userId, kAppId, "pw")), 201);
    const auto motion = DeviceParts(userId, kAppId, std::string(300 * 1024, 'g'), "gyro", "");
    EXPECT_EQ(PostForm(client, DataPath(kAppId, userId), motion), 201);
    std::filesystem::remove_all(tempDir);
    EXPECT_EQ(PostForm(client, DataPath(kAppId, userId), motion), 500);
    process.Signal(SIGTERM);
    EXPECT_EQ(process.WaitForExit(), 0);
    const std::string log = process.Stderr();
    EXPECT_NE(log.find("the body of POST " + DataPath(kAppId, userId) +
                       " could not be kept: cannot make a temporary file in " + tempDir.string() +
                       ": No such file or directory\n"),
              std::string::npos)
        << log;
}

// Two server processes over one store, as behind a load balancer: each serves what the other stored, a
// registration raced across both has one winner, an upload sent to both at once (a retry that went to the
// other server) is stored once, and no password of the store's address reaches a log.
class TwoServers : public StoreTest {
  protected:
    // The port of a new server process over store, its working directory under dir.
    int Start(const std::string& name, const std::string& store) {
        const auto workDir = dir.Path() / name;
        WriteDeployment(workDir);
        // Kept by pointer, so that a growing vector moves pointers only; destroying a copied
        // ServerProcess would kill the server it stands for.
        processes.push_back(std::make_unique<ServerProcess>(
            workDir,
            std::vector<std::string>{"--port", "0", "--db", store, "--pwhash-opslimit", "1",
                                     "--pwhash-memlimit", "8192"},
            std::vector<std::string>{"FISHTAP_READ_TOKEN=" + std::string(kReadToken)}));
        const std::string line = processes.back()->ReadLine();
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match,
                                     std::regex(R"(fishtap-server listening on http://127\.0\.0\.1:(\d+))")))
            << line << "\n"
            << processes.back()->Stderr();
        // -1 makes the caller's check of the port stop the test.
        return match.empty() ? -1 : std::stoi(match[1]);
    }

    std::vector<std::unique_ptr<ServerProcess>> processes;
};
FISHTAP_OVER_EVERY_STORE(TwoServers);

TEST_P(TwoServers, ShareOneStoreAsBehindALoadBalancer) {
    const std::string store = NewStore();
    const int ports[2] = {Start("a", store), Start("b", store)};
    ASSERT_GT(ports[0], 0);
    ASSERT_GT(ports[1], 0);
    auto client = [&](int which) {
        httplib::Client c("127.0.0.1", ports[which % 2]);
        c.set_read_timeout(30, 0);
        return c;
    };
    auto uploadId = [](httplib::Client& c, const std::string& userId,
                       const std::vector<FormPart>& parts) -> int64_t {
        const auto res = c.Post(DataPath(kAppId, userId), MultipartBody(kBoundary, parts),
                                std::string("multipart/form-data; boundary=") + kBoundary);
        if (!res || res->status != 201) return -1;
        return nlohmann::json::parse(res->body)["id"].get<int64_t>();
    };

    // Registered with one, uploaded to through the other, read back from the first.
    const std::string userId = NewGuid();
    auto a = client(0);
    auto b = client(1);
    ASSERT_EQ(Register(a, DeviceUserJson(userId, kAppId, "pw")), 201);
    const std::string table = "a,b\n1  ,  2";
    const int64_t stored = uploadId(b, userId, DeviceParts(userId, kAppId, table, "export", "Ali"));
    ASSERT_GT(stored, 0);
    const auto file = AdminGet(a, "/admin/uploads/" + std::to_string(stored) + "/file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->body, table);

    constexpr int kThreads = 8;
    auto race = [&](auto request) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { request(t); });
        for (auto& thread : threads) thread.join();
    };
    const std::string contested = NewGuid();
    std::atomic<int> won{0}, conflicts{0};
    race([&](int t) {
        auto c = client(t);
        const int status = Register(c, DeviceUserJson(contested, kAppId, NewGuid()));
        won += status == 201;
        conflicts += status == 409;
    });
    EXPECT_EQ(won, 1);
    EXPECT_EQ(conflicts, kThreads - 1);

    // Each form sent by every thread at once, half of them to each server: one row each, one id for all.
    constexpr int kForms = 4;
    for (int form = 0; form < kForms; ++form) {
        const auto parts = DeviceParts(userId, kAppId, std::string(20000 + form, 'r'), "gyro", "Ali");
        std::vector<int64_t> ids(kThreads, -1);
        race([&](int t) {
            auto c = client(t);
            ids[t] = uploadId(c, userId, parts);
        });
        for (const int64_t id : ids) EXPECT_EQ(id, ids[0]) << "form " << form;
        EXPECT_GT(ids[0], stored);
    }
    // Different uploads from both at once are all kept.
    race([&](int t) {
        auto c = client(t);
        EXPECT_GT(uploadId(c, userId, DeviceParts(userId, kAppId, "t" + std::to_string(t), "export", "")), 0);
    });
    EXPECT_EQ(CountRows(store, "uploads"), 1 + kForms + kThreads);
    EXPECT_EQ(CountRows(store, "users"), 2);

    for (auto& process : processes) {
        process->Signal(SIGTERM);
        EXPECT_EQ(process->WaitForExit(), 0) << process->Stderr();
        const std::string log = process->Stderr();
        EXPECT_EQ(log.find(PostgresCluster::kPassword), std::string::npos) << log;
        if (GetParam() == StoreKind::Postgres) {
            EXPECT_NE(log.find("database PostgreSQL postgresql://fishtap:***@"), std::string::npos) << log;
        }
        // The second server finds the tables made: a normal start, and nothing to say about it.
        EXPECT_EQ(log.find("NOTICE"), std::string::npos) << log;
    }
}

// A store that cannot be opened stops the start, and the message names the address without its password.
TEST(ServerBinary, AStoreThatCannotBeOpenedStopsTheStartWithoutShowingItsPassword) {
    TempDir dir;
    WriteDeployment(dir.Path());
    std::string address = SharedCluster().CreateDatabase("wrong_password");
    const std::string wrong = "not-the-password-8e1b";
    // Only the password changes, so the server is reached and the login itself is what fails.
    address.replace(address.find(PostgresCluster::kPassword), std::string(PostgresCluster::kPassword).size(),
                    wrong);
    ServerProcess process(dir.Path(), {"--port", "0", "--db", address});
    EXPECT_EQ(process.WaitForExit(), 1);
    const std::string log = process.Stderr();
    EXPECT_NE(log.find("cannot connect to postgresql://fishtap:***@"), std::string::npos) << log;
    // PostgreSQL's own reason has to come through, so that an operator can tell a wrong password
    // from an unreachable server.
    EXPECT_NE(log.find("password authentication failed"), std::string::npos) << log;
    EXPECT_EQ(log.find(wrong), std::string::npos) << log;
}

}  // namespace
}  // namespace fishtap::test
