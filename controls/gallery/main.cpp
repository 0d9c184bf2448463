// A window showing every owner-drawn control, for looking at them in the light
// and dark themes. --dark applies a dark palette; --screenshot FILE.png grabs the
// window once it is shown, saves it and exits.
#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "controls/NXDWRangeSlider.h"
#include "controls/NXDWSlider.h"
#include "controls/NXPatcherPanel.h"
#include "controls/PianoNotesFrm.h"
#include "controls/WinSplit.h"
#include "controls/nxdwknob.h"
#include "controls/nxdwmeter.h"
#include "controls/nxpianokeyboard.h"
#include "controls/patternedscrollbox.h"
#include "controls/trigsplineedit.h"

namespace {

// setColor with a role alone sets it in all colour groups; only Text, WindowText and ButtonText
// get a separate grey in the Disabled group.
QPalette DarkPalette() {
    QPalette p;
    const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230), disabled(127, 127, 127);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, QColor(96, 96, 96));
    p.setColor(QPalette::Midlight, QColor(75, 75, 75));
    p.setColor(QPalette::Mid, QColor(42, 42, 42));
    p.setColor(QPalette::Dark, QColor(30, 30, 30));
    p.setColor(QPalette::Shadow, QColor(10, 10, 10));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(42, 130, 218));
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return p;
}

// A small brick: mortar lines on the bottom and left edges of a brick face.
QImage BrickTile(bool dark) {
    // One 48 x 16 tile, meant to repeat across the pane behind the editors.
    QImage tile(48, 16, QImage::Format_RGB32);
    const QColor brick = dark ? QColor(70, 58, 52) : QColor(214, 200, 186);
    const QColor mortar = dark ? QColor(45, 45, 45) : QColor(236, 232, 226);
    tile.fill(brick);
    QPainter p(&tile);
    // Rows 14 and 15 are mortar along the bottom, columns 0 and 1 mortar down the left, and row 0
    // from x = 2 a slightly lighter edge of the brick face.
    p.fillRect(0, 14, 48, 2, mortar);
    p.fillRect(0, 0, 2, 16, mortar);
    p.fillRect(2, 0, 46, 1, brick.lighter(110));
    return tile;
}

// The group box takes the layout over, so each caller passes a new one.
QGroupBox* Box(const QString& title, QLayout* layout) {
    auto* box = new QGroupBox(title);
    box->setLayout(layout);
    return box;
}

// Returns the same widget so that a call can size it inside addWidget.
QWidget* Fixed(QWidget* w, int width, int height) {
    w->setFixedSize(width, height);
    return w;
}

NXPatcherPanel* PatcherDemo() {
    auto* panel = new NXPatcherPanel;
    panel->SetBorderStyle(bsSingle);
    // Each later AddConnection links two of the nodes returned here, each with an index.
    NXPatcherNode* tone = panel->AddNode(20, 16, "TestSignalGen1", 0, 2, nullptr);
    NXPatcherNode* ring = panel->AddNode(30, 90, "RingAM1", 2, 1, nullptr);
    NXPatcherNode* delay = panel->AddNode(150, 60, "SDelay1", 2, 2, nullptr);
    NXPatcherNode* mixer = panel->AddNode(190, 150, "Mixer2", 2, 1, nullptr);
    NXPatcherNode* out = panel->AddNode(60, 175, "SoundOut", 2, 0, nullptr);
    panel->AddNode(250, 30, "", 0, 0, nullptr);  // the smallest node there is
    panel->AddConnection(tone, 0, ring, 0);
    panel->AddConnection(tone, 1, ring, 1);
    panel->AddConnection(ring, 0, delay, 0);
    panel->AddConnection(delay, 0, mixer, 0);
    panel->AddConnection(mixer, 0, delay, 1);  // a feedback wire, going up
    panel->AddConnection(delay, 1, out, 1);
    NXPatcherConnection* selected = panel->AddConnection(ring, 0, out, 0);
    // One selected node and one selected wire, to show both looks.
    panel->SelectNodeExclusive(ring);
    panel->AddConnectionToSelection(selected);
    panel->Render();
    panel->ShowScene();
    panel->setMinimumSize(300, 240);
    return panel;
}

// Four knobs of 32 to 64 pixels: plain, automatic ticks every 0.1, a logarithmic 50 to 15000 scale
// with manual ticks, and automatic ticks every 0.25.
QWidget* KnobDemo() {
    auto* layout = new QHBoxLayout;
    auto* plain = new NXDWKnob;
    plain->SetValue(0.3);
    auto* ticks = new NXDWKnob;
    ticks->SetTickStyle(tsAuto);
    ticks->SetFrequency(0.1);
    ticks->SetValue(0.75);
    auto* log = new NXDWKnob;
    log->SetScale(ksLogarithmic);
    log->SetMin(50);
    log->SetMax(15000);
    log->SetTickStyle(tsManual);
    // Ticks are placed at their linear fraction of the range even on the logarithmic scale, so 100
    // and 1000 sit near the start of the sweep.
    log->AddTick(100);
    log->AddTick(1000);
    log->AddTick(10000);
    log->SetValue(866);
    auto* big = new NXDWKnob;
    big->SetTickStyle(tsAuto);
    big->SetFrequency(0.25);
    big->SetValue(0.0);
    layout->addWidget(Fixed(plain, 32, 32));
    // With ticks the face is inset 7 and then 2 pixels per side, so a 48-pixel knob keeps a face
    // of 30.
    layout->addWidget(Fixed(ticks, 48, 48));
    layout->addWidget(Fixed(log, 48, 48));
    layout->addWidget(Fixed(big, 64, 64));
    return Box("NXDWKnob", layout);
}

QWidget* SliderDemo() {
    auto* layout = new QHBoxLayout;
    auto* v = new NXDWSlider;
    v->SetValue(0.4);
    auto* vt = new NXDWSlider;
    vt->SetTickStyle(tsAuto);
    vt->SetFrequency(0.1);
    vt->SetValue(0.8);
    auto* h = new NXDWSlider;
    h->SetOrientation(soHorizontal);
    h->SetTickStyle(tsAuto);
    h->SetFrequency(0.25);
    h->SetValue(0.25);
    auto* r = new NXDWRangeSlider;
    r->SetTickStyle(tsAuto);
    r->SetFrequency(0.1);
    r->SetValue1(0.7);
    r->SetValue0(0.3);
    auto* rh = new NXDWRangeSlider;
    rh->SetOrientation(rsHorizontal);
    // A horizontal range slider on the octave scale from 0.25 to 4, with a single manual tick at
    // 1.0 and a range of 0.5 to 2.0.
    rh->SetScale(rscOctave);
    rh->SetMin(0.25);
    rh->SetMax(4);
    rh->SetTickStyle(tsManual);
    rh->AddTick(1.0);
    rh->SetValue1(2.0);
    rh->SetValue0(0.5);
    layout->addWidget(Fixed(v, 20, 110));
    layout->addWidget(Fixed(vt, 24, 110));
    layout->addWidget(Fixed(r, 24, 110));
    auto* column = new QVBoxLayout;
    column->addWidget(Fixed(h, 140, 24));
    column->addWidget(Fixed(rh, 140, 24));
    column->addStretch();
    layout->addLayout(column);
    return Box("NXDWSlider, NXDWRangeSlider", layout);
}

QWidget* MeterDemo() {
    auto* layout = new QHBoxLayout;
    auto* v = new NXDWMeter;
    v->setFixedSize(16, 110);
    v->SetValues(0, 0.6f);
    auto* v2 = new NXDWMeter;
    // Two channels, one full at 1.0 and one at 0.1.
    v2->SetChannelCount(2);
    v2->setFixedSize(24, 110);
    v2->SetValues(0, 1.0f);
    v2->SetValues(1, 0.1f);
    auto* h = new NXDWMeter;
    h->SetOrientation(trHorizontal);
    // Horizontal, with 13 segments and two channels at 0.6 and 0.3.
    h->SetSegmentCount(13);
    h->SetChannelCount(2);
    h->setFixedSize(120, 16);
    h->SetValues(0, 0.6f);
    h->SetValues(1, 0.3f);
    layout->addWidget(v);
    layout->addWidget(v2);
    auto* column = new QVBoxLayout;
    column->addWidget(h);
    column->addStretch();
    layout->addLayout(column);
    return Box("NXDWMeter", layout);
}

QWidget* KeyboardDemo() {
    auto* layout = new QVBoxLayout;
    auto* kb = new NXPianoKeyboard;
    // The height is fixed first, auto-size then sets the width from 84 keys starting at key 12,
    // and setFixedSize keeps that width in the layout.
    kb->setFixedHeight(65);
    kb->SetAutoSize(true);
    kb->SetBottomKey(12);
    kb->SetKeyRange(84);
    kb->SetInputMode(kbMultiple);
    kb->SetSelectedKey(48);
    kb->setFixedSize(kb->width(), 65);
    layout->addWidget(kb);
    // The note picker, shown inside the gallery rather than as a modal window.
    auto* notes = new TPianoNotes;
    // Qt::Widget replaces the dialog's tool-window flags, so the picker becomes an ordinary child
    // inside the group box.
    notes->setWindowFlags(Qt::Widget);
    layout->addWidget(notes);
    return Box("NXPianoKeyboard, TPianoNotes", layout);
}

QWidget* SplineDemo() {
    auto* layout = new QHBoxLayout;
    auto* spline = new NXTrigSplineEdit;
    spline->setFixedSize(121, 121);
    auto* five = new NXTrigSplineEdit;
    five->setFixedSize(121, 121);
    // Five points as comma-separated x, y pairs.
    five->SetCommaText("0,0.8, -0.7,0.3, -0.5,-0.6, 0.5,-0.6, 0.7,0.3");
    layout->addWidget(spline);
    layout->addWidget(five);
    return Box("NXTrigSplineEdit", layout);
}

QWidget* PaneDemo(bool dark) {
    auto* host = new QWidget;
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* left = new QLabel("patcher pane");
    left->setAlignment(Qt::AlignCenter);
    left->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The starting width; the splitter drags it between 30 and 5000 pixels and, because a layout
    // holds the label, applies each new width as a fixed one.
    left->setFixedWidth(100);
    auto* split = new TWinSplit;
    split->SetTargetControl(left, alLeft);
    split->SetMinTargetSize(30);
    split->SetMaxTargetSize(5000);
    auto* pane = new TPatternedScrollBox;
    pane->SetTile(BrickTile(dark));
    pane->SetTileShiftPercent(50);
    pane->SetIncrement(10);
    auto* editor = new QFrame(pane->ClientArea());
    editor->setFrameStyle(QFrame::Panel | QFrame::Raised);
    editor->setAutoFillBackground(true);
    editor->setGeometry(20, 20, 150, 80);
    auto* editorLayout = new QHBoxLayout(editor);
    for (double v : {0.2, 0.5, 0.9}) {
        auto* knob = new NXDWKnob;
        knob->SetValue(v);
        editorLayout->addWidget(Fixed(knob, 32, 32));
    }
    // A second frame further out, at (200, 220), below the 150-pixel minimum height of the host.
    auto* far = new QFrame(pane->ClientArea());
    far->setFrameStyle(QFrame::Panel | QFrame::Raised);
    far->setAutoFillBackground(true);
    far->setGeometry(200, 220, 80, 40);
    row->addWidget(left);
    row->addWidget(split);
    // Stretch 1 gives the pane all the width the fixed label and the bar leave.
    row->addWidget(pane, 1);
    host->setMinimumSize(360, 150);
    auto* layout = new QVBoxLayout;
    layout->addWidget(host);
    return Box("TWinSplit, TPatternedScrollBox", layout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool dark = false;
    QString screenshot;
    // Unknown arguments, and --screenshot without a file name after it, print the usage and end
    // with 2.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == "--dark") {
            dark = true;
        } else if (arg == "--screenshot" && i + 1 < argc) {
            screenshot = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: tarnwave-gallery [--dark] [--screenshot FILE.png]\n");
            return 2;
        }
    }
    // Fusion draws from the palette set next; the light theme takes Fusion's own standard palette.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(dark ? DarkPalette() : QApplication::style()->standardPalette());

    QWidget window;
    window.setWindowTitle("Tarnwave controls");
    auto* grid = new QGridLayout(&window);
    auto* patcherLayout = new QVBoxLayout;
    NXPatcherPanel* patcher = PatcherDemo();
    patcherLayout->addWidget(patcher);
    // The patcher spans rows 0 and 1 of column 0; the keyboard row below spans columns 0 and 1.
    grid->addWidget(Box("NXPatcherPanel", patcherLayout), 0, 0, 2, 1);
    grid->addWidget(KnobDemo(), 0, 1);
    grid->addWidget(SliderDemo(), 1, 1);
    grid->addWidget(MeterDemo(), 0, 2);
    grid->addWidget(SplineDemo(), 1, 2);
    grid->addWidget(KeyboardDemo(), 2, 0, 1, 2);
    grid->addWidget(PaneDemo(dark), 2, 2);
    window.show();
    // Focus on the patcher shows its selection colours.
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    patcher->setFocus();

    if (!screenshot.isEmpty()) {
        // After 500 ms the window is grabbed and saved, and the exit code is 0 on success and 1
        // when the file cannot be written. Capturing window by reference holds because app.exec
        // runs inside main, where window lives.
        QTimer::singleShot(500, &window, [&window, screenshot] {
            const bool ok = window.grab().save(screenshot);
            if (!ok) std::fprintf(stderr, "cannot write %s\n", qPrintable(screenshot));
            QApplication::exit(ok ? 0 : 1);
        });
    }
    return app.exec();
}
