#include "app/ui/HelpWindow.h"

#include <QApplication>
#include <QEvent>
#include <cmath>
#include <cstdlib>
#include <QHBoxLayout>
#include <QPointer>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/ui/Artwork.h"
#include "framework/contraption.h"

// The pages live in a static library: nothing would pull their registration in.
static void InitHelpResources() { Q_INIT_RESOURCE(help); }

namespace {
QPointer<THelpWindow> sharedWindow;

QString Page(const QString& name) { return QStringLiteral("qrc:/help/%1.html").arg(name); }

void Show(const QString& page) {
    if (!sharedWindow) {
        InitHelpResources();
        sharedWindow = new THelpWindow;
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, &DestroyHelpWindow);
    }
    sharedWindow->ShowPage(page);
}
}  // namespace

int HelpLuminance(const QColor& color) {
    return (299 * color.red() + 587 * color.green() + 114 * color.blue()) / 1000;
}

QString HelpContentsPage() {
    InitHelpResources();
    return Page(QStringLiteral("contents"));
}

QString HelpPageForTopic(int topic) {
    InitHelpResources();
    // The editors' topics and their pages are the kind table's.
    const std::string page = TContraptionFactory::Instance().HelpPage(topic);
    return page.empty() ? HelpContentsPage() : Page(QString::fromStdString(page));
}

void ShowHelpContents() { Show(HelpContentsPage()); }
void ShowHelpTopic(int topic) { Show(HelpPageForTopic(topic)); }

THelpWindow* HelpWindow() { return sharedWindow.data(); }

void DestroyHelpWindow() { delete sharedWindow.data(); }

THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window), browser_(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Tarnwave Help"));
    setWindowIcon(TarnwaveIcon());
    // Left open, it must not keep the program running after the main window closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    browser_->setOpenExternalLinks(true);
    browser_->setSearchPaths({QStringLiteral(":/help")});

    auto makeButton = [this](QStyle::StandardPixmap icon, const QString& text) {
        auto* button = new QToolButton(this);
        button->setIcon(style()->standardIcon(icon));
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        return button;
    };
    QToolButton* contents = makeButton(QStyle::SP_DirHomeIcon, QStringLiteral("&Contents"));
    contents->setObjectName(QStringLiteral("HelpContentsButton"));
    QToolButton* back = makeButton(QStyle::SP_ArrowBack, QStringLiteral("&Back"));
    QToolButton* forward = makeButton(QStyle::SP_ArrowForward, QStringLiteral("&Forward"));
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(contents, &QToolButton::clicked, this, [this] { ShowPage(HelpContentsPage()); });
    connect(back, &QToolButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward, &QToolButton::clicked, browser_, &QTextBrowser::forward);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QToolButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QToolButton::setEnabled);
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
        // The contents page is titled as the window is: the name is said once.
        const QString window = QStringLiteral("Tarnwave Help");
        const QString page = browser_->documentTitle();
        setWindowTitle(page.isEmpty() || page == window ? window : window + QStringLiteral(" - ") + page);
    });

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 2, 4, 2);
    bar->addWidget(contents);
    bar->addWidget(back);
    bar->addWidget(forward);
    bar->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(browser_, 1);
    resize(640, 720);
    FollowPalette();
}

void THelpWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) FollowPalette();
}

void THelpWindow::FollowPalette() {
    // Links must stand out on the page whatever the theme. The pages take their
    // link colour when they are read, so it goes into the default style sheet:
    // the theme's link colour, or, when that is too close to the page (a dark
    // theme that leaves the default dark blue), the selection colour lightened.
    const QPalette& palette = browser_->palette();
    const QColor base = palette.color(QPalette::Base);
    QColor link = palette.color(QPalette::Link);
    if (std::abs(HelpLuminance(link) - HelpLuminance(base)) < 100) {
        link = palette.color(QPalette::Highlight);
        link = HelpLuminance(base) < 128 ? link.lighter(160) : link.darker(160);
    }
    const QString sheet = QStringLiteral("a { color: %1; }").arg(link.name());
    if (browser_->document()->defaultStyleSheet() == sheet) return;
    browser_->document()->setDefaultStyleSheet(sheet);
    if (!browser_->source().isEmpty()) browser_->reload();
}

void THelpWindow::ShowPage(const QString& page) {
    browser_->setSource(QUrl(page));
    show();
    raise();
    activateWindow();
}
