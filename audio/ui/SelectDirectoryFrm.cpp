/*
 * Lets the user pick one directory; the single piece of state is directory_. SetDirectory checks
 * and normalises a path, shows it in the path panel, moves the drive box to the longest root that
 * contains it, and rebuilds the list. Every way of moving goes through SetDirectory: choosing a
 * drive, double-clicking a list item, and pressing Enter in the list (caught by the event filter).
 * The constructor fills the drives first, because SetDirectory matches the path against their
 * roots, and then starts in the home directory.
 */
#include "audio/ui/SelectDirectoryFrm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// A list item's directory.
constexpr int pathRole = Qt::UserRole;
}  // namespace

TDirectorySelectionForm::TDirectorySelectionForm(QWidget* parent)
    : QDialog(parent), driveBox_(new QComboBox(this)), directoryList_(new QListWidget(this)),
      pathPanel_(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Select A Directory..."));
    setObjectName(QStringLiteral("DirectorySelectionForm"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    driveBox_->setObjectName(QStringLiteral("DriveComboBox"));
    directoryList_->setObjectName(QStringLiteral("DirectoryListBox"));
    directoryList_->setMinimumSize(320, 240);
    pathPanel_->setObjectName(QStringLiteral("PathPanel"));
    pathPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pathPanel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pathPanel_->setMinimumHeight(pathPanel_->fontMetrics().height() + 8);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Each drive item's data is its root path. activated is emitted only when the user chooses an
    // item, not when SetDirectory sets the index.
    connect(driveBox_, &QComboBox::activated, this, [this](int index) {
        SetDirectory(driveBox_->itemData(index).toString());
    });
    // Queued: refilling the list deletes the item whose signal is being delivered.
    connect(directoryList_, &QListWidget::itemActivated, this, &TDirectorySelectionForm::ItemActivated,
            Qt::QueuedConnection);

    // The filter sees the list's key presses before the list and the dialog do, so Enter can be
    // taken over.
    directoryList_->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pathPanel_);
    layout->addWidget(directoryList_, 1);
    layout->addWidget(driveBox_);
    layout->addWidget(buttons);

    FillDrives();
    SetDirectory(QDir::homePath());
}

void TDirectorySelectionForm::FillDrives() {
    // The home directory first, then every mounted file system that is ready.
    driveBox_->clear();
    const QIcon driveIcon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    // Duplicates are skipped by data, so a volume whose root equals the home path is not listed
    // twice. "/" is added when no volume reported it, which gives SetDirectory a root that holds
    // every absolute path.
    driveBox_->addItem(style()->standardIcon(QStyle::SP_DirHomeIcon), QDir::homePath(), QDir::homePath());
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady()) continue;
        const QString root = volume.rootPath();
        if (driveBox_->findData(root) >= 0) continue;
        driveBox_->addItem(driveIcon, root, root);
    }
    if (driveBox_->findData(QStringLiteral("/")) < 0) driveBox_->addItem(driveIcon, QStringLiteral("/"), QStringLiteral("/"));
}

void TDirectorySelectionForm::SetDirectory(const QString& directory) {
    const QFileInfo info(directory);
    // An empty path or one that is not a directory leaves the current directory, the panel and the
    // list unchanged.
    if (directory.isEmpty() || !info.isDir()) return;
    // cleanPath drops "." parts, resolves ".." and removes a trailing slash, so "/home/u/./x/"
    // becomes "/home/u/x". That is why Directory() has no trailing "/" except for the root.
    directory_ = QDir::cleanPath(info.absoluteFilePath());
    pathPanel_->setText(QDir::toNativeSeparators(directory_));

    // The drive box follows: the longest root that holds the directory.
    int best = -1, bestLength = -1;
    for (int i = 0; i < driveBox_->count(); ++i) {
        const QString root = driveBox_->itemData(i).toString();
        // A "/" is appended before the prefix test, so a root matches only whole path parts:
        // "/mnt/a" holds "/mnt/a/b" but not "/mnt/ab". For "/home/u/music", the home item
        // "/home/u" beats "/" because it is longer. On equal lengths the first item found is kept.
        const bool holds = directory_ == root || root == QLatin1String("/") ||
                           directory_.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
        if (holds && root.length() > bestLength) {
            best = i;
            bestLength = static_cast<int>(root.length());
        }
    }
    {
        // Blocking stops the box's index signals while its selection is set in code; if no root
        // holds the path, best stays -1 and the box shows no item.
        const QSignalBlocker block(driveBox_);
        driveBox_->setCurrentIndex(best);
    }
    FillDirectories();
}

void TDirectorySelectionForm::FillDirectories() {
    // Ancestors with an open folder, each indented one step more, the current
    // directory selected, then its sub-directories one step further in.
    directoryList_->clear();
    QStringList chain;
    // Walks up with cdUp until it fails at the root, prepending each step so that the chain runs
    // from the root down. "/home/u" gives "/", "/home", "/home/u".
    for (QDir dir(directory_);;) {
        chain.prepend(dir.absolutePath());
        if (!dir.cdUp()) break;
    }
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    const QString indentStep = QStringLiteral("   ");
    QString indent;
    QListWidgetItem* current = nullptr;
    for (const QString& path : chain) {
        // The root's fileName is empty, so the root is shown as "/".
        const QString name = path == QLatin1String("/") ? path : QFileInfo(path).fileName();
        auto* item = new QListWidgetItem(openIcon, indent + name, directoryList_);
        item->setData(pathRole, path);
        current = item;
        indent += indentStep;
    }
    const QFileInfoList children =
        QDir(directory_).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& child : children) {
        // The indent has already been advanced past the last ancestor, so the children sit one
        // step further in than the current directory.
        auto* item = new QListWidgetItem(closedIcon, indent + child.fileName(), directoryList_);
        item->setData(pathRole, child.absoluteFilePath());
    }
    if (current) directoryList_->setCurrentItem(current);
}

bool TDirectorySelectionForm::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the list opens the directory, as a double click does, rather than
    // closing the dialog through its default button.
    if (watched == directoryList_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The current item may be null, which ItemActivated ignores. Returning true keeps
            // Enter from reaching the dialog and triggering its default OK button.
            ItemActivated(directoryList_->currentItem());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TDirectorySelectionForm::ItemActivated(QListWidgetItem* item) {
    // The path is read before SetDirectory refills the list, which deletes this item.
    if (item) SetDirectory(item->data(pathRole).toString());
}
