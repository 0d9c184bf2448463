/*
 * Reads a document holding one patch each of the loop player, drums, bassline and granulator plus
 * one wire, checks the node order, the wire, some property values, a load state and an editor
 * state, and then checks that writing the document out gives the same text as CrLf makes of the
 * input. Because the final comparison covers the whole text, every field is checked for survival,
 * not only the ones asserted.
 */
#include <gtest/gtest.h>

#include "app/document_test_support.h"
#include "contraptions/CBMain.h"
#include "contraptions/DLGranulator.h"
#include "contraptions/Drums.h"
#include "contraptions/LoopPlayer.h"

// A patch of every instrument kind reads from a document with its values,
// wires and open editors and is written back the same.
TEST_F(DocumentTest, InstrumentPatchesSurviveReadingAndWriting) {
    // Only the Drums line passes the arguments after its position, and node 1 (Drums_3) is the one
    // whose editor must be open. The LoopPlayer file is missing on purpose.
    const std::string text =
        DocumentHead(133) + "contraptions:\n" +
        ContraptionLine("LoopPlayer", "LoopPlayer_1", "{ \"Loops/missing.wav\", 4, 0, -12, 1 }", 10, 20) +
        ContraptionLine("Drums", "Drums_3",
                        "{ 0.5, 1, 1, \"Kits/kick.wav\", \"\", \"/abs/snare.wav\", \"\", \"\", 0.1, 0.2, 0.3, 0.4, 0.6, "
                        "1, 65537, -1, 4, 5, 0, 1, 0, 1, 0, 1, 10, 48 }",
                        30, 40, 'T', 100, 50) +
        ContraptionLine("Bassline", "Bassline_2",
                        "{ 0.75, 1, 1, 0.25, 0.5, 0.125, 0.625, 1, 0.375, 0.5, 0.875, 5, 6, 7, 40 41 42 43 44 45 46 47 , "
                        "0 50 51 52 53 54 55 56 , 1, 2 }",
                        50, 60) +
        ContraptionLine("DLGranulator", "DLGranulator_1",
                        "{ 1.25, 0.5 0.75, 0.25 0.5, 100 2000, 0.45, 0.5, 0.5 2, 10 100, 0.5, 12, 20 200, 0.25 0.5, "
                        "0.1 0.9, 7 }",
                        70, 80) +
        "connections:\n"
        "\tBassline_2\t0\tDLGranulator_1\t0\n"
        "end\n";
    ASSERT_TRUE(OpenText(text)) << messages.str();
    EXPECT_EQ(NodeNames(), (std::vector<std::string>{"LoopPlayer_1", "Drums_3", "Bassline_2", "DLGranulator_1"}));
    EXPECT_EQ(WireNames(), (std::vector<std::string>{"Bassline_2:0>DLGranulator_1:0"}));
    const auto* loop = static_cast<QWLoopPlayer*>(view.NodeContraption(0)->Processor());
    EXPECT_EQ(loop->Phase.Value(), -12);
    // The missing file does not stop the document from opening: the player reports lsNotFound, and
    // the path is still written back as it was read.
    EXPECT_EQ(loop->LoopState(), lsNotFound);
    const auto* drums = static_cast<QWDrums*>(view.NodeContraption(1)->Processor());
    EXPECT_EQ(drums->Gates[1].Value(), 65537);
    EXPECT_EQ(drums->Gates[2].Value(), -1);
    EXPECT_TRUE(view.NodeContraption(1)->EditorState().EditorOpen());
    const auto* bass = static_cast<QWBassline*>(view.NodeContraption(2)->Processor());
    EXPECT_EQ(bass->Note(7), 47);
    // Note(8) is the first entry of the second note list, which the text sets to 0.
    EXPECT_EQ(bass->Note(8), 0);
    EXPECT_EQ(bass->Ties.Value(), 7);
    const auto* granulator = static_cast<QWDLGranulator*>(view.NodeContraption(3)->Processor());
    // The granulator's seventh group, "0.5 2", holds PitchScaler's low and high ends, and its last
    // value, 7, is MaxGrains.
    EXPECT_FLOAT_EQ(granulator->PitchScaler.High(), 2.0f);
    EXPECT_EQ(granulator->MaxGrains.Value(), 7);
    EXPECT_EQ(Written(), CrLf(text));
}
