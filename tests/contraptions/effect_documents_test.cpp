/*
 * Checks that a document with one patch of each effect kind, chained by four wires, opens with the
 * expected node names, wire names and property values, and that writing it back gives the same
 * text with CR LF line ends. The DocumentTest fixture supplies OpenText, NodeNames, WireNames,
 * Written, view and engine. A Flanger then made by kind takes the first free number of its kind.
 */
#include <gtest/gtest.h>

#include "app/document_test_support.h"
#include "contraptions/SDelay.h"
#include "contraptions/SSpat.h"

// A patch of every kind of this family, wired in a chain, reads from a
// document with its values and wires and is written back the same.
TEST_F(DocumentTest, EffectPatchesSurviveReadingAndWriting) {
    // A wire line is tab-separated: source name, outlet, target name, inlet. So "SDelay_1 1
    // 5Combs_2 0" runs SDelay's second outlet into the comb filter.
    const std::string text =
        DocumentHead(97) + "contraptions:\n" + ContraptionLine("SDelay", "SDelay_1", "{ 3, 31, 0.45, 0.25, 1 }", 10, 20) +
        ContraptionLine("5Combs", "5Combs_2",
                        "{ 0.8, 16, 2000, 261.626, 99.5, 1234.57, 0.02, 10, 0.5, 7.25, 3, 1.5, 0, 0.75, 1.25, 0.333333 }",
                        30, 40) +
        ContraptionLine("NastyReverb", "NastyReverb_1", "{ 7.5, 0.125 }", 50, 60) +
        ContraptionLine("SSpat", "SSpat_1",
                        "{ \"0.1,0.2, 0.3,0.4, -0.5,0.6, 0.7,-0.8\", 0.25, -0.5, 3.14159, 2.5, -1.5, 12, 0.75, 0.5, 4, "
                        "1.75 }",
                        70, 80) +
        ContraptionLine("Flanger", "Flanger_9", "{ 20, 4000, 0.001, 0.95, 0 }", 90, 100) +
        "connections:\n"
        "\tSDelay_1\t1\t5Combs_2\t0\n"
        "\t5Combs_2\t0\tNastyReverb_1\t0\n"
        "\tNastyReverb_1\t0\tSSpat_1\t0\n"
        "\tSSpat_1\t2\tFlanger_9\t0\n"
        "end\n";
    ASSERT_TRUE(OpenText(text));
    EXPECT_EQ(NodeNames(),
              (std::vector<std::string>{"SDelay_1", "5Combs_2", "NastyReverb_1", "SSpat_1", "Flanger_9"}));
    EXPECT_EQ(WireNames(), (std::vector<std::string>{"SDelay_1:1>5Combs_2:0", "5Combs_2:0>NastyReverb_1:0",
                                                     "NastyReverb_1:0>SSpat_1:0", "SSpat_1:2>Flanger_9:0"}));
    // Node indexes follow the order of the contraptions section, so node 0 is the SDelay and node
    // 3 the SSpat that the casts assume.
    const auto* delay = static_cast<QWSDelay*>(view.NodeContraption(0)->Processor());
    EXPECT_EQ(delay->LeftDelay.Value(), 3);
    EXPECT_EQ(delay->DelayUnits.Value(), 1);
    const auto* spat = static_cast<QWSSpat*>(view.NodeContraption(3)->Processor());
    // The path string comes back exactly as written, inner spaces included.
    EXPECT_EQ(spat->PathSegments.String(), "0.1,0.2, 0.3,0.4, -0.5,0.6, 0.7,-0.8");
    EXPECT_EQ(Written(), CrLf(text));

    // New ones take the next free numbers of their kinds.
    TWeavingContraption* next = TContraptionFactory::Instance().CreateByKind(&engine, "Flanger", "");
    // Flanger_9 is taken, yet the new one gets Flanger_1 because number 1 is still free.
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->Name(), "Flanger_1");
    DestroyContraption(engine, next);
}
