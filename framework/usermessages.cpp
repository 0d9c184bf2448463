#include "framework/usermessages.h"

#include <iostream>

namespace {
TUserMessages* installed = nullptr;
}

TUserMessages& TUserMessages::Current() {
    static TStdErrUserMessages standardError;
    return installed ? *installed : standardError;
}

void TUserMessages::Install(TUserMessages* messages) { installed = messages; }

void TStdErrUserMessages::ShowMessage(const std::string& text, const std::string& caption, TUserMessageIcon) {
    // Texts may end in a line feed of their own ("...saving the file.\n").
    std::cerr << caption << ": " << text;
    if (text.empty() || text.back() != '\n') std::cerr << '\n';
    std::cerr.flush();
}
