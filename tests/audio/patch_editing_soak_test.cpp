// A patch of every kind plays on the Null device while another thread keeps
// editing it as the window does: contraptions made, wired, unwired and deleted
// under the audio lock, controls turned, presets stored and recalled, sample
// files loaded again, recordings restarted, the document saved. Nothing may
// crash, hang or race (run it under ThreadSanitizer); the audio thread keeps
// filling buffers throughout.
//
// It runs for TARNWAVE_SOAK_SECONDS seconds; by default briefly (longer under
// ThreadSanitizer, where the races it looks for are reported).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>

#include "app/document.h"
#include "app/headlessview.h"
#include "framework/soundfilepaths.h"
#include "every_kind_patch.h"

using namespace audiotest;

namespace {
#if defined(__SANITIZE_THREAD__)
constexpr double DefaultSoakSeconds = 20.0;
#else
constexpr double DefaultSoakSeconds = 4.0;
#endif

double SoakSeconds() {
    const char* text = std::getenv("TARNWAVE_SOAK_SECONDS");
    const double s = text ? std::atof(text) : 0.0;
    return s > 0.0 ? s : DefaultSoakSeconds;
}

// The editing thread's own contraptions: made, wired into the patch, unwired
// and deleted again.
class Editor {
public:
    Editor(TAudioEngineModule& engine, EveryKindPatch& patch, unsigned seed) : engine_(engine), patch_(patch), random_(seed) {
        TContraptionFactory& factory = TContraptionFactory::Instance();
        for (int i = 0; i < factory.MakerCount(); ++i)
            if (!factory.Maker(i)->SingleInstance()) kinds_.push_back(factory.Maker(i)->KindName());
    }
    ~Editor() {
        while (!extra_.empty()) DeleteOne();
    }

    void Step(long step) {
        switch (Pick(8)) {
            case 0:
                if (extra_.size() < 12) MakeOne();
                break;
            case 1:
                if (!extra_.empty()) DeleteOne();
                break;
            case 2: WireOne(); break;
            case 3: UnwireOne(); break;
            case 4: TurnOne(); break;
            case 5: {
                TWeavingContraption* c = AnyPatchContraption();
                const int slot = 1 + Pick(19);
                c->StorePreset(slot);
                c->RecallPreset(1 + Pick(19));
                c->RecallPreset(0);  // the patch's own settings
                break;
            }
            case 6: patch_.TouchEveryProperty(); break;
            default: break;
        }
        if (step % 97 == 0) ReloadSamples();
        if (step % 151 == 0) RestartRecording();
        if (step % 5 == 0) SGReclaimTexts();
    }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    TWeavingContraption* AnyPatchContraption() {
        const auto& all = patch_.Contraptions();
        return all[static_cast<std::size_t>(Pick(static_cast<int>(all.size())))];
    }
    TWeavingContraption* AnyContraption() {
        if (!extra_.empty() && Pick(2)) return extra_[static_cast<std::size_t>(Pick(static_cast<int>(extra_.size())))];
        return AnyPatchContraption();
    }

    void MakeOne() {
        const std::string& kind = kinds_[static_cast<std::size_t>(Pick(static_cast<int>(kinds_.size())))];
        TWeavingContraption* c = TContraptionFactory::Instance().CreateByKind(&engine_, kind, "");
        if (!c) return;
        engine_.AddToGraph(c);
        extra_.push_back(c);
    }
    void DeleteOne() {
        const std::size_t i = static_cast<std::size_t>(Pick(static_cast<int>(extra_.size())));
        TWeavingContraption* c = extra_[i];
        extra_.erase(extra_.begin() + static_cast<std::ptrdiff_t>(i));
        DestroyContraption(engine_, c);
    }
    // An outlet of one contraption into an inlet of another; the graph refuses
    // what would close a loop its own way.
    void WireOne() {
        TWeavingContraption* from = AnyContraption();
        TWeavingContraption* to = AnyContraption();
        const int outlets = from->Processor()->OutletCount(), inlets = to->Processor()->InletCount();
        if (from == to || outlets == 0 || inlets == 0) return;
        engine_.ConnectPipes(from, Pick(outlets), to, Pick(inlets));
    }
    void UnwireOne() {
        if (extra_.empty()) return;
        TWeavingContraption* c = extra_[static_cast<std::size_t>(Pick(static_cast<int>(extra_.size())))];
        engine_.DisconnectAll(c->Processor());
    }
    // A numeric control turned somewhere between half and one and a half of
    // where it stands (a switch flipped, a range moved).
    void TurnOne() {
        TWeavingContraption* c = AnyContraption();
        const SGPropertyList& list = c->Processor()->Properties();
        if (list.Count() == 0) return;
        SGProperty& p = list.Property(Pick(list.Count()));
        const double factor = 0.5 + Pick(101) / 100.0;
        switch (p.Kind()) {
            case SGProperty::pkBool: static_cast<SGBoolProperty&>(p).SetValue(Pick(2) != 0); break;
            case SGProperty::pkInt: {
                auto& i = static_cast<SGIntProperty&>(p);
                i.SetValue(static_cast<int>(std::clamp(i.Value() * factor, -2147483648.0, 2147483647.0)));
                break;
            }
            case SGProperty::pkDouble: {
                auto& d = static_cast<SGDoubleProperty&>(p);
                d.SetValue(d.Value() * factor);
                break;
            }
            default: p.MarkChanged(); break;
        }
        c->MarkEdited();
    }
    void ReloadSamples() {
        for (TWeavingContraption* c : patch_.Contraptions()) {
            if (auto* loop = dynamic_cast<QWLoopPlayer*>(c->Processor())) {
                loop->LoopFile.SetValue(patch_.SampleFile());
                loop->LoadLoop();
            } else if (auto* drums = dynamic_cast<QWDrums*>(c->Processor())) {
                drums->File[static_cast<std::size_t>(Pick(QWDrums::VoiceCount))].SetValue(patch_.SampleFile());
                drums->LoadSamples();
            }
        }
        QWSoundIn& in = *engine_.SoundIn();
        in.InputFile.SetValue(patch_.SampleFile());
        in.PropertiesChanged();
        in.Active.SetValue(true);
    }
    // The file is emptied and recorded anew, so a long run does not fill the disk.
    void RestartRecording() {
        QWSoundOut& out = *engine_.SoundOut();
        out.FileMode.SetValue(QWSoundOut::fmOverwrite);
        out.Action.SetValue(QWSoundOut::saStop);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        out.Action.SetValue(QWSoundOut::saRecord);
    }

    TAudioEngineModule& engine_;
    EveryKindPatch& patch_;
    std::mt19937 random_;
    std::vector<std::string> kinds_;
    std::vector<TWeavingContraption*> extra_;
};
}  // namespace

TEST(PatchEditingSoak, PlayingWhileEditingNeverCrashesHangsOrRaces) {
    const double seconds = SoakSeconds();
    TempDir dir;
    TAudioEngineModule engine(NullDevices());
    engine.OutStream().SetBuffers(4, 4096);
    std::ostringstream messages;
    TSoundFilePaths paths;
    THeadlessDocumentView view(engine, &messages);
    QWDocument document(engine, view, &paths);
    EveryKindPatch patch(engine, dir.Path(), &view);
    ASSERT_EQ(patch.Heard(), patch.Contraptions().size());
    for (TWeavingContraption* c : patch.Contraptions()) c->StorePreset(0);
    document.SetPath(dir.File("soak.twp"));

    engine.StartDACs();
    ASSERT_TRUE(engine.DACsRunning());
    long steps = 0, saves = 0, meterReads = 0;
    {
        Editor editor(engine, patch, 20261213);
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        auto nextSave = start;
        while (std::chrono::steady_clock::now() < end) {
            editor.Step(steps++);
            if (steps % 10 == 0) {
                engine.ReadMeters();  // the window's meter timer
                ++meterReads;
            }
            if (std::chrono::steady_clock::now() >= nextSave) {
                EXPECT_TRUE(document.Write());
                ++saves;
                nextSave += std::chrono::milliseconds(500);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(engine.DACsRunning());
        EXPECT_FALSE(engine.OutStream().DeviceLost());
    }
    engine.StopDACs();
    std::printf("soak: %.0f s, %ld edits, %ld saves, %ld meter reads, %ld underruns\n", seconds, steps, saves,
                meterReads, engine.UnderrunCount());
    EXPECT_TRUE(messages.str().empty()) << messages.str();

    // The last save reads back whole: every contraption of the patch.
    const std::string saved = dir.File("soak.twp");
    std::ifstream in(saved, std::ios::binary);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, ".twp 0.5\r");
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == '\t' && line.find("{ {") != std::string::npos) ++lines;
    EXPECT_EQ(lines, patch.Contraptions().size());
}
