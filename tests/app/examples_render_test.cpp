// The example documents, rendered by the built program from a copy in another
// directory: each reads whole and is written as the writer writes it, makes
// music from its first second without clipping, and its sequencers play on
// their steps; the spatializer moves its sounds between the speakers and the
// additive voices sound their chord.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "app_test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string ExamplesDir = TARNWAVE_SOURCE_DIR "/examples";
constexpr double Rate = 44100.0;

struct Stereo {
    std::vector<double> left, right;
    std::size_t Frames() const { return left.size(); }
};

Stereo ReadWav(const std::string& path) {
    const std::string b = ReadFile(path);
    Stereo w;
    if (b.size() < 44 || b.compare(36, 4, "data") != 0) return w;
    std::uint32_t data = 0;
    std::memcpy(&data, b.data() + 40, 4);
    const std::size_t frames = std::min<std::size_t>(data, b.size() - 44) / 4;
    for (std::size_t f = 0; f < frames; ++f) {
        std::int16_t s[2];
        std::memcpy(s, b.data() + 44 + 4 * f, 4);
        w.left.push_back(s[0] / 32768.0);
        w.right.push_back(s[1] / 32768.0);
    }
    return w;
}

double Db(double power) { return 10 * std::log10(power + 1e-20); }

double MeanPower(const std::vector<double>& x, std::size_t first, std::size_t count) {
    double sum = 0;
    for (std::size_t i = first; i < first + count && i < x.size(); ++i) sum += x[i] * x[i];
    return sum / static_cast<double>(count);
}

// One contraption line of a document: kind, name, its property values as
// written (strings keep their quotes) and the rest of the line.
struct Record {
    std::size_t line;
    std::string kind, name;
    std::vector<std::string> values;
    std::string rest;
};

struct Document {
    std::vector<std::string> lines;
    std::vector<Record> records;
    std::vector<std::array<std::string, 4>> wires;  // source, outlet, destination, inlet
    int tempo = 120;

    explicit Document(const std::string& text) {
        std::istringstream in(text);
        std::string line, section;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            if (line.empty() || line[0] != '\t') {
                section = line;
                continue;
            }
            std::istringstream fields(line);
            if (section == "tempo:") {
                fields >> tempo;
            } else if (section == "contraptions:") {
                records.push_back(ParseRecord(lines.size() - 1, line));
            } else if (section == "connections:") {
                std::array<std::string, 4> w;
                fields >> w[0] >> w[1] >> w[2] >> w[3];
                wires.push_back(w);
            }
        }
    }

    static Record ParseRecord(std::size_t index, const std::string& line) {
        Record r{index, {}, {}, {}, {}};
        std::size_t tab1 = line.find('\t', 1), tab2 = line.find('\t', tab1 + 1);
        r.kind = line.substr(1, tab1 - 1);
        r.name = line.substr(tab1 + 1, tab2 - tab1 - 1);
        std::size_t i = line.find('{', tab2) + 1;
        std::string value;
        bool quoted = false;
        for (; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') quoted = !quoted;
            if (!quoted && (c == ',' || c == '}')) {
                const std::size_t a = value.find_first_not_of(' '), b = value.find_last_not_of(' ');
                if (a != std::string::npos) r.values.push_back(value.substr(a, b - a + 1));
                value.clear();
                if (c == '}') break;
                continue;
            }
            value += c;
        }
        r.rest = line.substr(i + 1);
        return r;
    }

    std::string Text() const {
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        return text;
    }
    void SetValue(const Record& r, std::size_t index, const std::string& value) {
        std::vector<std::string> values = r.values;
        values[index] = value;
        std::string line = "\t" + r.kind + "\t" + r.name + "\t{ ";
        for (std::size_t k = 0; k < values.size(); ++k) line += (k ? ", " : "") + values[k];
        lines[r.line] = line + " }" + r.rest;
    }
    bool FeedsKind(const std::string& name, const std::string& kind) const {
        for (const auto& w : wires)
            if (w[0] == name)
                for (const Record& r : records)
                    if (r.name == w[2] && r.kind == kind) return true;
        return false;
    }
};

std::uint32_t Mask(const std::string& text) { return static_cast<std::uint32_t>(std::stoll(text)); }

// Property positions in documents.
constexpr std::size_t BasslineMute = 1, BasslineGates = 11, BasslineTies = 13, BasslineNotes = 14;
constexpr std::size_t DrumsMute = 1, DrumsFile = 3, DrumsGates = 13, DrumsVoiceMute = 18;
constexpr std::size_t HarmonicsGain = 1, TestGenAmplitude = 0, LoopPlayerMute = 4;

// One sound of a sequencer on its own: the document with everything else
// muted, and the steps at which it must be heard starting.
struct Solo {
    std::string label;
    std::string text;
    int cycle;               // steps before the pattern repeats
    std::vector<int> steps;  // within the cycle
};

std::vector<Solo> Solos(const std::string& text) {
    const Document document(text);
    std::vector<Solo> solos;
    auto muteAllBut = [&document](const Record* keep, int voice) {
        Document d = document;
        for (const Record& r : document.records) {
            const Record current = Document::ParseRecord(r.line, d.lines[r.line]);
            if (r.kind == "Bassline" && &r != keep) d.SetValue(current, BasslineMute, "1");
            if (r.kind == "Drums" && &r != keep) d.SetValue(current, DrumsMute, "1");
            // Sources that are not sequenced: silent too.
            if (r.kind == "10Harmonics") d.SetValue(current, HarmonicsGain, "0");
            if (r.kind == "TestGen") d.SetValue(current, TestGenAmplitude, "0");
            if (r.kind == "LoopPlayer") d.SetValue(current, LoopPlayerMute, "1");
            if (r.kind == "Drums" && &r == keep)
                for (int v = 0; v < 5; ++v) {
                    const Record now = Document::ParseRecord(r.line, d.lines[r.line]);
                    d.SetValue(now, DrumsVoiceMute + v, v == voice ? "0" : "1");
                }
        }
        return d.Text();
    };
    for (const Record& r : document.records) {
        // A spatializer delays its sound by the distance it travels: its
        // sources are judged by their movement instead.
        if (document.FeedsKind(r.name, "SSpat")) continue;
        if (r.kind == "Bassline") {
            const std::uint32_t gates = Mask(r.values[BasslineGates]), ties = Mask(r.values[BasslineTies]);
            std::istringstream notes(r.values[BasslineNotes] + " " + r.values[BasslineNotes + 1]);
            std::vector<int> keys(16);
            for (int& k : keys) notes >> k;
            Solo solo{r.name, muteAllBut(&r, -1), 16, {}};
            // A note starts on a gated step unless the step before slides into it.
            for (int s = 0; s < 16; ++s) {
                const int before = (s + 15) % 16;
                const bool slide = ((gates >> before) & 1) && ((ties >> before) & 1);
                if (((gates >> s) & 1) && keys[static_cast<std::size_t>(s)] != 0 && !slide) solo.steps.push_back(s);
            }
            solos.push_back(solo);
        } else if (r.kind == "Drums") {
            for (int v = 0; v < 5; ++v) {
                const std::uint32_t gates = Mask(r.values[DrumsGates + static_cast<std::size_t>(v)]);
                if (r.values[DrumsFile + static_cast<std::size_t>(v)] == "\"\"" || gates == 0) continue;
                Solo solo{r.name + " voice " + std::to_string(v), muteAllBut(&r, v), 32, {}};
                for (int s = 0; s < 32; ++s)
                    if ((gates >> s) & 1) solo.steps.push_back(s);
                solos.push_back(solo);
            }
        }
    }
    return solos;
}

std::vector<std::string> ExampleNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(ExamplesDir))
        if (entry.path().extension() == ".twp") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Examples : public testing::Test {
protected:
    // A copy of the examples directory elsewhere: sound files must be found
    // beside the document, wherever it is.
    Examples() { fs::copy(ExamplesDir, dir.Path() + "/examples", fs::copy_options::recursive); }

    std::string PathOf(const std::string& name) const { return dir / ("examples/" + name + ".twp"); }

    Stereo Render(const std::string& document, int bars) {
        const std::string wav = dir / "render.wav";
        const ProgramResult r =
            RunTarnwave({"--render", document, "--output", wav, "--bars", std::to_string(bars)}, config.Path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("not found"), std::string::npos) << r.err;
        return ReadWav(wav);
    }
    Stereo RenderText(const std::string& text, int bars) {
        const std::string path = dir / "examples/variant.twp";
        WriteFile(path, text);
        return Render(path, bars);
    }

    TempDir dir, config;
};

}  // namespace

TEST_F(Examples, TheExamplesAreTheFourDemosAndTheFirstPatch) {
    const std::vector<std::string> expected = {"demo", "groove", "pad", "texture", "trip"};
    EXPECT_EQ(ExampleNames(), expected);
}

TEST_F(Examples, EachIsWrittenAsTheWriterWritesIt) {
    for (const std::string& name : ExampleNames()) {
        SCOPED_TRACE(name);
        const std::string out = dir / (name + "-rewritten.twp");
        const ProgramResult r = RunTarnwave({"--rewrite", PathOf(name), out}, config.Path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(out), ReadFile(PathOf(name)));
    }
}

TEST_F(Examples, EachMakesMusicFromItsFirstSecondWithoutClipping) {
    for (const std::string& name : ExampleNames()) {
        SCOPED_TRACE(name);
        const Stereo w = Render(PathOf(name), 4);
        ASSERT_GT(w.Frames(), 4 * Rate);
        double peak = 0;
        for (std::size_t i = 0; i < w.Frames(); ++i) peak = std::max({peak, std::abs(w.left[i]), std::abs(w.right[i])});
        EXPECT_LT(20 * std::log10(peak), -1.0) << "too close to full scale";
        // Every second is heard, the first one included.
        for (std::size_t second = 0; second + 1 <= w.Frames() / 44100; ++second) {
            const double level = Db((MeanPower(w.left, second * 44100, 44100) + MeanPower(w.right, second * 44100, 44100)) / 2);
            EXPECT_GT(level, -32.0) << "second " << second;
        }
    }
}

TEST_F(Examples, EachSequencedSoundStartsOnItsSteps) {
    int judged = 0;
    for (const std::string& name : ExampleNames()) {
        const Document document(ReadFile(PathOf(name)));
        const double step = 6 * Rate / (document.tempo * 24 / 60.0);
        for (const Solo& solo : Solos(ReadFile(PathOf(name)))) {
            SCOPED_TRACE(name + ": " + solo.label);
            ++judged;
            const int cycles = solo.cycle == 32 ? 2 : 3;
            const Stereo w = RenderText(solo.text, (cycles + 1) * solo.cycle / 16 + 1);
            // The onset of a sound is a rise of its high-passed power: the power
            // of the first difference after a point over that before it.
            std::vector<double> d(w.Frames());
            for (std::size_t i = 1; i < w.Frames(); ++i)
                d[i] = (w.left[i] + w.right[i] - w.left[i - 1] - w.right[i - 1]) / 2;
            const std::size_t window = 512;
            auto rise = [&d, window](std::size_t p) {
                return Db(MeanPower(d, p, window)) - Db(MeanPower(d, p - window, window));
            };
            // Every step from the second cycle on (the first has no tails to
            // rise above), each pattern step judged once per cycle.
            for (int s = solo.cycle; s < (cycles + 1) * solo.cycle - 1; ++s) {
                if (std::find(solo.steps.begin(), solo.steps.end(), s % solo.cycle) == solo.steps.end()) continue;
                const auto p = static_cast<std::size_t>(s * step);
                // The sound starts here ...
                EXPECT_GT(rise(p), 6.0) << "step " << s;
                // ... and here rather than anywhere else within half a step.
                std::size_t best = p;
                for (std::size_t q = p - static_cast<std::size_t>(step / 2); q < p + step / 2; q += 16)
                    if (rise(q) > rise(best)) best = q;
                EXPECT_LT(std::abs(static_cast<double>(best) - static_cast<double>(p)), 256.0) << "step " << s;
            }
        }
    }
    EXPECT_GE(judged, 10) << "the demos' drum voices and basslines";
}

TEST_F(Examples, ASpatializedSoundMovesBetweenTheSpeakers) {
    int judged = 0;
    for (const std::string& name : ExampleNames()) {
        if (ReadFile(PathOf(name)).find("\tSSpat\t") == std::string::npos) continue;
        SCOPED_TRACE(name);
        ++judged;
        const Stereo w = Render(PathOf(name), 8);
        // The balance of each half second: the source goes round, so it leans
        // one way, then the other.
        double low = 1e9, high = -1e9;
        for (std::size_t i = 0; i + 22050 <= w.Frames(); i += 22050) {
            const double balance = Db(MeanPower(w.left, i, 22050)) - Db(MeanPower(w.right, i, 22050));
            low = std::min(low, balance);
            high = std::max(high, balance);
        }
        EXPECT_LT(low, -3.0);
        EXPECT_GT(high, 3.0);
    }
    EXPECT_GE(judged, 1);
}

TEST_F(Examples, AnAdditiveChordSoundsEveryVoice) {
    int judged = 0;
    for (const std::string& name : ExampleNames()) {
        const Document document(ReadFile(PathOf(name)));
        std::vector<double> pitches;
        for (const Record& r : document.records)
            if (r.kind == "10Harmonics" && std::stod(r.values[1]) > 0) pitches.push_back(std::stod(r.values[0]));
        if (pitches.empty()) continue;
        SCOPED_TRACE(name);
        const Stereo w = Render(PathOf(name), 2);
        // Magnitude at f over two seconds of the mono sum.
        auto level = [&w](double f) {
            const double k = 2 * std::cos(2 * M_PI * f / Rate);
            double s1 = 0, s2 = 0;
            const std::size_t first = 44100, count = 88200;
            for (std::size_t i = first; i < first + count; ++i) {
                const double s0 = (w.left[i] + w.right[i]) / 2 + k * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            return 20 * std::log10(std::sqrt(s1 * s1 + s2 * s2 - k * s1 * s2) / (count / 2.0) + 1e-12);
        };
        for (double f : pitches) {
            ++judged;
            SCOPED_TRACE(f);
            // Each voice stands out of what lies a quarter tone either side.
            const double quarter = std::pow(2.0, 0.5 / 12);
            EXPECT_GT(level(f), level(f * quarter) + 15);
            EXPECT_GT(level(f), level(f / quarter) + 15);
            EXPECT_GT(level(f), -45.0);
        }
    }
    EXPECT_GE(judged, 3);
}

TEST_F(Examples, AGranulatedLoopSpreadsAcrossTheSpeakers) {
    int judged = 0;
    for (const std::string& name : ExampleNames()) {
        if (ReadFile(PathOf(name)).find("\tDLGranulator\t") == std::string::npos) continue;
        SCOPED_TRACE(name);
        ++judged;
        const Stereo w = Render(PathOf(name), 4);
        // Grains are panned at random: the two sides differ by far more than
        // the reverb's slight decorrelation of a centred sound.
        double lr = 0, ll = 0, rr = 0;
        for (std::size_t i = 0; i < w.Frames(); ++i) {
            lr += w.left[i] * w.right[i];
            ll += w.left[i] * w.left[i];
            rr += w.right[i] * w.right[i];
        }
        EXPECT_LT(lr / std::sqrt(ll * rr), 0.9);
    }
    EXPECT_GE(judged, 1);
}
