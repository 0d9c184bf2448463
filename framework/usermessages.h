// Texts the program shows the user in a message box: the window installs an
// implementation that shows QMessageBox; without a window they go to standard
// error, so the headless modes report exactly what the window would show.
#pragma once

#include <string>

enum TUserMessageIcon { umInformation, umWarning, umError };

class TUserMessages {
public:
    virtual ~TUserMessages() = default;
    // Shows text with caption and an OK button; returns when the user has seen it.
    virtual void ShowMessage(const std::string& text, const std::string& caption, TUserMessageIcon icon) = 0;

    // The implementation in force: the installed one, or the standard-error one.
    static TUserMessages& Current();
    // Installs an implementation (none: back to standard error). The caller keeps
    // ownership and uninstalls it before destroying it. User-interface thread only.
    static void Install(TUserMessages* messages);
};

// Writes "caption: text" to standard error.
class TStdErrUserMessages : public TUserMessages {
public:
    void ShowMessage(const std::string& text, const std::string& caption, TUserMessageIcon icon) override;
};

// Shorthand for TUserMessages::Current().ShowMessage.
inline void ShowUserMessage(const std::string& text, const std::string& caption, TUserMessageIcon icon) {
    TUserMessages::Current().ShowMessage(text, caption, icon);
}
