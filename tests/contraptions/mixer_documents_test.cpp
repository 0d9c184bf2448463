/*
 * Reads a patch of seven contraptions from document text, checks a sample of the loaded values
 * through each processor, and requires writing to give back the same text with CrLf line ends. The
 * equaliser's line carries its own preset slot 0, whose values differ from the current ones, so
 * recalling that preset shows how the stored values map into both bands.
 */
#include <gtest/gtest.h>

#include "app/document_test_support.h"
#include "contraptions/Additive10.h"
#include "contraptions/Crossfader.h"
#include "contraptions/Mixers.h"
#include "contraptions/StereoBiquad.h"

// A patch with one mixer of every family, the crossfader, both equalisers and
// the additive generator reads from a document with its values, presets and
// wires, and is written back the same.
TEST_F(DocumentTest, MixerFilterAndHarmonicsPatchesSurviveReadingAndWriting) {
    // The equaliser's stored preset holds both bands' values by position,
    // although the bands share their names.
    std::string eqPresets = "{ { 12000, -3, 200, 50, 6, 5000, 400, -9, 80, 2.5 }";
    // Nineteen empty slots follow the filled one, twenty in all.
    for (int i = 1; i < 20; ++i) eqPresets += ", {  }";
    eqPresets += " }";
    std::string eqLine = ContraptionLine("SParaEQ", "SParaEQ_1", "{ 9000, 1.5, 700, 30, -4, 2500, 60, 3, 150, -1 }", 70, 80);
    // Swaps the first EmptyPresets() text in the line for the custom presets, so the written
    // document must carry them back unchanged.
    eqLine.replace(eqLine.find(EmptyPresets()), EmptyPresets().size(), eqPresets);

    const std::string text =
        DocumentHead(110) + "contraptions:\n" +
        ContraptionLine("10Harmonics", "10Harmonics_1", "{ 220, 0.8, 1, 0.5, 0.25, 0, 0, 0, 0, 0, 0, 0.125 }", 10, 20) +
        ContraptionLine("M3Mixer", "M3Mixer_1", "{ 0.9, 0.1, 0.2, 0.3 }", 30, 40) +
        ContraptionLine("P2Mixer", "P2Mixer_1", "{ 0.7, 0.6, 0.25, 0.4, 0.75 }", 50, 60, 'T', 100, 20) + eqLine +
        ContraptionLine("MParaEQ", "MParaEQ_1", "{ 10000, 0, 1000, 20, 0, 500, 20, 0, 100, 0 }", 90, 100) +
        ContraptionLine("S2Mixer", "S2Mixer_1", "{ 1, 0.5, 0.75 }", 110, 120) +
        ContraptionLine("Crossfader", "Crossfader_1", "{ 1.25, 0.5, 1.5, 0.625 }", 130, 140) +
        "connections:\n"
        "\t10Harmonics_1\t0\tM3Mixer_1\t2\n"
        "\tM3Mixer_1\t0\tP2Mixer_1\t1\n"
        "\tP2Mixer_1\t0\tSParaEQ_1\t0\n"
        "\tP2Mixer_1\t1\tSParaEQ_1\t1\n"
        "\tSParaEQ_1\t1\tS2Mixer_1\t3\n"
        "\tS2Mixer_1\t0\tCrossfader_1\t2\n"
        "\tS2Mixer_1\t1\tCrossfader_1\t3\n"
        "end\n";
    ASSERT_TRUE(OpenText(text));
    ASSERT_EQ(view.NodeCount(), 7);
    EXPECT_EQ(WireNames().size(), 7u);
    // Nodes are indexed in the order their lines appear: 0 is 10Harmonics, 2 is P2Mixer, 3 is
    // SParaEQ and 6 is Crossfader.
    const auto* harmonics = static_cast<QWAdditive10*>(view.NodeContraption(0)->Processor());
    EXPECT_EQ(harmonics->BaseFrequency.Value(), 220.0);
    EXPECT_EQ(harmonics->Amp[9].Value(), 0.125);
    auto* panPot = static_cast<QWPanPotMixer*>(view.NodeContraption(2)->Processor());
    EXPECT_EQ(panPot->GainProperty(1).Value(), 0.4);
    EXPECT_EQ(panPot->PanProperty(1).Value(), 0.75);
    auto* eq = static_cast<QWParametricEqualiser*>(view.NodeContraption(3)->Processor());
    // The first band takes the third value (700) and the second band the sixth (2500), though both
    // are named BPCenterFrequency.
    EXPECT_EQ(eq->BP1CenterFrequency.Value(), 700.0);
    EXPECT_EQ(eq->BP2CenterFrequency.Value(), 2500.0);
    const auto* crossfader = static_cast<QWCrossfader*>(view.NodeContraption(6)->Processor());
    EXPECT_EQ(crossfader->Fade.Value(), 0.625);
    EXPECT_EQ(Written(), CrLf(text));

    // Preset 0 replaces 700, -4, 2500 and 3 with the stored 200, 6, 5000 and -9.
    view.NodeContraption(3)->RecallPreset(0);
    EXPECT_EQ(eq->BP1CenterFrequency.Value(), 200.0);
    EXPECT_EQ(eq->BP1Gain.Value(), 6.0);
    EXPECT_EQ(eq->BP2CenterFrequency.Value(), 5000.0);
    EXPECT_EQ(eq->BP2Gain.Value(), -9.0);
}
