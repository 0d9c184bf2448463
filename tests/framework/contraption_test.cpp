/*
 * Exercises how contraptions are named, how their presets behave and how their text records are
 * written and read back. Factory() registers two makers in the process-wide factory the first time
 * it is called, and every test goes through it before creating anything. Contraptions are created
 * against an engine host and kept in Owned, so each one is deleted at the end of its test.
 * Deleting a contraption frees its name number for the next test. Dial is a processor that does
 * nothing but carry the two properties whose values the presets and records hold.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "audio/AudioEngine.h"
#include "framework/contraption.h"

namespace {
// Process does nothing: the tests only need Level, which starts at 0.5, and Label as the values
// that presets store and records write.
class Dial : public SGSignalProcessor {
public:
    explicit Dial(SGDynSigContext* context) : SGSignalProcessor(context, 1, 1) { SetOutletSignal(0, out_); }
    void Process() override {}
    void RegisterPropertyInfo() override {
        // Static, so every Dial shares one list: the first call registers the names against that
        // instance, and later instances skip straight to binding their own properties.
        static SGPropertyList::Info info;
        if (!info.Initialised()) {
            info.Register(this, Level, "Level");
            info.Register(this, Label, "Label");
            info.SetInitialised();
        }
        BindProperties(info);
    }
    SGDoubleProperty Level{0.5};
    SGCStringProperty Label;

private:
    SGSignal out_;
};

// Returns null while SingleInstanceContraption() reports a live one, which is how a second
// TestSingle is refused; the one it makes is named by its kind alone.
class Single : public TContraptionMaker {
public:
    Single() : TContraptionMaker("TestSingle", "I/O", true, true) {}
    TWeavingContraption* CreateContraption(TContraptionHost* owner, const std::string& name) override {
        if (SingleInstanceContraption()) return nullptr;
        auto* p = new Dial(nullptr);
        p->RegisterPropertyInfo();
        return new TWeavingContraption(owner, this, p, name, true);
    }
};

// The factory is shared by the whole test program, so the FindMaker guard keeps later tests from
// adding the same makers again.
TContraptionFactory& Factory() {
    TContraptionFactory& f = TContraptionFactory::Instance();
    if (!f.FindMaker("TestDial")) {
        f.AddMaker(std::make_unique<TMakerTemplate<Dial>>("TestDial", "Effects"));
        f.AddMaker(std::make_unique<Single>());
    }
    return f;
}

// Add passes null through without keeping it, so a refused creation can still be checked in place.
// Remove deletes the matching contraption and leaves an empty slot, which frees its number in the
// middle of a test.
struct Owned {
    std::vector<std::unique_ptr<TWeavingContraption>> list;
    TWeavingContraption* Add(TWeavingContraption* c) {
        if (c) list.emplace_back(c);
        return c;
    }
    void Remove(TWeavingContraption* c) {
        for (auto& p : list)
            if (p.get() == c) p.reset();
    }
};
}  // namespace

// Numbers are claimed lowest free first: after TestDial_1 is deleted, the next new one gets 1
// again rather than 4.
TEST(ContraptionNaming, NumbersAreClaimedReleasedAndReused) {
    TAudioEngineModule engine;
    TContraptionFactory& f = Factory();
    Owned owned;
    auto* a = owned.Add(f.CreateByKind(&engine, "TestDial", ""));
    auto* b = owned.Add(f.CreateByKind(&engine, "TestDial", ""));
    auto* c = owned.Add(f.CreateByKind(&engine, "TestDial", ""));
    EXPECT_EQ(a->Name(), "TestDial_1");
    EXPECT_EQ(b->Name(), "TestDial_2");
    EXPECT_EQ(c->Name(), "TestDial_3");
    owned.Remove(a);
    EXPECT_EQ(owned.Add(f.CreateByKind(&engine, "TestDial", ""))->Name(), "TestDial_1");
    EXPECT_EQ(f.FindContraption("TestDial_2"), b);
    EXPECT_EQ(f.FindContraption("testdial_2"), nullptr);
    EXPECT_EQ(f.CreateByKind(&engine, "testdial", ""), nullptr);  // kinds are case-sensitive
}

// A name read from a document reserves its number only when digits follow an underscore, the value
// lies in 1..1024 and has no leading zeros. The prefix need not match the kind, as x_1024 shows.
TEST(ContraptionNaming, NamesFromDocumentsMarkOnlyUnderscoredNumbersInRange) {
    TAudioEngineModule engine;
    TContraptionFactory& f = Factory();
    TContraptionMaker* maker = f.FindMaker("TestDial");
    struct Case { const char* name; int marked; };
    const Case cases[] = {{"TestDial_7", 7}, {"TestDial7", 0}, {"TestDial_0", 0}, {"TestDial_2000", 0},
                          {"x_1024", 1024}, {"x_0000000005", 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Owned owned;
        owned.Add(f.CreateByKind(&engine, "TestDial", k.name));
        // Every number from 1 to 1024 is checked, so a case must mark exactly its own number and
        // nothing else. The loop's Owned frees it before the next case.
        for (int n = 1; n <= 1024; ++n) ASSERT_EQ(maker->NumberInUse(n), n == k.marked) << n;
    }
    // With 2 taken by a document name, new names fill the gap at 1 and then skip to 3.
    Owned owned;
    owned.Add(f.CreateByKind(&engine, "TestDial", "TestDial_2"));
    EXPECT_EQ(owned.Add(f.CreateByKind(&engine, "TestDial", ""))->Name(), "TestDial_1");
    EXPECT_EQ(owned.Add(f.CreateByKind(&engine, "TestDial", ""))->Name(), "TestDial_3");
}

TEST(ContraptionNaming, SingleInstanceKindsTakeTheKindNameAndRefuseASecond) {
    TAudioEngineModule engine;
    TContraptionFactory& f = Factory();
    Owned owned;
    auto* one = owned.Add(f.CreateByKind(&engine, "TestSingle", ""));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->Name(), "TestSingle");
    EXPECT_EQ(f.CreateByKind(&engine, "TestSingle", ""), nullptr);
    owned.Remove(one);
    EXPECT_NE(owned.Add(f.CreateByKind(&engine, "TestSingle", "")), nullptr);
}

// Valid slots run from 0 to 19: 20 and -1 report no preset. Storing makes the slot current, and
// any edit turns current to -1 and flags the engine as changed.
TEST(ContraptionPresets, StoreRecallClearAndCurrentSlot) {
    TAudioEngineModule engine;
    Owned owned;
    auto* c = owned.Add(Factory().CreateByKind(&engine, "TestDial", ""));
    auto* dial = static_cast<Dial*>(c->Processor());
    EXPECT_EQ(c->CurrentPreset(), 0);
    dial->Level.SetValue(0.75);
    c->StorePreset(2);
    EXPECT_TRUE(c->HasPreset(2));
    EXPECT_FALSE(c->HasPreset(3));
    EXPECT_FALSE(c->HasPreset(20));
    EXPECT_FALSE(c->HasPreset(-1));
    EXPECT_EQ(c->CurrentPreset(), 2);
    c->MarkEdited();
    EXPECT_EQ(c->CurrentPreset(), -1);
    EXPECT_TRUE(engine.ContraptionChanged());

    // The changed flag is cleared here so that only the recall can set it again.
    dial->Level.SetValue(0.1);
    dial->Level.ClearChanged();
    c->RecallPreset(2);
    EXPECT_EQ(dial->Level.Value(), 0.75);
    EXPECT_TRUE(dial->Level.TakeChanged());  // a recalled change reaches the processor
    EXPECT_EQ(c->CurrentPreset(), 2);
    c->RecallPreset(2);
    EXPECT_FALSE(dial->Level.Changed());  // nothing changed, nothing marked

    // Clearing an empty slot other than the current one leaves the current slot alone; clearing
    // the current slot sets it to -1.
    c->ClearPreset(5);
    EXPECT_EQ(c->CurrentPreset(), 2);
    c->ClearPreset(2);
    EXPECT_EQ(c->CurrentPreset(), -1);
    EXPECT_FALSE(c->HasPreset(2));
    c->StorePreset(25);  // ignored
    EXPECT_EQ(c->CurrentPreset(), -1);
}

TEST(ContraptionRecord, WritesAndReadsBack) {
    TAudioEngineModule engine;
    TContraptionFactory& f = Factory();
    Owned owned;
    auto* c = owned.Add(f.CreateByKind(&engine, "TestDial", ""));
    auto* dial = static_cast<Dial*>(c->Processor());
    dial->Level.SetValue(0.25);
    dial->Label.SetValue("a \"b\"");
    c->StorePreset(0);
    dial->Level.SetValue(1.5);
    c->StorePreset(19);
    c->EditorState().nodeX = 40;
    c->EditorState().nodeY = 60;
    c->EditorState().editorTop = 30;
    c->EditorState().editorLeft = 120;
    std::ostringstream out;
    c->WriteRecord(out);
    // The record holds the kind, the name, the current values (1.5, stored after slot 0), then the
    // preset group; the quotes inside Label are escaped with backslashes.
    std::string expected = "TestDial\tTestDial_1\t{ 1.5, \"a \\\"b\\\"\" }\t{ { 0.25, \"a \\\"b\\\"\" }";
    // Slots 1 to 18 are empty and are written as "{  }", so the group always lists all 20 slots.
    for (int i = 1; i < 19; ++i) expected += ", {  }";
    // Slot 19 holds 1.5; nodeX and nodeY come first in the editor group, and editorTop and
    // editorLeft follow after three more tokens.
    expected += ", { 1.5, \"a \\\"b\\\"\" } }{ }{ 40 60 F Z Z 30 120 Z Z Z Z  }\t";
    EXPECT_EQ(out.str(), expected);

    // Read it back under a new name, as a document in another patch would be.
    std::string text = out.str();
    // 10 is the length of "TestDial_1", so only the name field changes.
    text.replace(text.find("TestDial_1"), 10, "TestDial_9");
    std::istringstream in(text);
    // ReadRecord takes the name from the text, so the copy lives beside the original as
    // TestDial_9.
    auto* copy = owned.Add(f.ReadRecord(&engine, in));
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(copy->Name(), "TestDial_9");
    std::ostringstream again;
    copy->WriteRecord(again);
    text.replace(text.find("TestDial_9"), 10, "TestDial_9");
    EXPECT_EQ(again.str(), text);
    EXPECT_EQ(copy->EditorState().nodeX, 40);
    EXPECT_EQ(copy->EditorState().editorLeft, 120);
}

TEST(ContraptionRecord, ImmediatelyClosedPresetGroupAndUnknownKinds) {
    TAudioEngineModule engine;
    TContraptionFactory& f = Factory();
    Owned owned;
    // A preset group that closes at once leaves all slots empty.
    std::istringstream in("TestDial\tTestDial_4\t{ 0.5, \"\" }\t{ }{ }{ 1 2 T Z Z 3 4 Z Z Z Z  }\t");
    auto* c = owned.Add(f.ReadRecord(&engine, in));
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(in.fail());
    EXPECT_TRUE(c->EditorState().EditorOpen());  // recorded open even without a window system
    for (int i = 0; i < PresetCount; ++i) EXPECT_FALSE(c->HasPreset(i));

    std::istringstream unknown("NoSuchKind\tX_1\t{ }\t{ }{ }{ 0 0 F Z Z 0 0 Z Z Z Z  }\t");
    EXPECT_EQ(f.ReadRecord(&engine, unknown), nullptr);

    // The first preset parses, but the second does not start with a brace; the problem message
    // counts presets from 1.
    std::istringstream broken("TestDial\tTestDial_5\t{ 0.5, \"\" }\t{ { 1 }, oops");
    std::string problem;
    EXPECT_EQ(f.ReadRecord(&engine, broken, &problem), nullptr);  // refused whole
    EXPECT_TRUE(broken.fail());
    EXPECT_EQ(problem, "preset 2: it does not start with \"{\"");
    // A refused record registers nothing under its name.
    EXPECT_EQ(f.FindContraption("TestDial_5"), nullptr);
}

// A quoted token is read whole, spaces included. An overlong token is cut to 199 characters and
// the rest of it is dropped, so the next read returns "tail".
TEST(ContraptionRecord, QuotedAndOverlongTokens) {
    std::istringstream in("\"Two words\" next " + std::string(500, 'x') + " tail");
    EXPECT_EQ(ReadNameToken(in), "Two words");
    EXPECT_EQ(ReadNameToken(in), "next");
    EXPECT_EQ(ReadNameToken(in).size(), 199u);
    EXPECT_EQ(ReadNameToken(in), "tail");
}
