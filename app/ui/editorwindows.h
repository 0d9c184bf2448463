// Tells every kind that has an editor window how to make it. The windows go
// into the main window's properties pane.
#pragma once

class TPatternedScrollBox;

// Installs every family's editor table. Call once, after the properties pane
// exists and before a document is read (a document may open editors while it
// loads).
void InstallEditorWindows(TPatternedScrollBox& pane);
