// Opening a patch or recalling a preset never starts SoundOut or SoundIn: their
// transport and status values are kept in documents and presets but never taken
// back from them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "audio_test_support.h"
#include "framework/contraption.h"

using namespace audiotest;

namespace {
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Owned {
    TAudioEngineModule& engine;
    TWeavingContraption* c;
    ~Owned() {
        std::lock_guard<TAudioEngineModule> lock(engine);
        delete c;
    }
};
}  // namespace

TEST(TransportRestore, APresetStoredWhileRecordingRecallsWithoutRecording) {
    TempDir dir;
    TAudioEngineModule engine{NullDevices()};
    Owned soundOut{engine, TContraptionFactory::Instance().CreateByKind(&engine, "SoundOut", "")};
    ASSERT_NE(soundOut.c, nullptr);
    QWSoundOut& out = *engine.SoundOut();
    const std::string take = dir.File("take.wav");
    out.OutputFile.SetValue(take);
    out.FileMode.SetValue(1);  // Overwrite: a recording started by mistake empties the take
    out.PropertiesChanged();
    out.Action.SetValue(QWSoundOut::saRecord);
    for (int i = 0; i < 200; ++i) engine.Context().RunBlock();
    soundOut.c->StorePreset(3);  // stored while recording
    out.Action.SetValue(QWSoundOut::saStop);
    engine.Context().RunBlock();
    ASSERT_EQ(out.State(), QWSoundOut::stReady);
    const std::string recorded = ReadFile(take);
    ASSERT_GT(recorded.size(), 44u + 200u * 256u * 4u - 65536u);

    out.FileMode.SetValue(0);
    soundOut.c->RecallPreset(3);
    EXPECT_EQ(out.FileMode.Value(), 1);  // settings come back
    EXPECT_EQ(out.Action.Value(), QWSoundOut::saStop);  // the transport stays as it was
    for (int i = 0; i < 50; ++i) engine.Context().RunBlock();
    EXPECT_EQ(out.State(), QWSoundOut::stReady);
    EXPECT_EQ(ReadFile(take), recorded);
}

TEST(TransportRestore, SoundInReadFromARecordOrPresetStaysStoppedWhereItWas) {
    TempDir dir;
    TAudioEngineModule engine{NullDevices()};
    const std::string file = dir.File("in.wav");
    WriteWav(file, 44100, 2, std::vector<std::int16_t>(2 * 44100 * 3, 1000));
    Owned soundIn{engine, TContraptionFactory::Instance().CreateByKind(&engine, "SoundIn", "")};
    ASSERT_NE(soundIn.c, nullptr);
    QWSoundIn& in = *engine.SoundIn();
    in.UseADC.SetValue(false);
    in.InputFile.SetValue(file);
    in.PropertiesChanged();
    ASSERT_TRUE(in.FileIsGood.Value());
    in.Active.SetValue(true);
    in.Location.SetValue(2500.0);
    soundIn.c->StorePreset(0);  // stored while playing, at 2.5 s
    in.Active.SetValue(false);

    soundIn.c->RecallPreset(0);
    EXPECT_FALSE(in.Active.Value());
    EXPECT_TRUE(in.FileIsGood.Value());
    EXPECT_DOUBLE_EQ(in.Location.Value(), 2500.0);  // the play position is not a setting either

    // A record holding the values of a SoundIn that played: read, checked, not taken.
    in.Active.SetValue(true);
    std::ostringstream text;
    soundIn.c->WriteRecord(text);
    const std::string record = text.str();
    std::istringstream again(record);
    in.Active.SetValue(false);
    in.Location.SetValue(0.0);
    in.Location.ClearChanged();
    std::string problem;
    // Only the property group matters here: skip the kind and name.
    ReadNameToken(again);
    ReadNameToken(again);
    in.Properties().Read(again, &problem);
    EXPECT_FALSE(again.fail()) << problem;
    EXPECT_FALSE(in.Active.Value());
    EXPECT_FALSE(in.Location.Changed());  // no seek is due
}
