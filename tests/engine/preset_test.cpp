/*
 * Tests a preset slot that copies a processor's registered property values and writes them as a
 * brace-delimited, comma-separated group. Store copies the current values into the slot, and
 * Recall copies them back. Recall leaves the change marks of number properties unset but marks
 * text properties. Reading an empty group empties the slot, and an empty slot recalls nothing.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "engine/sgpreset.h"
#include "engine/sgprocessor.h"

namespace {
// Holds a double, an int and a text property. Its registration info is static, so it is filled
// once per class and every instance binds to it.
class Knobs : public SGSignalProcessor {
public:
    Knobs() : SGSignalProcessor(nullptr, 0, 0) {}
    void Process() override {}
    void RegisterPropertyInfo() override {
        static SGPropertyList::Info info;
        if (!info.Initialised()) {
            info.Register(this, Gain, "Gain");
            info.Register(this, Mode, "Mode");
            info.Register(this, File, "File");
            info.SetInitialised();
        }
        BindProperties(info);
    }
    SGDoubleProperty Gain{0.5};
    SGIntProperty Mode{1};
    SGCStringProperty File;
};

std::string TextOf(const SGPreset& p) {
    std::ostringstream out;
    p.Write(out);
    return out.str();
}
}  // namespace

TEST(Preset, StoreRecallKeepsFullPrecisionWithoutMarks) {
    Knobs k;
    k.RegisterPropertyInfo();
    // The slot is built from the property list, so RegisterPropertyInfo must have run first.
    SGPreset slot(k.Properties());
    EXPECT_FALSE(slot.IsSet());
    // An unset slot writes the braces with two spaces and no values.
    EXPECT_EQ(TextOf(slot), "{  }");
    k.Gain.SetValue(0.123456789);
    k.File.SetValue("a.wav");
    slot.Store();
    EXPECT_TRUE(slot.IsSet());
    // Stored doubles print with six significant digits, but Recall below restores the full value.
    EXPECT_EQ(TextOf(slot), "{ 0.123457, 1, \"a.wav\" }");
    k.Gain.SetValue(0.9);
    k.Mode.SetValue(3);
    k.File.SetValue("b.wav");
    // The marks are cleared first so that any marking done by Recall can be observed.
    k.Gain.ClearChanged();
    k.Mode.ClearChanged();
    k.File.ClearChanged();
    slot.Recall();
    EXPECT_EQ(k.Gain.Value(), 0.123456789);
    EXPECT_EQ(k.Mode.Value(), 1);
    EXPECT_EQ(k.File.Value(), "a.wav");
    EXPECT_FALSE(k.Gain.Changed());
    EXPECT_FALSE(k.Mode.Changed());
    EXPECT_TRUE(k.File.Changed());  // texts always mark
    // Storing into a set slot copies into the same objects.
    const SGProperty* first = &slot.Value(0);
    k.Gain.SetValue(0.25);
    slot.Store();
    EXPECT_EQ(&slot.Value(0), first);
    EXPECT_EQ(static_cast<const SGDoubleProperty&>(slot.Value(0)).Value(), 0.25);
}

TEST(Preset, ReadsTextForms) {
    struct Case {
        const char* text;
        bool fails, set;
        double gain;
        int mode;
    };
    // A read that fails after the first value still leaves the slot set with that value. A wrong
    // opening bracket fails before anything is set, and an empty group leaves the slot unset.
    const Case cases[] = {
        {"{ 0.75, 4, \"x\" }", false, true, 0.75, 4},
        {"{ 0.75, 4, \"x\", 99, 100 }", false, true, 0.75, 4},  // surplus skipped
        {"{ 0.75 }", false, true, 0.75, 1},                     // the rest keep current values
        {"{ }", false, false, 0.5, 1},
        {"{\n\t}", false, false, 0.5, 1},
        {"{ 0.75; 4 }", true, true, 0.75, 1},
        {"[ 0.75 ]", true, false, 0.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Knobs k;
        k.RegisterPropertyInfo();
        SGPreset slot(k.Properties());
        std::istringstream in(c.text);
        slot.Read(in);
        EXPECT_EQ(in.fail(), c.fails);
        EXPECT_EQ(slot.IsSet(), c.set);
        if (slot.IsSet()) {
            // Values the text omits keep the processor's current ones, 0.5 and 1.
            EXPECT_DOUBLE_EQ(static_cast<const SGDoubleProperty&>(slot.Value(0)).Value(), c.gain);
            EXPECT_EQ(static_cast<const SGIntProperty&>(slot.Value(1)).Value(), c.mode);
        }
    }
}

TEST(Preset, EmptyTextClearsASetSlotAndBareProcessorsRoundTrip) {
    Knobs k;
    k.RegisterPropertyInfo();
    SGPreset slot(k.Properties());
    slot.Store();
    std::istringstream in("{ }");
    slot.Read(in);
    EXPECT_FALSE(slot.IsSet());
    k.Gain.SetValue(2.0);
    slot.Recall();  // empty slot changes nothing
    EXPECT_EQ(k.Gain.Value(), 2.0);

    // Has no registered properties, so its slot writes "{  }" and reading that text back leaves
    // the slot unset.
    class Bare : public SGSignalProcessor {
    public:
        Bare() : SGSignalProcessor(nullptr, 0, 1) {}
        void Process() override {}
    } bare;
    bare.RegisterPropertyInfo();
    SGPreset bareSlot(bare.Properties());
    bareSlot.Store();
    EXPECT_EQ(TextOf(bareSlot), "{  }");
    std::istringstream back(TextOf(bareSlot));
    bareSlot.Read(back);
    EXPECT_FALSE(bareSlot.IsSet());
}
