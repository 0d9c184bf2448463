// One file dialog as the core asks for it: the core fixes the texts, whoever
// shows the window runs the dialog (the main window for documents, the SoundIn
// and SoundOut editors for their files).
#pragma once

#include <string>

struct TFileDialogRequest {
    std::string title;             // "Open", "Save"
    std::string initialName;       // file name the dialog starts with, directory included
    std::string defaultExtension;  // ".twp": added to a typed name without one
    // Pairs of description and pattern separated by "|", as
    // "Tarnwave document (*.twp)|*.twp|All files (*.*)|*.*".
    std::string filter;
    bool mustExist = false;         // open: only an existing file may be chosen
    bool confirmOverwrite = false;  // save: ask before replacing a file
};
