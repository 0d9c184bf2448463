// The editor windows of the kinds in audio/: SoundIn and SoundOut.
#pragma once

class TPatternedScrollBox;

// Sets the editor maker of each of these kinds; editors go into pane.
void InstallAudioEditors(TPatternedScrollBox& pane);
