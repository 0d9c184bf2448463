// Tells every kind that has an editor window how to make it. The windows go
// into the main window's properties pane.
#pragma once

class TPatternedScrollBox;

// Sets the editor maker of every kind with an editor. Call once, after the
// properties pane exists and before a document is read (a document may open
// editors while it loads).
void InstallEditorWindows(TPatternedScrollBox& pane);
