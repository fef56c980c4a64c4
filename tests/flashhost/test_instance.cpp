// Plug-in instances on the real stand-in, without a window: parameters,
// streaming, scripting, the movie's own script steps and events.
#include "eventdispatcher.h"
#include "flashhost/flashhost.h"
#include "flashhost/flashinstance.h"
#include "command.h"
#include "harness.h"
#include "standin.h"
#include "swfbuilder.h"
#include "vornform.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdlib>
#include <fstream>

namespace
{
// A registered form without a window. wxFrame's destructor needs GTK, so
// these are made once and never destroyed.
class HeadlessForm : public VornForm
{
public:
    // Fills the form's fields directly, as no movie is opened through it.
    HeadlessForm(unsigned id, FlashInstance* instance, bool as3)
    {
        m_formId = id;
        m_formName = "f" + std::to_string(id);
        m_pFlash = instance;
        m_isAs3Movie = as3;
    }
    // The form lives longer than the instances, so a test attaches its current one before loading
    // a movie.
    void SetInstance(FlashInstance* instance) { m_pFlash = instance; }
};

// Answers with the caller's form id, object id and async flag, followed by the arguments, which
// lets a test read from the reply how a call was routed. Object 7 of form 4 calling without
// arguments gets [ 4, 7, 0 ].
kroVariant Echo(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    kroVariant a = kroVariantNewArray();
    kroVariantArrayAdd(a, kroVariantNewInt(info->formId));
    kroVariantArrayAdd(a, kroVariantNewInt(info->objectId));
    kroVariantArrayAdd(a, kroVariantNewInt(info->isAsync));
    // Each argument goes through its text form and back, so the array receives a value of its own
    // and the caller's argv is left alone.
    for (int i = 0; i < argc; ++i)
        kroVariantArrayAdd(a, kroVariantDeStringify(kroVariantStringify(argv[i])));
    return a;
}

// Sends the event named by its single argument back to the form and object that made the call.
// With another number of arguments it sends nothing and still returns true.
kroVariant Raise(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    if (argc == 1)
        EventDispatcher(info->formId, info->objectId).SendEvent(kroVariantGetString(argv[0]), "{ }");
    return kroVariantNewBoolean(1);
}

// Filled by Init and emptied by Shut, which the harness receives together with it as one module
// record.
module_t g_module = {nullptr, nullptr, nullptr, 0};
bool Init()
{
    ModuleAddCommand(g_module, "kro.Test.echo", Echo, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Test.raise", Raise, ProxyCallback);
    return true;
}
void Shut() { ModuleReset(g_module); }

class Instance : public ::testing::Test
{
protected:
    // Declared first because the transcript's path is built from it; members are initialised in
    // this order and destroyed in reverse.
    TempDir dir;
    Transcript transcript{dir.file("transcript.txt")};
    CommandHarness h{{ModuleRecord(g_module, Init, Shut)}};
    FlashHost& host = FlashHost::GetSingleton();

    void SetUp() override
    {
        setenv("STANDIN_TRANSCRIPT", transcript.path().c_str(), 1);
        // A value left in the environment would change how the movie is cut into writes.
        unsetenv("STANDIN_WRITEREADY");
        // Events go into the movies, not to the harness's record.
        CommandCentre::GetSingleton().SetEventRecorder(nullptr);
        ASSERT_TRUE(host.Initialise(StandinBundle()));
    }
    void TearDown() override
    {
        // The instances are locals of the test bodies and already gone here, so none outlives the
        // library it calls.
        host.Shutdown();
        unsetenv("STANDIN_WRITEREADY");
    }

    // The form id is set before New, so it is known while the plug-in creates its instance. There
    // is no window, hence the null pointer. Tests that need no registered form pass 0.
    std::unique_ptr<FlashInstance> Make(int formId, const createParams_t& params = {})
    {
        auto i = std::make_unique<FlashInstance>(host.GetPluginFuncs());
        i->SetFormId(formId);
        EXPECT_TRUE(i->New(nullptr, params));
        return i;
    }

    // The parameter pairs of the last "new" line.
    std::vector<std::pair<std::string, std::string>> Params()
    {
        // The line holds a JSON array of name and value pairs after the 4 characters of "new ".
        // The result is empty if there is no such line or its text does not parse.
        auto lines = transcript.Starting("new ");
        std::vector<std::pair<std::string, std::string>> out;
        if (lines.empty())
            return out;
        json_object* j = json_tokener_parse(lines.back().substr(4).c_str());
        for (size_t i = 0; j && i < json_object_array_length(j); ++i)
        {
            json_object* pair = json_object_array_get_idx(j, i);
            // Both texts are copied into the result here, since they belong to the JSON object
            // that is released after the loop.
            out.emplace_back(json_object_get_string(json_object_array_get_idx(pair, 0)),
                             json_object_get_string(json_object_array_get_idx(pair, 1)));
        }
        json_object_put(j);
        return out;
    }
};
} // namespace

TEST_F(Instance, EmbedParameters)
{
    struct Case
    {
        // The last three numbers are window mode, scale and quality. Mode 2 gives "transparent"
        // and scale 8 gives "noscale"; values without a name, such as mode 3 or quality 64, add no
        // pair.
        createParams_t params;
        std::vector<std::pair<std::string, std::string>> extra;
        bool direct;
    } cases[] = {
        {{true, true, true, "", "", 3, 0, 0}, {}, false},
        {{false, true, false, "#996633", "a=1&b=two words", 4, 8, 32},
         {{"bgcolor", "#996633"}, {"flashvars", "a=1&b=two words"}, {"wmode", "direct"}, {"scale", "noscale"},
          {"quality", "best"}},
         true},
        {{true, false, true, "", "", 2, 1, 16}, {{"wmode", "transparent"}, {"scale", "showall"}, {"quality", "high"}},
         false},
        {{true, true, true, "", "", 1, 2, 1}, {{"wmode", "opaque"}, {"scale", "noborder"}, {"quality", "low"}}, false},
        {{true, true, true, "", "", 5, 4, 64}, {{"scale", "exactfit"}}, false},
    };
    for (auto& c : cases)
    {
        auto inst = Make(0, c.params);
        auto params = Params();
        // Nine pairs are sent in any case, and the optional ones follow them in a fixed order.
        ASSERT_EQ(params.size(), 9 + c.extra.size());
        char name[16];
        // The name is the lower 32 bits of the instance's address as eight hex digits, so on a
        // 64-bit system the upper half is cut off.
        snprintf(name, sizeof name, "%.8x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(inst.get())));
        std::vector<std::pair<std::string, std::string>> expected = {
            {"name", name},          {"allowScriptAccess", "always"},
            {"type", "application/x-shockwave-flash"}, {"allowFullScreen", "true"},
            {"width", "100%"},       {"height", "100%"},
            {"menu", c.params.menu ? "true" : "false"}, {"play", c.params.play ? "true" : "false"},
            {"loop", c.params.loop ? "true" : "false"}};
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(params, expected);
        EXPECT_EQ(inst->m_directMode, c.direct);
        // Direct mode is known during NPP_New: the stand-in then picks the layer model.
        EXPECT_EQ(inst->m_drawCoreAnimation, c.direct);
        EXPECT_EQ(inst->m_drawCoreGraphics, !c.direct);
        EXPECT_EQ(inst->m_transparent, c.params.wmode == 2);
        void* layer = nullptr;
        // A layer is handed out in direct mode alone; otherwise the call returns false.
        EXPECT_EQ(inst->GetCoreAnimationLayer(&layer), c.direct);
        EXPECT_TRUE(inst->Destroy());
    }
}

TEST_F(Instance, StreamsTheMovieInChunks)
{
    struct Case
    {
        // A write is as long as the smallest of the remaining bytes, the plug-in's answer and
        // 30720. With 250 bytes and an answer of 100 the writes are 100, 100 and 50, while an
        // answer of 40000 is still held to 30720. An answer of 0 ends the sending.
        size_t bytes;
        const char* ready; // the stand-in's WriteReady answer, or null
        std::vector<std::string> writes;
    } cases[] = {
        {30720, nullptr, {"write 0 30720"}},
        {30721, nullptr, {"write 0 30720", "write 30720 1"}},
        {250, "100", {"write 0 100", "write 100 100", "write 200 50"}},
        {61441, "40000", {"write 0 30720", "write 30720 30720", "write 61440 1"}},
        {500, "0", {}},
        {0, nullptr, {}},
    };
    setenv("STANDIN_HASH_MOVIES", "1", 1);
    for (auto& c : cases)
    {
        std::string movie(c.bytes, '\0');
        for (size_t i = 0; i < movie.size(); ++i)
            movie[i] = static_cast<char>(i * 7 + 3);
        auto inst = Make(0);
        if (c.ready)
            setenv("STANDIN_WRITEREADY", c.ready, 1);
        else
            unsetenv("STANDIN_WRITEREADY");
        // Emptied so that the lines below belong to this movie alone and the earlier "new" line is
        // gone as well.
        std::ofstream(transcript.path(), std::ios::trunc); // the plug-in appends
        EXPECT_TRUE(inst->LoadSwfFromRam(movie.data(), static_cast<unsigned>(movie.size())));
        std::vector<std::string> writes;
        // The blank in the prefix matters: without it the combined "writes" line would match too.
        for (const std::string& l : WriteLines(transcript.Lines()))
            if (l.rfind("write ", 0) == 0)
                writes.push_back(l);
        EXPECT_EQ(writes, c.writes) << c.bytes;
        // All of a stream's writes in one line.
        EXPECT_EQ(transcript.Starting("writes ").size(), c.writes.empty() ? 0u : 1u) << c.bytes;
        // The stream is destroyed (done) even when the plug-in took nothing.
        const size_t sent = c.writes.empty() ? 0 : c.bytes;
        EXPECT_EQ(transcript.Starting("stream "),
                  std::vector<std::string>{"stream swf.swf " + std::to_string(sent) + " " +
                                           Sha256Hex(movie.substr(0, sent))})
            << c.bytes;
        inst->Destroy();
    }
    // Removed here because TearDown does not do it, and later tests expect the dash.
    unsetenv("STANDIN_HASH_MOVIES");
}

TEST_F(Instance, MovieIsReadAsItArrivesInAnyWrites)
{
    // The script lies behind a large tag; writes of 1 and 7 bytes split every
    // header and tag; compressed movies too. A compressed body that fails to
    // inflate plays no script, as when the whole movie is read at once.
    swf::Builder b;
    // The padding comes before the script, so the uncompressed movie needs at least three writes
    // of up to 30720 bytes before the script is reached.
    b.Version(10).Padding(70000).Background(1, 2, 3).Script("mark read\n").End();
    const std::string fws = b.Fws(), cws = b.Cws();
    std::string broken = cws;
    // Starts behind the 8-byte file header, so the signature and length stay intact and the damage
    // lies in the compressed data.
    for (size_t i = 20; i < 40; ++i)
        broken[i] = static_cast<char>(broken[i] ^ 0x55);
    struct Case
    {
        const std::string* movie;
        const char* ready;
        bool plays;
    } cases[] = {{&fws, nullptr, true}, {&fws, "1", true}, {&fws, "7", true},
                 {&cws, nullptr, true}, {&cws, "7", true}, {&broken, nullptr, false}};
    // Static because a form cannot be destroyed here; it begins without an instance and gets one
    // in each case.
    static HeadlessForm* form = new HeadlessForm(6, nullptr, true);
    ASSERT_TRUE(CommandCentre::GetSingleton().AddForm(6, form));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.ready ? c.ready : "-") + " " + c.movie->substr(0, 3));
        if (c.ready)
            setenv("STANDIN_WRITEREADY", c.ready, 1);
        else
            unsetenv("STANDIN_WRITEREADY");
        std::ofstream(transcript.path(), std::ios::trunc);
        auto inst = Make(6);
        // Attached before loading, since the script may start while the movie is still arriving.
        form->SetInstance(inst.get());
        EXPECT_TRUE(inst->LoadSwfFromRam(c.movie->data(), static_cast<unsigned>(c.movie->size())));
        // A script that should run gets up to five seconds. For the broken movie the wait has to
        // run out, so it is kept to 300 ms.
        EXPECT_EQ(transcript.WaitFor("mark read", c.plays ? 5000 : 300), c.plays);
        // The host delivers the damaged movie in full too; it is the player that finds nothing to
        // run in it.
        EXPECT_TRUE(transcript.Has("stream swf.swf " + std::to_string(c.movie->size()) + " -"));
        inst->Destroy();
    }
    CommandCentre::GetSingleton().RemoveForm(6);
}

TEST_F(Instance, ScriptingCalls)
{
    auto inst = Make(0);
    // Starts with a text no call returns, so a result that was never written would be noticed.
    wxString result = "untouched";
    EXPECT_TRUE(inst->CallFunction("<invoke name=\"f\" returntype=\"xml\"><arguments><string>a</string></arguments></invoke>",
                                   result));
    EXPECT_EQ(result, "<string>f</string>");
    EXPECT_TRUE(transcript.Has("invoke CallFunction [\"<invoke name=\\\"f\\\" returntype=\\\"xml\\\"><arguments>"
                               "<string>a</string></arguments></invoke>\"]"));
    wxString value = "untouched";
    EXPECT_TRUE(inst->GetVariable("v", value));
    // Reading an unset variable succeeds and clears the old text.
    EXPECT_EQ(value, ""); // unset: not a string
    // Letters outside ASCII show that the text goes to the plug-in and back as UTF-8.
    EXPECT_TRUE(inst->SetVariable("v", wxString::FromUTF8("gr\xc3\xbc\xc3\x9f")));
    EXPECT_TRUE(inst->GetVariable("v", value));
    EXPECT_EQ(value, wxString::FromUTF8("gr\xc3\xbc\xc3\x9f"));
    EXPECT_TRUE(inst->TGotoLabel("/", "start"));
    EXPECT_TRUE(inst->GotoFrame(5));
    EXPECT_TRUE(inst->LoadMovie(1, "other.swf"));
    EXPECT_TRUE(transcript.Has("invoke GetVariable [\"v\"]"));
    EXPECT_TRUE(transcript.Has("invoke SetVariable [\"v\",\"gr\xc3\xbc\xc3\x9f\"]"));
    EXPECT_TRUE(transcript.Has("invoke TGotoLabel [\"/\",\"start\"]"));
    EXPECT_TRUE(transcript.Has("invoke GotoFrame [5]"));
    EXPECT_TRUE(transcript.Has("invoke LoadMovie [1,\"other.swf\"]"));
    // A method the movie does not have.
    NPVariant out;
    // Gives the result a defined value before the call, which is expected to fail.
    FlashHost::NullToVariant(out);
    EXPECT_FALSE(inst->Invoke("Play", nullptr, 0, &out));

    EXPECT_TRUE(inst->Destroy());
    EXPECT_TRUE(transcript.Has("destroy"));
    // After the end nothing reaches the plug-in, and ending again is harmless.
    EXPECT_FALSE(inst->GotoFrame(1));
    EXPECT_FALSE(inst->CallFunction("<invoke name=\"g\"/>", result));
    // A refused call leaves the earlier result as it was.
    EXPECT_EQ(result, "<string>f</string>");
    EXPECT_TRUE(inst->Destroy());
    // The second Destroy returned true but did not reach the plug-in again.
    EXPECT_EQ(transcript.Starting("destroy").size(), 1u);
}

TEST_F(Instance, MovieScriptRunsThroughTheBridge)
{
    auto inst = Make(4);
    static HeadlessForm* form = new HeadlessForm(4, nullptr, true);
    form->SetInstance(inst.get());
    ASSERT_TRUE(CommandCentre::GetSingleton().AddForm(4, form));
    // The steps run one after another. The asynchronous call names object 5, and its event is
    // awaited for up to 3000 ms; nobody sends onNever, so that wait ends as a timeout after 30 ms.
    std::string movie = swf::Builder()
                            .Version(10)
                            .Script("mark start\n"
                                    "call [\"kro.Test.echo\",\"a\"]\n"
                                    "callobj 7 [\"kro.Test.echo\"]\n"
                                    "callasync 5 [\"kro.Test.raise\",\"onComplete\"]\n"
                                    "wait onComplete 3000\n"
                                    "wait onNever 30\n"
                                    "eval no call\n"
                                    "call [\"kro.init\"]\n"
                                    "geturl javascript:alert(1)\n"
                                    "sleep 20\n"
                                    "mark end\n")
                            .End()
                            .Fws();
    EXPECT_TRUE(inst->LoadSwfFromRam(movie.data(), static_cast<unsigned>(movie.size())));
    // This is the script's last step, so the earlier lines are complete once it appears.
    ASSERT_TRUE(transcript.WaitFor("mark end"));
    // A reply carries the JSON result in Base64 within a string element, and the value line below
    // it shows the decoded text. The asynchronous call answers with an empty string, and its
    // outcome arrives as the event for object 5.
    std::vector<std::string> expected = {
        "init 4",
        "mark start",
        "reply <string>" + Base64::encode("[ 4, 0, 0, \"a\" ]") + "</string>",
        "value [ 4, 0, 0, \"a\" ]",
        "reply <string>" + Base64::encode("[ 4, 7, 0 ]") + "</string>",
        "value [ 4, 7, 0 ]",
        "reply <string></string>",
        "event onComplete 5 { }",
        "timeout onNever",
        "reply <string></string>",
        "reply <string>" + Base64::encode("4") + "</string>",
        "value 4",
        "geturl 10 javascript:alert(1)",
        "mark end",
    };
    std::vector<std::string> lines;
    // With a start position of 0, rfind gives 0 exactly when the line has the prefix. The three
    // nonzero tests therefore drop the lines about creation and streaming, whose content varies or
    // is checked elsewhere.
    for (auto& l : transcript.Lines())
        if (l.rfind("new ", 0) && l.rfind("writes ", 0) && l.rfind("stream ", 0))
            lines.push_back(l);
    EXPECT_EQ(lines, expected);
    // The static form stays in memory, so it is unregistered before its instance ends and no later
    // event can lead to it.
    CommandCentre::GetSingleton().RemoveForm(4);
    inst->Destroy();
}

TEST_F(Instance, EventsReachLiveFormsOnly)
{
    auto inst = Make(3);
    static HeadlessForm* form = new HeadlessForm(3, nullptr, true);
    form->SetInstance(inst.get());
    CommandCentre& cc = CommandCentre::GetSingleton();
    ASSERT_TRUE(cc.AddForm(3, form));
    cc.PostEvent(3, 3, "onComplete", "{ }");
    // Posted before the transcript is awaited, so a wrongly delivered event would show in the
    // final list.
    cc.PostEvent(9, 3, "onLost", "{ }"); // no form 9
    ASSERT_TRUE(transcript.WaitFor("event onComplete 3 { }"));
    cc.RemoveForm(3);
    cc.PostEvent(3, 1, "onAfterClose", "{ }");
    // The condition is never met, so events are pumped for the full 100 ms, which gives the event
    // for the removed form time to show up if it were delivered.
    h.PumpUntil([] { return false; }, 100);
    // Compares the whole list, which proves that both other events were dropped.
    EXPECT_EQ(transcript.Starting("event "), std::vector<std::string>{"event onComplete 3 { }"});
    inst->Destroy();
}
