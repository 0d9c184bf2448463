// Help > Examples lists the example documents and opens the one chosen.
#include <QMenu>

#include "main_window_fixture.h"

TEST_F(MainWindowTest, HelpExamplesListsTheExampleDocumentsAndOpensTheOneChosen) {
    // Without an examples directory the item is there but disabled.
    QAction* none = Action("HelpExamplesItem");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->isEnabled());
    EXPECT_EQ(none->text(), "&Examples");

    CloseWindow();
    TMainFormOptions options;
    options.registerFileType = false;
    options.examplesDirectory = TARNWAVE_SOURCE_DIR "/examples";
    form = std::make_unique<TTestMainForm>(*engine, std::move(options));
    ASSERT_TRUE(twtest::ShowActive(form.get()));

    QAction* item = Action("HelpExamplesItem");
    ASSERT_TRUE(item && item->menu());
    EXPECT_TRUE(item->isEnabled());
    QStringList titles;
    for (QAction* a : item->menu()->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Demo", "Groove", "Pad", "Texture", "Trip"}));

    item->menu()->actions()[1]->trigger();
    EXPECT_EQ(form->Document().Path(), TARNWAVE_SOURCE_DIR "/examples/groove.twp");
    EXPECT_GE(form->PatcherPanel()->NodeCount(), 9);
    EXPECT_EQ(form->messages, std::vector<std::string>{});
}
