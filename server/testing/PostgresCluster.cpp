#include "PostgresCluster.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fishtap::test {
namespace {

namespace fs = std::filesystem;

// The newest installed server: /usr/lib/postgresql/<version>/bin.
fs::path ServerBinaries() {
    fs::path best;
    int bestVersion = -1;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const int version = std::atoi(name.c_str());
        if (version > bestVersion && fs::exists(entry.path() / "bin" / "initdb") &&
            fs::exists(entry.path() / "bin" / "postgres")) {
            best = entry.path() / "bin";
            bestVersion = version;
        }
    }
    if (best.empty())
        throw std::runtime_error("no PostgreSQL server under /usr/lib/postgresql (the postgresql package)");
    return best;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Who the cluster runs as: ourselves, or nobody when we are root.
struct RunAs {
    bool drop = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

RunAs ClusterUser() {
    RunAs who;
    if (geteuid() != 0) return who;
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr)
        throw std::runtime_error("running as root, and there is no user nobody to run PostgreSQL as");
    who.drop = true;
    who.uid = nobody->pw_uid;
    who.gid = nobody->pw_gid;
    return who;
}

// Starts program as the cluster's user in folder, its output appended to logPath. parentDeath: the signal
// the child gets if this process ends first (0: none).
pid_t Spawn(const RunAs& who, const fs::path& folder, const std::vector<std::string>& args,
            const fs::path& logPath, int parentDeath) {
    std::vector<std::string> owned = args;
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string locale = "LC_ALL=C";
    std::string path = "PATH=/usr/bin:/bin";
    char* envp[] = {locale.data(), path.data(), nullptr};
    const std::string dir = folder.string();
    const std::string log = logPath.string();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out < 0 || chdir(dir.c_str()) != 0) _exit(126);
        if (who.drop && (fchown(out, who.uid, who.gid) != 0 || setgroups(0, nullptr) != 0 ||
                         setgid(who.gid) != 0 || setuid(who.uid) != 0))
            _exit(126);
        // Set after the change of user, which clears it.
        if (parentDeath != 0 && (prctl(PR_SET_PDEATHSIG, parentDeath) != 0 || getppid() != parent))
            _exit(126);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        close(out);
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, STDIN_FILENO);
        execve(argv[0], argv.data(), envp);
        _exit(127);
    }
    return pid;
}

// The exit status of pid, or -1 when it did not exit within the time.
int WaitFor(pid_t pid, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (true) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0) return -2;
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string SocketFolderParameter(const fs::path& folder) {
    std::string encoded;
    for (const char c : folder.string()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.';
        if (plain) {
            encoded += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            encoded += hex;
        }
    }
    return encoded;
}

}  // namespace

PostgresCluster::PostgresCluster(const std::vector<std::string>& settings)
    : binaries_(ServerBinaries()), settings_(settings) {
    const RunAs who = ClusterUser();
    // /tmp rather than a long TMPDIR: the socket's path must fit in 107 bytes.
    std::string pattern = "/tmp/fishtap-pg-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    { std::ofstream(folder_ / "password") << kPassword << "\n"; }
    if (who.drop && (chown(folder_.c_str(), who.uid, who.gid) != 0 ||
                     chown((folder_ / "password").c_str(), who.uid, who.gid) != 0))
        Fail("cannot hand " + folder_.string() + " to nobody");

    const pid_t initdb = Spawn(who, folder_,
                               {(binaries_ / "initdb").string(), "-D", (folder_ / "data").string(), "-U",
                                kUser, "--pwfile=" + (folder_ / "password").string(), "--auth=scram-sha-256",
                                "--encoding=UTF8", "--locale=C", "--no-sync"},
                               folder_ / "server.log", SIGKILL);
    if (WaitFor(initdb, std::chrono::seconds(120)) != 0) {
        kill(initdb, SIGKILL);
        WaitFor(initdb, std::chrono::seconds(5));
        Fail("initdb failed");
    }
    StartServer();
}

PostgresCluster::~PostgresCluster() {
    StopServer();
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

void PostgresCluster::Fail(const std::string& what) {
    const std::string log = ReadFile(folder_ / "server.log");
    std::error_code ec;
    fs::remove_all(folder_, ec);
    throw std::runtime_error(what + "\n" + log);
}

void PostgresCluster::StartServer() {
    std::vector<std::string> args = {(binaries_ / "postgres").string(),
                                     "-D",
                                     (folder_ / "data").string(),
                                     "-k",
                                     folder_.string(),
                                     "-c",
                                     "listen_addresses="};
    for (const auto& setting : settings_) args.insert(args.end(), {"-c", setting});
    // SIGQUIT: the server's immediate shutdown, which also ends its worker processes.
    server_ = Spawn(ClusterUser(), folder_, args, folder_ / "server.log", SIGQUIT);

    const std::string ping = Uri("postgres");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (PQping(ping.c_str()) != PQPING_OK) {
        if (WaitFor(server_, std::chrono::milliseconds(0)) != -1) {
            server_ = -1;
            Fail("the PostgreSQL server ended while starting");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            StopServer();
            Fail("the PostgreSQL server did not answer within 60 s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

void PostgresCluster::StopServer() {
    if (server_ <= 0) return;
    // Fast shutdown: sessions ended, the data left consistent; immediate if that takes too long.
    kill(server_, SIGINT);
    if (WaitFor(server_, std::chrono::seconds(20)) == -1) {
        kill(server_, SIGQUIT);
        if (WaitFor(server_, std::chrono::seconds(10)) == -1) {
            kill(server_, SIGKILL);
            WaitFor(server_, std::chrono::seconds(10));
        }
    }
    server_ = -1;
}

void PostgresCluster::Restart() {
    StopServer();
    StartServer();
}

std::string PostgresCluster::Uri(const std::string& database) const {
    return std::string("postgresql://") + kUser + ":" + kPassword + "@" + SocketFolderParameter(folder_) +
           "/" + database;
}

std::string PostgresCluster::CreateDatabase(const std::string& name) {
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!plain) throw std::invalid_argument("database names here are lower-case letters, digits and '_'");
    PGconn* admin = PQconnectdb(Uri("postgres").c_str());
    const bool connected = PQstatus(admin) == CONNECTION_OK;
    std::string error = PQerrorMessage(admin);
    if (connected) {
        PGresult* created = PQexec(admin, ("CREATE DATABASE " + name).c_str());
        if (PQresultStatus(created) != PGRES_COMMAND_OK)
            error = PQresultErrorMessage(created);
        else
            error.clear();
        PQclear(created);
    }
    PQfinish(admin);
    if (!error.empty()) throw std::runtime_error("cannot create database " + name + ": " + error);
    return Uri(name);
}

}  // namespace fishtap::test
