/*
 * Tests the text written and read for each property kind, and which operations set the change
 * mark. It also checks the per-class registry that binds named properties to each processor
 * instance. Group reading is tested with surplus, missing, malformed or badly separated values,
 * and a processor with no properties is expected to read and write an empty group.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "engine/sgprocessor.h"

namespace {
// A processor with one property of every kind.
class AllKinds : public SGSignalProcessor {
public:
    AllKinds() : SGSignalProcessor(nullptr, 0, 0) {}
    void Process() override {}
    void RegisterPropertyInfo() override {
        // Static per class: the first instance registers, and later instances only bind, so every
        // AllKinds shares one info object.
        static SGPropertyList::Info info;
        if (!info.Initialised()) {
            info.Register(this, Flag, "Flag", "false - off, true - on");
            info.Register(this, Count, "Count");
            info.Register(this, Level, "Level");
            info.Register(this, Span, "Span");
            info.Register(this, Name, "Name");
            info.Register(this, Steps, "Steps");
            info.SetInitialised();
        }
        BindProperties(info);
    }
    SGBoolProperty Flag{false};
    SGIntProperty Count{-3};
    SGDoubleProperty Level{0.5};
    SGRangeProperty Span{0.25f, 4.0f};
    SGCStringProperty Name;
    SG8CharsProperty Steps;
};

std::string TextOf(const SGProperty& p) {
    std::ostringstream out;
    p.Write(out);
    return out.str();
}

std::string GroupOf(const SGSignalProcessor& p) {
    std::ostringstream out;
    p.Properties().Write(out);
    return out.str();
}
}  // namespace

TEST(PropertyText, WritesEachKind) {
    AllKinds p;
    p.RegisterPropertyInfo();
    p.Steps.SetValues({1, -2, 3, 127, -128, 0, 5, 6});
    EXPECT_EQ(TextOf(p.Flag), "0");
    EXPECT_EQ(TextOf(p.Count), "-3");
    EXPECT_EQ(TextOf(p.Level), "0.5");
    EXPECT_EQ(TextOf(p.Span), "0.25 4");
    EXPECT_EQ(TextOf(p.Name), "\"\"");
    // The eight-value kind writes a space after every value, which leaves two spaces before the
    // closing brace in the group line below.
    EXPECT_EQ(TextOf(p.Steps), "1 -2 3 127 -128 0 5 6 ");
    EXPECT_EQ(GroupOf(p), "{ 0, -3, 0.5, 0.25 4, \"\", 1 -2 3 127 -128 0 5 6  }");

    struct Case { double value; const char* text; };
    // Doubles use general notation with six significant digits: 0.123456789 becomes 0.123457,
    // 1234567 becomes 1.23457e+06, and 100000 and 0.0001 stay plain.
    const Case reals[] = {{440.0, "440"}, {0.5, "0.5"}, {1e-05, "1e-05"}, {0.123456789, "0.123457"},
                          {1234567.0, "1.23457e+06"}, {-2.5, "-2.5"}, {100000.0, "100000"}, {0.0001, "0.0001"}};
    for (const Case& c : reals) {
        p.Level.SetValue(c.value);
        EXPECT_EQ(TextOf(p.Level), c.text);
    }
}

TEST(PropertyText, EveryKindReadsBackWhatItWrote) {
    AllKinds a, b;
    a.RegisterPropertyInfo();
    b.RegisterPropertyInfo();
    a.Flag.SetValue(true);
    a.Count.SetValue(-2147483647);
    a.Level.SetValue(0.123456789);
    a.Span.SetValue(-0.5f, 1e-05f);
    a.Name.SetValue("say \"hi\" to C:\\sounds\\kick.wav");
    a.Steps.SetValues({-1, 2, -3, 4, -5, 6, -7, 8});
    const std::string text = GroupOf(a);
    // Quotes and backslashes inside a text are written with a backslash before each.
    EXPECT_NE(text.find("\"say \\\"hi\\\" to C:\\\\sounds\\\\kick.wav\""), std::string::npos);
    std::istringstream in(text);
    b.Properties().Read(in);
    ASSERT_FALSE(in.fail());
    EXPECT_EQ(GroupOf(b), text);
    // The copy holds only the six written digits, 0.123457, not the original value.
    EXPECT_DOUBLE_EQ(b.Level.Value(), 0.123457);
    EXPECT_EQ(b.Name.Value(), "say \"hi\" to C:\\sounds\\kick.wav");
}

TEST(PropertyText, TheLargestDoublesStillReadBack) {
    // Each value prints as 1.79769e+308, with its sign where negative. That rounded value lies
    // below the double maximum, so it reads back without overflow.
    for (double v : {1.797693e308, -1.7976931348623157e308, 1.79769e308}) {
        SCOPED_TRACE(v);
        SGDoubleProperty a(0.0), b(0.0);
        a.SetValue(v);
        std::ostringstream out;
        a.Write(out);
        std::istringstream in(out.str());
        b.Read(in);
        EXPECT_FALSE(in.fail()) << out.str();
        EXPECT_NEAR(b.Value(), v, 1e303);
    }
}

TEST(PropertyText, GroupWithSurplusMissingOrBadSeparators) {
    struct Case {
        const char* text;
        bool fails;
        int flag, count;
        double level;
    };
    // Reading stops at the first bad token: values before it are kept and later ones keep their
    // defaults. A missing closing brace fails only after every present value has been read, and a
    // bool read from 2 fails at once.
    const Case cases[] = {
        {"{ 1, 7, 2.5, 1 2, \"x\", 1 2 3 4 5 6 7 8 , 9, 10 }", false, 1, 7, 2.5},  // surplus skipped
        {"{ 1 }", false, 1, -3, 0.5},                                        // missing keep their values
        {"{ }", false, 0, -3, 0.5},
        {"  {1,7}", false, 1, 7, 0.5},
        {"{ 1; 7 }", true, 1, -3, 0.5},                                      // fails after the first value
        {"{ 2, 7 }", true, 0, -3, 0.5},                                      // a bool read from 2
        {"( 1, 7 )", true, 0, -3, 0.5},
        {"{ 1, x }", true, 1, -3, 0.5},
        {"{ 1, 7", true, 1, 7, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AllKinds p;
        p.RegisterPropertyInfo();
        std::istringstream in(c.text);
        p.Properties().Read(in);
        EXPECT_EQ(in.fail(), c.fails);
        EXPECT_EQ(p.Flag.Value(), c.flag != 0);
        EXPECT_EQ(p.Count.Value(), c.count);
        EXPECT_EQ(p.Level.Value(), c.level);
    }
}

TEST(PropertyText, EightCharsKeepLowEightBitsAndTextsNeedQuotes) {
    SG8CharsProperty steps;
    std::istringstream in("255 256 -129 1 2 3 4 5");
    steps.Read(in);
    // Only the low eight bits are kept, read as signed: 255 becomes -1, 256 becomes 0, and -129
    // becomes 127.
    EXPECT_EQ(steps.At(0), -1);
    EXPECT_EQ(steps.At(1), 0);
    EXPECT_EQ(steps.At(2), 127);

    SGCStringProperty name;
    name.SetValue("keep");
    name.ClearChanged();
    std::istringstream bad("unquoted");
    name.Read(bad);
    EXPECT_TRUE(bad.fail());
    EXPECT_EQ(name.Value(), "keep");
    // A failed read keeps the old text but still sets the change mark.
    EXPECT_TRUE(name.Changed());
    std::istringstream open("\"never closed");
    name.Read(open);
    EXPECT_TRUE(open.fail());
    EXPECT_EQ(name.Value(), "keep");
}

TEST(PropertyMarks, WhichOperationsMarkChanged) {
    SGDoubleProperty a(1.0), b(2.0);
    SGIntProperty i(5);
    EXPECT_TRUE(a.Changed());  // born changed
    a.ClearChanged();
    b.ClearChanged();
    a.Assign(i);  // other kind: nothing
    EXPECT_EQ(a.Value(), 1.0);
    EXPECT_FALSE(a.Changed());
    a.Assign(b);  // same kind: silent copy
    EXPECT_EQ(a.Value(), 2.0);
    EXPECT_FALSE(a.Changed());
    // A clone starts with its mark set, as a newly built property does.
    auto clone = a.Clone();
    EXPECT_TRUE(clone->Changed());
    EXPECT_EQ(static_cast<SGDoubleProperty&>(*clone).Value(), 2.0);
    a.SetValue(3.0);
    // TakeChanged returns the mark and clears it, so a second call returns false.
    EXPECT_TRUE(a.TakeChanged());
    EXPECT_FALSE(a.TakeChanged());

    SGCStringProperty s, t;
    s.ClearChanged();
    t.SetValue("same");
    s.SetValue("same");
    s.ClearChanged();
    s.Assign(t);  // texts mark on every store, also of an equal text
    EXPECT_TRUE(s.Changed());
}

TEST(PropertyRegistry, RegistersOncePerClassAndFindsByNameAndIndex) {
    AllKinds a, b;
    a.RegisterPropertyInfo();
    b.RegisterPropertyInfo();
    const SGPropertyList& list = b.Properties();
    ASSERT_EQ(list.Count(), 6);
    EXPECT_EQ(&a.Properties().ClassInfo(), &list.ClassInfo());
    EXPECT_EQ(list.Name(2), "Level");
    EXPECT_EQ(list.Description(0), "false - off, true - on");
    EXPECT_EQ(list.IndexOf("Span"), 3);
    // Name lookup is case-sensitive and returns -1 when no name matches.
    EXPECT_EQ(list.IndexOf("span"), -1);
    EXPECT_EQ(&list.Property(2), &b.Level);  // reaches this instance's member
    // Any out-of-range index, whether too high or negative, returns the same bool property instead
    // of failing.
    SGProperty& standBy = list.Property(99);
    EXPECT_EQ(standBy.Kind(), SGProperty::pkBool);
    EXPECT_EQ(&standBy, &list.Property(-1));
}

TEST(PropertyRegistry, ProcessorWithoutPropertiesWritesEmptyGroup) {
    class Bare : public SGSignalProcessor {
    public:
        Bare() : SGSignalProcessor(nullptr, 1, 1) {}
        void Process() override {}
    } bare;
    bare.RegisterPropertyInfo();
    EXPECT_EQ(GroupOf(bare), "{  }");
    std::istringstream in("{ 1, 2 }");
    // With no properties, both values count as surplus and are skipped without failing.
    bare.Properties().Read(in);
    EXPECT_FALSE(in.fail());
}
