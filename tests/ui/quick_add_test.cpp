// Adding contraptions by typing: the quick-add box filters the kinds by a part
// of their name or category and places the one taken at the pointer, or in free
// space of the patcher pane, wired to nothing.
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

#include "app/ui/QuickAdd.h"
#include "main_window_fixture.h"

namespace {

class QuickAddTest : public MainWindowTest {
protected:
    TQuickAddBox* Box() const { return form->QuickAddBox(); }
    const TDocumentHistory& History() { return form->Document().History(); }
};

std::vector<TQuickAddBox::TKind> FactoryKinds() {
    std::vector<TQuickAddBox::TKind> kinds;
    const TContraptionFactory& factory = TContraptionFactory::Instance();
    for (int i = 0; i < factory.MakerCount(); ++i)
        kinds.push_back({factory.Maker(i)->KindName(), factory.Maker(i)->Category()});
    return kinds;
}

}  // namespace

TEST(QuickAddFilter, APartOfANameOrCategoryPicksTheKinds) {
    const std::vector<TQuickAddBox::TKind> kinds = FactoryKinds();
    ASSERT_EQ(kinds.size(), 47u);
    auto names = [&](const char* text) {
        std::vector<std::string> out;
        for (int i : TQuickAddBox::Matches(kinds, QString::fromUtf8(text)))
            out.push_back(kinds[static_cast<std::size_t>(i)].name);
        return out;
    };
    struct Case {
        const char* text;
        std::size_t count;
        const char* first;  // "" when none
    };
    const Case cases[] = {
        {"", 47, "RingAM"},    // the factory's order
        {"bass", 1, "Bassline"},
        {"  BASS ", 1, "Bassline"},
        {"mix", 19, "S2Mixer"},        // the 18 mixers by name, the crossfader by its category
        {"effects", 6, "RingAM"},
        {"buss", 12, "M2Buss"},
        {"s", 47, "SoundIn"},          // names that begin with it come first
        {"eq", 2, "MParaEQ"},
        {"zzz", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<std::string> found = names(c.text);
        EXPECT_EQ(found.size(), c.count);
        EXPECT_EQ(found.empty() ? std::string() : found.front(), c.first);
    }
    // Names first, then other names holding it, then categories: "gen" finds
    // TestGen and the generators' category.
    const std::vector<std::string> gen = names("gen");
    ASSERT_FALSE(gen.empty());
    EXPECT_EQ(gen.front(), "TestGen");
    EXPECT_EQ(gen.size(), 5u);  // the five signal generators
}

TEST_F(QuickAddTest, TabOverThePatcherPlacesATypedBasslineAtThePointer) {
    NXPatcherNode* gen = Add("TestGen", 20, 20);
    ASSERT_TRUE(gen);
    const QPoint at(viewport->width() / 2, 200);
    QTest::mouseMove(viewport, at + QPoint(5, 5));
    QTest::mouseMove(viewport, at);
    patcher->setFocus();
    QTest::keyClick(patcher, Qt::Key_Tab);
    ASSERT_TRUE(Box()->isVisible());
    EXPECT_TRUE(Box()->Line()->hasFocus());
    EXPECT_EQ(Box()->Shown().size(), 47u);

    QTest::keyClicks(Box()->Line(), "bass");
    EXPECT_EQ(Box()->Shown(), std::vector<std::string>{"Bassline"});
    // Space is a letter here, not the transport.
    QTest::keyClick(Box()->Line(), Qt::Key_Space);
    EXPECT_FALSE(engine->Context().ClockRunning());
    QTest::keyClick(Box()->Line(), Qt::Key_Backspace);

    const int nodes = patcher->NodeCount();
    const std::size_t steps = History().Position();
    QTest::keyClick(Box()->Line(), Qt::Key_Return);
    EXPECT_FALSE(Box()->isVisible());
    ASSERT_EQ(patcher->NodeCount(), nodes + 1);
    NXPatcherNode* added = patcher->Nodes(patcher->NodeCount() - 1);
    EXPECT_EQ(added->Caption.toStdString(), "Bassline_1");
    EXPECT_EQ(QPoint(added->Left(), added->Top()), at);
    EXPECT_EQ(patcher->ConnectionCount(), 0);  // wired to nothing
    EXPECT_TRUE(patcher->hasFocus());
    EXPECT_EQ(History().Position(), steps + 1);
    EXPECT_EQ(History().UndoName(), "Add Bassline_1");
}

TEST_F(QuickAddTest, CtrlKTheButtonAndEscape) {
    // Escape closes the box and adds nothing.
    patcher->setFocus();
    QTest::keyClick(form.get(), Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(Box()->isVisible());
    QTest::keyClicks(Box()->Line(), "ring");
    QTest::keyClick(Box()->Line(), Qt::Key_Escape);
    EXPECT_FALSE(Box()->isVisible());
    EXPECT_EQ(patcher->NodeCount(), 0);
    EXPECT_TRUE(patcher->hasFocus());

    // The toolbar's button: the kinds go where no node is, in view.
    for (const char* typed : {"testgen", "ringam", "m2mixer"}) {
        SCOPED_TRACE(typed);
        QTest::mouseClick(Widget<QToolButton>("AddButton"), Qt::LeftButton);
        ASSERT_TRUE(Box()->isVisible());
        QTest::keyClicks(Box()->Line(), typed);
        QTest::keyClick(Box()->Line(), Qt::Key_Return);
    }
    ASSERT_EQ(patcher->NodeCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const NXPatcherNode* n = patcher->Nodes(i);
        EXPECT_TRUE(viewport->rect().contains(QRect(n->Left(), n->Top(), n->Width(), n->Height())));
        for (int j = 0; j < i; ++j) {
            const NXPatcherNode* m = patcher->Nodes(j);
            EXPECT_FALSE(QRect(n->Left(), n->Top(), n->Width(), n->Height())
                             .intersects(QRect(m->Left(), m->Top(), m->Width(), m->Height())));
        }
    }

    // Down moves the choice; a kind that cannot be made now is passed over.
    QTest::keyClick(form.get(), Qt::Key_K, Qt::ControlModifier);
    QTest::keyClicks(Box()->Line(), "sound");
    EXPECT_EQ(Box()->Shown(), (std::vector<std::string>{"SoundIn", "SoundOut"}));
    QTest::keyClick(Box()->Line(), Qt::Key_Down);
    QTest::keyClick(Box()->Line(), Qt::Key_Return);
    ASSERT_EQ(patcher->NodeCount(), 4);
    EXPECT_EQ(patcher->Nodes(3)->Caption.toStdString(), "SoundOut");
    QTest::keyClick(form.get(), Qt::Key_K, Qt::ControlModifier);
    QTest::keyClicks(Box()->Line(), "sound");
    QTest::keyClick(Box()->Line(), Qt::Key_Down);  // a second SoundOut cannot be: SoundIn stays chosen
    QTest::keyClick(Box()->Line(), Qt::Key_Return);
    ASSERT_EQ(patcher->NodeCount(), 5);
    EXPECT_EQ(patcher->Nodes(4)->Caption.toStdString(), "SoundIn");
    QTest::keyClick(form.get(), Qt::Key_K, Qt::ControlModifier);
    QTest::keyClicks(Box()->Line(), "soundout");
    QTest::keyClick(Box()->Line(), Qt::Key_Return);  // nothing to take
    EXPECT_EQ(patcher->NodeCount(), 5);
    EXPECT_TRUE(Box()->isVisible());
    QTest::keyClick(Box()->Line(), Qt::Key_Escape);
    EXPECT_FALSE(Box()->isVisible());
}
