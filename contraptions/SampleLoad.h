// What became of the last attempt to load a sample player's file, for the
// editor to show.
#pragma once

enum QWSampleLoadState {
    lsEmpty,       // no file chosen: silent
    lsLoaded,      // playing the file
    lsNotFound,    // the stored name resolves to no file: silent
    lsUnreadable,  // the file exists but is no sound file that can be read (the player says why): silent
};
