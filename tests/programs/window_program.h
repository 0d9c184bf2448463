// What a program that drives the main window by itself needs: a window whose message
// boxes never wait for a user, and the patcher's nodes by caption.
#pragma once

#include <QLatin1String>
#include <cstdio>
#include <string>

#include "app/ui/MainFrm.h"
#include "controls/NXPatcherPanel.h"

namespace windowprogram {

// Message boxes would wait for a user: they are written to stderr under the program's
// name and left unanswered.
class TQuietMainForm : public TMainForm {
public:
    TQuietMainForm(const char* program, TAudioEngineModule& engine, TMainFormOptions options)
        : TMainForm(engine, std::move(options)), program_(program) {}
    TMessageAnswer ShowMessage(const std::string& text, const std::string& caption, TMessageButtons buttons,
                               TMessageIcon) override {
        std::fprintf(stderr, "%s: %s: %s\n", program_, caption.c_str(), text.c_str());
        return buttons == mbOK ? maOK : maCancel;
    }

private:
    const char* program_;
};

inline NXPatcherNode* NodeNamed(NXPatcherPanel* patcher, const char* name) {
    for (int i = 0; i < patcher->NodeCount(); ++i)
        if (patcher->Nodes(i)->Caption == QLatin1String(name)) return patcher->Nodes(i);
    return nullptr;
}

}  // namespace windowprogram
