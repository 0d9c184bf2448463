// The help page of the main window describes the window as it is: where the
// sockets sit, and every command of its menus.
#include <QFile>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

#include "app/ui/HelpWindow.h"
#include "main_window_fixture.h"

namespace {

QString PageText(const QString& page) {
    QFile file(QUrl(page).path().prepend(':'));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QTextDocument document;
    document.setHtml(QString::fromUtf8(file.readAll()));
    return document.toPlainText().simplified();
}

// A menu item as the page names it: no accelerator mark, no trailing dots.
QString Named(const QAction* action) {
    QString text = action->text();
    text.remove(QLatin1Char('&'));
    if (text.endsWith(QLatin1String("..."))) text.chop(3);
    return text.trimmed();
}

}  // namespace

TEST_F(MainWindowTest, HelpPageTellsWhereOutletsAndInletsAre) {
    HelpContentsPage();  // makes the pages available
    const QString page = PageText(QStringLiteral("qrc:/help/mainwindow.html"));
    ASSERT_FALSE(page.isEmpty());

    // Where the sockets are: a press near a node's bottom edge starts at an
    // outlet, one near its top edge at an inlet.
    NXPatcherNode* node = Add("RingAM", 40, 40);
    ASSERT_TRUE(node);
    const int x = node->Left() + 12;
    EXPECT_EQ(node->HitTest(x, node->Bottom() - 2).Part, npOutlet);
    EXPECT_EQ(node->HitTest(x, node->Top() + 2).Part, npInlet);
    const QRegularExpression wiring(QStringLiteral("outlet[^.]*bottom edge[^.]*inlet[^.]*top edge"));
    EXPECT_TRUE(wiring.match(page).hasMatch()) << page.toStdString();
    for (const char* wrong : {"right edge", "left edge"}) EXPECT_FALSE(page.contains(QLatin1String(wrong))) << wrong;
}

TEST_F(MainWindowTest, HelpPageNamesEveryCommandOfTheMenus) {
    HelpContentsPage();
    const QString page = PageText(QStringLiteral("qrc:/help/mainwindow.html"));
    ASSERT_FALSE(page.isEmpty());
    std::vector<QMenu*> menus;
    for (QAction* title : form->menuBar()->actions())
        if (title->menu()) menus.push_back(title->menu());
    menus.push_back(Widget<QMenu>("PatcherPopup"));
    QStringList missing;
    for (QMenu* menu : menus)
        for (const QAction* item : menu->actions()) {
            if (item->isSeparator()) continue;
            const QString name = Named(item);
            if (!page.contains(name)) missing << Named(menu->menuAction()) + " > " + name;
        }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString();
}
