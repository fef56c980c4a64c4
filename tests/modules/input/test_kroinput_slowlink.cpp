// kro.Input.Mouse over a slow link: the toolkit of this test reaches the X
// server through a relay that holds each request back, and the test reads
// the pointer on a direct connection at once after each command, so a
// command that answered before the server moved the pointer fails every time.
#include "mousefixture.h"
#include "slowlink.h"

#include <chrono>

namespace
{
// Before main starts the toolkit, so that its one connection is the slow one.
const bool g_routed = slowlink::Route();

class SlowLink : public MouseModule
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g_routed) << "no relay to the X server";
        MouseModule::SetUp();
        slowlink::SetDelay(std::chrono::milliseconds(20));
    }
    void TearDown() override
    {
        slowlink::SetDelay(std::chrono::milliseconds(0));
        MouseModule::TearDown();
    }
};
} // namespace

// Once a command has answered, another client that asks the server at once
// sees the pointer where the command left it.
TEST_F(SlowLink, OtherClientsSeeThePointerOnceACommandAnswers)
{
    struct Step
    {
        const char* command;
        std::string args;
        wxPoint expected; // from the client origin
    };
    const wxPoint origin = Client();
    for (int round = 0; round < 10; ++round)
    {
        const wxPoint at(30 + 15 * round, 20 + 8 * round), start(5, 5);
        const std::string xy = std::to_string(at.x) + "," + std::to_string(at.y);
        for (const Step& step : {
                 Step{"setPosition", "5,5", start},
                 Step{"setPosition", xy, at},
                 Step{"generateEvent", R"("MC",5,5,false)", start},
                 Step{"generateEvent", R"("LDC",)" + xy + ",false", at},
                 Step{"generateEvent", R"("MC",5,5,true)", at},
                 Step{"generateEvent", R"("LC",5,5,true)", at},
                 Step{"generateEvent", R"("RC",5,5,false)", start},
                 Step{"generateEvent", R"("LC",)" + xy + ",false", at},
                 Step{"generateEvent", R"("RC",5,5,true)", at},
             })
        {
            EXPECT_EQ(Mouse(step.command, step.args), "0");
            EXPECT_EQ(server.Pointer(), origin + step.expected) << step.command << " " << step.args;
        }
    }
}
