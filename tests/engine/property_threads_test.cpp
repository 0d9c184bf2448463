// One thread sets values of every property kind while another takes them up the
// way a processor does at block start. No value may tear and no mark may be lost.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "engine/sgproperty.h"

namespace {
// One property of each kind, shared by the writer thread and the reader thread.
struct Shared {
    SGBoolProperty flag{false};
    SGIntProperty count{0};
    SGDoubleProperty level{0.0};
    SGRangeProperty span{0.0f, 0.0f};
    SGCStringProperty text;
    SG8CharsProperty steps;
};

// The content follows from n: "n:" followed by n % 97 copies of one letter. For example, 30 gives
// "30:" and thirty 'e's, so a mix of two texts will not match its own prefix.
std::string TextFor(int n) {
    std::string s = std::to_string(n) + ":";
    s.append(static_cast<std::size_t>(n % 97), static_cast<char>('a' + n % 26));
    return s;
}

// An empty text counts as whole, since that is the value before any text is set.
bool TextIsWhole(std::string_view s) {
    if (s.empty()) return true;
    const auto colon = s.find(':');
    if (colon == std::string_view::npos) return false;
    const int n = std::stoi(std::string(s.substr(0, colon)));
    return s == TextFor(n);
}
}  // namespace

TEST(PropertyThreads, ValuesNeverTearAndMarksAreNeverLost) {
    Shared p;
    for (SGProperty* q : std::initializer_list<SGProperty*>{&p.flag, &p.count, &p.level, &p.span, &p.text, &p.steps})
        q->ClearChanged();
    constexpr int Writes = 20000;
    std::atomic<int> lastSeen{-1};  // highest count the reader has taken up
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};

    std::thread reader([&] {
        int seen = -1;
        // The reader keeps going after done while count still carries a mark, so the final value
        // is always taken up.
        while (!done.load() || p.count.Changed()) {
            SGAudioReadSection block;  // as inside RunBlock
            if (p.count.TakeChanged()) {
                const int v = p.count.Value();
                // Counts taken up must never go backwards.
                if (v < seen) failures.fetch_add(1);
                seen = v;
                lastSeen.store(v);
            }
            if (p.span.TakeChanged()) {
                float lo, hi;
                p.span.Get(lo, hi);
                // The writer always sets hi to -lo together, so a mismatch means the pair was
                // torn.
                if (hi != -lo) failures.fetch_add(1);
            }
            if (p.level.TakeChanged()) {
                const double v = p.level.Value();
                // Every level is an integer plus 0.25, which a double holds exactly for counts up
                // to 20000.
                if (v != static_cast<double>(static_cast<long long>(v)) + 0.25) failures.fetch_add(1);
            }
            if (p.steps.TakeChanged()) {
                const auto v = p.steps.Values();
                // All eight entries are written with one value, so a differing entry means parts
                // of two writes were mixed.
                for (auto e : v)
                    if (e != v[0]) failures.fetch_add(1);
            }
            if (p.text.TakeChanged() && !TextIsWhole(p.text.Value())) failures.fetch_add(1);
            p.flag.TakeChanged();
        }
    });

    for (int n = 0; n < Writes; ++n) {
        p.flag.SetValue(n % 2 == 0);
        p.level.SetValue(n + 0.25);
        p.span.SetValue(static_cast<float>(n), static_cast<float>(-n));
        std::array<std::int8_t, 8> v;
        v.fill(static_cast<std::int8_t>(n % 128));
        p.steps.SetValues(v);
        p.steps.MarkChanged();
        if (n % 16 == 0) p.text.SetValue(TextFor(n));
        // Count is what lastSeen and the periodic wait track.
        p.count.SetValue(n);
        if (n % 500 == 0) {
            // Wait until this value has been taken up: a lost mark would stall here.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (lastSeen.load() < n && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            ASSERT_GE(lastSeen.load(), n) << "mark lost for value " << n;
        }
        // Called on the writer thread after each round, and once more at the end, where no pending
        // texts may remain.
        SGReclaimTexts();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lastSeen.load() < Writes - 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    done.store(true);
    reader.join();
    EXPECT_EQ(lastSeen.load(), Writes - 1);
    EXPECT_EQ(failures.load(), 0);
    SGReclaimTexts();
    EXPECT_EQ(SGPendingTextCount(), 0u);
}
