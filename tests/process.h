#pragma once
// Runs the project's own programs as child processes for end-to-end tests.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fishtap::testing {

struct ProcessResult {
    int exitCode = -1;
    std::string out, err;
};

inline std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a program to its end; standard output and error are collected through files in `scratch`. It starts in
// `workingDirectory` when one is given.
inline ProcessResult RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& scratch,
                                const std::vector<std::pair<std::string, std::string>>& env = {},
                                const std::filesystem::path& workingDirectory = {}) {
    std::filesystem::create_directories(scratch);
    auto outPath = scratch / "stdout.txt", errPath = scratch / "stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ProcessResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = Slurp(outPath);
    r.err = Slurp(errPath);
    return r;
}

// A program that runs in the background until stopped (a server). Its output goes to files in `scratch`.
class BackgroundProgram {
  public:
    BackgroundProgram(const std::vector<std::string>& argv, const std::filesystem::path& scratch)
        : outPath_(scratch / "server.out"), errPath_(scratch / "server.err") {
        std::filesystem::create_directories(scratch);
        pid_ = fork();
        if (pid_ == 0) {
            int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~BackgroundProgram() { Stop(); }

    // Waits until the first line of standard output is there (the server's "listening on ..." line).
    std::string WaitForFirstLine(std::chrono::seconds limit = std::chrono::seconds(20)) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            std::string out = Slurp(outPath_);
            if (auto nl = out.find('\n'); nl != std::string::npos) return out.substr(0, nl);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }
    // SIGTERM, then the exit code (or 128 + signal).
    int Stop() {
        if (pid_ <= 0) return exitCode_;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitCode_;
    }
    // SIGKILL, as a crash or a forced stop ends an app: nothing of it runs any more. Then the exit code.
    int Kill() {
        if (pid_ > 0) kill(pid_, SIGKILL);
        return Stop();
    }
    std::string out() const { return Slurp(outPath_); }
    std::string err() const { return Slurp(errPath_); }

  private:
    std::filesystem::path outPath_, errPath_;
    pid_t pid_ = -1;
    int exitCode_ = -1;
};

}  // namespace fishtap::testing
