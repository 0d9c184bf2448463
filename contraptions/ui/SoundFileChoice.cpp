/*
 * Picks a sound file through a replaceable chooser and derives the marks shown beside stored
 * names. Chooser() holds the replacement; while it is empty, RunDialog runs instead.
 */
#include "contraptions/ui/SoundFileChoice.h"

#include <QFileDialog>
#include <QFileInfo>

#include "framework/soundfilepaths.h"

namespace {

TSoundFileChooser& Chooser() {
    static TSoundFileChooser chooser;
    return chooser;
}

std::optional<std::string> RunDialog(QWidget* parent, const std::string& initialPath) {
    QFileDialog dialog(parent, QStringLiteral("Select a Soundfile..."));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Sound files (*.wav *.aif *.aiff *.flac *.ogg);;Wave file (*.wav)"));
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    const QFileInfo initial(QString::fromStdString(initialPath));
    dialog.setDirectory(initial.absolutePath());
    // A bare "*.wav" name means only a directory is known, so no file is preselected.
    if (initial.fileName() != QLatin1String("*.wav")) dialog.selectFile(initial.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

}  // namespace

void SetSoundFileChooser(TSoundFileChooser chooser) { Chooser() = std::move(chooser); }

std::optional<std::string> ChooseSoundFile(QWidget* parent, const std::string& stored) {
    TSoundFilePaths& paths = SoundFilePaths();
    const std::string initial =
        stored.empty() ? JoinPath(paths.SoundFileDialogDirectory(), "*.wav") : paths.ResolvePath(stored);
    const std::optional<std::string> chosen = Chooser() ? Chooser()(parent, initial) : RunDialog(parent, initial);
    // An empty path counts as a cancel. The directory is remembered from the full path before the
    // answer is made relative.
    if (!chosen || chosen->empty()) return std::nullopt;
    paths.SwallowMouseUp();
    paths.SetSoundFileDialogDirectory(*chosen);
    return paths.MakeRelative(*chosen);
}

QString MissingFileMark(const std::string& stored) {
    return SoundFilePaths().SoundFileExists(stored) ? QString() : QStringLiteral(" !");
}

QString LoadMark(const std::string& stored, QWSampleLoadState state) {
    // An unreadable load marks only a non-empty stored name; otherwise the existence check
    // decides.
    if (!stored.empty() && state == lsUnreadable) return QStringLiteral(" !");
    return MissingFileMark(stored);
}
