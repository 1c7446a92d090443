#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace orbelan::testsupport {

/// Starts the test childTest of this very binary in a child process with extra environment entries
/// ("NAME=value"), its standard output going to outputFd unless that is -1; gives its process id, or -1 when it
/// could not start.
inline pid_t spawnChildTest(const std::string& childTest, const std::vector<std::string>& variables,
                            int outputFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    const std::string filter = "--gtest_filter=" + childTest;
    std::vector<char*> arguments{const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<char*> environment;
    for (const auto& variable : variables) environment.push_back(const_cast<char*>(variable.c_str()));
    for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
    environment.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, arguments.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    return spawned == 0 ? child : -1;
}

/// Waits for the child to end; gives its exit status, or -1 when it ended by a signal.
inline int waitForChild(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

/// Runs the test childTest of this very binary in a child process with extra environment entries
/// ("NAME=value"), reads the numbers it prints one per line, and kills it with SIGKILL once it has printed
/// killAfter or more. Returns the last number read (less than killAfter when the child ended early).
inline int runChildUntilKilled(const std::string& childTest, const std::vector<std::string>& variables, int killAfter) {
    int output[2];
    EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
    const pid_t child = spawnChildTest(childTest, variables, output[1]);
    ::close(output[1]);
    if (child < 0) {
        ::close(output[0]);
        return 0;
    }

    int last = 0;
    FILE* lines = ::fdopen(output[0], "r");
    char line[64];
    while (last < killAfter && std::fgets(line, sizeof line, lines) != nullptr) {
        if (line[0] >= '0' && line[0] <= '9') last = std::atoi(line);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::fclose(lines);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended on its own";
    return last;
}

}  // namespace orbelan::testsupport
