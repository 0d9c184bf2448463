// The editor windows of the kinds in contraptions/.
#pragma once

class TPatternedScrollBox;

// Sets the editor maker of each of these kinds; editors go into pane.
void InstallContraptionEditors(TPatternedScrollBox& pane);
