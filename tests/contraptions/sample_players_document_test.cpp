// The drum machine's and loop player's sound files in documents: stored
// relative to the document, found again when the document and its sounds are
// copied elsewhere, loaded as the document is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/document.h"
#include "app/headlessview.h"
#include "framework/soundfilepaths.h"
#include "audio/AudioEngine.h"
#include "contraptions/Drums.h"
#include "contraptions/LoopPlayer.h"
#include "framework/contraption.h"
#include "wav_fixtures.h"

TEST(SamplePlayersInDocuments, RelativeNamesTravelWithTheDocument) {
    SampleFileDir dir;
    const std::string kick = dir.Write("Songs/Kits/kick.wav", WavBytes(1, std::vector<int>(3000, 16384)));
    const std::string loop = dir.Write("Songs/loop.wav", WavBytes(2, std::vector<int>(2 * 5000, 1000)));
    // This object is shared with the players, so the document directory set below stays in effect
    // until it is reset at the end of the test.
    TSoundFilePaths& paths = SoundFilePaths();  // the program's, as the players use it
    std::string saved;
    {
        TAudioEngineModule engine;
        std::ostringstream messages;
        THeadlessDocumentView view(engine, &messages);
        QWDocument document(engine, view, nullptr);
        document.SetPath(dir.Path("Songs/song.twp"));
        // The directory must be set before MakeRelative, which strips it, turning
        // Songs/Kits/kick.wav into Kits/kick.wav.
        paths.SetDocumentDirectory(dir.Path("Songs/song.twp"));
        TContraptionFactory& factory = TContraptionFactory::Instance();
        TWeavingContraption* drums = factory.CreateByKind(&engine, "Drums", "");
        TWeavingContraption* player = factory.CreateByKind(&engine, "LoopPlayer", "");
        view.AddNode(0, 0, *drums);
        view.AddNode(0, 100, *player);
        // As the editors do with the chosen file.
        auto* d = static_cast<QWDrums*>(drums->Processor());
        d->File[0].SetValue(paths.MakeRelative(kick));
        d->LoadSamples();
        auto* l = static_cast<QWLoopPlayer*>(player->Processor());
        l->LoopFile.SetValue(paths.MakeRelative(loop));
        l->LoadLoop();
        EXPECT_EQ(d->File[0].String(), "Kits/kick.wav");
        EXPECT_EQ(l->LoopFile.String(), "loop.wav");
        ASSERT_TRUE(document.Write());
        std::ostringstream out;
        // The written text is kept so the copy can be compared with it after it is reopened.
        document.WriteDocument(out);
        saved = out.str();
    }
    // The drum file name appears in the saved text as a quoted relative name, with no directory in
    // front of it.
    EXPECT_NE(saved.find("\"Kits/kick.wav\""), std::string::npos) << saved;

    // Removing the original folder leaves only the copy, so the sounds can be found only by
    // resolving the relative names against Copy.
    std::filesystem::copy(dir.Path("Songs"), dir.Path("Copy"), std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(dir.Path("Songs"));
    {
        TAudioEngineModule engine;
        std::ostringstream messages;
        THeadlessDocumentView view(engine, &messages);
        QWDocument document(engine, view, nullptr);
        // Opening the document loads the samples itself; nothing below calls LoadSamples or
        // LoadLoop.
        ASSERT_TRUE(document.Open(dir.Path("Copy/song.twp")));
        ASSERT_EQ(view.NodeCount(), 2);
        auto* d = static_cast<QWDrums*>(view.NodeContraption(0)->Processor());
        auto* l = static_cast<QWLoopPlayer*>(view.NodeContraption(1)->Processor());
        EXPECT_EQ(d->SampleState(0), lsLoaded);
        // The mono kick was written with 3000 values, giving 3000 frames; the stereo loop's 2 ×
        // 5000 values give 5000 frames.
        EXPECT_EQ(d->SampleFrames(0), 3000);
        // Voice 1 was never given a file.
        EXPECT_EQ(d->SampleState(1), lsEmpty);
        EXPECT_EQ(l->LoopState(), lsLoaded);
        EXPECT_EQ(l->LoopFrames(), 5000);
        std::ostringstream out;
        document.WriteDocument(out);
        // Identical text shows the names were not rewritten to absolute paths under Copy.
        EXPECT_EQ(out.str(), saved);  // still stored relative
    }
    paths.SetDocumentDirectory("");
}
