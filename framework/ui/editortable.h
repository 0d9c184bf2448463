// How kinds get their editor windows. Each family's ui/ folder keeps one table
// of its kinds' names and editor classes (contraptions/ui/contraptioneditors.cpp,
// audio/ui/audioeditors.cpp) and installs it with InstallEditors; the main
// window installs every family's table (app/ui/editorwindows.cpp).
#pragma once

#include <span>

class TContraptionEditor;
class TPatternedScrollBox;
class TWeavingContraption;

// Makes the editor window of a contraption in the properties pane.
using TEditorMaker = TContraptionEditor* (*)(TWeavingContraption& contraption, TPatternedScrollBox& pane);

// Form is an editor window class constructed as Form(contraption, pane).
template <class Form>
TContraptionEditor* MakeEditor(TWeavingContraption& contraption, TPatternedScrollBox& pane) {
    return new Form(contraption, pane);
}

struct TEditorEntry {
    const char* kind;
    TEditorMaker make;
};

// Sets the editor maker of every kind in the table that the factory knows.
// Editors go into pane, which must outlive them.
void InstallEditors(std::span<const TEditorEntry> table, TPatternedScrollBox& pane);
