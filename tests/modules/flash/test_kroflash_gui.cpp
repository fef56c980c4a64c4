// kro.Flash on real form windows, scripting the stand-in plug-in's movie of
// the calling form.
#include "flashhost/flashhost.h"
#include "harness.h"
#include "modules/flash/kroflash.h"
#include "realform.h"
#include "standin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace
{
// Runs the kro.Flash commands against two real windows and judges them by their JSON answers and
// by the lines the plug-in leaves in the transcript. SetUp names the transcript, starts the host,
// builds the harness and then opens forms 0 and 1; the form id given to Call picks the movie a
// command reaches. TearDown takes the windows down before the harness and the host they were
// opened under.
class FlashModule : public ::testing::Test
{
protected:
    TempDir dir;
    Transcript transcript{dir.file("transcript.txt")};
    std::unique_ptr<CommandHarness> h;

    void SetUp() override
    {
        // Set ahead of Initialise, so the path is in the environment before the plug-in can look
        // for it.
        setenv("STANDIN_TRANSCRIPT", transcript.path().c_str(), 1);
        ASSERT_TRUE(FlashHost::GetSingleton().Initialise(StandinBundle()));
        h = std::make_unique<CommandHarness>(std::vector<module_t*>{kroFlash::GetModule()});
        new RealForm(0, "main");
        new RealForm(1, "second");
        Settle();
    }
    void TearDown() override
    {
        DestroyAllWindows();
        h.reset();
        FlashHost::GetSingleton().Shutdown();
    }
    std::vector<std::string> Invokes(const std::string& method)
    {
        std::vector<std::string> out;
        // Cuts "invoke ", the method and the space after it: for LoadMovie that is 8 + 9 = 17
        // characters, leaving the JSON array of arguments.
        for (const std::string& line : transcript.Starting("invoke " + method + " "))
            out.push_back(line.substr(8 + method.size()));
        return out;
    }
    size_t AllInvokes() { return transcript.Starting("invoke ").size(); }
};
} // namespace

TEST_F(FlashModule, CreateHandsOutIds)
{
    EXPECT_EQ(h->Call(R"(["kro.Flash.create"])"), "0");
    EXPECT_EQ(h->Call(R"(["kro.Flash.create"])"), "1");
    // The surplus argument is refused with -1 and uses up no id: the next create answers 2, not 3.
    EXPECT_EQ(h->Call(R"(["kro.Flash.create",1])"), "-1");
    EXPECT_EQ(h->Call(R"(["kro.Flash.create"])"), "2");
}

TEST_F(FlashModule, CommandsScriptTheCallingFormsMovie)
{
    const std::string id = h->Call(R"(["kro.Flash.create"])", 0);
    // Made on form 0, used from form 1: form 1's movie gets the variable.
    EXPECT_EQ(h->Call(R"(["kro.Flash.setVar",)" + id + R"(,"score","42"])", 1), "0");
    EXPECT_EQ(h->Call(R"(["kro.Flash.getVar",)" + id + R"(,"score"])", 1), R"("42")");
    // The same id read from form 0 finds nothing, since the value went into form 1's movie.
    EXPECT_EQ(h->Call(R"(["kro.Flash.getVar",)" + id + R"(,"score"])", 0), R"("")");
    EXPECT_EQ(h->Call(R"(["kro.Flash.getVar",)" + id + R"(,"nosuch"])", 1), R"("")");

    EXPECT_EQ(h->Call(R"(["kro.Flash.loadMovie",)" + id + R"(,0,"a.swf"])", 1), "0");
    ASSERT_FALSE(Invokes("LoadMovie").empty());
    // The command's 0 arrives at the plug-in as 1.
    EXPECT_EQ(Invokes("LoadMovie").back(), R"([1,"a.swf"])");

    EXPECT_EQ(h->Call(R"(["kro.Flash.callFunction",)" + id + R"(,"f","",","])", 0), "0");
    ASSERT_FALSE(Invokes("CallFunction").empty());
    // Transcript arguments are JSON, so the quotes inside the request carry backslashes here. An
    // empty argument text yields no string element at all.
    EXPECT_NE(Invokes("CallFunction").back().find(R"(<invoke name=\"f\" returntype=\"xml\"><arguments></arguments></invoke>)"),
              std::string::npos)
        << Invokes("CallFunction").back();
    EXPECT_EQ(h->Call(R"(["kro.Flash.callFunction",)" + id + R"(,"f","a&b,<c>",","])", 0), "0");
    EXPECT_NE(Invokes("CallFunction").back().find(R"(<string>a&amp;b</string><string>&lt;c&gt;</string>)"),
              std::string::npos)
        << Invokes("CallFunction").back();
}

TEST_F(FlashModule, WrongCountsUnknownIdsAndClosedFormsAnswerNeutral)
{
    const std::string id = h->Call(R"(["kro.Flash.create"])");
    h->Call(R"(["kro.Flash.setVar",)" + id + R"(,"v","set"])");
    // Counted after setVar, whose own call would otherwise look like one let through by the cases
    // below.
    const size_t before = AllInvokes();
    // Ids 99, 7 and -1 were not handed out and no form 5 is open; the remaining cases have one
    // argument too few or too many.
    struct Case
    {
        std::string json;
        int formId;
        std::string neutral;
    } cases[] = {
        {R"(["kro.Flash.getVar",)" + id + "]", 0, R"("")"},
        {R"(["kro.Flash.getVar",)" + id + R"(,"v",1])", 0, R"("")"},
        {R"(["kro.Flash.getVar",99,"v"])", 0, R"("")"},
        {R"(["kro.Flash.getVar",)" + id + R"(,"v"])", 5, R"("")"},
        {R"(["kro.Flash.setVar",)" + id + R"(,"v"])", 0, "0"},
        {R"(["kro.Flash.setVar",99,"v","x"])", 0, "0"},
        {R"(["kro.Flash.setVar",)" + id + R"(,"v","x"])", 5, "0"},
        {R"(["kro.Flash.loadMovie",)" + id + R"(,0])", 0, "0"},
        {R"(["kro.Flash.loadMovie",-1,0,"a.swf"])", 0, "0"},
        {R"(["kro.Flash.callFunction",)" + id + R"(,"f","a"])", 0, "0"},
        {R"(["kro.Flash.callFunction",7,"f","a",","])", 0, "0"},
        {R"(["kro.Flash.callFunction",)" + id + R"(,"f","a",","])", 5, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(h->Call(c.json, c.formId), c.neutral) << c.json << " on form " << c.formId;
    // A successful setVar also answers 0, so the unchanged count is what shows that these calls
    // stopped before the plug-in.
    EXPECT_EQ(AllInvokes(), before);
    EXPECT_EQ(h->Call(R"(["kro.Flash.getVar",)" + id + R"(,"v"])"), R"("set")");

    // From the asynchronous thread, on a form that closes first.
    VornForm* second = CommandCentre::GetSingleton().FormById(1);
    ASSERT_NE(second, nullptr);
    // Queued before the worker exists, so the close stands ahead of whatever the worker asks of
    // the main thread.
    CommandCentre::GetSingleton().CallAfter([second] { second->Close(); });
    std::string answer = "unset";
    std::atomic<bool> done{false};
    std::thread worker([&] {
        answer = h->CallAsyncHere(R"(["kro.Flash.getVar",)" + id + R"(,"v"])", 1);
        done = true;
    });
    // The main thread has to keep handling events while the worker waits for it. An ASSERT here
    // would return past the join, and destroying a joinable thread ends the program.
    EXPECT_TRUE(PumpFor([&] { return done.load(); }, 5000));
    worker.join();
    EXPECT_EQ(answer, R"("")");
    EXPECT_EQ(CommandCentre::GetSingleton().FormById(1), nullptr);
}
