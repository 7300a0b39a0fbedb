// A program that a test starts and waits for: its own environment, its
// input from /dev/null, its output in a file, its end waited for with a
// deadline, and the process ended when the test is done with it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "wait_until.h"

extern char** environ;

namespace test_process {

using namespace test_wait;

// This process's environment with `extra` (NAME=value) in place of the
// variables of those names, and without any whose name starts with
// `dropped_prefix` when one is given.
inline std::vector<std::string> environment_with(const std::vector<std::string>& extra,
                                                 const char* dropped_prefix = nullptr) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        bool replaced = dropped_prefix != nullptr && std::strncmp(*e, dropped_prefix, std::strlen(dropped_prefix)) == 0;
        for (const std::string& x : extra) replaced = replaced || std::strncmp(*e, x.c_str(), x.find('=') + 1) == 0;
        if (!replaced) env.emplace_back(*e);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

class Child_process {
public:
    // Runs `args` (args[0] a path) with `env` exactly, standard output and
    // error to `log_path`, in `directory` when one is given.
    Child_process(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& log_path, const std::string& directory = "") {
        std::vector<char*> argv, envp;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(126);
            const int null_fd = ::open("/dev/null", O_RDONLY);
            if (null_fd >= 0) ::dup2(null_fd, 0);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    // A process still running is asked to end (SIGTERM: Xvfb then removes
    // its lock file), and killed when it does not within 3 s.
    ~Child_process() {
        if (pid_ <= 0 || status_) return;
        ::kill(pid_, SIGTERM);
        if (!wait(3s)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child_process(const Child_process&) = delete;
    Child_process& operator=(const Child_process&) = delete;

    // Positive once the process was started.
    pid_t pid() const { return pid_; }
    void signal(int sig) const { ::kill(pid_, sig); }
    // The wait status once the process has ended within `limit`.
    std::optional<int> wait(Clock::duration limit) {
        wait_for(limit, [this] {
            int status = 0;
            if (!status_ && pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
            return status_.has_value();
        });
        return status_;
    }
    bool running() { return !wait(0s).has_value(); }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A demo executable of this build (bin/kob, bin/kob2) started with
// settings of its own, the KOB_ variables of the test's environment left
// out, its output in a file.
class Demo {
public:
    // `shell`: commands for sh to run first (limits), or empty.
    Demo(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& settings,
         const std::string& output, const std::string& shell = "")
        : process_(arguments(program, args, shell), environment_with(settings, "KOB_"), output) {}

    pid_t pid() const { return process_.pid(); }
    // The exit status once it has ended within `limit`, or none. A signal n
    // that killed it gives 1128 + n, apart from the 128 + n with which a
    // run ends by itself on a signal.
    std::optional<int> wait(Clock::duration limit = 60s) {
        const std::optional<int> status = process_.wait(limit);
        if (!status) return std::nullopt;
        return WIFEXITED(*status) ? WEXITSTATUS(*status) : 1128 + WTERMSIG(*status);
    }

private:
    static std::vector<std::string> arguments(const std::string& program, const std::vector<std::string>& args,
                                              const std::string& shell) {
        std::vector<std::string> argv{std::string(KOB_BINARY_DIR) + "/bin/" + program};
        argv.insert(argv.end(), args.begin(), args.end());
        if (!shell.empty()) argv.insert(argv.begin(), {"/bin/sh", "-c", shell + " exec \"$0\" \"$@\""});
        return argv;
    }

    Child_process process_;
};

} // namespace test_process
