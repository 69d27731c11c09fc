// Runs corvane-render as a user would and collects what it said.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace corvane::cli::testing {

struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    long peakMiB = -1;  // the most memory the program held at once
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder per test, removed afterwards.
class TempFolder {
  public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        path_ = std::filesystem::temp_directory_path() /
                ("corvane-cli-" + std::to_string(getpid()) + "-" + name);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// The renderer started with `args`, running; stdout and stderr go through
// files in `folder`. Finish() waits for it and collects what it said.
class CliProcess {
  public:
    // `cwd`: the folder it runs in, when not ours. `shell`: commands the
    // shell runs first, in the process that then becomes the renderer.
    CliProcess(const std::vector<std::string>& args, const std::filesystem::path& folder,
               const std::filesystem::path& cwd = {}, const std::string& shell = {})
        : outFile_(std::filesystem::absolute(folder / ".stdout")),
          errFile_(std::filesystem::absolute(folder / ".stderr")) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        std::vector<std::string> all = {CORVANE_RENDER_EXE};
        if (!shell.empty())
            all = {"/bin/sh", "-c", shell + "; exec \"$0\" \"$@\"", CORVANE_RENDER_EXE};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        if (pid_ == 0) ADD_FAILURE() << "cannot start " << CORVANE_RENDER_EXE;
    }
    pid_t pid() const { return pid_; }

    CliResult Finish() {
        CliResult result;
        if (pid_ == 0) return result;
        int status = 0;
        rusage usage{};
        wait4(pid_, &status, 0, &usage);
        pid_ = 0;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.peakMiB = usage.ru_maxrss / 1024;
        result.out = ReadFile(outFile_);
        result.err = ReadFile(errFile_);
        std::filesystem::remove(outFile_);
        std::filesystem::remove(errFile_);
        return result;
    }
    ~CliProcess() {
        if (pid_ != 0) Finish();
    }

  private:
    std::filesystem::path outFile_, errFile_;
    pid_t pid_ = 0;
};

// Runs the renderer with `args` to the end.
inline CliResult RunCli(const std::vector<std::string>& args, const std::filesystem::path& folder,
                        const std::filesystem::path& cwd = {}) {
    return CliProcess(args, folder, cwd).Finish();
}

// The same after the shell commands `shell`, e.g. "ulimit -f 16".
inline CliResult RunCliUnder(const std::string& shell, const std::vector<std::string>& args,
                             const std::filesystem::path& folder) {
    return CliProcess(args, folder, {}, shell).Finish();
}

}  // namespace corvane::cli::testing
