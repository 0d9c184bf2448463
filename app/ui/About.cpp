/*
 * Builds the About dialog in one constructor: a 64-pixel drawn icon beside a fixed-size read-only
 * text that carries the version, a build-date line below it, and a centred default OK button that
 * accepts. The layout's fixed-size constraint makes the dialog exactly as big as its contents.
 */
#include "app/ui/About.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/Artwork.h"
#include "app/version.h"

#ifndef TARNWAVE_BUILD_DATE
// The build may define TARNWAVE_BUILD_DATE; otherwise the compiler's date for this translation
// unit is used.
#define TARNWAVE_BUILD_DATE __DATE__
#endif

QString TarnwaveBuildDate() { return QStringLiteral(TARNWAVE_BUILD_DATE); }

TAboutForm::TAboutForm(QWidget* parent, const QString& buildDate)
    : QDialog(parent), text_(new QPlainTextEdit(this)), buildDate_(new QLabel(this)),
      ok_(new QPushButton(QStringLiteral("OK"), this)) {
    setWindowTitle(QStringLiteral("About Tarnwave"));
    setObjectName(QStringLiteral("AboutForm"));
    // Removes the title-bar "?" button that some platforms add to dialogs.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    icon->setPixmap(TarnwaveIconPixmap(64));
    icon->setFixedSize(64, 64);

    text_->setObjectName(QStringLiteral("AboutText"));
    text_->setReadOnly(true);
    text_->setPlainText(QStringLiteral("Tarnwave\n%1\n\nA real-time modular audio program: build patches of sound "
                                       "generators, effects, filters and mixers, play them, record them and render "
                                       "them to wave files.")
                            .arg(QString::fromLatin1(TarnwaveVersionText)));
    text_->setFixedSize(300, 130);

    buildDate_->setObjectName(QStringLiteral("BuildDateLabel"));
    // An empty argument falls back to the program's own build date.
    buildDate_->setText(QStringLiteral("Build date: %1").arg(buildDate.isEmpty() ? TarnwaveBuildDate() : buildDate));

    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    auto* right = new QVBoxLayout;
    right->addWidget(text_);
    right->addWidget(buildDate_);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(right);
    auto* bottom = new QHBoxLayout;
    // A stretch on each side keeps OK centred under the text.
    bottom->addStretch(1);
    bottom->addWidget(ok_);
    bottom->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom);
    // SetFixedSize pins the dialog to its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
