// "Select A Directory...": a small modal chooser of one directory. A drive box
// (the mounted file systems and the home directory) picks where to start, a
// directory list shows the current directory's ancestors above and its
// sub-directories below, and a lowered panel shows the current path.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class TDirectorySelectionForm : public QDialog {
    Q_OBJECT
public:
    explicit TDirectorySelectionForm(QWidget* parent = nullptr);

    // The current directory, without a trailing "/" (except the root "/").
    QString Directory() const { return directory_; }
    // Moves to an existing directory; a path that is not one is ignored.
    void SetDirectory(const QString& directory);

    QComboBox* DriveComboBox() const { return driveBox_; }
    QListWidget* DirectoryListBox() const { return directoryList_; }
    QLabel* PathPanel() const { return pathPanel_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillDrives();
    void FillDirectories();
    void ItemActivated(QListWidgetItem* item);

    QString directory_;
    QComboBox* driveBox_;
    QListWidget* directoryList_;
    QLabel* pathPanel_;
};
