// An engine on the Null device, a shown properties pane and a TestGen
// contraption whose editor is a small window with one knob bound to Amplitude.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QSignalBlocker>
#include <QTest>
#include <memory>

#include "audio/AudioEngine.h"
#include "audio/audiodevice.h"
#include "contraptions/TestSignalGen.h"
#include "controls/nxdwknob.h"
#include "controls/patternedscrollbox.h"
#include "framework/contraption.h"
#include "framework/ui/ContraptionForm.h"

namespace twtest {

class TKnobTestForm : public TContraptionForm {
public:
    static constexpr int Topic = 1002;
    TKnobTestForm(TWeavingContraption& contraption, TPatternedScrollBox& pane)
        : TContraptionForm(contraption, pane, Topic) {
        knob = new NXDWKnob(Body());
        knob->setObjectName("Knob");
        knob->setGeometry(10, 10, 32, 32);
        connect(knob, &NXDWKnob::OnChange, this, [this](double v) { Generator().Amplitude.SetValue(v); });
        SetClientSize(233, 50);
    }
    void UpdateControls() override {
        const QSignalBlocker block(knob);
        knob->SetValue(Generator().Amplitude.Value());
        TContraptionForm::UpdateControls();
    }
    QWTestSignalGenerator& Generator() { return *static_cast<QWTestSignalGenerator*>(Contraption().Processor()); }
    NXDWKnob* knob = nullptr;
};

// Deletes the editor windows that closing left for the event loop.
inline void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

struct EditorRig {
    TAudioEngineModule engine{{NXNullAudioBackend()}};
    TPatternedScrollBox pane;
    QWidget* content = nullptr;  // makes the pane's content large enough to scroll
    std::unique_ptr<TWeavingContraption> contraption;
    TContraptionMaker* maker = nullptr;

    EditorRig() {
        pane.resize(400, 300);
        content = new QWidget(pane.ClientArea());
        content->setGeometry(0, 0, 1000, 1000);
        content->show();
        pane.show();
        maker = TContraptionFactory::Instance().FindMaker("TestGen");
        maker->SetEditorCreator([this](TWeavingContraption& c) -> TContraptionEditor* {
            return new TKnobTestForm(c, pane);
        });
        contraption.reset(TContraptionFactory::Instance().CreateByKind(&engine, "TestGen", ""));
    }
    ~EditorRig() {
        contraption.reset();
        maker->SetEditorCreator({});
        FlushDeletes();
    }
    TKnobTestForm* Open() {
        contraption->ShowEditor();
        return static_cast<TKnobTestForm*>(contraption->EditorState().Editor());
    }
};

}  // namespace twtest
