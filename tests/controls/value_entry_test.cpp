// What the knob and the sliders offer besides dragging: a readout of the value
// (written by the editor's formatter) while the pointer is over a control or
// drags it, a box to type an exact value into, and the mouse wheel.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>
#include <optional>

#include "controls/NXDWRangeSlider.h"
#include "controls/NXDWSlider.h"
#include "controls/nxdwknob.h"
#include "controls/valueentry.h"
#include "widget_test_support.h"

namespace {

QString Hertz(double value) { return QString::number(value, 'f', 2) + QStringLiteral(" Hz"); }

// A window with a knob, a slider and a range slider over 20..1500 Hz, which
// counts the wheel events that reach it.
class Host : public QWidget {
public:
    Host() {
        resize(400, 300);
        knob = new NXDWKnob(this);
        knob->setGeometry(40, 100, 35, 35);
        slider = new NXDWSlider(this);
        slider->SetOrientation(soHorizontal);
        slider->setGeometry(120, 100, 111, 22);  // 100 pixels of travel
        range = new NXDWRangeSlider(this);
        range->setGeometry(300, 100, 20, 114);  // 100 pixels of travel
        knob->SetMax(1500.0);
        knob->SetMin(20.0);
        slider->SetMax(1500.0);
        slider->SetMin(20.0);
        range->SetMax(1500.0);
        range->SetMin(20.0);
        knob->SetValueFormatter(Hertz);
        slider->SetValueFormatter(Hertz);
        range->SetValueFormatter(Hertz);
    }
    // The readout up now (each control has its own).
    NXValueReadout* Readout() const {
        for (NXValueReadout* r : findChildren<NXValueReadout*>())
            if (r->isVisible()) return r;
        return nullptr;
    }
    bool ReadoutShown() const { return Readout() != nullptr; }
    NXValueEntry* Entry() const {
        for (NXValueEntry* e : findChildren<NXValueEntry*>())
            if (e->isVisible()) return e;
        return nullptr;
    }

    NXDWKnob* knob;
    NXDWSlider* slider;
    NXDWRangeSlider* range;
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* event) override {
        ++wheels;
        event->accept();
    }
};

// One control of the host, seen the same way whatever its kind.
struct Control {
    const char* name;
    std::function<QWidget*(Host&)> widget;
    std::function<double(Host&)> position;  // the end a typed value goes to, for the range slider
    std::function<QString(Host&)> text;     // what the readout shows
};

const Control Controls[] = {
    {"knob", [](Host& h) -> QWidget* { return h.knob; }, [](Host& h) { return h.knob->Position(); },
     [](Host& h) { return h.knob->ValueText(); }},
    {"slider", [](Host& h) -> QWidget* { return h.slider; }, [](Host& h) { return h.slider->Position(); },
     [](Host& h) { return h.slider->ValueText(); }},
    {"range slider", [](Host& h) -> QWidget* { return h.range; }, [](Host& h) { return h.range->Position1(); },
     [](Host& h) { return h.range->ValueText(); }},
};

QPoint CentreOf(const QWidget* w) { return w->geometry().center(); }

}  // namespace

TEST(ValueText, ReadsANumberWithOrWithoutTheUnitTheReadoutsShow) {
    struct Case {
        const char* typed;
        const char* example;  // a value as the formatter writes it
        std::optional<double> value;
    };
    const Case cases[] = {
        {"440", "1.00 Hz", 440.0},
        {"440 Hz", "1.00 Hz", 440.0},
        {" 440hz ", "1.00 Hz", 440.0},
        {"+12.5 Hz", "1.00 Hz", 12.5},
        {"-3 dB", "+0.0 dB", -3.0},
        {"1.5(SEC)", "10.00 (sec)", 1.5},
        {"2e2", "1.00 Hz", 200.0},
        {"440 kHz", "1.00 Hz", std::nullopt},
        {"440 Hz", "0.50", std::nullopt},  // no unit to take
        {"abc", "1.00 Hz", std::nullopt},
        {"", "1.00 Hz", std::nullopt},
        {"1,5", "1.00", std::nullopt},  // the separator is "."
        {"1.5.3", "1.00", std::nullopt},
        {"+-1", "1.00", std::nullopt},
        {"nan", "1.00", std::nullopt},
        {"inf Hz", "1.00 Hz", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.typed << "\" against \"" << c.example << '"');
        EXPECT_EQ(NXParseValueText(QString::fromUtf8(c.typed), QString::fromUtf8(c.example)), c.value);
    }

    // Without a formatter: four significant digits, never "-0".
    EXPECT_EQ(NXPlainValueText(1234.4), "1234");
    EXPECT_EQ(NXPlainValueText(12.3456), "12.35");
    EXPECT_EQ(NXPlainValueText(0.25), "0.2500");
    EXPECT_EQ(NXPlainValueText(-0.00001), "0.0000");
}

TEST(ValueReadout, ShowsTheFormattedValueWhileHoveredAndDragged) {
    Host host;
    host.range->SetValue0(100.0);
    host.range->SetValue1(800.0);
    ASSERT_TRUE(twtest::ShowActive(&host));
    EXPECT_EQ(host.knob->ValueText(), "20.00 Hz");
    EXPECT_EQ(host.range->ValueText(), QStringLiteral("100.00 Hz \u2013 800.00 Hz"));
    for (const Control& c : Controls) {
        SCOPED_TRACE(c.name);
        QWidget* w = c.widget(host);
        QTest::mouseMove(&host, QPoint(5, 5));
        ASSERT_FALSE(host.ReadoutShown());

        // Hovering shows the value, just above the control.
        QTest::mouseMove(&host, CentreOf(w));
        ASSERT_TRUE(host.ReadoutShown());
        EXPECT_EQ(host.Readout()->text(), c.text(host));
        EXPECT_LE(host.Readout()->geometry().bottom(), w->geometry().top());

        // Dragging shows every new value, also once the pointer has left the control.
        const QPoint from = w->rect().center();
        const double before = c.position(host);
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        twtest::SendMove(w, from + QPoint(30, -30));
        ASSERT_NE(c.position(host), before);
        EXPECT_EQ(host.Readout()->text(), c.text(host));
        const QPoint outside = from + QPoint(w->width() / 2 + 20, -60);
        ASSERT_FALSE(w->rect().contains(outside));
        twtest::SendMove(w, outside);
        EXPECT_TRUE(host.ReadoutShown());
        EXPECT_EQ(host.Readout()->text(), c.text(host));

        // Let go outside: the readout goes.
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, outside);
        EXPECT_FALSE(host.ReadoutShown());
    }
}

TEST(ValueReadout, AValueWrittenOutsideTheRangeShowsAsItIsUntilTheControlMoves) {
    // A property a document set outside what the control reaches: the readout
    // tells the truth, the pointer stops at the end.
    Host host;
    host.knob->SetValue(1.6);
    host.slider->SetValue(4000.0);
    EXPECT_EQ(host.knob->Position(), 0.0);
    EXPECT_EQ(host.knob->ValueText(), "1.60 Hz");
    EXPECT_EQ(host.slider->Position(), 1.0);
    EXPECT_EQ(host.slider->ValueText(), "4000.00 Hz");
    ASSERT_TRUE(twtest::ShowActive(&host));
    twtest::Wheel(&host, CentreOf(host.knob), 1);
    EXPECT_EQ(host.knob->ValueText(), Hertz(20.0 + 0.02 * 1480.0));
    twtest::Drag(host.slider, QPoint(50, 10), {QPoint(40, 10)});
    EXPECT_EQ(host.slider->ValueText(), Hertz(20.0 + 0.9 * 1480.0));
}

TEST(ValueEntry, TakesATypedValueInRangeAndRefusesOthers) {
    struct Case {
        const Control* control;
        bool byKeyboard;       // Enter with the focus, else a double click
        const char* refused;   // out of range, or (range slider) past the other end
        const char* typed;     // taken
        double expected;
    };
    const Case cases[] = {
        {&Controls[0], false, "2000", "250 Hz", 250.0},
        {&Controls[0], true, "19.99", "1500", 1500.0},
        {&Controls[1], true, "10 Hz", "333.25", 333.25},
        {&Controls[1], false, "1e9", "20", 20.0},
        {&Controls[2], false, "90 Hz", "900.5 Hz", 900.5},  // a double click near the high end's thumb
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.control->name << (c.byKeyboard ? " by Enter" : " by double click"));
        Host host;
        host.knob->SetValue(100.0);
        host.slider->SetValue(100.0);
        host.range->SetValue0(100.0);
        host.range->SetValue1(800.0);
        ASSERT_TRUE(twtest::ShowActive(&host));
        QWidget* w = c.control->widget(host);
        QSignalSpy knobChanges(host.knob, &NXDWKnob::OnChange), sliderChanges(host.slider, &NXDWSlider::OnChange),
            rangeChanges(host.range, &NXDWRangeSlider::OnChange);
        auto changes = [&] { return knobChanges.count() + sliderChanges.count() + rangeChanges.count(); };
        const double before = c.control->position(host);
        const QString shown = c.control == &Controls[2] ? host.range->FormatValue(host.range->Value1())
                                                        : c.control->text(host);

        if (c.byKeyboard) {
            w->setFocus(Qt::TabFocusReason);
            QTest::keyClick(w, Qt::Key_Return);
        } else {
            // The range slider's high end: its thumb's middle, 800 Hz of 20..1500 up the track.
            const QPoint at = w == host.range ? QPoint(10, 113 - int(host.range->Position1() * 100) - 10)
                                              : w->rect().center();
            QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
        }
        NXValueEntry* entry = host.Entry();
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->text(), shown);  // the value as the readout writes it, ready to be typed over
        EXPECT_EQ(entry->selectedText(), shown);
        EXPECT_TRUE(entry->hasFocus());

        // Refused: nothing changes, and the box says why.
        for (const char* wrong : {"abc", c.refused}) {
            SCOPED_TRACE(wrong);
            entry->selectAll();
            QTest::keyClicks(entry, wrong);
            QTest::keyClick(entry, Qt::Key_Return);
            ASSERT_EQ(host.Entry(), entry);
            EXPECT_FALSE(entry->Refusal().isEmpty());
            EXPECT_EQ(entry->toolTip(), entry->Refusal());
            EXPECT_EQ(changes(), 0);
            EXPECT_EQ(c.control->position(host), before);
        }
        // Escape gives up the text.
        entry->selectAll();
        QTest::keyClicks(entry, c.typed);
        QTest::keyClick(entry, Qt::Key_Escape);
        EXPECT_FALSE(host.Entry());
        EXPECT_EQ(changes(), 0);
        EXPECT_EQ(c.control->position(host), before);
        EXPECT_TRUE(w->hasFocus());

        // Taken: reported once, exactly as typed.
        w->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Return, w == host.range ? Qt::ShiftModifier : Qt::NoModifier);
        entry = host.Entry();
        ASSERT_TRUE(entry);
        entry->selectAll();
        QTest::keyClicks(entry, c.typed);
        QTest::keyClick(entry, Qt::Key_Return);
        EXPECT_FALSE(host.Entry());
        EXPECT_TRUE(w->hasFocus());
        ASSERT_EQ(changes(), 1);
        if (knobChanges.count()) EXPECT_EQ(knobChanges.at(0).at(0).toDouble(), c.expected);
        if (sliderChanges.count()) EXPECT_EQ(sliderChanges.at(0).at(0).toDouble(), c.expected);
        if (rangeChanges.count()) {
            EXPECT_EQ(rangeChanges.at(0).at(0).toDouble(), 100.0);  // the other end as it was written
            EXPECT_EQ(rangeChanges.at(0).at(1).toDouble(), c.expected);
        }
        EXPECT_EQ(c.control->text(host).contains(Hertz(c.expected)), true);
    }
}

TEST(ValueWheel, OneNotchTurnsAFiftiethAndAFiveHundredthWithTheFineKey) {
    struct Case {
        const Control* control;
        Qt::KeyboardModifiers keys;
        double notches, step;
    };
    const Case cases[] = {
        {&Controls[0], Qt::NoModifier, 1, 0.02},       {&Controls[0], Qt::ShiftModifier, 1, 0.002},
        {&Controls[0], Qt::NoModifier, -2, -0.04},     {&Controls[1], Qt::NoModifier, 1, 0.02},
        {&Controls[1], Qt::ShiftModifier, -1, -0.002}, {&Controls[2], Qt::NoModifier, 1, 0.02},
        {&Controls[2], Qt::ControlModifier, 1, 0.002},  // the range slider's fine key, as in its drags
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.control->name << " keys " << c.keys << " notches " << c.notches);
        Host host;
        host.knob->SetValue(500.0);
        host.slider->SetValue(500.0);
        host.range->SetValue0(400.0);
        host.range->SetValue1(500.0);
        ASSERT_TRUE(twtest::ShowActive(&host));
        QWidget* w = c.control->widget(host);
        const double before = c.control->position(host);
        QSignalSpy knobChanges(host.knob, &NXDWKnob::OnChange), sliderChanges(host.slider, &NXDWSlider::OnChange),
            rangeChanges(host.range, &NXDWRangeSlider::OnChange);
        twtest::Wheel(&host, CentreOf(w), c.notches, c.keys);
        EXPECT_NEAR(c.control->position(host) - before, c.step, 1e-12);
        EXPECT_EQ(knobChanges.count() + sliderChanges.count() + rangeChanges.count(), 1);
        EXPECT_EQ(host.wheels, 0);  // the control took it
    }

    // Over no control the wheel goes on to the window, and at its end a control
    // still keeps it.
    Host host;
    ASSERT_TRUE(twtest::ShowActive(&host));
    twtest::Wheel(&host, QPoint(5, 5), 1);
    EXPECT_EQ(host.wheels, 1);
    twtest::Wheel(&host, CentreOf(host.knob), -1);  // already at its minimum
    EXPECT_EQ(host.knob->Position(), 0.0);
    EXPECT_EQ(host.wheels, 1);
}
