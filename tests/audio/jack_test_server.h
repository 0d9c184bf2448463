// A JACK server of its own for a test or benchmark: jackd with the dummy driver at 44100 Hz
// unless asked for another rate (256-frame periods unless asked for others, paced by the clock like a sound card), under
// a name no other running test program uses, so several can run at once. This process's
// JACK clients (PortAudio's) are pointed at it through JACK_DEFAULT_SERVER, which PortAudio
// reads when it initialises: create the server before the first stream.
//
// The names come from a small pool, each claimed with a file lock the system drops when
// the process ends. JACK keeps at most eight servers in its registry and reclaims a dead
// server's entry (and shared memory) only when one starts under the same name again, so
// fresh names for every test would soon fill it after the tests that kill their server.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace streamtest {

inline constexpr const char* kJackDeviceName = "JACK Audio Connection Kit: system";

class JackTestServer {
public:
    // periodFrames: the server's cycle. Longer cycles leave its clients more time before
    // the server counts an xrun of its own on a busy machine.
    explicit JackTestServer(int periodFrames = 256, int rate = 44100)
        : period_(std::to_string(periodFrames)), rate_(std::to_string(rate)) {
        why_ = "all JACK test server names are in use";
        for (int slot = 0; slot < kSlots && !ready_ && listedInTime_; ++slot) {
            if (!Claim(slot))
                continue;
            Launch();
            if (!ready_ && listedInTime_)
                Release();  // say, a server left behind by a crashed test still holds the name
        }
    }

    ~JackTestServer() {
        if (killed_) {
            // A killed server leaves its registry entry and shared memory (about 100 MB)
            // behind; a server started under the same name clears them and, ended
            // properly, leaves nothing.
            Launch();
        }
        Stop(SIGTERM);
        unsetenv("JACK_DEFAULT_SERVER");
        Release();
    }

    // Ends the server at once, as a crash would.
    void Kill() {
        Stop(SIGKILL);
        killed_ = true;
    }

    bool Ready() const { return ready_; }
    // Started but never reachable: a fault of ours or of the server, not of the machine.
    bool ListedInTime() const { return listedInTime_; }
    const std::string& WhyNot() const { return why_; }

private:
    bool Claim(int slot) {
        const std::string lockName = "/tmp/tarnwave-jack-test-" + std::to_string(slot) + ".lock";
        lock_ = open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock_ >= 0 && flock(lock_, LOCK_EX | LOCK_NB) == 0) {
            name_ = "tarnwave-test-" + std::to_string(slot);
            return true;
        }
        Release();
        return false;
    }

    void Release() {
        if (lock_ >= 0)
            close(lock_);
        lock_ = -1;
    }

    // Servers start one at a time, also across test programs: the first servers on a fresh
    // machine create JACK's shared registry, and two doing that at once can leave one
    // unreachable.
    void Launch() {
        const int startLock = open("/tmp/tarnwave-jack-test-start.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (startLock >= 0)
            flock(startLock, LOCK_EX);
        LaunchAlone();
        if (startLock >= 0)
            close(startLock);
    }

    void LaunchAlone() {
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);  // the dummy driver needs no sound card
        std::vector<std::string> args = {"jackd", "-n", name_, "-d", "dummy", "-r", rate_, "-p", period_};
        pid_ = Spawn(args);
        if (pid_ < 0) {
            why_ = "jackd could not be started";
            return;
        }
        // Ready when a client can connect; asked by a separate program, because PortAudio
        // in this process must first connect once the server runs.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (Exited()) {
                why_ = "jackd exited at once (no dummy driver, no shared memory, or the name is taken)";
                return;
            }
            if (Run({"jack_wait", "-s", name_, "-w", "-t", "1"}) == 0) {
                ready_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        listedInTime_ = false;
    }

    // Starts a program with its output discarded; its process id, or -1.
    static pid_t Spawn(std::vector<std::string> args) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return spawned == 0 ? pid : -1;
    }

    // Runs a program quietly and returns its exit status, -1 when it cannot run.
    static int Run(std::vector<std::string> args) {
        const pid_t pid = Spawn(std::move(args));
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    bool Exited() {
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        return pid_ <= 0;
    }

    void Stop(int signal) {
        if (pid_ <= 0)
            return;
        kill(pid_, signal);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!Exited()) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    static constexpr int kSlots = 4;
    std::string period_;
    std::string rate_;
    std::string name_;
    int lock_ = -1;
    pid_t pid_ = -1;
    bool ready_ = false;
    bool listedInTime_ = true;
    bool killed_ = false;
    std::string why_;
};

// Index of the JACK device in a stream's list, or -1.
inline int JackDeviceIndex(const std::vector<std::string>& names) {
    const auto it = std::find(names.begin(), names.end(), kJackDeviceName);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

}  // namespace streamtest
