// The master volume against the PulseAudio test server's null sink, read
// back with pactl: kro.System.get/setMasterVolume and CocoaHelp's level.
#include "syscalls.h"

#include "modules/system/cocoahelp.h"
#include "pulse.h"

#include <cstdlib>
#include <regex>

namespace
{
// Levels are in the sink's own units, which differ from the script's: the commands count 65535 as
// full, the sink 65536.
struct SinkState
{
    std::vector<long> raw; // per channel, 65536 is 100 %
    bool muted = false;
};

// Takes each number that stands between a colon and a slash, as in "front-left: 32768 / 50% /", so
// the percent and dB figures are left out. When pactl prints no such text, raw stays empty and
// SetUp stops the test.
SinkState ReadSink()
{
    SinkState state;
    const std::string volume = Shell("pactl get-sink-volume @DEFAULT_SINK@");
    const std::regex channel(":\\s*([0-9]+)\\s*/");
    for (auto it = std::sregex_iterator(volume.begin(), volume.end(), channel);
         it != std::sregex_iterator(); ++it)
        state.raw.push_back(std::stol((*it)[1]));
    state.muted = Shell("pactl get-sink-mute @DEFAULT_SINK@") == "Mute: yes";
    return state;
}

// volumes goes into the command line unquoted, so "25% 50%" becomes two arguments, one per
// channel, while a single value sets them all. The mute state is written too, so nothing carries
// over from an earlier case.
void SetSink(const std::string& volumes, bool muted)
{
    Shell("pactl set-sink-volume @DEFAULT_SINK@ " + volumes);
    Shell(std::string("pactl set-sink-mute @DEFAULT_SINK@ ") + (muted ? "1" : "0"));
}

class MasterVolume : public SystemCalls
{
protected:
    void SetUp() override
    {
        // The skip has to come before SystemCalls::SetUp. TearDown still runs after a skip, which
        // is why it asks PulseMissing again before it touches the sink.
        const std::string missing = PulseMissing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        SystemCalls::SetUp();
        // Tests below index raw[0] without a check of their own.
        ASSERT_FALSE(ReadSink().raw.empty()) << "pactl cannot read the default sink";
    }
    // The other audio tests expect the sink as the server made it.
    void TearDown() override
    {
        if (PulseMissing().empty())
            SetSink("100%", false);
        SystemCalls::TearDown();
    }
};

TEST_F(MasterVolume, SetMutesOrSetsTheLevelAndUnmutes)
{
    // The level is volume / 65535, and 65 / 65535 = 0.00099 falls below 0.001 while 66 gives
    // 0.00101. For "40000", 40000 / 65535 * 65536 = 40000.6, hence 40001.
    struct
    {
        const char* volume;
        bool muted;
        long raw; // -1: the level stays as it was (50 %)
    } cases[] = {
        {"0", true, -1},         {"65", true, -1}, // below a level of 0.001
        {"-5", true, -1},        {"66", false, 66},
        {"32768", false, 32768}, {"65535", false, 65536},
        {"70000", false, 65536}, {"\"40000\"", false, 40001}, // any JSON value reads as a number
        {"null", true, -1},
    };
    for (const auto& c : cases)
    {
        // Every case starts from 50 % unmuted, so a muting case has to show 32768 untouched.
        SetSink("50%", false);
        EXPECT_EQ(Sys("setMasterVolume", c.volume), "0") << c.volume;
        const SinkState after = ReadSink();
        EXPECT_EQ(after.muted, c.muted) << c.volume;
        for (long raw : after.raw)
            EXPECT_NEAR(raw, c.raw < 0 ? 32768 : c.raw, 1) << c.volume;
    }
}

TEST_F(MasterVolume, GetReadsTheLoudestChannelUpTo100Percent)
{
    // Half is 32768 in the sink and 32768 / 65536 * 65535 = 32767.5 here, so 32767 with a
    // tolerance of 1 allows either rounding.
    struct
    {
        const char* sink;
        bool muted;
        int volume;
    } cases[] = {
        {"50%", false, 32767},     {"50%", true, 32767}, // muted keeps its level
        {"25% 50%", false, 32767}, {"0%", false, 0},
        {"100%", false, 65535},    {"150%", false, 65535}, // louder than 100 % is not silence
    };
    for (const auto& c : cases)
    {
        SetSink(c.sink, c.muted);
        EXPECT_NEAR(std::stoi(Sys("getMasterVolume")), c.volume, 1) << c.sink;
    }

    // A value that was set may come back one lower, as the two scales differ.
    SetSink("50%", false);
    ASSERT_EQ(Sys("setMasterVolume", "32768"), "0");
    EXPECT_NEAR(std::stoi(Sys("getMasterVolume")), 32767, 1);
}

TEST_F(MasterVolume, SettingKeepsTheBalance)
{
    // The loudest channel takes the new level and the other keeps its ratio to it: 65536 and 32768
    // become 32768 and 16384.
    SetSink("100% 50%", false);
    ASSERT_EQ(Sys("setMasterVolume", "32768"), "0");
    const SinkState after = ReadSink();
    ASSERT_EQ(after.raw.size(), 2u);
    EXPECT_NEAR(after.raw[0], 32768, 1);
    EXPECT_NEAR(after.raw[1], 16384, 1);
}

TEST_F(MasterVolume, CocoaHelpLevels)
{
    CocoaHelp& help = CocoaHelp::GetSingleton();
    EXPECT_NE(help.GetDefaultOutputDeviceID(), 0u);

    SetSink("50%", false);
    // 0.0005 is under the 0.001 limit, so this mutes and leaves the level at 50 %, which
    // GetMasterVolume still reports.
    help.SetMasterVolume(0.0005f);
    EXPECT_TRUE(ReadSink().muted);
    EXPECT_NEAR(ReadSink().raw[0], 32768, 1);
    EXPECT_NEAR(help.GetMasterVolume(), 0.5f, 0.0001f);

    help.SetMasterVolume(0.25f);
    EXPECT_FALSE(ReadSink().muted);
    EXPECT_NEAR(ReadSink().raw[0], 16384, 1);

    // Levels outside 0 to 1 change nothing here, neither level nor mute. The script command
    // differs: it mutes for -5 and takes 70000 as full.
    for (float outside : {1.5f, -0.1f})
    {
        help.SetMasterVolume(outside);
        EXPECT_NEAR(ReadSink().raw[0], 16384, 1) << outside;
        EXPECT_FALSE(ReadSink().muted) << outside;
    }
}

TEST_F(MasterVolume, NoServerMeansNoOutput)
{
    SetSink("50%", false);
    const std::string server = std::getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", "unix:/nonexistent/kro-no-server", 1);
    const std::string volume = Sys("getMasterVolume");
    const std::string set = Sys("setMasterVolume", "1000");
    const uint32_t device = CocoaHelp::GetSingleton().GetDefaultOutputDeviceID();
    // The server must be back before ReadSink, because pactl inherits this environment. Setting
    // answers "0" with or without a server, so the untouched 50 % is what proves that 1000 never
    // arrived.
    setenv("PULSE_SERVER", server.c_str(), 1);
    EXPECT_EQ(volume, "0");
    EXPECT_EQ(set, "0");
    EXPECT_EQ(device, 0u);
    EXPECT_NEAR(ReadSink().raw[0], 32768, 1);
    EXPECT_FALSE(ReadSink().muted);
}
} // namespace
