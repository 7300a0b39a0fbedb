// The edges around a run of the demo executables: signals that end it,
// and the files it writes (recordings, the trace) when their paths are
// odd, taken, shared or fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A fresh directory of its own for each test.
class Run_edges : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / (std::string("run_edges_") + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::owner_all, ignored);
        fs::remove_all(dir_, ignored);
    }
    fs::path path(const std::string& name) const { return dir_ / name; }
    // The names in the directory, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(dir_)) n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    }
    fs::path dir_;
};

// A demo executable started with settings of its own (the KOB_ variables
// of the test's environment left out), its output in a file.
class Demo {
public:
    Demo(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& settings,
         const fs::path& output) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "KOB_", 4) != 0) env.emplace_back(*e);
        env.insert(env.end(), settings.begin(), settings.end());
        std::vector<std::string> argv{std::string(KOB_BINARY_DIR) + "/bin/" + program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argv_p, env_p;
        for (std::string& a : argv) argv_p.push_back(a.data());
        argv_p.push_back(nullptr);
        for (std::string& e : env) env_p.push_back(e.data());
        env_p.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, argv_p[0], &actions, nullptr, argv_p.data(), env_p.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Demo() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Demo(const Demo&) = delete;
    Demo& operator=(const Demo&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status once it has ended within `limit` (128 + n when a
    // signal n killed it), or none.
    std::optional<int> wait(std::chrono::milliseconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!status_ && std::chrono::steady_clock::now() < end) {
            int s = 0;
            const pid_t r = ::waitpid(pid_, &s, WNOHANG);
            if (r == pid_) status_ = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s) + 1000;
            else std::this_thread::sleep_for(10ms);
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Waits until `done` holds, for at most `limit`.
template <typename Condition>
bool wait_until(Condition done, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

// A WAV file whose header tells its own size and its data's.
void expect_complete_wav(const fs::path& path) {
    const std::string wav = read_file(path);
    ASSERT_GT(wav.size(), 44u) << path;
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);
}

} // namespace

// ---------------------------------------------------------------------------
// Signals

// SIGTERM, SIGINT and SIGHUP end a headless run as ESC does: the program
// ends as the demo ends, the recordings are complete under their names,
// the trace ends with its exit line, and the status is 128 + the signal.
TEST_F(Run_edges, SignalsEndAHeadlessRecordingAsEscDoes) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal_number));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const fs::path trace = path("t.jsonl");
        // A day of machine time: far longer than the test waits.
        Demo kob2("kob2", {}, {"KOB_HOST=headless", "KOB_KEYS=0.5:x", "KOB_TIMEOUT=86400", "KOB_TRACE=" + trace.string(),
                               "KOB_WAV=" + path("s.wav").string()},
                  path("out.log"));
        ASSERT_GT(kob2.pid(), 0);
        ASSERT_TRUE(wait_until([&] {
            std::error_code ignored;
            return fs::file_size(trace, ignored) > 200'000 && !ignored;
        })) << "the run did not get going";
        ASSERT_EQ(::kill(kob2.pid(), signal_number), 0);
        const std::optional<int> status = kob2.wait();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 128 + signal_number) << read_file(path("out.log"));
        const std::vector<std::string> lines = lines_of(read_file(trace));
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("\"event\":\"exit\""), std::string::npos) << lines.back();
        EXPECT_NE(lines.back().find("\"mode\":3"), std::string::npos) << lines.back();
        expect_complete_wav(path("s.wav"));
        EXPECT_EQ(names(), (std::vector<std::string>{"out.log", "s.wav", "t.jsonl"})) << "a temporary file is left";
    }
}
