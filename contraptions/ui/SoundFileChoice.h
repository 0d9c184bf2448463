// Choosing a sound file for a sample player, and how its stored name is shown.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "contraptions/SampleLoad.h"

class QWidget;

// Asks the user for an existing sound file, starting at initialPath (a file, or a
// directory followed by "/*.wav"); the chosen full path, or none when cancelled.
using TSoundFileChooser = std::function<std::optional<std::string>(QWidget* parent, const std::string& initialPath)>;
// Replaces the dialog ("Select a Soundfile...", sound files or WAV files only); an empty
// chooser brings the dialog back. Tests answer without a modal window.
void SetSoundFileChooser(TSoundFileChooser chooser);

// Runs the chooser for a player whose current stored name is `stored`: starts at
// the file it resolves to, or in the last sound-file directory when there is
// none. After a choice, the closing click is swallowed and the file's directory
// becomes the last sound-file directory. Answers the stored form of the chosen
// path (relative where the path rules allow).
std::optional<std::string> ChooseSoundFile(QWidget* parent, const std::string& stored);

// " !" when a stored name resolves to no existing file, else "".
QString MissingFileMark(const std::string& stored);
// " !" also when the file exists but could not be read (state lsUnreadable).
QString LoadMark(const std::string& stored, QWSampleLoadState state);
