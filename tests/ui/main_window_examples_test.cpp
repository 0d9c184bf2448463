// Help > Examples lists the example documents and opens the one chosen.
#include <QMenu>

#include "framework/ui/ContraptionForm.h"
#include "main_window_fixture.h"

TEST_F(MainWindowTest, HelpExamplesListsTheExampleDocumentsAndOpensTheOneChosen) {
    // Without an examples directory the item is there but disabled.
    QAction* none = Action("HelpExamplesItem");
    // ASSERT rather than EXPECT, so a missing item ends the test before the next line dereferences
    // it.
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->isEnabled());
    EXPECT_EQ(none->text(), "&Examples");

    // The first window opened without an examples directory, so it is closed and a new one is
    // built with the directory set.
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

    // Index 1 is "Groove" in the order checked above, so this opens examples/groove.twp.
    item->menu()->actions()[1]->trigger();
    EXPECT_EQ(form->Document().Path(), TARNWAVE_SOURCE_DIR "/examples/groove.twp");
    EXPECT_GE(form->PatcherPanel()->NodeCount(), 9);
    // An empty message list means opening the example raised no message box.
    EXPECT_EQ(form->messages, std::vector<std::string>{});

    // Every example opens with its editors side by side, none over another.
    for (QAction* example : item->menu()->actions()) {
        SCOPED_TRACE(example->text().toStdString());
        example->trigger();
        // Lets the triggered document's editors be shown and placed before their geometry is read.
        QApplication::processEvents();
        std::vector<TContraptionForm*> shown;
        for (TContraptionForm* editor : form->findChildren<TContraptionForm*>())
            if (editor->isVisible()) shown.push_back(editor);
        // Each pair is compared once (b starts past a): three shown editors give three checks.
        for (std::size_t a = 0; a < shown.size(); ++a)
            for (std::size_t b = a + 1; b < shown.size(); ++b)
                EXPECT_FALSE(shown[a]->geometry().intersects(shown[b]->geometry()))
                    << shown[a]->windowTitle().toStdString() << " and " << shown[b]->windowTitle().toStdString();
    }
}
