/*
 * Checks the help pages and the about and splash windows. The help tests read pages from resources
 * through HelpPageForTopic, HelpContentsPage and a small href scanner. They then drive the one
 * shared help window that ShowHelpTopic and ShowHelpContents create or reuse, and each test that
 * opens it ends with DestroyHelpWindow so the next starts afresh. The about test builds the dialog
 * with a given build date and with its default one. The link-colour test swaps the application
 * palette for each case and restores the original at the end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <cstdlib>

#include "app/ui/About.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/Splash.h"
#include "controls/widget_test_support.h"

namespace {
// The editors' topic numbers and a word their page must name.
struct Topic {
    int number;
    const char* word;
};
// Topic numbers 1018 and 1019 are not in this table, and the first test expects both to fall back
// to the contents page.
const Topic topics[] = {
    {1000, "SoundIn"},     {1001, "SoundOut"},  {1002, "TestGen"},      {1003, "LoopPlayer"}, {1004, "Drums"},
    {1005, "10Harmonics"}, {1006, "Bassline"},  {1007, "RingAM"},       {1008, "SDelay"},     {1009, "NastyReverb"},
    {1010, "Flanger"},     {1011, "DLGranulator"}, {1012, "5Combs"},    {1013, "SParaEQ"},    {1014, "S mixers"},
    {1015, "P mixers"},    {1016, "M mixers"},  {1017, "Crossfader"},   {1020, "SSpat"},
};

QString ResourceText(const QString& page) {
    // Turns a URL such as qrc:/help/drums.html into the resource path :/help/drums.html by taking
    // the URL's path and prepending a colon. A page that cannot be opened gives an empty string,
    // which every caller treats as a missing page.
    QFile file(QUrl(page).path().prepend(':'));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList Links(const QString& html) {
    QStringList links;
    // Captures each href target up to a quote or a fragment mark, so href="drums.html#knobs"
    // yields drums.html and a bare fragment like href="#top" yields nothing. The pattern is
    // static, so it is compiled once.
    static const QRegularExpression href(QStringLiteral("href=[\"']([^\"'#]+)"));
    for (auto it = href.globalMatch(html); it.hasNext();) links << it.next().captured(1);
    return links;
}
}  // namespace

// Each listed topic must have a page of its own, distinct from the contents and from every other
// topic's page, and that page must contain the topic's word.
TEST(Help, EveryTopicHasItsPageAndUnknownTopicsShowTheContents) {
    QSet<QString> seen;
    for (const Topic& t : topics) {
        SCOPED_TRACE(t.number);
        const QString page = HelpPageForTopic(t.number);
        EXPECT_NE(page, HelpContentsPage());
        // The set catches two topics that map to one page; each page is inserted after the check,
        // so a topic is never compared with itself.
        EXPECT_FALSE(seen.contains(page)) << "shared page " << page.toStdString();
        seen.insert(page);
        const QString text = ResourceText(page);
        // ASSERT ends the test here, so the word check never runs on the empty text of a missing
        // page.
        ASSERT_FALSE(text.isEmpty()) << page.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(t.word))) << page.toStdString();
    }
    // Zero, a negative number, the neighbours of the table's range, the two gaps inside it and a
    // far value must all give the contents page.
    for (int unknown : {0, -1, 999, 1018, 1019, 1021, 5000}) EXPECT_EQ(HelpPageForTopic(unknown), HelpContentsPage());
}

// Breadth-first walk from the contents page: names are queued as links are found and read in the
// order they were queued.
TEST(Help, ContentsReachesEveryPageAndNoLinkIsBroken) {
    // Every page is linked from the contents or from a page the contents links;
    // every link of every page leads to an existing page.
    QStringList pending{QStringLiteral("contents.html")};
    QSet<QString> reached;
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        // A page linked from several pages is read only once; without this check, two pages
        // linking each other would keep the queue from ever emptying.
        if (reached.contains(name)) continue;
        reached.insert(name);
        // Each link is appended to qrc:/help/, so links are expected to be plain file names in the
        // help folder.
        const QString text = ResourceText(QStringLiteral("qrc:/help/") + name);
        ASSERT_FALSE(text.isEmpty()) << "broken link to " << name.toStdString();
        // Only .html targets are followed; links to images or other resources are neither read nor
        // checked.
        for (const QString& link : Links(text))
            if (link.endsWith(QLatin1String(".html"))) pending << link;
    }
    // The walk records file names while HelpPageForTopic returns full URLs, so each topic page is
    // compared by its file name.
    for (const Topic& t : topics) EXPECT_TRUE(reached.contains(QUrl(HelpPageForTopic(t.number)).fileName())) << t.number;
    for (const char* page : {"mainwindow.html", "settings.html", "rendering.html", "index.html"})
        EXPECT_TRUE(reached.contains(QLatin1String(page))) << page;
    // The contents links every topic page directly.
    const QStringList contentsLinks = Links(ResourceText(HelpContentsPage()));
    for (const Topic& t : topics)
        EXPECT_TRUE(contentsLinks.contains(QUrl(HelpPageForTopic(t.number)).fileName())) << t.number;
}

// The window is one shared instance: showing the contents after a topic reuses the same window
// rather than opening a second one.
TEST(Help, OneSharedWindowShowsTheAskedPage) {
    ShowHelpTopic(1012);
    THelpWindow* window = HelpWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Browser()->source(), QUrl(HelpPageForTopic(1012)));
    EXPECT_TRUE(window->Browser()->toPlainText().contains("5Combs"));
    EXPECT_TRUE(window->windowTitle().contains("5Combs"));

    ShowHelpContents();
    EXPECT_EQ(HelpWindow(), window);
    EXPECT_EQ(window->Browser()->source(), QUrl(HelpContentsPage()));

    // The caption names the help once, then the page unless it is the contents.
    struct Case {
        int topic;
        const char* title;
    };
    // Topic 0 is unknown and shows the contents, so its caption carries no page name; the other
    // two name their page after a dash.
    for (const Case& c : {Case{0, "Tarnwave Help"}, Case{1012, "Tarnwave Help - 5Combs"},
                          Case{1006, "Tarnwave Help - Bassline"}}) {
        ShowHelpTopic(c.topic);
        EXPECT_EQ(window->windowTitle().toStdString(), c.title);
    }

    // An unknown number such as 4242 moves the shared window back to the contents page.
    ShowHelpTopic(4242);
    EXPECT_EQ(window->Browser()->source(), QUrl(HelpContentsPage()));

    // Following a link and going back, with the keyboard.
    QTextBrowser* browser = window->Browser();
    browser->setFocus();
    // setSource puts drums.html in the browser's history after the contents page, so Alt+Left goes
    // back to the contents.
    browser->setSource(QUrl(QStringLiteral("qrc:/help/drums.html")));
    QTest::keyClick(browser, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(browser->source(), QUrl(HelpContentsPage()));

    // After destruction the shared pointer is null, so the next call that shows help builds a new
    // window.
    DestroyHelpWindow();
    EXPECT_EQ(HelpWindow(), nullptr);
}

TEST(About, ShowsNameVersionAndBuildDate) {
    // The build date passed here must appear in the date label; the default-constructed dialog two
    // lines below checks only that its label does not end with an empty date.
    TAboutForm about(nullptr, QStringLiteral("2026-12-13"));
    EXPECT_EQ(about.windowTitle(), "About Tarnwave");
    EXPECT_TRUE(about.Text()->isReadOnly());
    EXPECT_TRUE(about.Text()->toPlainText().contains("Tarnwave"));
    EXPECT_TRUE(about.Text()->toPlainText().contains("Version 0.7b3"));
    EXPECT_TRUE(about.BuildDateLabel()->text().contains("2026-12-13"));
    EXPECT_FALSE(TAboutForm().BuildDateLabel()->text().endsWith(": "));  // the compiled-in date
    about.show();
    // show() makes the dialog visible first, so the OK click can be seen to both accept the dialog
    // and hide it.
    QTest::mouseClick(about.OkButton(), Qt::LeftButton);
    EXPECT_EQ(about.result(), QDialog::Accepted);
    EXPECT_FALSE(about.isVisible());
}

TEST(Splash, BorderlessOnTopWithAPicture) {
    TSplashForm splash;
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    const QImage image = twtest::Grab(&splash);
    // A picture, not a plain fill: many distinct colours.
    QSet<QRgb> colours;
    // Samples every third pixel in each direction, about a ninth of the image, which is enough to
    // tell a picture from a flat fill.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 100);
}

// The cases pair a light and a dark base with a dark and a pale link colour. A dark link on a dark
// base or a pale link on white would hardly show, so the drawn link colour's HelpLuminance must
// differ from the base's by at least 100 in every case.
TEST(Help, LinksStandOutOnLightAndDarkPages) {
    struct Case {
        QColor base, link;
    };
    const Case cases[] = {{Qt::white, QColor(0, 0, 255)}, {QColor(30, 30, 32), QColor(0, 0, 255)},
                          {QColor(30, 30, 32), QColor(120, 180, 255)}, {Qt::white, QColor(230, 230, 255)}};
    const QPalette original = QApplication::palette();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base.name().toStdString() + " " + c.link.name().toStdString());
        QPalette theme = original;
        theme.setColor(QPalette::Base, c.base);
        theme.setColor(QPalette::Link, c.link);
        theme.setColor(QPalette::Highlight, QColor(42, 130, 218));
        // The palette is set before ShowHelpContents so the window is built under it, and the
        // window is destroyed at the end of each case so the next case builds a fresh one.
        QApplication::setPalette(theme);
        ShowHelpContents();
        QTextBrowser* browser = HelpWindow()->Browser();
        // The first link on the page, as drawn.
        QTextCursor cursor = browser->document()->find(QStringLiteral("the main window"));
        ASSERT_FALSE(cursor.isNull());
        ASSERT_TRUE(cursor.charFormat().isAnchor());
        const QColor drawn = cursor.charFormat().foreground().color();
        EXPECT_GE(std::abs(HelpLuminance(drawn) - HelpLuminance(c.base)), 100) << drawn.name().toStdString();
        DestroyHelpWindow();
    }
    // Restores the palette saved before the loop so later tests see the application's own colours.
    QApplication::setPalette(original);
}
