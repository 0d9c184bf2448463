// The properties pane: brick tiling anchored to the content, hosted windows
// and scrolling.
#include <gtest/gtest.h>

#include <QPainter>
#include <QScrollBar>
#include <memory>

#include "controls/patternedscrollbox.h"
#include "widget_test_support.h"

namespace {

const QColor Mark(255, 0, 0), Fill(0, 0, 255);

// 100 x 20 tile whose first column is red: red pixels show where tiles start.
QImage MarkedTile() {
    QImage tile(100, 20, QImage::Format_RGB32);
    tile.fill(Fill);
    QPainter p(&tile);
    p.fillRect(0, 0, 1, 20, Mark);
    return tile;
}

class PaneTest : public testing::Test {
protected:
    void SetUp() override {
        box = std::make_unique<TPatternedScrollBox>();
        box->resize(320, 120);
        box->SetTile(MarkedTile());
        box->SetTileShiftPercent(50);
        // A small window far out in the content makes the pane scroll.
        far = new QWidget(box->ClientArea());
        far->setGeometry(600, 500, 20, 20);
        far->show();
        box->show();
        QApplication::processEvents();  // let the scroll bars settle
    }
    // Red columns on client row y.
    std::vector<int> MarksOnRow(int y) {
        const QImage image = twtest::Grab(box->ClientArea());
        std::vector<int> xs;
        for (int x = 0; x < 250; ++x)
            if (twtest::Pixel(image, x, y) == Mark) xs.push_back(x);
        return xs;
    }
    std::unique_ptr<TPatternedScrollBox> box;
    QWidget* far = nullptr;
};

}  // namespace

TEST_F(PaneTest, RowsOfTilesAreShiftedLikeBrickwork) {
    EXPECT_EQ(MarksOnRow(5), (std::vector<int>{0, 100, 200}));
    EXPECT_EQ(MarksOnRow(25), (std::vector<int>{50, 150}));
    EXPECT_EQ(MarksOnRow(45), (std::vector<int>{0, 100, 200}));

    box->SetTileShiftPercent(23.0f);  // 23 pixels per row
    EXPECT_EQ(MarksOnRow(25), (std::vector<int>{23, 123, 223}));
    EXPECT_EQ(MarksOnRow(45), (std::vector<int>{46, 146, 246}));
}

TEST_F(PaneTest, ThePatternScrollsWithTheContent) {
    box->SetVertPosition(27);  // content row 1 now starts 7 pixels above the top
    ASSERT_EQ(box->ContentOrigin(), QPoint(0, -27));
    EXPECT_EQ(MarksOnRow(0), (std::vector<int>{50, 150}));
    EXPECT_EQ(MarksOnRow(13), (std::vector<int>{0, 100, 200}));  // content row 2
    EXPECT_EQ(far->geometry().topLeft(), QPoint(600, 473));       // hosted windows move too

    box->SetHorzPosition(30);
    EXPECT_EQ(MarksOnRow(0), (std::vector<int>{20, 120, 220}));
    EXPECT_EQ(MarksOnRow(13), (std::vector<int>{70, 170}));
    EXPECT_EQ(far->x(), 570);
}

TEST_F(PaneTest, TilePositionsCoverTheClientFromTheContentOrigin) {
    const auto at = TPatternedScrollBox::TilePositions(QPoint(-130, -45), QSize(100, 20), 50.0f, QSize(150, 30));
    // Two content rows lie above: the first visible row (content row 2) is unshifted.
    EXPECT_EQ(at, (std::vector<QPoint>{{-30, -5}, {70, -5}, {-80, 15}, {20, 15}, {120, 15}}));
    EXPECT_TRUE(TPatternedScrollBox::TilePositions(QPoint(0, 0), QSize(0, 20), 50.0f, QSize(150, 30)).empty());
}

TEST_F(PaneTest, WithoutATileThePaneShowsTheButtonFace) {
    box->SetTile(QImage());
    const QImage image = twtest::Grab(box->ClientArea());
    EXPECT_EQ(twtest::Pixel(image, 10, 10), twtest::Rgb(box->ClientArea()->palette().color(QPalette::Button)));
}

TEST_F(PaneTest, TheScrollRangeReachesEveryHostedWindow) {
    const QSize client = box->ClientArea()->size();
    EXPECT_EQ(box->horizontalScrollBar()->maximum(), 620 - client.width());
    EXPECT_EQ(box->verticalScrollBar()->maximum(), 520 - client.height());
    far->hide();
    EXPECT_EQ(box->verticalScrollBar()->maximum(), 0);
    far->show();
    far->move(600, 300);
    QApplication::processEvents();
    EXPECT_EQ(box->verticalScrollBar()->maximum(), 320 - client.height());

    box->ScrollInView(far);
    EXPECT_GE(far->y(), 0);
    EXPECT_LE(far->y() + far->height(), client.height());
    EXPECT_GE(far->x(), 0);
    EXPECT_LE(far->x() + far->width(), client.width());
}

TEST_F(PaneTest, HostedWindowsKeepTheirContentPlaceWhetherThePaneShowsOrNot) {
    // Scrolled while shown, and while hidden (as a document is read before its
    // window shows): a window's client position plus the scroll position stays
    // its place in the content.
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        box->setVisible(shown);
        const QPoint content = far->pos() + QPoint(box->HorzPosition(), box->VertPosition());
        box->SetHorzPosition(box->horizontalScrollBar()->maximum());
        box->SetVertPosition(37);
        EXPECT_EQ(far->pos() + QPoint(box->HorzPosition(), box->VertPosition()), content);
        box->SetHorzPosition(0);
        box->SetVertPosition(0);
        EXPECT_EQ(far->pos(), content);
    }
}
