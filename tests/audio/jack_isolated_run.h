// Runs a JACK test's body in a process of its own: PortAudio connects to one
// JACK server per process, so the test program starts itself again, filtered
// to this test, waits for it at most a limit, and kills it with everything it
// started after that.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/audio/jack_test_server.h"

extern char** environ;

namespace jacktest {
// The run could not start a JACK server: the test is skipped.
constexpr int kSkipped = 77;
// The isolated run found no JACK device in PortAudio's list although the server runs: on a
// freshly booted, busy machine the first servers' clients sometimes cannot connect. Such a
// run is repeated, twice at most, a second apart.
constexpr int kNotReached = 78;
inline bool InIsolatedRun() { return std::getenv("TARNWAVE_ISOLATED_ENGINE_TEST") != nullptr; }

inline int RunIsolatedOnce(std::chrono::seconds limit);

// Starts the isolated run's JACK server; ends the run as skipped when none can start.
inline void StartServer(std::unique_ptr<streamtest::JackTestServer>& server, int periodFrames = 256,
                        int rate = 44100) {
    server = std::make_unique<streamtest::JackTestServer>(periodFrames, rate);
    ASSERT_TRUE(server->ListedInTime()) << "jackd runs but no client can connect";
    if (!server->Ready()) {
        std::fprintf(stderr, "%s\n", server->WhyNot().c_str());
        std::fflush(stderr);
        std::_Exit(kSkipped);
    }
}

inline void RunIsolated(std::chrono::seconds limit) {
    int status = RunIsolatedOnce(limit);
    for (int retry = 0; retry < 2 && status == kNotReached; ++retry) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        status = RunIsolatedOnce(limit);
    }
    if (status == kSkipped) GTEST_SKIP() << "no JACK server could be started";
    EXPECT_EQ(status, 0) << "the isolated run failed (its output is above)";
}

// The exit status of one isolated run, or -1 (with a failure) when it hung or crashed.
inline int RunIsolatedOnce(std::chrono::seconds limit) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string exe(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    EXPECT_GT(length, 0);
    if (length <= 0) return -1;
    exe.resize(static_cast<std::size_t>(length));
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<char*> argv = {exe.data(), filter.data(), nullptr};
    std::vector<std::string> env = {"TARNWAVE_ISOLATED_ENGINE_TEST=1"};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // its own group, jackd included
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, exe.c_str(), nullptr, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) return -1;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > end) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the isolated run hung for " << limit.count() << " s and was killed";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid, SIGKILL);  // whatever it left behind, its server included
    EXPECT_TRUE(WIFEXITED(status)) << "the isolated run ended by signal " << WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace jacktest

#define JACK_TEST_ISOLATED()                                 \
    if (!jacktest::InIsolatedRun()) {                        \
        jacktest::RunIsolated(std::chrono::seconds(120));    \
        return;                                              \
    }

// A test that judges when messages arrive against the server's frames. Under
// ThreadSanitizer every thread runs several times slower than the server's
// cycles allow for, so such timing says nothing of the program's: those tests
// skip there, and the threads they use are checked for races by the other MIDI
// tests (the clock following a master on JACK, the sender, the fill handler).
#if defined(__SANITIZE_THREAD__)
#define JACK_TIMING_TEST() GTEST_SKIP() << "timing is not judged under ThreadSanitizer"
#else
#define JACK_TIMING_TEST() static_cast<void>(0)
#endif
