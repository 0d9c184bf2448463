// The kind table and the families' editor tables together: what a new kind
// needs is found wherever it is missing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "app/ui/HelpWindow.h"
#include "app/ui/editorwindows.h"
#include "audio/AudioEngine.h"
#include "audio/audiodevice.h"
#include "controls/patternedscrollbox.h"
#include "editor_test_support.h"
#include "framework/contraption.h"
#include "framework/ui/ContraptionForm.h"
#include "framework/ui/helprequest.h"

namespace {
QString ResourceText(const QString& page) {
    QFile file(QUrl(page).path().prepend(':'));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
}  // namespace

// Every kind with an editor gets one from the installed tables; its help button
// asks for the kind's topic, whose page names the kind (or the first kind of a
// family that shares the editor and so the page) and is in the contents. Kinds
// without an editor have neither.
TEST(KindTable, EveryKindWithAnEditorOpensItAndItsHelpLeadsToItsPage) {
    TAudioEngineModule engine{{NXNullAudioBackend()}};
    TPatternedScrollBox pane;
    pane.resize(700, 500);
    pane.show();
    InstallEditorWindows(pane);
    std::vector<int> asked;
    SetHelpHandler([&asked](int topic) { asked.push_back(topic); });
    static const QRegularExpression href(QStringLiteral("href=\"([^\"#]+)\""));
    QStringList contentsLinks;
    for (auto it = href.globalMatch(ResourceText(HelpContentsPage())); it.hasNext();)
        contentsLinks << it.next().captured(1);
    ASSERT_FALSE(contentsLinks.isEmpty());

    TContraptionFactory& factory = TContraptionFactory::Instance();
    std::map<int, std::pair<std::string, std::string>> firstOfTopic;  // topic: kind, editor class
    int editors = 0;
    for (int i = 0; i < factory.MakerCount(); ++i) {
        TContraptionMaker* maker = factory.Maker(i);
        const std::string& kind = maker->KindName();
        SCOPED_TRACE(kind);
        std::unique_ptr<TWeavingContraption> contraption(factory.CreateByKind(&engine, kind, ""));
        ASSERT_NE(contraption, nullptr);
        contraption->ShowEditor();
        auto* form = dynamic_cast<TContraptionForm*>(contraption->EditorState().Editor());
        if (!maker->HasEditor()) {
            EXPECT_EQ(form, nullptr);
            EXPECT_EQ(maker->Help().topic, 0);
            EXPECT_TRUE(maker->Help().page.empty());
            continue;
        }
        ++editors;
        ASSERT_NE(form, nullptr) << "no line in its family's editor table";
        const int topic = maker->Help().topic;
        EXPECT_NE(topic, 0) << "no help topic in the kind table";
        auto* help = form->findChild<QAbstractButton*>(QStringLiteral("QWHelpButton"));
        ASSERT_NE(help, nullptr);
        asked.clear();
        help->click();
        EXPECT_EQ(asked, std::vector<int>{topic});

        const QString page = HelpPageForTopic(topic);
        EXPECT_NE(page, HelpContentsPage());
        EXPECT_EQ(QUrl(page).fileName().toStdString(), maker->Help().page + ".html");
        // Only kinds that share an editor share a topic; their page names at
        // least the first of them.
        const auto shared = firstOfTopic.try_emplace(topic, kind, typeid(*form).name()).first;
        EXPECT_EQ(shared->second.second, typeid(*form).name()) << "shares its topic with " << shared->second.first;
        const std::string& first = shared->second.first;
        EXPECT_TRUE(ResourceText(page).contains(QString::fromStdString(first))) << "the page does not name " << first;
        EXPECT_TRUE(contentsLinks.contains(QUrl(page).fileName())) << "the contents do not link the page";
        contraption.reset();
        twtest::FlushDeletes();
    }
    EXPECT_GT(editors, 0);
    SetHelpHandler({});
    for (int i = 0; i < factory.MakerCount(); ++i) factory.Maker(i)->SetEditorCreator({});
}
