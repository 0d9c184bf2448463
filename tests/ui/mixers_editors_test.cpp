// Editor windows of the mixers, the crossfader, the parametric equalisers and
// the additive generator, driven with real mouse and key events.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio/AudioEngine.h"
#include "audio/audiodevice.h"
#include "contraptions/Additive10.h"
#include "contraptions/Mixers.h"
#include "contraptions/StereoBiquad.h"
#include "contraptions/TestSignalGen.h"
#include "contraptions/ui/Additive10Frm.h"
#include "contraptions/ui/MonoMixerFrm.h"
#include "contraptions/ui/PanPotMixerFrm.h"
#include "contraptions/ui/StereoMixerFrm.h"
#include "controls/NXDWSlider.h"
#include "controls/nxdwknob.h"
#include "controls/patternedscrollbox.h"
#include "controls/widget_test_support.h"
#include "editor_test_support.h"
#include "app/ui/editorwindows.h"
#include "framework/usermessages.h"

using namespace twtest;

namespace {

// A contraption of the given kind with its editor open in a shown pane.
struct Editor {
    // Each Editor owns its own engine, built on NXNullAudioBackend, which the contraption and any
    // extra contraptions of a test are created on.
    TAudioEngineModule engine{{NXNullAudioBackend()}};
    TPatternedScrollBox pane;
    std::unique_ptr<TWeavingContraption> contraption;
    TContraptionForm* form = nullptr;

    // The pane is resized, shown and given InstallEditorWindows before the contraption exists and
    // ShowEditor is called; form stays null when the editor is not a TContraptionForm, which each
    // test checks before using it.
    explicit Editor(const std::string& kind) {
        pane.resize(800, 400);
        pane.show();
        InstallEditorWindows(pane);
        contraption.reset(TContraptionFactory::Instance().CreateByKind(&engine, kind, ""));
        contraption->ShowEditor();
        form = dynamic_cast<TContraptionForm*>(contraption->EditorState().Editor());
    }
    ~Editor() {
        contraption.reset();  // closes the editor
        // FlushDeletes runs once the contraption is gone, before the members pane and engine are
        // destroyed after this body.
        FlushDeletes();
    }
    SGSignalProcessor& Processor() const { return *contraption->Processor(); }
    const SGPropertyList& Properties() const { return Processor().Properties(); }
    // Value and SetValue cast the property at a registration index to SGDoubleProperty; the tests
    // pass them only indices from the binding tables below.
    double Value(int property) const { return static_cast<SGDoubleProperty&>(Properties().Property(property)).Value(); }
    void SetValue(int property, double v) const { static_cast<SGDoubleProperty&>(Properties().Property(property)).SetValue(v); }
    // ClearMarks and Marked reset and read each property's Changed flag, so a test can see exactly
    // which properties one gesture touched; Marked lists the indices in ascending order.
    void ClearMarks() const {
        for (int i = 0; i < Properties().Count(); ++i) Properties().Property(i).ClearChanged();
    }
    std::vector<int> Marked() const {
        std::vector<int> marked;
        for (int i = 0; i < Properties().Count(); ++i)
            if (Properties().Property(i).Changed()) marked.push_back(i);
        return marked;
    }
    template <class W = QWidget>
    W* Control(const QString& name) const {
        return form->findChild<W*>(name);
    }
};

// A knob or slider as the tests see it: its range and value.
struct ControlView {
    double min, max, value;
};
ControlView View(QWidget* control) {
    // Tried as a knob first, otherwise taken as a slider.
    if (auto* knob = qobject_cast<NXDWKnob*>(control)) return {knob->Min(), knob->Max(), knob->Value()};
    auto* slider = qobject_cast<NXDWSlider*>(control);
    return {slider->Min(), slider->Max(), slider->Value()};
}

// Drags a knob or slider far past one end of its travel.
void DragToEnd(QWidget* control, bool up) {
    const QPoint from(control->width() / 2, control->height() / 2);
    const auto* slider = qobject_cast<NXDWSlider*>(control);
    // A move of 1000 pixels goes past either end of any control here; up drags vertical controls
    // upward and horizontal sliders to the right, which the tests expect to reach the maximum, and
    // down the opposite way.
    const int far = up ? -1000 : 1000;
    const QPoint to = slider && slider->Orientation() == soHorizontal ? from + QPoint(-far, 0) : from + QPoint(0, far);
    // The drag passes through the midpoint before ending at the far point.
    Drag(control, from, {from + (to - from) / 2, to});
}

// Which property (by registration index) each control of an editor sets, and
// the control's range.
struct Binding {
    QString control;
    int property;
    double min, max;
};

// Property 0 is always the master. For 'P' each input i has its gain at 1 + 2i and its pan at 2 +
// 2i, and the first input's knobs are named Knob2 (gain) and Knob1 (pan); e.g. P3 gives Knob2→1,
// Knob1→2, GainKnob2→3, PanKnob2→4, GainKnob3→5, PanKnob3→6. Other families map Knob(i+1) to 1 +
// i.
std::vector<Binding> MixerBindings(char family, int n) {
    std::vector<Binding> b = {{"MasterKnob", 0, 0.0, 1.0}};
    for (int i = 0; i < n; ++i) {
        if (family == 'P') {
            b.push_back({i == 0 ? QString("Knob2") : QString("GainKnob%1").arg(i + 1), 1 + 2 * i, 0.0, 1.0});
            b.push_back({i == 0 ? QString("Knob1") : QString("PanKnob%1").arg(i + 1), 2 + 2 * i, 0.0, 1.0});
        } else {
            b.push_back({QString("Knob%1").arg(i + 1), 1 + i, 0.0, 1.0});
        }
    }
    return b;
}

// The master and both input knobs go up to 1.5; only the fader stops at 1.0.
const std::vector<Binding> CrossfaderBindings = {
    {"MasterKnob", 0, 0.0, 1.5}, {"Knob1", 1, 0.0, 1.5}, {"Knob2", 2, 0.0, 1.5}, {"Fader", 3, 0.0, 1.0}};

// Shared by MParaEQ and SParaEQ: each band has its frequency, bandwidth or gain knobs at
// consecutive indices, high shelf first and low shelf last.
const std::vector<Binding> EqualiserBindings = {
    {"hsCFKnob", 0, 3000.0, 18000.0}, {"hsGainKnob", 1, -30.0, 30.0}, {"bp1CFKnob", 2, 50.0, 15000.0},
    {"bp1BWKnob", 3, 10.0, 2000.0},   {"bp1GainKnob", 4, -30.0, 30.0}, {"bp2CFKnob", 5, 50.0, 15000.0},
    {"bp2BWKnob", 6, 10.0, 2000.0},   {"bp2GainKnob", 7, -30.0, 30.0}, {"lsCFKnob", 8, 20.0, 3000.0},
    {"lsGainKnob", 9, -30.0, 30.0}};

// Frequency at 0, gain at 1, then Amp0Slider to Amp9Slider at 2 to 11.
std::vector<Binding> AdditiveBindings() {
    std::vector<Binding> b = {{"FrequencySlider", 0, 20.0, 1000.0}, {"GainSlider", 1, 0.0, 1.0}};
    for (int k = 0; k < 10; ++k) b.push_back({QString("Amp%1Slider").arg(k), 2 + k, 0.0, 1.0});
    return b;
}

struct KindCase {
    std::string kind;
    int helpTopic;
    std::vector<Binding> bindings;
};

// Six sizes times three mixer families gives 18 cases, plus the crossfader, both equalisers and
// the additive generator: 22 in all, each with the help topic its editor must report.
std::vector<KindCase> AllKinds() {
    std::vector<KindCase> cases;
    for (int n : {2, 3, 4, 6, 8, 12}) {
        cases.push_back({"M" + std::to_string(n) + "Mixer", 1016, MixerBindings('M', n)});
        cases.push_back({"S" + std::to_string(n) + "Mixer", 1014, MixerBindings('S', n)});
        cases.push_back({"P" + std::to_string(n) + "Mixer", 1015, MixerBindings('P', n)});
    }
    cases.push_back({"Crossfader", 1017, CrossfaderBindings});
    cases.push_back({"MParaEQ", 1013, EqualiserBindings});
    cases.push_back({"SParaEQ", 1013, EqualiserBindings});
    cases.push_back({"10Harmonics", 1005, AdditiveBindings()});
    return cases;
}

// Replaces an edit's whole text at once, as pasting does (typing a number key
// by key passes through the numbers it begins with).
void TypeOver(QLineEdit* edit, const QString& text) {
    // The clipboard is overwritten, so the previous clipboard text is lost.
    QApplication::clipboard()->setText(text);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

// Records the texts the program would show in message boxes.
struct MessageRecorder : TUserMessages {
    std::vector<std::string> texts;
    // Installed as the message sink for the recorder's lifetime; the destructor installs nullptr
    // again, so a recorder must not outlive the test that made it.
    MessageRecorder() { TUserMessages::Install(this); }
    ~MessageRecorder() override { TUserMessages::Install(nullptr); }
    void ShowMessage(const std::string& text, const std::string&, TUserMessageIcon) override { texts.push_back(text); }
};

}  // namespace

TEST(MixersEditors, EveryControlSetsOnlyItsOwnPropertyOverItsRange) {
    for (const KindCase& c : AllKinds()) {
        SCOPED_TRACE(c.kind);
        Editor e(c.kind);
        ASSERT_NE(e.form, nullptr);
        EXPECT_EQ(e.form->HelpTopic(), c.helpTopic);
        // The editor has exactly the controls of the table.
        EXPECT_EQ(e.form->findChildren<NXDWKnob*>().size() + e.form->findChildren<NXDWSlider*>().size(),
                  c.bindings.size());
        for (const Binding& b : c.bindings) {
            SCOPED_TRACE(b.control.toStdString());
            QWidget* control = e.Control(b.control);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(View(control).min, b.min);
            EXPECT_EQ(View(control).max, b.max);
            for (const bool up : {true, false}) {
                // Marks are cleared and a preset stored before each drag, so Marked shows only
                // this drag's property and CurrentPreset of -1 shows the press left the stored
                // preset.
                e.ClearMarks();
                e.contraption->StorePreset(3);
                DragToEnd(control, up);
                EXPECT_EQ(e.Marked(), std::vector<int>{b.property});
                // The tolerance scales with the range's top, e.g. 1.8e-5 for the 18000 Hz shelf
                // knob.
                EXPECT_NEAR(e.Value(b.property), up ? b.max : b.min, 1e-9 * b.max);
                EXPECT_EQ(e.contraption->CurrentPreset(), -1);  // a press on a control
            }
        }
    }
}

TEST(MixersEditors, RecalledPresetMovesEveryControlWithoutSettingAnything) {
    for (const KindCase& c : AllKinds()) {
        SCOPED_TRACE(c.kind);
        Editor e(c.kind);
        ASSERT_NE(e.form, nullptr);
        // A distinct value inside each control's range, stored, then overwritten.
        for (std::size_t i = 0; i < c.bindings.size(); ++i) {
            const Binding& b = c.bindings[i];
            // Each control gets its own fraction 0.1 + 0.8·i/n of its range; e.g. for 10Harmonics
            // (12 bindings) Amp4Slider at i = 6 gets 0.1 + 0.8·6/12 = 0.5, and so 0.5 on its 0..1
            // range.
            e.SetValue(b.property, b.min + (b.max - b.min) * (0.1 + 0.8 * static_cast<double>(i) / c.bindings.size()));
        }
        e.contraption->StorePreset(4);
        // Every value is then moved to its maximum and the controls updated, so the controls start
        // away from the stored values before the recall.
        for (const Binding& b : c.bindings) e.SetValue(b.property, b.max);
        e.form->UpdateControls();
        e.contraption->RecallPreset(4);
        // Marks are cleared after the recall, so only what UpdateControls sets afterwards would
        // show in Marked.
        e.ClearMarks();

        e.form->UpdateControls();
        EXPECT_TRUE(e.Marked().empty());
        for (const Binding& b : c.bindings)
            EXPECT_NEAR(View(e.Control(b.control)).value, e.Value(b.property), 1e-9 * b.max) << b.control.toStdString();
        // Preset index 4 is captioned "5".
        EXPECT_EQ(e.form->PresetCaption(), "5");
    }
}

TEST(MixersEditors, RunTimeKnobsAndLabelsForEveryInput) {
    struct Family {
        char letter;
        int firstKnobLeft, knobTop, firstLabelLeft, height;
    };
    // Each family gives the first knob's left edge, the knobs' top, the first label's left edge
    // and the window height.
    for (const Family f : {Family{'M', 60, 25, 45, 70}, Family{'S', 55, 35, 45, 80}, Family{'P', 75, 25, 60, 110}}) {
        for (int n : {2, 3, 4, 6, 8, 12}) {
            const std::string kind = std::string(1, f.letter) + std::to_string(n) + "Mixer";
            SCOPED_TRACE(kind);
            Editor e(kind);
            ASSERT_NE(e.form, nullptr);
            std::vector<NXDWKnob*> knobs;
            std::vector<QLabel*> labels;
            for (int i = 0; i < n; ++i) {
                if (auto* m = qobject_cast<TMonoMixerForm*>(e.form)) {
                    knobs.push_back(m->GainKnob(i));
                    labels.push_back(m->InputLabel(i));
                } else if (auto* s = qobject_cast<TStereoMixerForm*>(e.form)) {
                    knobs.push_back(s->GainKnob(i));
                    labels.push_back(s->PairLabel(i));
                } else if (auto* p = qobject_cast<TPanPotMixerForm*>(e.form)) {
                    knobs.push_back(p->PanKnob(i));
                    labels.push_back(p->InputLabel(i));
                    // The pan-pot mixers' gain knobs sit in a second row at y 65, on the same
                    // 45-pixel columns starting at x 75.
                    EXPECT_EQ(p->GainKnob(i)->mapTo(e.form, QPoint()), QPoint(75 + 45 * i, 65));
                }
            }
            ASSERT_EQ(knobs.size(), static_cast<std::size_t>(n));
            // Columns 45 pixels apart; the stereo mixers' two-digit pair captions
            // ("11 & 12") need a little more to stay apart.
            const int step = knobs[1]->x() - knobs[0]->x();
            if (f.letter == 'S' && n >= 6) {
                EXPECT_GT(step, 45);
                EXPECT_LE(step, 55);
            } else {
                EXPECT_EQ(step, 45);
            }
            for (int i = 0; i < n; ++i) {
                const auto u = static_cast<std::size_t>(i);
                EXPECT_EQ(knobs[u]->mapTo(e.form, QPoint()), QPoint(f.firstKnobLeft + step * i, f.knobTop));
                EXPECT_EQ(knobs[u]->size(), QSize(35, 35));
                EXPECT_EQ(labels[u]->mapTo(e.form, QPoint()).x(), f.firstLabelLeft + step * i);
                // Stereo pairs are captioned 2i+1 & 2i+2, e.g. "1 & 2" for i = 0 and "11 & 12" for
                // i = 5.
                const QString text = f.letter == 'S' ? QString("%1 & %2").arg(2 * i + 1).arg(2 * i + 2)
                                                     : QString::number(i + 1);
                EXPECT_EQ(labels[u]->text(), text);
                EXPECT_EQ(labels[u]->size(), labels[0]->size());
                // Every label shows its whole text.
                EXPECT_LE(labels[u]->fontMetrics().horizontalAdvance(text), labels[u]->width());
            }
            // The window ends a column after the last knob's left edge, on the grid.
            const int width = f.firstKnobLeft + step * n;
            // The width rounds up to a multiple of 10: M2 gives 60 + 45·2 = 150, kept; M3 gives 60
            // + 45·3 = 195, shown as 200.
            EXPECT_EQ(e.form->width(), (width + 9) / 10 * 10);
            EXPECT_EQ(e.form->height(), f.height);
        }
    }
}

TEST(MixersEditors, TurnedMixerKnobsReachTheOutput) {
    // An M2Mixer fed by a test tone on its second input: silent until both the
    // master and that input's knob are up.
    Editor e("M2Mixer");
    std::unique_ptr<TWeavingContraption> tone(TContraptionFactory::Instance().CreateByKind(&e.engine, "TestGen", ""));
    static_cast<QWTestSignalGenerator*>(tone->Processor())->Amplitude.SetValue(1.0);
    ASSERT_TRUE(e.engine.ConnectPipes(tone.get(), 0, e.contraption.get(), 1));
    // Each call runs three blocks, tone first so the mixer reads its fresh output, and returns the
    // largest absolute output sample over them.
    auto peak = [&] {
        float p = 0.0f;
        for (int block = 0; block < 3; ++block) {
            tone->Processor()->Process();
            e.Processor().Process();
            const SGSignal& out = e.Processor().OutletSignal(0);
            for (int i = 0; i < BlockLength; ++i) p = std::max(p, std::fabs(out[i]));
        }
        return p;
    };
    EXPECT_EQ(peak(), 0.0f);
    DragToEnd(e.Control("MasterKnob"), true);
    EXPECT_EQ(peak(), 0.0f);
    // The tone feeds input index 1, whose gain is Knob2, property 2 in MixerBindings.
    DragToEnd(e.Control("Knob2"), true);
    EXPECT_GT(peak(), 0.5f);
    DragToEnd(e.Control("MasterKnob"), false);
    peak();  // the glide down
    EXPECT_EQ(peak(), 0.0f);
    // Disconnected while both still exist; tone, declared after e, is destroyed before it.
    e.engine.DisconnectPipes(tone.get(), 0, e.contraption.get(), 1);
}

TEST(MixersEditors, CrossfaderWindowLayout) {
    Editor e("Crossfader");
    ASSERT_NE(e.form, nullptr);
    EXPECT_EQ(e.form->size(), QSize(300, 80));  // 292 × 74, on the grid
    auto* fader = e.Control<NXDWSlider>("Fader");
    EXPECT_EQ(fader->Orientation(), soHorizontal);
    EXPECT_EQ(QRect(fader->mapTo(e.form, QPoint()), fader->size()), QRect(96, 34, 144, 35));
    for (const auto& [name, left] : {std::pair{"MasterKnob", 3}, std::pair{"Knob1", 51}, std::pair{"Knob2", 251}})
        EXPECT_EQ(QRect(e.Control(name)->mapTo(e.form, QPoint()), e.Control(name)->size()), QRect(left, 34, 35, 35))
            << name;
    QStringList texts;
    // Only labels under Body() are collected, and sorted, so the check does not depend on their
    // order.
    for (QLabel* label : e.form->Body()->findChildren<QLabel*>()) texts << label->text();
    texts.sort();
    EXPECT_EQ(texts, QStringList({"1 & 2", "3 & 4", "Master"}));
}

TEST(MixersEditors, EqualiserKnobsFollowTheirScalesAndRetuneTheFilter) {
    for (const char* kind : {"MParaEQ", "SParaEQ"}) {
        SCOPED_TRACE(kind);
        Editor e(kind);
        ASSERT_NE(e.form, nullptr);
        EXPECT_EQ(e.form->windowTitle(), "ParaEQ");
        EXPECT_EQ(e.form->size(), QSize(190, 190));  // 182 × 183, on the grid
        auto& eq = static_cast<QWParametricEqualiser&>(e.Processor());
        // Half a sweep (50 pixels) from the bottom: the geometric middle on the
        // logarithmic frequency knobs, the arithmetic one on the gain knobs.
        struct Half {
            const char* knob;
            SGDoubleProperty QWParametricEqualiser::*property;
            double expected;
        };
        // The geometric middles are √(50·15000) ≈ 866 Hz, √(10·2000) ≈ 141 and √(20·3000) ≈ 245
        // Hz; the gain's middle is 0.
        for (const Half& h : {Half{"bp1CFKnob", &QWParametricEqualiser::BP1CenterFrequency, std::sqrt(50.0 * 15000.0)},
                              Half{"bp2BWKnob", &QWParametricEqualiser::BP2Bandwidth, std::sqrt(10.0 * 2000.0)},
                              Half{"lsCFKnob", &QWParametricEqualiser::LSCutoffFrequency, std::sqrt(20.0 * 3000.0)},
                              Half{"hsGainKnob", &QWParametricEqualiser::HSGain, 0.0}}) {
            QWidget* knob = e.Control(h.knob);
            // Every knob first goes to its bottom, so the following 50-pixel drag starts from the
            // minimum.
            DragToEnd(knob, false);
            // From y 60 up through 35 to 10: 50 pixels, half a sweep.
            Drag(knob, {17, 60}, {{17, 35}, {17, 10}});
            EXPECT_NEAR((eq.*h.property).Value(), h.expected, 1e-6 * std::max(1.0, h.expected)) << h.knob;
        }
        // The next block computes the high shelf for the knob's gain.
        DragToEnd(e.Control("hsGainKnob"), true);
        eq.Process();
        // With the gain at its top of 30, A is 10^(30/40) ≈ 5.62.
        EXPECT_NEAR(eq.HighShelf().A, std::pow(10.0, 30.0 / 40.0), 1e-9);
        // Band 1's centre is still the ≈ 866 Hz the first half drag set, which d is computed from.
        EXPECT_NEAR(eq.Band1().d, -std::cos(2.0 * std::numbers::pi * std::sqrt(50.0 * 15000.0) / SampleRate), 1e-9);
    }
}

TEST(MixersEditors, EqualiserBandsKeepTheirOwnKnobsThroughAPreset) {
    // The two bands register the same names; the editor still loads each band's own values.
    Editor e("SParaEQ");
    auto& eq = static_cast<QWParametricEqualiser&>(e.Processor());
    eq.BP1CenterFrequency.SetValue(200.0);
    eq.BP2CenterFrequency.SetValue(5000.0);
    e.contraption->StorePreset(0);
    eq.BP1CenterFrequency.SetValue(1000.0);
    eq.BP2CenterFrequency.SetValue(1000.0);
    e.contraption->RecallPreset(0);
    e.form->UpdateControls();
    EXPECT_NEAR(e.Control<NXDWKnob>("bp1CFKnob")->Value(), 200.0, 1e-9);
    EXPECT_NEAR(e.Control<NXDWKnob>("bp2CFKnob")->Value(), 5000.0, 1e-9);
}

TEST(MixersEditors, FrequencyBoxAppliesOnlyNumbersInRangeAndGreysTheRest) {
    Editor e("10Harmonics");
    ASSERT_NE(e.form, nullptr);
    auto& generator = static_cast<QWAdditive10&>(e.Processor());
    auto* edit = e.Control<QLineEdit>("FrequencyEdit");
    auto* slider = e.Control<NXDWSlider>("FrequencySlider");
    const QColor normal = e.form->palette().color(QPalette::Active, QPalette::Text);
    const QColor grey = e.form->palette().color(QPalette::Disabled, QPalette::Text);
    ASSERT_NE(normal, grey);
    EXPECT_EQ(edit->text(), "100");
    MessageRecorder messages;

    struct Typed {
        const char* text;
        double frequency;  // afterwards
        bool greyed;
    };
    // 20 and 1000 themselves are applied while 19.5 and 1000.5 are not, so the range is 20 to 1000
    // inclusive; a refused number stays in the box, greyed, with the previous frequency kept.
    for (const Typed& t : {Typed{"1500", 100.0, true}, Typed{"440", 440.0, false}, Typed{"19.5", 440.0, true},
                           Typed{"20", 20.0, false}, Typed{"1000.5", 20.0, true}, Typed{"1000", 1000.0, false}}) {
        SCOPED_TRACE(t.text);
        TypeOver(edit, t.text);
        EXPECT_EQ(edit->text(), t.text);
        EXPECT_DOUBLE_EQ(generator.BaseFrequency.Value(), t.frequency);
        EXPECT_NEAR(slider->Value(), t.frequency, 1e-9);
        EXPECT_EQ(edit->palette().color(QPalette::Active, QPalette::Text), t.greyed ? grey : normal);
    }
    // Numbers out of range are only greyed, never reported.
    EXPECT_TRUE(messages.texts.empty());

    // Text that is no number is reported and changes nothing.
    TypeOver(edit, "4x");
    EXPECT_EQ(messages.texts, std::vector<std::string>{"'4x' is not a valid floating point value"});
    EXPECT_DOUBLE_EQ(generator.BaseFrequency.Value(), 1000.0);

    // The slider writes its value into the box as the shortest text, in the normal colour.
    TypeOver(edit, "5000");
    DragToEnd(slider, false);
    EXPECT_EQ(edit->text(), "20");
    EXPECT_EQ(edit->palette().color(QPalette::Active, QPalette::Text), normal);
    EXPECT_DOUBLE_EQ(generator.BaseFrequency.Value(), 20.0);
}

TEST(MixersEditors, WaveformPictureFollowsTheHarmonicSliders) {
    Editor e("10Harmonics");
    ASSERT_NE(e.form, nullptr);
    auto* box = e.Control<TWaveformPaintBox>("WaveformPaintBox");
    ASSERT_NE(box, nullptr);
    // In a 117 × 125 box a quarter of the width is x ≈ 29 and three quarters x ≈ 87; the middle
    // row is y 62, and crests and troughs reach y 2 and y 122.
    EXPECT_EQ(box->size(), QSize(117, 125));
    const QColor teal(0, 128, 128);

    // The default (harmonic 1 only) is one sine period filling the height: its
    // crest a quarter of the way along, 2 pixels from the top.
    QImage shown = Grab(box);
    EXPECT_EQ(Pixel(shown, 29, 2), teal);
    EXPECT_EQ(Pixel(shown, 87, 122), teal);
    EXPECT_EQ(Pixel(shown, 29, 62), QColor(Qt::black));

    // With every amplitude at zero the picture is a flat line in the middle.
    DragToEnd(e.Control("Amp0Slider"), false);
    shown = Grab(box);
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            ASSERT_EQ(Pixel(shown, x, y), y == 62 ? teal : QColor(Qt::black)) << x << "," << y;

    // The second harmonic alone: two periods.
    DragToEnd(e.Control("Amp1Slider"), true);
    EXPECT_DOUBLE_EQ(static_cast<QWAdditive10&>(e.Processor()).Amp[1].Value(), 1.0);
    shown = Grab(box);
    // An eighth of 117 is ≈ 14.6, five eighths ≈ 73.1 and three eighths ≈ 43.9, giving columns 15,
    // 73 and 43.
    EXPECT_EQ(Pixel(shown, 15, 2), teal);   // first crest at an eighth
    EXPECT_EQ(Pixel(shown, 73, 2), teal);   // second crest at five eighths
    EXPECT_EQ(Pixel(shown, 43, 122), teal);  // first trough at three eighths
}

TEST(MixersEditors, AdditiveGainSliderMakesTheGeneratorSound) {
    Editor e("10Harmonics");
    auto& generator = static_cast<QWAdditive10&>(e.Processor());
    auto peak = [&] {
        generator.Process();
        float p = 0.0f;
        for (int i = 0; i < BlockLength; ++i) p = std::max(p, std::fabs(generator.OutletSignal(0)[i]));
        return p;
    };
    // The gain starts at zero, so the generator is silent before the slider moves.
    EXPECT_EQ(peak(), 0.0f);
    DragToEnd(e.Control("GainSlider"), true);
    // Four blocks are run and discarded before the peak is measured over four more.
    for (int block = 0; block < 4; ++block) peak();  // 100 Hz: a whole period within a few blocks
    float loudest = 0.0f;
    for (int block = 0; block < 4; ++block) loudest = std::max(loudest, peak());
    EXPECT_NEAR(loudest, 0.5f, 0.01f);
}
