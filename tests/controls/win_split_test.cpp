// The splitter: dragging the line, the target's new size within its limits,
// and what happens without a usable target.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QSignalSpy>
#include <memory>

#include "controls/WinSplit.h"
#include "widget_test_support.h"

namespace {

// The main window's arrangement: a 180-pixel pane on the left, the splitter
// right of it, limits 30 and 5000.
class SplitTest : public testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(600, 200);
        pane = new QWidget(window.get());
        pane->setGeometry(0, 0, 180, 200);
        split = new TWinSplit(window.get());
        split->setGeometry(180, 0, 3, 200);
        split->SetTargetControl(pane, alLeft);
        split->SetMinTargetSize(30);
        split->SetMaxTargetSize(5000);
        window->show();
    }
    // Press on the splitter, move through xs (splitter coordinates), release at the last.
    void DragTo(std::initializer_list<int> xs) {
        QTest::mousePress(split, Qt::LeftButton, Qt::NoModifier, QPoint(1, 100));
        int last = 1;
        for (int x : xs) {
            twtest::SendMove(split, QPoint(x, 100));
            last = x;
        }
        QTest::mouseRelease(split, Qt::LeftButton, Qt::NoModifier, QPoint(last, 100));
    }
    std::unique_ptr<QWidget> window;
    QWidget* pane = nullptr;
    TWinSplit* split = nullptr;
};

}  // namespace

TEST_F(SplitTest, ReleasingFiftyPixelsLeftMakesThePane130Wide) {
    QSignalSpy begins(split, &TWinSplit::OnBeginSplit), moves(split, &TWinSplit::OnMoveSplit),
        ends(split, &TWinSplit::OnEndSplit);
    QTest::mousePress(split, Qt::LeftButton, Qt::NoModifier, QPoint(1, 100));
    ASSERT_TRUE(split->Splitting());
    twtest::SendMove(split, QPoint(-20, 100));
    twtest::SendMove(split, QPoint(-50, 100));
    EXPECT_EQ(pane->width(), 180);  // resized only at the end
    EXPECT_EQ(split->LineGeometry(), QRect(130, 0, 3, 200));
    QTest::mouseRelease(split, Qt::LeftButton, Qt::NoModifier, QPoint(-50, 100));
    EXPECT_EQ(pane->width(), 130);
    EXPECT_FALSE(split->Splitting());
    EXPECT_EQ(split->DragOffset(), QPoint(0, 0));
    EXPECT_EQ(begins.count(), 1);
    EXPECT_EQ(moves.count(), 2);
    EXPECT_EQ(ends.count(), 1);
}

TEST_F(SplitTest, TheLineStopsWhereThePaneWouldFallBelowItsMinimum) {
    QTest::mousePress(split, Qt::LeftButton, Qt::NoModifier, QPoint(1, 100));
    for (int x = -10; x >= -200; x -= 10) twtest::SendMove(split, QPoint(x, 100));
    EXPECT_EQ(split->DragOffset(), QPoint(-150, 0));  // the last position that kept 30 pixels
    EXPECT_EQ(split->LineGeometry().left(), 30);
    QTest::mouseRelease(split, Qt::LeftButton, Qt::NoModifier, QPoint(-200, 100));
    EXPECT_EQ(pane->width(), 30);
}

TEST_F(SplitTest, APressWithoutMovingKeepsTheSize) {
    DragTo({});
    EXPECT_EQ(pane->width(), 180);
}

TEST_F(SplitTest, APaneOnTheRightShrinksWhenTheLineMovesRight) {
    pane->setGeometry(420, 0, 180, 200);
    split->setGeometry(417, 0, 3, 200);
    split->SetTargetControl(pane, alRight);
    EXPECT_EQ(split->Align(), alRight);
    DragTo({40});
    EXPECT_EQ(pane->width(), 140);
    split->SetMaxTargetSize(150);
    DragTo({-10, -20});  // 160 would pass the maximum: the line stays at -10
    EXPECT_EQ(pane->width(), 150);
}

TEST_F(SplitTest, HeightsSplitForPanesAlignedTopOrBottom) {
    pane->setGeometry(0, 0, 600, 100);
    split->setGeometry(0, 100, 600, 3);
    split->SetTargetControl(pane, alTop);
    QTest::mousePress(split, Qt::LeftButton, Qt::NoModifier, QPoint(300, 1));
    twtest::SendMove(split, QPoint(300, 26));
    QTest::mouseRelease(split, Qt::LeftButton, Qt::NoModifier, QPoint(300, 26));
    EXPECT_EQ(pane->height(), 126);
    EXPECT_EQ(pane->width(), 600);
}

TEST_F(SplitTest, ATargetInALayoutKeepsItsNewWidth) {
    auto host = std::make_unique<QWidget>();
    auto* row = new QHBoxLayout(host.get());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* left = new QWidget;
    left->setFixedWidth(180);
    auto* layoutSplit = new TWinSplit;
    layoutSplit->SetTargetControl(left, alLeft);
    row->addWidget(left);
    row->addWidget(layoutSplit);
    row->addWidget(new QWidget, 1);
    host->resize(600, 200);
    host->show();
    QApplication::processEvents();
    QTest::mousePress(layoutSplit, Qt::LeftButton, Qt::NoModifier, QPoint(1, 50));
    twtest::SendMove(layoutSplit, QPoint(60, 50));
    QTest::mouseRelease(layoutSplit, Qt::LeftButton, Qt::NoModifier, QPoint(60, 50));
    QApplication::processEvents();
    EXPECT_EQ(left->width(), 240);
    EXPECT_EQ(layoutSplit->x(), 240);  // the layout moved the splitter along
}

TEST_F(SplitTest, LimitsCannotCross) {
    struct Case {
        unsigned setMin, setMax;  // applied in this order
        unsigned min, max;
    };
    const Case cases[] = {
        {30, 5000, 30, 5000},
        {6000, 5000, 5000, 5000},  // the minimum is held at the maximum
        {30, 10, 30, 30},          // the maximum is held at the minimum
        {6000, 0, 5000, 0},        // held when set; clearing the maximum later keeps it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setMin << ", " << c.setMax);
        TWinSplit s;
        s.SetMaxTargetSize(5000);
        s.SetMinTargetSize(c.setMin);
        s.SetMaxTargetSize(c.setMax);
        EXPECT_EQ(s.MinTargetSize(), c.min);
        EXPECT_EQ(s.MaxTargetSize(), c.max);
    }
    TWinSplit unlimited;  // without a maximum the minimum is free
    unlimited.SetMinTargetSize(6000);
    EXPECT_EQ(unlimited.MinTargetSize(), 6000u);
}

TEST_F(SplitTest, NoUsableTargetNoSplit) {
    struct Case {
        const char* what;
        QWidget* target;
        TAlign align;
    };
    const Case cases[] = {{"none", nullptr, alLeft}, {"itself", split, alLeft}, {"client-aligned", pane, alClient},
                          {"not aligned", pane, alNone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        split->SetTargetControl(c.target, c.align);
        EXPECT_EQ(split->TargetControl(), nullptr);
        EXPECT_EQ(split->Align(), alNone);
        QTest::mousePress(split, Qt::LeftButton, Qt::NoModifier, QPoint(1, 100));
        EXPECT_FALSE(split->Splitting());
        QTest::mouseRelease(split, Qt::LeftButton, Qt::NoModifier, QPoint(1, 100));
    }
    // A press with a key held, or with another button, does not split either.
    split->SetTargetControl(pane, alLeft);
    QTest::mousePress(split, Qt::LeftButton, Qt::ShiftModifier, QPoint(1, 100));
    EXPECT_FALSE(split->Splitting());
    QTest::mouseRelease(split, Qt::LeftButton, Qt::ShiftModifier, QPoint(1, 100));
    QTest::mousePress(split, Qt::RightButton, Qt::NoModifier, QPoint(1, 100));
    EXPECT_FALSE(split->Splitting());
    // Qt Test remembers held buttons for every later event of the process.
    QTest::mouseRelease(split, Qt::RightButton, Qt::NoModifier, QPoint(1, 100));
}

TEST_F(SplitTest, ATargetDestroyedDuringADragEndsIt) {
    QTest::mousePress(split, Qt::LeftButton, Qt::NoModifier, QPoint(1, 100));
    twtest::SendMove(split, QPoint(-40, 100));
    delete pane;
    EXPECT_FALSE(split->Splitting());
    EXPECT_EQ(split->TargetControl(), nullptr);
    EXPECT_EQ(split->Align(), alNone);
    QTest::mouseRelease(split, Qt::LeftButton, Qt::NoModifier, QPoint(-40, 100));  // nothing left to resize
}
