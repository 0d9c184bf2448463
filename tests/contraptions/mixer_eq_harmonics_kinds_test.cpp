// Invariants of every mixer, the crossfader, both equalisers and 10Harmonics,
// made through their makers as the program makes them: their place in the kind
// table, their inlets, outlets and properties, property texts that read back,
// finite output from silence, and no allocation while they run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/contraption.h"
#include "support/alloc_counter.h"
#include "wired_processor.h"

namespace {

// One expected kind: its maker's category, its inlet and outlet counts, its property names in list
// order, and the text its property group writes when new.
struct Kind {
    std::string name, category;
    int inlets, outlets;
    std::vector<std::string> properties;
    std::string defaults;  // the property group of a new contraption
};

// For mixers, MasterGain comes first, then Gain_i per input, each followed by Pan_i in the P
// family. So P2Mixer lists MasterGain, Gain_0, Pan_0, Gain_1, Pan_1 with defaults { 0, 0, 0.5, 0,
// 0.5 }.
std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    kinds.push_back({"10Harmonics", "Signal Generators", 0, 1,
                     {"BaseFrequency", "Gain", "Amp_0", "Amp_1", "Amp_2", "Amp_3", "Amp_4", "Amp_5", "Amp_6", "Amp_7",
                      "Amp_8", "Amp_9"},
                     "{ 100, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 }"});
    // The two band sections share names, so the third to fifth names repeat as the sixth to
    // eighth.
    const std::vector<std::string> eq = {"HSCutoffFrequency", "HSGain",      "BPCenterFrequency", "BPBandwidth",
                                         "BPGain",            "BPCenterFrequency", "BPBandwidth", "BPGain",
                                         "LSCutoffFrequency", "LSGain"};
    kinds.push_back({"MParaEQ", "Filters", 1, 1, eq, "{ 10000, 0, 1000, 20, 0, 500, 20, 0, 100, 0 }"});
    kinds.push_back({"SParaEQ", "Filters", 2, 2, eq, "{ 10000, 0, 1000, 20, 0, 500, 20, 0, 100, 0 }"});
    for (char family : {'S', 'P', 'M'}) {
        for (int n : {2, 3, 4, 6, 8, 12}) {
            // S mixers take a left and right inlet per input, e.g. 12 inlets for S6Mixer; only M
            // mixers have a single outlet.
            Kind k{std::string(1, family) + std::to_string(n) + "Mixer", "Mixers", family == 'S' ? 2 * n : n,
                   family == 'M' ? 1 : 2, {"MasterGain"}, "{ 0"};
            for (int i = 0; i < n; ++i) {
                k.properties.push_back("Gain_" + std::to_string(i));
                k.defaults += ", 0";
                if (family == 'P') {
                    k.properties.push_back("Pan_" + std::to_string(i));
                    k.defaults += ", 0.5";
                }
            }
            k.defaults += " }";
            kinds.push_back(k);
        }
    }
    kinds.push_back({"Crossfader", "Mixers", 4, 2, {"MasterGain", "TrimA", "TrimB", "Fade"}, "{ 1, 1, 1, 0 }"});
    return kinds;
}

// Every kind of the program in the order of the "New" menu's items.
const char* const KindTable[] = {
    "RingAM",   "SoundIn",  "TestGen",  "M2Buss",   "M3Buss",      "M4Buss",    "M6Buss",     "M8Buss",
    "M12Buss",  "S2Buss",   "S3Buss",   "S4Buss",   "S6Buss",      "S8Buss",    "S12Buss",    "LoopPlayer",
    "Drums",    "SDelay",   "10Harmonics", "5Combs", "NastyReverb", "SSpat",    "Flanger",    "Bassline",
    "MParaEQ",  "SParaEQ",  "DLGranulator", "S2Mixer", "S3Mixer",   "S4Mixer",   "S6Mixer",    "S8Mixer",
    "S12Mixer", "P2Mixer",  "P3Mixer",  "P4Mixer",  "P6Mixer",     "P8Mixer",   "P12Mixer",   "M2Mixer",
    "M3Mixer",  "M4Mixer",  "M6Mixer",  "M8Mixer",  "M12Mixer",    "Crossfader", "SoundOut"};

// A contraption of the kind made by its maker, its processor moved into a graph
// of its own with a test source on every inlet.
class Made {
public:
    // Makes the contraption with a null first argument and an empty third. If the factory returns
    // null, the object tests false and nothing else is set up. Otherwise each inlet gets its own
    // wired::Source in the private context.
    explicit Made(const std::string& kind) {
        contraption_.reset(TContraptionFactory::Instance().CreateByKind(nullptr, kind, ""));
        if (!contraption_) return;
        processor_ = contraption_->Processor();
        processor_->SetContext(&context_);
        for (int i = 0; i < processor_->InletCount(); ++i) {
            auto* s = new wired::Source(&context_);
            context_.Connect(s, 0, processor_, i, true);
            sources_.push_back(s);
        }
    }
    // True only when the factory made a contraption.
    explicit operator bool() const { return processor_ != nullptr; }
    SGSignalProcessor& Processor() { return *processor_; }
    std::vector<wired::Source*>& Sources() { return sources_; }

private:
    SGDynSigContext context_;  // outlives the contraption, which deletes its processor
    std::unique_ptr<TWeavingContraption> contraption_;
    SGSignalProcessor* processor_ = nullptr;
    std::vector<wired::Source*> sources_;
};

// The text a property writes, used to compare a property before and after a read.
std::string Text(const SGProperty& p) {
    std::ostringstream out;
    p.Write(out);
    return out.str();
}

// Null when the property is not a double property; the shape test requires every listed property
// to be one.
SGDoubleProperty* AsDouble(SGProperty& p) { return dynamic_cast<SGDoubleProperty*>(&p); }

// Scans every sample of each outlet's current block. It is true for a processor with no outlets.
bool AllFinite(SGSignalProcessor& p) {
    for (int o = 0; o < p.OutletCount(); ++o)
        for (unsigned i = 0; i < BlockLength; ++i)
            if (!std::isfinite(p.OutletSignal(o)[i])) return false;
    return true;
}

}  // namespace

TEST(MixerEqHarmonicsKinds, MakersSitInTheKindTableInOrderAndCategory) {
    TContraptionFactory& factory = TContraptionFactory::Instance();
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        const TContraptionMaker* maker = factory.FindMaker(k.name);
        ASSERT_NE(maker, nullptr);
        EXPECT_EQ(maker->Category(), k.category);
        EXPECT_TRUE(maker->HasEditor());
    }
    // Whatever kinds are registered so far, the table's come in the table's order.
    int lastPosition = -1;
    // Walks the makers in registration order and skips kinds missing from KindTable. Each kind
    // found must sit later in the table than the previous one found, e.g. S12Mixer at 32 and then
    // P2Mixer at 33.
    for (int m = 0; m < factory.MakerCount(); ++m) {
        const std::string& name = factory.Maker(m)->KindName();
        const auto* end = std::end(KindTable);
        const auto* found = std::find(std::begin(KindTable), end, name);
        if (found == end) continue;
        const int position = static_cast<int>(found - std::begin(KindTable));
        EXPECT_GT(position, lastPosition) << name << " is out of order";
        lastPosition = position;
    }
}

TEST(MixerEqHarmonicsKinds, InletsOutletsAndPropertiesAreThoseOfTheKind) {
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        Made made(k.name);
        ASSERT_TRUE(made);
        SGSignalProcessor& p = made.Processor();
        EXPECT_EQ(p.InletCount(), k.inlets);
        EXPECT_EQ(p.OutletCount(), k.outlets);
        const SGPropertyList& list = p.Properties();
        // ASSERT, so a wrong count stops the kind before k.properties is indexed out of range.
        ASSERT_EQ(list.Count(), static_cast<int>(k.properties.size()));
        for (int i = 0; i < list.Count(); ++i) {
            EXPECT_EQ(list.Name(i), k.properties[static_cast<std::size_t>(i)]) << "property " << i;
            EXPECT_EQ(list.Description(i), "") << "property " << i;
            EXPECT_NE(AsDouble(list.Property(i)), nullptr) << "property " << i;
        }
        std::ostringstream group;
        list.Write(group);
        // The new contraption's group text must match the expected defaults exactly, spacing
        // included.
        EXPECT_EQ(group.str(), k.defaults);
    }
}

TEST(MixerEqHarmonicsKinds, EveryPropertysTextReadsBackTheSame) {
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        Made made(k.name);
        ASSERT_TRUE(made);
        const SGPropertyList& list = made.Processor().Properties();
        for (int i = 0; i < list.Count(); ++i) {
            SGProperty& p = list.Property(i);
            const std::string written = Text(p);
            // Cleared first, so Changed() afterwards shows that Read marked the property even
            // though it read back the value it already held.
            p.ClearChanged();
            std::istringstream in(written);
            p.Read(in);
            EXPECT_FALSE(in.fail()) << list.Name(i);
            EXPECT_TRUE(p.Changed()) << list.Name(i);
            EXPECT_EQ(Text(p), written) << list.Name(i);
        }
        // And the whole group, read into a second contraption of the kind.
        std::ostringstream group;
        list.Write(group);
        // A second contraption of the kind reads the first's group text, and writing it again must
        // give identical text.
        Made other(k.name);
        std::istringstream in(group.str());
        other.Processor().Properties().Read(in);
        std::ostringstream again;
        other.Processor().Properties().Write(again);
        EXPECT_EQ(again.str(), group.str());
    }
}

TEST(MixerEqHarmonicsKinds, SilenceInGivesFiniteOutput) {
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        // Runs once with defaults and once with every property at 1, e.g. base frequency 1 Hz and
        // every pan at the far end.
        for (bool allOnes : {false, true}) {
            SCOPED_TRACE(allOnes ? "every property 1" : "defaults");
            Made made(k.name);
            ASSERT_TRUE(made);
            SGSignalProcessor& p = made.Processor();
            if (allOnes)
                for (int i = 0; i < p.Properties().Count(); ++i) AsDouble(p.Properties().Property(i))->SetValue(1.0);
            // Constant zero input. The 200 blocks give filters and glides time to settle or blow
            // up, and the ASSERT stops at the first block holding a non-finite sample.
            for (wired::Source* s : made.Sources()) s->out = 0.0f;
            for (int b = 0; b < 200; ++b) {
                p.Process();
                ASSERT_TRUE(AllFinite(p)) << "block " << b;
            }
        }
    }
}

TEST(MixerEqHarmonicsKinds, ProcessAllocatesNothing) {
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        Made made(k.name);
        ASSERT_TRUE(made);
        SGSignalProcessor& p = made.Processor();
        const SGPropertyList& list = p.Properties();
        // Seeded noise at level 0.5, so each run feeds the same inputs.
        wired::Noise noise(17);
        for (wired::Source* s : made.Sources()) noise.Fill(s->out, 0.5f);
        // This block runs before the counter exists, so anything made on the first Process is not
        // counted.
        p.Process();
        std::size_t allocations, frees;
        {
            // The counts are read inside this scope and checked after it, so gtest's own
            // allocations fall outside the counted span.
            AllocationCounter counter;
            for (int b = 0; b < 300; ++b) {
                // Settings change now and then, as knobs turn: glides and new coefficients.
                if (b % 10 == 0)
                    for (int i = 0; i < list.Count(); ++i) {
                        SGDoubleProperty* d = AsDouble(list.Property(i));
                        // Every tenth block each value moves a tenth of the way toward 0.5, e.g. 1
                        // becomes 0.95 and 0 becomes 0.05, so each change sets off new glides and
                        // coefficients.
                        d->SetValue(d->Value() * 0.9 + 0.05);
                    }
                p.Process();
            }
            allocations = counter.Allocations();
            frees = counter.Frees();
        }
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(frees, 0u);
    }
}
