// The PulseAudio test server: sound played into the default sink comes back
// on the sink's monitor, the sine source gives its tone, and nothing else
// leaks into the monitor.
#include "pulse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace
{
class PulseService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string missing = PulseMissing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
    }
};

TEST_F(PulseService, MonitorCarriesTheToneThatPlays)
{
    bool played = false;
    std::string playError;
    // 1 kHz, so that it cannot be the 440 Hz sine source.
    std::thread player([&] { played = PlayTone(1000, 0.5, 3000, &playError); });
    std::string error;
    const std::vector<int16_t> heard = RecordSource(std::getenv("KRO_PULSE_MONITOR"), 800, &error);
    const double rms = RecordMonitorRms(500, &error);
    player.join();
    ASSERT_TRUE(played) << playError;
    ASSERT_FALSE(heard.empty()) << error;
    // A 0.5 sine has an RMS of 0.35; the recording may begin a little before the tone.
    EXPECT_GT(Rms(heard), 0.2);
    EXPECT_NEAR(ToneHz(heard), 1000, 20);
    EXPECT_GT(rms, 0.2) << error;
}

TEST_F(PulseService, MonitorIsSilentWhenNothingPlays)
{
    std::string error;
    const double rms = RecordMonitorRms(300, &error);
    ASSERT_GE(rms, 0) << error;
    EXPECT_LT(rms, 0.001);
}

TEST_F(PulseService, SineSourceGivesA440HzTone)
{
    std::string error;
    const std::vector<int16_t> heard = RecordSource(std::getenv("KRO_PULSE_SOURCE"), 500, &error);
    ASSERT_FALSE(heard.empty()) << error;
    EXPECT_GT(Rms(heard), 0.2);
    EXPECT_NEAR(ToneHz(heard), 440, 10);
}

TEST_F(PulseService, UnknownSourceFailsWithAReason)
{
    std::string error;
    EXPECT_TRUE(RecordSource("kro_no_such_source", 100, &error).empty());
    EXPECT_NE(error.find("kro_no_such_source"), std::string::npos) << error;
}
} // namespace
