/*
 * Sends script texts through the command bridge and checks what comes back, along with the Base64
 * coder it relies on. A script carries a JSON array naming a command; a handler from the test
 * module answers, and its result returns as Base64 inside a string element. Handlers leave their
 * traces in globals, which the fixture clears before each test. Asynchronous calls run on another
 * thread, so the list of tags is locked and tests pump the main loop until it fills. Forms are
 * registered with the one CommandCentre all tests share, so each test that adds some removes them
 * at its end.
 */
#include "fakeform.h"
#include "harness.h"

#include "base64.h"
#include "command.h"
#include "commandtable.h"
#include "commandcentre.h"
#include "flashhost/flashinstance.h"
#include "vornform.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace
{
// Counted by Echo alone. Tests of refused calls check that it is still 0, and it is atomic because
// Echo may run off the main thread.
std::atomic<int> g_calls{0};
// Guarded by g_orderMutex. Tags are added when a handler is about to return, so this is the order
// of finishing, not of calling.
std::vector<std::string> g_order;
std::mutex g_orderMutex;

// Answers form id, object id, the asynchronous flag and then each argument as text, so a number 5
// comes back as "5".
kroVariant Echo(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    ++g_calls;
    kroVariant a = kroVariantNewArray();
    kroVariantArrayAdd(a, kroVariantNewInt(info->formId));
    kroVariantArrayAdd(a, kroVariantNewInt(info->objectId));
    kroVariantArrayAdd(a, kroVariantNewInt(info->isAsync));
    for (int i = 0; i < argc; ++i)
        kroVariantArrayAdd(a, kroVariantNewString(kroVariantGetString(argv[i])));
    return a;
}

kroVariant Record(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    // A missing or null tag becomes empty text, since a std::string must not be built from a null
    // pointer.
    std::string tag = argc > 0 && kroVariantGetString(argv[0]) ? kroVariantGetString(argv[0]) : "";
    // The sleep comes before the lock; a slow call holding the mutex would keep calls on the other
    // thread from recording first.
    if (argc > 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(kroVariantGetInt(argv[1])));
    std::lock_guard<std::mutex> lock(g_orderMutex);
    g_order.push_back(tag + (wxIsMainThread() ? "@main" : "@async"));
    return nullptr;
}

// Waits until the test lets it go, then records its tag.
std::mutex g_holdMutex;
// Serves both flags below, which g_holdMutex guards. The handler, the test and the watchdog wait
// on it for different conditions, hence notify_all throughout.
std::condition_variable g_holdChanged;
bool g_held = false;
bool g_letGo = false;
// Sets g_held first, so that the test knows the handler has started. Waiting gives up the mutex,
// which lets the test and the watchdog take it, and the inner scope releases it before the tag is
// recorded.
kroVariant Hold(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    {
        std::unique_lock<std::mutex> lock(g_holdMutex);
        g_held = true;
        g_holdChanged.notify_all();
        g_holdChanged.wait(lock, [] { return g_letGo; });
    }
    return Record(info, argc, argv);
}
// Handed to AddCommands as a template argument, so it has to be a constant with static storage.
constexpr CommandEntry kHeld[] = {{"kro.Test.hold", Hold, 1, kNeutralNull}};

kroVariant Post(const vorn4CallInfo_t* info, int, kroVariant*)
{
    CommandCentre::GetSingleton().PostEvent(info->formId, info->objectId, "onComplete", "{ }");
    return nullptr;
}

// Declared ahead because the record below names both functions while their bodies use the record.
bool Init();
void Shut();
module_t g_module = {Init, Shut, nullptr, 0};
bool Init()
{
    ModuleAddCommand(g_module, "kro.Test.echo", Echo, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Test.record", Record, ProxyCallback);
    // The same handler under a second name: whether a call runs on the main thread can then depend
    // only on the text of the call.
    ModuleAddCommand(g_module, "kro.Dialogs.record", Record, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Test.post", Post, ProxyCallback);
    AddCommands<kHeld>(g_module);
    return true;
}
void Shut() { ModuleReset(g_module); }
module_t* TestModule() { return ModuleRecord(g_module, Init, Shut); }

bool FailInit() { return false; }
module_t g_failing = {FailInit, nullptr, nullptr, 0};

// GoogleTest builds a new fixture, and so a new harness, for each test. The globals outlive it and
// have to be cleared by hand.
class Bridge : public ::testing::Test
{
protected:
    CommandHarness h{{TestModule()}};
    void SetUp() override
    {
        g_calls = 0;
        g_order.clear();
    }
};
} // namespace

TEST(Base64Coder, EncodeAndLenientDecode)
{
    EXPECT_EQ(Base64::encode("abc"), "YWJj");
    EXPECT_EQ(Base64::encode("ab"), "YWI=");
    EXPECT_EQ(Base64::encode("a"), "YQ==");
    EXPECT_EQ(Base64::encode(""), "");
    // FF FE 00 splits into the 6-bit values 63, 63, 56 and 0, which are the characters / / 4 A.
    // The length is passed because the last byte is zero.
    EXPECT_EQ(Base64::encode(std::string("\xff\xfe\x00", 3)), "//4A");
    // Missing padding is accepted, and decoding stops at the first equals sign: what follows it in
    // YWJj=YWJj is dropped.
    struct Case
    {
        std::string in, out;
    } cases[] = {
        {"YQ", "a"},
        {"YQ==", "a"},
        {"YWJj=YWJj", "abc"},
        {"YWI=", "ab"},
        {"", ""},
        {"//4A", std::string("\xff\xfe\x00", 3)},
    };
    for (auto& c : cases)
        EXPECT_EQ(Base64::decode(c.in), c.out) << c.in;
    // A line break inside a group is no error; it just yields other bytes.
    std::string broken = Base64::decode("YW\nJj");
    EXPECT_NE(broken, "abc");
    EXPECT_FALSE(broken.empty());
}

// The coder works on several groups at once: every byte at every place of
// those groups, and every length around them, against GLib's coder.
TEST(Base64Coder, EncodesEveryByteAtEveryPlaceAsGLibDoes)
{
    const auto glib = [](const std::string& bytes)
    {
        gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
        std::string out = text;
        g_free(text);
        return out;
    };
    std::string bytes;
    for (size_t length = 0; length <= 64; ++length)
    {
        ASSERT_EQ(Base64::encode(bytes), glib(bytes)) << "length " << length;
        // Added after the comparison, so length 0 is tested too. The step 97 is odd, so the values
        // (13, 110, 207, 48 and so on) do not repeat within these lengths.
        bytes += static_cast<char>(length * 97 + 13);
    }
    // 26 bytes are eight groups of three and two left over, so places 24 and 25 cover the padded
    // tail.
    for (size_t place = 0; place < 26; ++place)
        for (int b = 0; b < 256; ++b)
        {
            std::string one(26, '\x5a');
            one[place] = static_cast<char>(b);
            ASSERT_EQ(Base64::encode(one), glib(one)) << "byte " << b << " at " << place;
        }
    // encodeInto writes its size and nothing past it.
    for (size_t length = 0; length <= 30; ++length)
    {
        // The eight extra characters stand guard: # is not in the Base64 alphabet, so a write past
        // the size would show.
        std::string out(Base64::encodedSize(length) + 8, '#');
        EXPECT_EQ(Base64::encodeInto(bytes.data(), length, out.data()), Base64::encodedSize(length));
        EXPECT_EQ(out.substr(Base64::encodedSize(length)), "########") << "length " << length;
    }
}

TEST_F(Bridge, SynchronousCallPassesIdsAndArguments)
{
    std::string reply = h.Raw(CommandHarness::Script(false, 3, 7, "[\"kro.Test.echo\",\"x\",5]"));
    EXPECT_EQ(reply, "<string>" + Base64::encode("[ 3, 7, 0, \"x\", \"5\" ]") + "</string>");
}

TEST_F(Bridge, ScriptRules)
{
    auto script = [](const std::string& inner) { return "try { __flash__toXML(QelOnCommand(" + inner + ")) ; } catch (e) { \"<undefined/>\"; }"; };
    const std::string echo = Base64::encode("[\"kro.Test.echo\"]");
    // Only a bare true makes a call asynchronous; "True" and " true" run at once with the flag 0.
    // Ids are read as leading integers, so " 12x" gives 12 and an empty one gives 0.
    struct Case
    {
        std::string script;
        std::string reply; // decoded when it was "<string>..."
    } cases[] = {
        {"alert(1)", "<string></string>"},
        {"QelOnCommand false,0,0", "<string></string>"},
        {script("false,0,0,\"" + Base64::encode("[]") + "\""), ""},
        {script("False,1,2,\"" + echo + "\""), "[ 1, 2, 0 ]"},
        {script("True,1,2,\"" + echo + "\""), "[ 1, 2, 0 ]"},
        {script(" true,1,2,\"" + echo + "\""), "[ 1, 2, 0 ]"},
        {script("false, 12x,-4,\"" + echo + "\""), "[ 12, -4, 0 ]"},
        {script("false,1,2,\"" + echo + "\",\"junk\",9"), "[ 1, 2, 0 ]"},
        {script("false,,,\"" + echo + "\""), "[ 0, 0, 0 ]"},
        {"QelOnCommand(false,5,6,\"" + echo, "[ 5, 6, 0 ]"}, // no end marker: to the end
        {script("false,0,0,\"" + Base64::encode("{\"a\":1}") + "\""), "<string></string>"},
        {script("false,0,0,\"" + Base64::encode("not json") + "\""), "<string></string>"},
        {script("false,0,0,\"" + Base64::encode("[\"kro.Test.echo\"") + "\""), "<string></string>"},
        {script("false,0,0,\"!!!\""), "<string></string>"},
        {script(""), "<string></string>"},
    };
    for (auto& c : cases)
    {
        std::string raw = h.Raw(c.script);
        // The empty element is compared undecoded, to keep it apart from the case of an empty
        // array, which expects no text at all.
        EXPECT_EQ(raw == "<string></string>" ? raw : CommandHarness::DecodeReply(raw), c.reply) << c.script;
    }
    // A call that cannot be read is dropped silently; only a readable call with an unknown name
    // shows a message.
    EXPECT_TRUE(h.Messages().empty());
}

TEST_F(Bridge, UnknownCommandShowsItsMessage)
{
    // Names are matched by case, so test does not find Test. The null name further down is
    // reported as an empty one.
    EXPECT_EQ(h.Raw(CommandHarness::Script(false, 0, 0, "[\"kro.test.echo\"]")), "<string></string>");
    EXPECT_EQ(h.Raw(CommandHarness::Script(false, 0, 0, "[\"kro.Nope\",1]")), "<string></string>");
    EXPECT_EQ(h.Raw(CommandHarness::Script(false, 0, 0, "[null]")), "<string></string>");
    auto messages = h.Messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "Error: Couldn't resolve command 'kro.test.echo()'!\n");
    EXPECT_EQ(messages[1], "Error: Couldn't resolve command 'kro.Nope()'!\n");
    EXPECT_EQ(messages[2], "Error: Couldn't resolve command '()'!\n");
    EXPECT_EQ(g_calls, 0);
}

TEST_F(Bridge, NonUtf8CallReadsAsEmpty)
{
    std::string bad = Base64::encode("[\"kro.Test.echo\",\"\xff\xfe\"]");
    // The bytes FF FE are not UTF-8, and they spoil the whole call, not just their argument: Echo
    // is never reached.
    EXPECT_EQ(h.Raw("QelOnCommand(false,0,0,\"" + bad + "\")) ;"), "<string></string>");
    EXPECT_EQ(g_calls, 0);
}

TEST_F(Bridge, HandshakeAnswersTheCallingForm)
{
    static FakeInstance inst0(0), inst2(2), lost(9);
    FakeForm& as3 = FakeForm::Fake(0, "main", true, &inst0);
    FakeForm& old = FakeForm::Fake(2, "old", false, &inst2);
    old.m_swfTempPath = "/tmp/KRSab";
    CommandCentre& cc = CommandCentre::GetSingleton();
    ASSERT_TRUE(cc.AddForm(0, &as3));
    ASSERT_TRUE(cc.AddForm(2, &old));
    const std::string init = "[\"kro.init\"]";
    // MA== is Base64 for 0, the form that owns inst0, although the script itself says 5.
    EXPECT_EQ(h.Raw(CommandHarness::Script(false, 5, -1, init), &inst0), "<string>MA==</string>");
    // Anywhere in the call, whatever the flag says; the form is the caller's, not F.
    EXPECT_EQ(h.Raw(CommandHarness::Script(true, 0, -1, "[\"kro.Test.echo\",\"kro.init\"]"), &inst0),
              "<string>MA==</string>");
    // The form created with false gets an object with its id and temporary path instead of the
    // bare id, slashes escaped as JSON allows.
    EXPECT_EQ(CommandHarness::DecodeReply(h.Raw(CommandHarness::Script(false, 0, -1, init), &inst2)),
              "{ \"formId\": 2, \"swfName\": \"\\/tmp\\/KRSab\" }");
    // No form was registered under 9, so there is nobody to answer for.
    EXPECT_EQ(h.Raw(CommandHarness::Script(false, 0, -1, init), &lost), "<string></string>");
    EXPECT_EQ(g_calls, 0);
    cc.RemoveForm(0);
    cc.RemoveForm(2);
}

TEST_F(Bridge, ByteArrayShortcutOnlyForSwf9Forms)
{
    static FakeInstance inst0(0), inst1(1);
    FakeForm& as3 = FakeForm::Fake(0, "main", true, &inst0);
    FakeForm& old = FakeForm::Fake(1, "old", false, &inst1);
    CommandCentre& cc = CommandCentre::GetSingleton();
    cc.AddForm(0, &as3);
    cc.AddForm(1, &old);
    // Here the call stands in the script as plain JSON, not as Base64.
    const std::string shortcut =
        "try { __flash__toXML(QelOnCommand2(false,77,0,[\"kro.FileSystem.BinaryFile.setDataBA\",[1,2,3]])) ; } catch (e) { \"<undefined/>\"; }";
    // No byte buffer 77 exists: false.
    EXPECT_EQ(h.Raw(shortcut, &inst0), "<string>" + Base64::encode("false") + "</string>");
    EXPECT_EQ(h.Raw(shortcut, &inst1), "<string></string>");
    EXPECT_EQ(h.Raw("QelOnCommand2(false,1,0,[\"kro.Other\",[1]])) ; }", &inst0), "<string></string>");
    cc.RemoveForm(0);
    cc.RemoveForm(1);
}

TEST_F(Bridge, AsynchronousCallsRunInOrderOnTheThread)
{
    // The 60 ms pause keeps the thread busy, so b and c pile up behind a while the main-thread
    // calls overtake all three.
    EXPECT_EQ(h.Raw(CommandHarness::Script(true, 0, 0, "[\"kro.Test.record\",\"a\",60]")), "<string></string>");
    h.CallAsync("[\"kro.Test.record\",\"b\"]");
    h.CallAsync("[\"kro.Test.record\",\"c\"]");
    // A dialog request, queued behind them, runs at once on the main thread.
    h.CallAsync("[\"kro.Dialogs.record\",\"d\"]");
    // So does one that merely carries the text in an argument.
    h.CallAsync("[\"kro.Test.record\",\"kro.Dialogs\"]");
    // The lock is needed because the other thread may still be appending while the condition is
    // tested.
    ASSERT_TRUE(h.PumpUntil([] { std::lock_guard<std::mutex> l(g_orderMutex); return g_order.size() == 5; }));
    std::vector<std::string> expected = {"d@main", "kro.Dialogs@main", "a@async", "b@async", "c@async"};
    EXPECT_EQ(g_order, expected);
}

TEST_F(Bridge, AsyncFlagReachesTheHandler)
{
    EXPECT_EQ(h.CallAsyncHere("[\"kro.Test.echo\"]", 4, 5), "[ 4, 5, 1 ]");
}

TEST_F(Bridge, EventsReachTheLiveFormOnly)
{
    CommandCentre& cc = CommandCentre::GetSingleton();
    cc.SetEventRecorder(nullptr); // deliver for real
    static FakeInstance inst(3);
    FakeForm& form = FakeForm::Fake(3, "f", true, &inst);
    cc.AddForm(3, &form);
    cc.PostEvent(3, 3, "onComplete", "{ }");
    cc.PostEvent(8, 3, "onComplete", "{ }"); // no such form: dropped
    // An event posted from another thread has to arrive as well; the join makes sure it was posted
    // before the pumping starts.
    std::thread([&] { cc.PostEvent(3, 1, "onProgress", "{ \"p\": 1 }"); }).join();
    h.PumpUntil([&] { return inst.calls.size() == 2; }, 2000);
    // Exactly two calls: the event for form 8 left no trace, and the indexing below stays in
    // range.
    ASSERT_EQ(inst.calls.size(), 2u);
    EXPECT_EQ(inst.calls[0], "<invoke name=\"QelOnAsyncEvent\" returntype=\"xml\"><arguments><string>onComplete"
                             "</string><string>3</string><string>" + Base64::encode("{ }") +
                                 "</string></arguments></invoke>");
    // The form is 3 and the object 1, which shows that the second argument carries the object id.
    EXPECT_NE(inst.calls[1].find("<string>onProgress</string><string>1</string>"), std::string::npos);
    cc.RemoveForm(3);
}

TEST_F(Bridge, FormRegistry)
{
    CommandCentre& cc = CommandCentre::GetSingleton();
    FakeForm& a = FakeForm::Fake(4, "Same", true);
    FakeForm& b = FakeForm::Fake(2, "Same", true);
    FakeForm& c = FakeForm::Fake(6, "other", true);
    EXPECT_TRUE(cc.AddForm(4, &a));
    EXPECT_TRUE(cc.AddForm(2, &b));
    // An id in use refuses the newcomer and keeps the form it has, as the lookup below finds b.
    EXPECT_FALSE(cc.AddForm(2, &c));
    EXPECT_TRUE(cc.AddForm(6, &c));
    // Among equal names the lowest id wins, 2 before 4, although 4 was added first. Once 2 is
    // removed the name leads to 4.
    EXPECT_EQ(cc.FindForm("Same"), &b);
    EXPECT_EQ(cc.FindForm("same"), nullptr);
    EXPECT_EQ(cc.FormById(5), nullptr);
    EXPECT_EQ(cc.GetFormNames(), (std::vector<wxString>{"Same", "Same", "other"}));
    cc.RemoveForm(2);
    EXPECT_EQ(cc.FindForm("Same"), &a);
    cc.RemoveForm(4);
    cc.RemoveForm(6);
    EXPECT_TRUE(cc.GetFormNames().empty());
}

TEST(BridgeLifecycle, FailingModuleStopsInitialise)
{
    CommandCentre& cc = CommandCentre::GetSingleton();
    // The failing module comes first, so the one after it must not have registered its commands.
    EXPECT_FALSE(cc.Initialise({&g_failing, TestModule()}));
    EXPECT_FALSE(cc.HasCommand("kro.Test.echo"));
    cc.Shutdown();
}

// A command still at work when shutdown comes is left to finish on its own:
// shutdown goes on without it, requests queued behind it never run, and the
// command is not cut short (it answers once let go). It waits on a condition
// variable, where cancelling its thread would have ended the process.
TEST(BridgeLifecycle, ShutdownDuringALongHandlerLeavesItRunning)
{
    g_order.clear();
    {
        // These flags are globals, so values left from an earlier run would let the handler
        // through at once.
        std::lock_guard<std::mutex> lock(g_holdMutex);
        g_held = false;
        g_letGo = false;
    }
    CommandCentre& cc = CommandCentre::GetSingleton();
    CommandHarness h({TestModule()});
    h.CallAsync("[\"kro.Test.hold\",\"long\"]");
    h.CallAsync("[\"kro.Test.record\",\"never\"]");
    {
        // Shutdown must find the handler already at work; without this wait it could come before
        // the call had begun.
        std::unique_lock<std::mutex> lock(g_holdMutex);
        ASSERT_TRUE(g_holdChanged.wait_for(lock, std::chrono::seconds(10), [] { return g_held; }));
    }
    // A shutdown that waited for the command would return only once this lets it go.
    std::atomic<bool> returned{false};
    std::thread watchdog(
        [&]
        {
            std::unique_lock<std::mutex> lock(g_holdMutex);
            // Wakes when shutdown has returned or after 20 seconds, and lets the handler go either
            // way, so the test cannot hang.
            g_holdChanged.wait_for(lock, std::chrono::seconds(20), [&] { return returned.load(); });
            g_letGo = true;
            g_holdChanged.notify_all();
        });
    cc.Shutdown();
    {
        std::lock_guard<std::mutex> lock(g_holdMutex);
        // If the flag is already set, the watchdog ran out of time, which means shutdown was still
        // blocked on the handler.
        EXPECT_FALSE(g_letGo) << "shutdown waited for the command";
        // Set under the mutex, so the change cannot slip in between the watchdog's check and its
        // sleep and leave the wake-up unnoticed.
        returned = true;
        g_holdChanged.notify_all();
    }
    watchdog.join();
    // The handler still uses the globals and may record late, so the test waits for it to finish
    // before reading the order.
    EXPECT_TRUE(h.PumpUntil([&] { return !cc.CommandLeftRunning(); }, 10000));
    std::lock_guard<std::mutex> lock(g_orderMutex);
    EXPECT_EQ(g_order, std::vector<std::string>{"long@async"});
}

TEST(BridgeLifecycle, ModulesStartAgainAfterShutdown)
{
    // The harness goes away at the end of each round; the second round shows that the commands are
    // registered anew.
    for (int round = 0; round < 2; ++round)
    {
        CommandHarness h({TestModule()}, false);
        EXPECT_EQ(h.Call("[\"kro.Test.echo\"]"), "[ 0, 0, 0 ]");
    }
}

// Arguments nest as deep as the movie's values do (the call's array is one
// level more); a text nested beyond any value is never dispatched.
TEST_F(Bridge, DeeplyNestedArgumentsReachTheirCommand)
{
    for (int depth : {33, 64, 511})
    {
        std::string argument = "[ 1 ]";
        // Wraps depth - 2 times: for 33 the argument is 32 arrays deep, and the call's own array
        // makes 33.
        for (int level = 2; level < depth; ++level)
            argument = "[ " + argument + " ]";
        // The argument is spaced just as the JSON writer spaces its output, so the echoed text can
        // be compared directly.
        EXPECT_EQ(h.Call("[\"kro.Test.echo\", " + argument + "]"), "[ 0, 0, 0, \"" + argument + "\" ]") << depth;
    }
    EXPECT_EQ(g_calls, 3);
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(h.Raw(CommandHarness::Script(false, 0, 0, "[\"kro.Test.echo\"," + deep + "]")), "<string></string>");
    // The same depth without closing brackets: this too has to end in an empty reply, with no
    // message and no call to Echo.
    EXPECT_EQ(h.Raw(CommandHarness::Script(false, 0, 0, "[\"kro.Test.echo\"," + std::string(100000, '['))),
              "<string></string>");
    EXPECT_EQ(g_calls, 3);
    EXPECT_TRUE(h.Messages().empty());
}
