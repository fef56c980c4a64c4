// The exact bytes the bridge answers, through the wx interface and through the
// plug-in host's evaluate call, for a table of calls: every JSON escape,
// non-ASCII text, large texts, the handshake, the byte-array shortcut, and the
// events that asynchronous calls send back. The expected bytes were taken from
// the bridge as it stood before it worked on UTF-8 bytes; long replies are
// pinned by length and FNV-1a digest.
#include "fakeform.h"
#include "harness.h"

#include "base64.h"
#include "command.h"
#include "commandcentre.h"
#include "flashhost/flashhost.h"
#include "flashhost/flashinstance.h"
#include "modules/filesystem/krofilesystem.h"
#include "vornform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Every escape the writer knows, control bytes, and 2-, 3- and 4-byte UTF-8.
const std::string kEscapes = "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xe2\x80\xa8";

// n bytes of text repeating the escapes, filled up with ASCII to exactly n.
std::string BigText(size_t n)
{
    std::string s;
    s.reserve(n);
    while (s.size() + kEscapes.size() <= n)
        s += kEscapes;
    while (s.size() < n)
        s += static_cast<char>('a' + s.size() % 26);
    return s;
}

kroVariant Echo(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    kroVariant a = kroVariantNewArray();
    kroVariantArrayAdd(a, kroVariantNewInt(info->formId));
    kroVariantArrayAdd(a, kroVariantNewInt(info->objectId));
    kroVariantArrayAdd(a, kroVariantNewInt(info->isAsync));
    for (int i = 0; i < argc; ++i)
        kroVariantArrayAdd(a, kroVariantDeStringify(kroVariantStringify(argv[i])));
    return a;
}

kroVariant Big(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return kroVariantNewString(BigText(static_cast<size_t>(kroVariantGetInt(argv[0]))).c_str());
}

kroVariant Nothing(const vorn4CallInfo_t*, int, kroVariant*) { return nullptr; }

// Sends an event named by the first argument whose value is the second.
kroVariant Event(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    if (argc < 2)
        return nullptr;
    CommandCentre::GetSingleton().PostEvent(info->formId, info->objectId,
                                            wxString::FromUTF8(kroVariantGetString(argv[0])),
                                            wxString::FromUTF8(kroVariantStringify(argv[1])));
    return kroVariantNewBoolean(1);
}

// Sends an event carrying a large text.
kroVariant BigEvent(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    kroVariant text = kroVariantNewString(BigText(static_cast<size_t>(kroVariantGetInt(argv[0]))).c_str());
    CommandCentre::GetSingleton().PostEvent(info->formId, info->objectId, "onBig",
                                            wxString::FromUTF8(kroVariantStringify(text)));
    kroVariantFree(text);
    return nullptr;
}

std::string Evaluate(FlashInstance* instance, const std::string& script);
std::string Sync(const std::string& json);

// Makes a big call through the plug-in host itself (as a handler that runs
// the main loop may see), then answers a big text of its own: each reply
// must be its own call's.
std::string g_nestedReply;
kroVariant Nested(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    g_nestedReply = Evaluate(nullptr, Sync("[\"kro.Pin.big\",300000]"));
    return kroVariantNewString(BigText(static_cast<size_t>(kroVariantGetInt(argv[0]))).c_str());
}

// An extension's proxy may answer no text at all.
const char* SilentProxy(fnCommand_t, const vorn4CallInfo_t*, int, kroVariant*) { return nullptr; }

bool Init();
void Shut();
module_t g_module = {Init, Shut, nullptr, 0};
bool Init()
{
    ModuleAddCommand(g_module, "kro.Pin.echo", Echo, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Pin.big", Big, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Pin.nothing", Nothing, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Pin.silent", Nothing, SilentProxy);
    ModuleAddCommand(g_module, "kro.Pin.event", Event, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Pin.bigEvent", BigEvent, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Pin.nested", Nested, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Pin.\xc3\xa9t\xc3\xa9", Echo, ProxyCallback);
    return true;
}
void Shut() { ModuleReset(g_module); }

uint64_t Fnv(const std::string& s)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// A reply as the test states it: the bytes themselves when short, else length and digest.
std::string Pin(const std::string& reply)
{
    if (reply.size() <= 160)
        return reply;
    char buf[64];
    std::snprintf(buf, sizeof buf, "#%zu:%016llx", reply.size(), static_cast<unsigned long long>(Fnv(reply)));
    return buf;
}

std::string Script(bool async, const std::string& ids, const std::string& json)
{
    return "try { __flash__toXML(QelOnCommand(" + std::string(async ? "true" : "false") + "," + ids + ",\"" +
           Base64::encode(json) + "\")) ; } catch (e) { \"<undefined/>\"; }";
}

std::string Sync(const std::string& json) { return Script(false, "0,0", json); }

std::string Evaluate(FlashInstance* instance, const std::string& script)
{
    NPString text{script.data(), static_cast<uint32_t>(script.size())};
    NPVariant result;
    FlashHost::NullToVariant(result);
    EXPECT_TRUE(FlashHost::GetSingleton().GetBrowserFuncs().evaluate(instance ? instance->GetNPP() : nullptr,
                                                                       nullptr, &text, &result));
    std::string reply = result.type == NPVariantType_String
                            ? std::string(result.value.stringValue.UTF8Characters, result.value.stringValue.UTF8Length)
                            : std::string("<not a string>");
    FlashHost::GetSingleton().GetBrowserFuncs().releasevariantvalue(&result);
    return reply;
}

struct Case
{
    const char* what;
    std::string script;
    FlashInstance* instance;
    std::string reply; // as Pin() states it
};

class BridgeReplies : public ::testing::Test
{
protected:
    CommandHarness h{{ModuleRecord(g_module, Init, Shut), kroFileSystem::GetModule()}};
    FakeInstance as3{0}, as3Seven{7}, old{2}, lost{9};
    void SetUp() override
    {
        CommandCentre& cc = CommandCentre::GetSingleton();
        FakeForm& a = FakeForm::Fake(0, "main", true, &as3);
        FakeForm& b = FakeForm::Fake(7, "seven", true, &as3Seven);
        FakeForm& c = FakeForm::Fake(2, "old", false, &old);
        c.m_swfTempPath = wxString::FromUTF8("/tmp/KRS \xc3\xa9/a\"b");
        ASSERT_TRUE(cc.AddForm(0, &a));
        ASSERT_TRUE(cc.AddForm(7, &b));
        ASSERT_TRUE(cc.AddForm(2, &c));
    }
    // Both ways in must answer the same bytes.
    void Check(const std::vector<Case>& cases)
    {
        for (const Case& c : cases)
        {
            EXPECT_EQ(Pin(h.Raw(c.script, c.instance)), c.reply) << c.what;
            EXPECT_EQ(Pin(Evaluate(c.instance, c.script)), c.reply) << c.what << " (evaluate)";
        }
    }
};
} // namespace

TEST_F(BridgeReplies, TextsValuesAndIds)
{
    const std::string shortScript = "QelOnCommand(false,5,6,\"" + Base64::encode("[\"kro.Pin.echo\"]");
    Check({
        {"no call", "alert(1)", nullptr, "<string></string>"},
        {"empty script", "", nullptr, "<string></string>"},
        {"escapes", Sync("[\"kro.Pin.echo\"," + JsonQuote(kEscapes) + "]"), nullptr,
         "<string>WyAwLCAwLCAwLCAicVwiYlxcc1wvXGJcdTAwMGNcblxyXHRcdTAwMDFcdTAwMWZ/IMOp4oKs8J+YgOKAqCIgXQ==</string>"},
        {"escaped input", Sync("[\"kro.Pin.echo\",\"\\u00e9\\ud83d\\ude00\\u0000x\\/\\\"\"]"), nullptr,
         "<string>WyAwLCAwLCAwLCAiw6nwn5iAXHUwMDAweFwvXCIiIF0=</string>"},
        {"every kind",
         Sync("[\"kro.Pin.echo\",0,-1,2147483647,2147483648,1.5,1e300,-0.0,true,false,null,{\"a\":[1,{\"b\":\"c\"}]},[],{}]"),
         nullptr, "#593:f6a2ca09fcc5665d"},
        {"ids", Script(false, " 12x,-4", "[\"kro.Pin.echo\"]"), nullptr, "<string>WyAxMiwgLTQsIDAgXQ==</string>"},
        {"ids out of range", Script(false, "99999999999,-99999999999", "[\"kro.Pin.echo\"]"), nullptr,
         "<string>WyAtMSwgLTEsIDAgXQ==</string>"},
        {"empty tokens", "QelOnCommand(false,,,\"" + Base64::encode("[\"kro.Pin.echo\"]") + "\")) ;", nullptr,
         "<string>WyAwLCAwLCAwIF0=</string>"},
        {"no end marker", shortScript, nullptr, "<string>WyA1LCA2LCAwIF0=</string>"},
        {"extra tokens", Script(false, "1,2", "[\"kro.Pin.echo\"]") + ",\"x\",9", nullptr,
         "<string>WyAxLCAyLCAwIF0=</string>"},
        {"non-ASCII before the quote",
         "QelOnCommand(false,1,1,\xc3\xa9" + Base64::encode("[\"kro.Pin.echo\"]") + "\")) ;", nullptr,
         "<string>WyAxLCAxLCAwIF0=</string>"},
        {"non-ASCII name", Sync("[\"kro.Pin.\xc3\xa9t\xc3\xa9\",\"\xe2\x82\xac\"]"), nullptr,
         "<string>WyAwLCAwLCAwLCAi4oKsIiBd</string>"},
        {"empty array", Sync("[]"), nullptr, ""},
        {"object", Sync("{\"a\":1}"), nullptr, "<string></string>"},
        {"not JSON", Sync("not json"), nullptr, "<string></string>"},
        {"bad Base64", "QelOnCommand(false,0,0,\"!!!\")) ;", nullptr, "<string></string>"},
        {"invalid UTF-8 call", Sync("[\"kro.Pin.echo\",\"\xff\"]"), nullptr, "<string></string>"},
        {"invalid UTF-8 script", Sync("[\"kro.Pin.echo\"]") + "\x80", nullptr, "<string></string>"},
        {"NUL ends the JSON", Sync(std::string("[\"kro.Pin.echo\",1]\0junk", 23)), nullptr,
         "<string>WyAwLCAwLCAwLCAxIF0=</string>"},
        {"null result", Sync("[\"kro.Pin.nothing\"]"), nullptr, "<string>bnVsbA==</string>"},
        {"proxy without text", Sync("[\"kro.Pin.silent\"]"), nullptr, "<string></string>"},
        {"unknown", Sync("[\"kro.pin.echo\"]"), nullptr, "<string></string>"},
        {"number as name", Sync("[1]"), nullptr, "<string></string>"},
        {"null name", Sync("[null]"), nullptr, "<string></string>"},
    });
    // Each way in showed each unknown name once.
    std::vector<std::string> expected;
    for (const char* name : {"kro.pin.echo", "1", ""})
        for (int i = 0; i < 2; ++i)
            expected.push_back(std::string("Error: Couldn't resolve command '") + name + "()'!\n");
    EXPECT_EQ(h.Messages(), expected);
}

TEST_F(BridgeReplies, LargeTexts)
{
    std::vector<Case> cases;
    const std::pair<int, const char*> sizes[] = {
        {0, "<string>IiI=</string>"},
        {1, "<string>ImEi</string>"},
        {2, "<string>ImFiIg==</string>"},
        {3, "<string>ImFiYyI=</string>"},
        {100000, "#241977:9adc6ac43254a8a0"},
        {1 << 20, "#2537313:a5985486f0c81340"},
        {3000001, "#7259277:7fc40829824d5a64"},
    };
    for (auto& [n, reply] : sizes)
        cases.push_back({"big", Sync("[\"kro.Pin.big\"," + std::to_string(n) + "]"), nullptr, reply});
    // A megabyte coming in as an argument and going back.
    cases.push_back({"big argument", Sync("[\"kro.Pin.echo\"," + JsonQuote(BigText(1 << 20)) + "]"), nullptr,
                     "#2537329:01ccc62302b9c0fe"});
    Check(cases);

    // A big reply whose handler made a big call of its own on the way.
    const std::string inner = Pin(h.Raw(Sync("[\"kro.Pin.big\",300000]")));
    for (const int n : {5, 1 << 20})
    {
        const std::string outer = Pin(h.Raw(Sync("[\"kro.Pin.big\"," + std::to_string(n) + "]")));
        g_nestedReply.clear();
        EXPECT_EQ(Pin(Evaluate(nullptr, Sync("[\"kro.Pin.nested\"," + std::to_string(n) + "]"))), outer) << n;
        EXPECT_EQ(Pin(g_nestedReply), inner) << n;
    }
}

// Big replies one after another, smaller and bigger, each in a block that
// the one before it may have left for it: each is whole, as the harness's
// own path answers it.
TEST_F(BridgeReplies, BigRepliesInARowAreEachWhole)
{
    for (const int n : {3000001, 2500000, 3000001, 1 << 20, 2500000, 9000000, 3000001})
    {
        const std::string call = Sync("[\"kro.Pin.big\"," + std::to_string(n) + "]");
        EXPECT_EQ(Pin(Evaluate(nullptr, call)), Pin(h.Raw(call))) << n;
    }
}

// The last big block handed out is kept when it comes back, for the next
// that it fits; any other block is freed.
TEST(ReplyBlocks, TheLastBlockHandedBackServesTheNext)
{
    void* first = kroMallocHuge(8 << 20);
    ASSERT_NE(first, nullptr);
    kroFreeBlock(first);
    void* again = kroMallocHuge(7 << 20);
    EXPECT_EQ(again, first);
    // Two out at once: only the later one is known when they come back.
    void* other = kroMallocHuge(8 << 20);
    ASSERT_NE(other, nullptr);
    kroFreeBlock(again);
    kroFreeBlock(other);
    EXPECT_EQ(kroMallocHuge(8 << 20), other);
    kroFreeBlock(other);
    kroFreeBlock(std::malloc(16));
    kroFreeBlock(kroMallocHuge(100));
    kroFreeBlock(nullptr);
}

// Blocks from a megabyte on are kept alike, in pages of 4 KB below 2 MB and
// of 2 MB from there; the kept one serves a block that fills at least half of it.
TEST(ReplyBlocks, BlocksFromAMegabyteAreKept)
{
    const std::pair<size_t, size_t> cases[] = {
        {(1 << 20) + (1 << 19), (1 << 20) + 100},
        {1 << 20, 1 << 20},
        {(3 << 20) + 1, (2 << 20) + 1},
    };
    for (const auto& [first, next] : cases)
    {
        char* block = static_cast<char*>(kroMallocHuge(first));
        ASSERT_NE(block, nullptr);
        block[first - 1] = 1;
        kroFreeBlock(block);
        char* again = static_cast<char*>(kroMallocHuge(next));
        EXPECT_EQ(again, block) << first << " then " << next;
        again[next - 1] = 1;
        kroFreeBlock(again);
    }
}

namespace
{
// The sanitizers bring allocators of their own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;
#elif defined(__has_feature)
constexpr bool kOwnAllocator = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kOwnAllocator = false;
#endif

long AnonKb()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    long kb = -1;
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "RssAnon: %ld kB", &kb) == 1)
            break;
    if (f)
        std::fclose(f);
    return kb;
}

// Touched blocks of 256 KB, `mb` megabytes in all, freed; each is followed
// by one that is kept (and never touched), so that they stay within the heap.
void FreedInTheMiddle(size_t mb, std::vector<void*>& holders)
{
    std::vector<char*> blocks;
    for (size_t i = 0; i < mb * 4; ++i)
    {
        blocks.push_back(static_cast<char*>(std::malloc(256 << 10)));
        std::memset(blocks.back(), 1, 256 << 10);
        holders.push_back(std::malloc(200 << 10));
    }
    for (char* b : blocks)
        std::free(b);
}
} // namespace

// The heaps' free memory goes back once it has grown by more than the value
// since the last time, and stays for the next calls while it has not.
TEST(GiveBack, FreeMemoryGoesBackOnlyOnceItOutgrowsTheValue)
{
    if (kOwnAllocator)
        GTEST_SKIP() << "the sanitizer's allocator keeps memory its own way";
    kroBoundArenas();
    std::vector<void*> holders;
    kroGiveBackAfter(1 << 20); // from here on, measured from what is kept now
    FreedInTheMiddle(4, holders);
    const long kept = AnonKb();
    kroGiveBackAfter(8 << 20);
    EXPECT_GT(AnonKb(), kept - 1024) << "4 MB freed, a value of 8 MB: kept";
    kroGiveBackAfter((1 << 20) - 1);
    EXPECT_GT(AnonKb(), kept - 1024) << "a small value: nothing happens";
    FreedInTheMiddle(32, holders);
    const long grown = AnonKb();
    kroGiveBackAfter(1 << 20);
    EXPECT_LT(AnonKb(), grown - 24 * 1024) << "36 MB freed, a value of 1 MB: given back";
    for (void* h : holders)
        std::free(h);
}

TEST_F(BridgeReplies, HandshakeAndShortcut)
{
    const std::string init = "[\"kro.init\"]";
    auto shortcut = [](const std::string& id, const std::string& list)
    { return "try { __flash__toXML(QelOnCommand2(false," + id + ",0,[\"kro.FileSystem.BinaryFile.setDataBA\"," + list + "])) ; } catch (e) { \"<undefined/>\"; }"; };
    ASSERT_EQ(h.Call("[\"kro.FileSystem.BinaryFile.create\"]"), "0");
    Check({
        {"handshake, form 0", Sync(init), &as3, "<string>MA==</string>"},
        {"handshake, form 7", Script(true, "0,0", init), &as3Seven, "<string>Nw==</string>"},
        {"handshake in an argument", Sync("[\"kro.Pin.echo\",\"x kro.init\"]"), &as3, "<string>MA==</string>"},
        {"handshake after a NUL", Sync(std::string("[\"kro.Pin.echo\"]\0kro.init", 25)), &as3,
         "<string>MA==</string>"},
        {"handshake, old movie", Sync(init), &old,
         "<string>eyAiZm9ybUlkIjogMiwgInN3Zk5hbWUiOiAiXC90bXBcL0tSUyDDqVwvYVwiYiIgfQ==</string>"},
        {"handshake, unknown form", Sync(init), &lost, "<string></string>"},
        {"handshake, no instance", Sync(init), nullptr, "<string></string>"},
        {"shortcut, no buffer", shortcut("77", "[1,2,3]"), &as3, "<string>ZmFsc2U=</string>"},
        {"shortcut", shortcut("0", "[1,2,255]"), &as3, "<string>dHJ1ZQ==</string>"},
        {"shortcut, old movie", shortcut("0", "[1,2,3]"), &old, "<string></string>"},
        {"shortcut, no instance", shortcut("0", "[1,2,3]"), nullptr, "<string></string>"},
        {"shortcut, no list", shortcut("0", "7"), &as3, "<string></string>"},
        {"shortcut, other command", "QelOnCommand2(false,0,0,[\"kro.Other\",[1]])) ; }", &as3,
         "<string></string>"},
    });
    TempDir dir;
    EXPECT_EQ(h.Call("[\"kro.FileSystem.BinaryFile.writeDataBA\",0," + JsonQuote(dir.file("b")) + "]"), "true");
    EXPECT_EQ(ReadFileBytes(dir.file("b")), "\x01\x02\xff");
}

TEST_F(BridgeReplies, AsynchronousCallsAndEvents)
{
    const std::string name = "on\xc3\x89v\xc3\xa9nement";
    const std::string value = "{\"t\":" + JsonQuote(kEscapes) + ",\"n\":[1,2.5,null]}";
    const std::string calls[] = {
        Script(true, "3,4", "[\"kro.Pin.event\"," + JsonQuote(name) + "," + value + "]"),
        Script(true, "3,5", "[\"kro.Pin.bigEvent\",1000001]"),
        // Carries the text that keeps it on the main thread.
        Script(true, "3,6", "[\"kro.Pin.event\",\"onMain\",\"kro.Dialogs\"]"),
    };
    for (const std::string& call : calls)
        EXPECT_EQ(h.Raw(call), "<string></string>");
    for (const std::string& call : calls)
        EXPECT_EQ(Evaluate(nullptr, call), "<string></string>");
    ASSERT_TRUE(h.PumpUntil([&] { return h.Events().size() == 6; }));
    std::vector<std::string> got;
    for (const RecordedEvent& e : h.Events())
        got.push_back(std::to_string(e.formId) + " " + std::to_string(e.objectId) + " " + Pin(e.name) + " " +
                      Pin(e.value));
    std::sort(got.begin(), got.end());
    const std::vector<std::string> expected = {
        "3 4 on\xc3\x89v\xc3\xa9nement { \"t\": \"q\\\"b\\\\s\\/\\b\\u000c\\n\\r\\t\\u0001\\u001f\x7f \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xe2\x80\xa8\", \"n\": [ 1, 2.500000, null ] }",
        "3 4 on\xc3\x89v\xc3\xa9nement { \"t\": \"q\\\"b\\\\s\\/\\b\\u000c\\n\\r\\t\\u0001\\u001f\x7f \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xe2\x80\xa8\", \"n\": [ 1, 2.500000, null ] }",
        "3 5 onBig #1814817:c5a1a784082178e7",
        "3 5 onBig #1814817:c5a1a784082178e7",
        "3 6 onMain \"kro.Dialogs\"",
        "3 6 onMain \"kro.Dialogs\"",
    };
    EXPECT_EQ(got, expected);
}

TEST_F(BridgeReplies, EventsIntoTheMovie)
{
    CommandCentre& cc = CommandCentre::GetSingleton();
    cc.SetEventRecorder(nullptr); // deliver for real
    FakeInstance inst(3);
    cc.AddForm(3, &FakeForm::Fake(3, "f", true, &inst));
    const std::string name = "on\xc3\x89v\xc3\xa9nement";
    const std::string value = "{\"t\":" + JsonQuote(kEscapes) + "}";
    EXPECT_EQ(h.Raw(Script(true, "3,4", "[\"kro.Pin.event\"," + JsonQuote(name) + "," + value + "]")),
              "<string></string>");
    EXPECT_EQ(h.Raw(Script(true, "3,-5", "[\"kro.Pin.bigEvent\",1000001]")), "<string></string>");
    cc.PostEvent(3, 0, "onComplete", "{ }");
    cc.PostEvent(8, 0, "onComplete", "{ }"); // no such form
    ASSERT_TRUE(h.PumpUntil([&] { return inst.calls.size() == 3; }));
    std::vector<std::string> got;
    for (const std::string& call : inst.calls)
        got.push_back(Pin(call));
    std::sort(got.begin(), got.end());
    const std::vector<std::string> expected = {
        "#225:71cb9d11c835245e",
        "#2419894:f70bc0fb4bb52d14",
        "<invoke name=\"QelOnAsyncEvent\" returntype=\"xml\"><arguments><string>onComplete</string><string>0</string><string>eyB9</string></arguments></invoke>",
    };
    EXPECT_EQ(got, expected);
    cc.RemoveForm(3);
    cc.SetEventRecorder(nullptr);
}

// Text that is not well-formed UTF-8 reads as no call: overlong forms, UTF-16
// surrogates and values above U+10FFFF included. The extremes of well-formed
// text reach the handler byte for byte.
TEST_F(BridgeReplies, OnlyWellFormedUtf8IsACall)
{
    const std::string bad[] = {
        "\xc0\xaf", "\xc1\xbf", "\xe0\x80\xaf", "\xe0\x9f\xbf", "\xed\xa0\x80", "\xed\xbf\xbf",
        "\xf0\x80\x80\xaf", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xf8\x88\x80\x80\x80",
        "\xff", "\x80", "\xe2\x82", "\xc3", "\xe2\x82\x41", "\xf0\x9f\x98",
    };
    for (const std::string& b : bad)
    {
        const std::string call = "[\"kro.Pin.echo\",\"a" + b + "\"]";
        EXPECT_EQ(h.Raw(Sync(call)), "<string></string>") << call;
        EXPECT_EQ(Evaluate(nullptr, Sync(call)), "<string></string>") << call;
        // In the script itself, outside the call's Base64.
        EXPECT_EQ(Evaluate(nullptr, Sync("[\"kro.Pin.echo\"]") + b), "<string></string>") << call;
    }
    const std::string good[] = {
        "\xc2\x80", "\xdf\xbf", "\xe0\xa0\x80", "\xed\x9f\xbf", "\xee\x80\x80", "\xef\xbf\xbf",
        "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf", std::string("\x7f\x01", 2),
    };
    for (const std::string& g : good)
    {
        const std::string call = "[\"kro.Pin.echo\"," + JsonQuote("a" + g) + "]";
        EXPECT_EQ(CommandHarness::DecodeReply(Evaluate(nullptr, Sync(call) + g)),
                  "[ 0, 0, 0, " + JsonQuote("a" + g) + " ]")
            << call;
    }
    EXPECT_TRUE(h.Messages().empty());
}
