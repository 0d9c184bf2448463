// MIDI controllers bound to editor controls through their context menus: the
// next control change binds, bound controllers move the controls over their
// range, a movement is one undo step, and the bindings come back with the
// saved patch.
#include <QCheckBox>
#include <set>

#include "audio/midiinfeed.h"
#include "controls/NXDWRangeSlider.h"
#include "controls/NXDWSlider.h"
#include "main_window_fixture.h"

namespace {
class MainWindowControllersTest : public MainWindowTest {
protected:
    // A control change as a port delivers it, taken up by the window.
    void Control(int channel, int controller, int value) {
        const std::uint8_t bytes[] = {static_cast<std::uint8_t>(0xB0 | (channel - 1)),
                                      static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(value)};
        engine->MidiIn().Receive(0, bytes, sizeof bytes, NXMidiNow());
        form->PollControllers();
    }
};
}  // namespace

TEST_F(MainWindowControllersTest, ALearnedControllerMovesAMixerGainUndoesAsOneStepAndComesBackWithThePatch) {
    NXPatcherNode* node = Add("M2Mixer", 150, 200);
    ASSERT_TRUE(node);
    TContraptionForm* editor = OpenEditor(node);
    ASSERT_TRUE(editor);
    auto* knob = editor->findChild<NXDWKnob*>(QStringLiteral("Knob1"));
    ASSERT_TRUE(knob);
    EXPECT_FALSE(ItemEnabled(knob, "ForgetControllerItem"));

    Control(1, 20, 50);  // before learning: binds nothing, moves nothing
    ChooseFromMenu(knob, "LearnControllerItem");
    EXPECT_TRUE(form->LearningController());
    const double before = Mixer(node).GainProperty(0).Value();
    const std::size_t steps = form->Document().History().Position();
    Control(3, 21, 0);
    EXPECT_FALSE(form->LearningController());
    ASSERT_EQ(form->Document().ControllerBindings(),
              (std::vector<TControllerBinding>{{3, 21, "M2Mixer_1", "Knob1"}}));
    EXPECT_EQ(form->Document().History().UndoName(), "Learn MIDI Controller");
    EXPECT_EQ(form->Document().History().Position(), steps + 1);
    EXPECT_EQ(Mixer(node).GainProperty(0).Value(), before);  // the learning change moves nothing
    EXPECT_TRUE(ItemEnabled(knob, "ForgetControllerItem"));

    for (int value : {10, 90, 127}) Control(3, 21, value);
    EXPECT_DOUBLE_EQ(Mixer(node).GainProperty(0).Value(), 1.0);
    EXPECT_DOUBLE_EQ(knob->Value(), 1.0);
    Control(3, 22, 0);   // another controller,
    Control(4, 21, 0);   // another channel: nothing
    EXPECT_DOUBLE_EQ(knob->Value(), 1.0);
    Control(3, 21, 64);
    EXPECT_NEAR(Mixer(node).GainProperty(0).Value(), 64.0 / 127.0, 1e-9);
    EXPECT_DOUBLE_EQ(Mixer(node).GainProperty(1).Value(), before);  // the other input's knob stays

    // The gesture ends once the controller rests: one step, which undo takes back whole.
    QTRY_COMPARE(form->Document().History().Position(), steps + 2);
    Action("UndoItem")->trigger();
    EXPECT_EQ(Mixer(node).GainProperty(0).Value(), before);
    EXPECT_EQ(form->Document().ControllerBindings().size(), 1u);

    const std::string path = dir / "bound.twp";
    form->saveAnswer = path;
    form->FileSave();
    CloseWindow();
    OpenWindow(TWindowCommandLine{.document = path});
    ASSERT_EQ(form->Document().ControllerBindings(),
              (std::vector<TControllerBinding>{{3, 21, "M2Mixer_1", "Knob1"}}));
    NXPatcherNode* reopened = NodeNamed("M2Mixer_1");
    ASSERT_TRUE(reopened);
    Control(3, 21, 127);  // the editor opens to show the control moving
    ASSERT_TRUE(Editor(reopened));
    EXPECT_DOUBLE_EQ(Mixer(reopened).GainProperty(0).Value(), 1.0);

    auto* again = Editor(reopened)->findChild<NXDWKnob*>(QStringLiteral("Knob1"));
    ChooseFromMenu(again, "ForgetControllerItem");
    EXPECT_TRUE(form->Document().ControllerBindings().empty());
    Control(3, 21, 0);
    EXPECT_DOUBLE_EQ(Mixer(reopened).GainProperty(0).Value(), 1.0);
}

// Every learnable control of these editors has an id of its own, and a
// controller at its two ends moves the control to its two ends: knobs, sliders,
// both ends of range sliders, switches.
TEST_F(MainWindowControllersTest, EveryControlOfAnEditorIsNamedAndMovedByAController) {
    const char* kinds[] = {"DLGranulator", "Flanger", "Drums", "Bassline", "S2Mixer"};
    int x = 60;
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        NXPatcherNode* node = Add(kind, x, 60);
        x += 70;
        ASSERT_TRUE(node);
        TContraptionForm* editor = OpenEditor(node);
        ASSERT_TRUE(editor);
        std::set<QString> ids;
        int controls = 0;
        for (QWidget* w : editor->findChildren<QWidget*>()) {
            auto* range = qobject_cast<NXDWRangeSlider*>(w);
            for (int end = 0; end < (range ? 2 : 1); ++end) {
                const QString id = editor->ControlId(w, end);
                if (id.isEmpty() || !w->isEnabled()) continue;
                SCOPED_TRACE(id.toStdString());
                ++controls;
                ids.insert(id);
                for (int value : {127, 0}) {
                    // A range's ends never cross: the other end makes way first.
                    if (range && (end == 1) == (value == 0)) editor->MoveControl(editor->ControlId(w, 1 - end), value);
                    ASSERT_TRUE(editor->MoveControl(id, value));
                    const double want = value / 127.0;
                    if (auto* knob = qobject_cast<NXDWKnob*>(w))
                        EXPECT_EQ(knob->Position(), want);
                    else if (auto* slider = qobject_cast<NXDWSlider*>(w))
                        EXPECT_EQ(slider->Position(), want);
                    else if (range)
                        EXPECT_EQ(end == 0 ? range->Position0() : range->Position1(), want);
                    else if (auto* box = qobject_cast<QCheckBox*>(w))
                        EXPECT_EQ(box->isChecked(), value >= 64);
                }
            }
        }
        EXPECT_GT(controls, 0);
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(controls));
        EXPECT_FALSE(editor->MoveControl(QStringLiteral("NoSuchControl"), 64));
        EXPECT_FALSE(editor->MoveControl(QStringLiteral("NXDWKnob#999"), 64));
        EXPECT_FALSE(editor->MoveControl(QStringLiteral("QWFormLabel"), 64));
    }
}
