// A patch with one contraption of every kind the factory makes, wired so that
// each of them is heard: sources first, effects next, mixers and busses last,
// each inlet fed from an outlet nothing listens to yet, the two last outlets
// into SoundOut. The sample players get a short WAV file to play, SoundIn
// streams one, and SoundOut records. Given a document view, the patch goes into
// it as nodes and wires, and the view owns the contraptions.
#pragma once

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/documentview.h"
#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "audio_test_support.h"
#include "contraptions/Drums.h"
#include "contraptions/LoopPlayer.h"
#include "framework/contraption.h"

namespace audiotest {

class EveryKindPatch {
public:
    // Makes the patch in the engine; files go into directory.
    EveryKindPatch(TAudioEngineModule& engine, const std::string& directory, TDocumentView* view = nullptr)
        : engine_(engine), directory_(directory), view_(view) {
        std::vector<std::int16_t> samples(2 * 11025);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(8000 * std::sin(0.05 * static_cast<double>(i)));
        sample_ = directory + "/sample.wav";
        WriteWav(sample_, 44100, 2, samples);

        TContraptionFactory& factory = TContraptionFactory::Instance();
        std::vector<TWeavingContraption*> sources, effects, mixers;
        for (int i = 0; i < factory.MakerCount(); ++i) {
            TContraptionMaker* maker = factory.Maker(i);
            if (maker->KindName() == "SoundOut") continue;
            TWeavingContraption* c = Make(maker->KindName());
            if (!c) continue;
            SGSignalProcessor* p = c->Processor();
            if (p->InletCount() == 0)
                sources.push_back(c);
            else if (maker->Category() == "Mixers" || maker->KindName().find("Buss") != std::string::npos)
                mixers.push_back(c);
            else
                effects.push_back(c);
        }
        TWeavingContraption* soundOut = Make("SoundOut");
        std::vector<TWeavingContraption*> order = sources;
        order.insert(order.end(), effects.begin(), effects.end());
        order.insert(order.end(), mixers.begin(), mixers.end());
        order.push_back(soundOut);
        Wire(order);
        Prepare();
    }
    ~EveryKindPatch() {
        // Contraptions go before the engine, each under the audio lock as the window
        // deletes them; SoundOut first, then the rest, last made first.
        if (view_) return;
        while (!contraptions_.empty()) {
            DestroyContraption(engine_, contraptions_.back());
            contraptions_.pop_back();
        }
    }
    EveryKindPatch(const EveryKindPatch&) = delete;
    EveryKindPatch& operator=(const EveryKindPatch&) = delete;

    const std::vector<TWeavingContraption*>& Contraptions() const { return contraptions_; }
    const std::string& SampleFile() const { return sample_; }
    std::string RecordingFile() const { return directory_ + "/take.wav"; }
    // How many processors the patch has in the graph's update list.
    std::size_t Heard() const { return engine_.Context().UpdateList().size(); }
    // Marks every property of every contraption changed, as if each control was
    // turned to where it already stands.
    void TouchEveryProperty() {
        for (TWeavingContraption* c : contraptions_) {
            const SGPropertyList& list = c->Processor()->Properties();
            for (int i = 0; i < list.Count(); ++i) list.Property(i).MarkChanged();
        }
    }

private:
    TWeavingContraption* Make(const std::string& kind) {
        TWeavingContraption* c = TContraptionFactory::Instance().CreateByKind(&engine_, kind, "");
        if (!c) return nullptr;
        engine_.AddToGraph(c);
        contraptions_.push_back(c);
        if (view_) nodes_[c] = view_->AddNode(10 + 120 * (static_cast<int>(nodes_.size()) % 8), 10 + 80 * (static_cast<int>(nodes_.size()) / 8), *c);
        return c;
    }

    void Wire(const std::vector<TWeavingContraption*>& order) {
        std::deque<std::pair<TWeavingContraption*, int>> unheard;
        std::vector<std::pair<TWeavingContraption*, int>> all;
        std::size_t spare = 0;
        for (TWeavingContraption* c : order) {
            SGSignalProcessor* p = c->Processor();
            for (int inlet = 0; inlet < p->InletCount() && !all.empty(); ++inlet) {
                std::pair<TWeavingContraption*, int> from;
                if (!unheard.empty()) {
                    from = unheard.front();
                    unheard.pop_front();
                } else {
                    from = all[spare++ % all.size()];
                }
                engine_.ConnectPipes(from.first, from.second, c, inlet);
                if (view_) view_->AddConnection(nodes_[from.first], from.second, nodes_[c], inlet);
            }
            for (int outlet = 0; outlet < p->OutletCount(); ++outlet) {
                unheard.emplace_back(c, outlet);
                all.emplace_back(c, outlet);
            }
        }
    }

    void Prepare() {
        for (TWeavingContraption* c : contraptions_) {
            SGSignalProcessor* p = c->Processor();
            // Levels start at 0: every gain, volume and amplitude goes to half way.
            const SGPropertyList& list = p->Properties();
            for (int i = 0; i < list.Count(); ++i) {
                const std::string& name = list.Name(i);
                if (list.Property(i).Kind() != SGProperty::pkDouble) continue;
                auto& level = static_cast<SGDoubleProperty&>(list.Property(i));
                if (level.Value() == 0.0 && (name.find("Gain") != std::string::npos ||
                                             name.find("Volume") != std::string::npos || name == "Amplitude"))
                    level.SetValue(0.5);
            }
            if (auto* loop = dynamic_cast<QWLoopPlayer*>(p)) {
                loop->LoopFile.SetValue(sample_);
                loop->LoadLoop();
            } else if (auto* drums = dynamic_cast<QWDrums*>(p)) {
                drums->Volume.SetValue(0.8);
                for (int v = 0; v < QWDrums::VoiceCount; ++v) {
                    drums->File[static_cast<std::size_t>(v)].SetValue(sample_);
                    drums->Gates[static_cast<std::size_t>(v)].SetValue(static_cast<int>(0x11111111u << v));
                    drums->VoiceVolume[static_cast<std::size_t>(v)].SetValue(0.5);
                }
                drums->LoadSamples();
            }
        }
        QWSoundIn& in = *engine_.SoundIn();
        in.UseADC.SetValue(false);
        in.InputFile.SetValue(sample_);
        in.PropertiesChanged();
        in.Loop.SetValue(true);
        in.Active.SetValue(true);
        QWSoundOut& out = *engine_.SoundOut();
        out.OutputFile.SetValue(RecordingFile());
        out.PropertiesChanged();
        out.Action.SetValue(QWSoundOut::saRecord);
        engine_.Context().SetClockRunning(true);
    }

    TAudioEngineModule& engine_;
    std::string directory_;
    TDocumentView* view_;
    std::string sample_;
    std::vector<TWeavingContraption*> contraptions_;
    std::map<TWeavingContraption*, int> nodes_;
};

}  // namespace audiotest
