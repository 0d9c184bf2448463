/*
 * Tests loading and saving the main window's placement. With no stored key, LoadWindowPlacement
 * gives nothing. Stored bounds are cut to the screen size and centred on any axis where they would
 * start beyond the screen. Values absent from the store keep the current bounds passed in.
 */
#include <gtest/gtest.h>

#include "app/settings.h"
#include "app/windowplacement.h"
#include "app_test_support.h"

TEST(WindowPlacement, MissingKeyMeansMaximised) {
    TempDir config;
    const TSettingsStore store(config.Path());
    // After the store come the current left, top, width and height, then the screen width and
    // height.
    EXPECT_FALSE(LoadWindowPlacement(store, 0, 0, 800, 600, 1600, 1000).has_value());
}

TEST(WindowPlacement, StoredBoundsAreFittedToTheScreen) {
    struct Case {
        int left, top, width, height;
        int expectLeft, expectTop, expectWidth, expectHeight;
    };
    // Centring uses the fitted size: left 1700 with width 800 on a 1600-wide screen becomes (1600
    // - 800) / 2 = 400.
    const Case cases[] = {
        {10, 20, 800, 600, 10, 20, 800, 600},
        {10, 20, 3000, 2000, 10, 20, 1600, 1000},    // cut to the screen
        {1700, 20, 800, 600, 400, 20, 800, 600},     // beyond the right edge: centred
        {10, 1200, 800, 600, 10, 200, 800, 600},     // beyond the bottom: centred
        {5000, 5000, 4000, 4000, 0, 0, 1600, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " " << c.width << "x" << c.height);
        TempDir config;
        TSettingsStore store(config.Path());
        SaveWindowPlacement(store, {false, c.left, c.top, c.width, c.height, false, true});
        const auto p = LoadWindowPlacement(store, 0, 0, 100, 100, 1600, 1000);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->left, c.expectLeft);
        EXPECT_EQ(p->top, c.expectTop);
        EXPECT_EQ(p->width, c.expectWidth);
        EXPECT_EQ(p->height, c.expectHeight);
        EXPECT_FALSE(p->maximized);
        EXPECT_EQ(p->toolBar, std::optional<bool>(false));
        EXPECT_EQ(p->statusBar, std::optional<bool>(true));
    }
}

TEST(WindowPlacement, MissingValuesKeepTheCurrentOnes) {
    TempDir config;
    TSettingsStore store(config.Path());
    store.WriteBool(SettingsKeyMainWindow, "Maximized", true);
    const auto p = LoadWindowPlacement(store, 30, 40, 700, 500, 1600, 1000);
    ASSERT_TRUE(p.has_value());
    EXPECT_TRUE(p->maximized);
    EXPECT_EQ(p->left, 30);
    EXPECT_EQ(p->top, 40);
    EXPECT_EQ(p->width, 700);
    EXPECT_EQ(p->height, 500);
    // The toolbar and status bar states stay unset when none is stored.
    EXPECT_FALSE(p->toolBar.has_value());
    EXPECT_FALSE(p->statusBar.has_value());
}
