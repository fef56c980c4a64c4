// The browser functions the host hands the plug-in, called through the table
// the plug-in receives.
#include "curlproxy.h"
#include "flashhost/flashhost.h"
#include "flashhost/flashhttp.h"
#include "flashhost/flashinstance.h"
#include "command.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Calls the entries of the host's function table directly, as a plug-in would, and checks return
// codes, written results and reference counts. Instances are bare objects whose settings the tests
// read or set as plain members, so no plug-in is needed. The tests share the one FlashHost, so the
// URL test shuts down its requests and removes its opener, and the window object's references are
// given back. Strings and objects handed out by the table are released through the table again.
NPNetscapeFuncs& B() { return FlashHost::GetSingleton().GetBrowserFuncs(); }

// An instance that never reaches a plug-in; it records redraw requests.
class BareInstance : public FlashInstance
{
public:
    BareInstance() = default;
    void RedrawRect(int l, int t, int r, int b) override { rects.push_back({l, t, r, b}); }
    // One entry for each call, in the order left, top, right, bottom, which differs from the field
    // order of NPRect.
    std::vector<std::vector<int>> rects;
};

std::string Text(const NPVariant& v)
{
    // Uses the stored length rather than a terminator, and looks at the string member only when
    // the type says that it is the valid one.
    return v.type == NPVariantType_String
               ? std::string(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length)
               : std::string("<not a string>");
}

// A global because NPClass takes a plain function pointer, which can't carry test state; a test
// must reset it before counting.
int g_invalidated = 0;
void CountingInvalidate(NPObject*) { ++g_invalidated; }

// Packs both ids into one number so that a single reply proves both: form 3 and object 4 give 304.
kroVariant Echo(const vorn4CallInfo_t* info, int, kroVariant*) { return kroVariantNewInt(info->formId * 100 + info->objectId); }
module_t g_module = {nullptr, nullptr, nullptr, 0};
bool Init()
{
    ModuleAddCommand(g_module, "kro.Test.echo", Echo, ProxyCallback);
    return true;
}
void Shut() { ModuleReset(g_module); }
} // namespace

TEST(BrowserTable, SizeVersionAndEveryEntry)
{
    EXPECT_EQ(B().size, sizeof(NPNetscapeFuncs));
    EXPECT_EQ(B().version, 27);
    // Skips the two 16-bit fields, size and version, and the padding that aligns the first pointer
    // to 8 bytes. From there the table is read as a plain array of pointers, and the message
    // numbers entries from 1.
    auto* entries = reinterpret_cast<void* const*>(reinterpret_cast<const char*>(&B()) + 8);
    for (int i = 0; i < 55; ++i)
        EXPECT_NE(entries[i], nullptr) << "entry " << i + 1;
    EXPECT_STREQ(B().uagent(nullptr),
                 "Mozilla/5.0 (Macintosh; U; Intel Mac OS X 10.5; en-GB; rv:1.9.2.13) Gecko/20101203 Firefox/3.6.13");
}

TEST(BrowserTable, StringIdentifiers)
{
    for (const char* name : {"location", "top", "CallFunction", "GotoFrame", "TGotoLabel", "GetVariable",
                             "SetVariable", "LoadMovie", "toString"})
    {
        std::string copy = name; // compared by content, answered by the host's own copy
        NPIdentifier a = B().getstringidentifier(copy.c_str());
        EXPECT_NE(a, nullptr) << name;
        EXPECT_EQ(a, B().getstringidentifier(name)) << name;
        EXPECT_NE(a, static_cast<const void*>(copy.c_str()));
    }
    // Near misses: matching is case-sensitive, nothing is trimmed, and an unknown name gives null
    // rather than a new identifier.
    for (const char* other : {"Play", "location ", "Location", "", "callfunction"})
        EXPECT_EQ(B().getstringidentifier(other), nullptr) << other;
    EXPECT_EQ(B().getstringidentifier(nullptr), nullptr);
    EXPECT_NE(B().getstringidentifier("top"), B().getstringidentifier("location"));

    // Only the six method names come back as text.
    for (const char* name : {"location", "top", "toString"})
        EXPECT_EQ(B().utf8fromidentifier(B().getstringidentifier(name)), nullptr) << name;
    EXPECT_EQ(B().utf8fromidentifier(nullptr), nullptr);
    // The text belongs to the caller, who returns it with memfree; the host's own copy of the name
    // is not handed out.
    NPUTF8* text = B().utf8fromidentifier(B().getstringidentifier("GetVariable"));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "GetVariable");
    B().memfree(text);
    // A null identifier still counts as a string, and integer identifiers don't exist here.
    EXPECT_TRUE(B().identifierisstring(nullptr));
    EXPECT_EQ(B().getintidentifier(3), nullptr);
}

TEST(BrowserTable, WindowProperties)
{
    struct Case
    {
        const char* identifier;
        bool answer;
        std::string value;
    } cases[] = {
        {"location", true, "file://127.0.0.1/index.htm"},
        {"top", true, "file://127.0.0.1"},
        {"toString", false, ""},
        {"GetVariable", false, ""},
    };
    for (auto& c : cases)
    {
        NPVariant result;
        // A recognisable value put in beforehand, so that the refused cases can prove the result
        // was left alone.
        result.type = NPVariantType_Int32;
        result.value.intValue = 77;
        // Instance and object are both null: the answer depends on the identifier alone.
        EXPECT_EQ(B().getproperty(nullptr, nullptr, B().getstringidentifier(c.identifier), &result), c.answer);
        if (c.answer)
        {
            EXPECT_EQ(Text(result), c.value);
            B().releasevariantvalue(&result);
            EXPECT_EQ(result.type, NPVariantType_Void);
        }
        else
        {
            EXPECT_EQ(result.type, NPVariantType_Int32) << c.identifier; // unwritten
            EXPECT_EQ(result.value.intValue, 77);
        }
    }
}

TEST(BrowserTable, CapabilityAnswers)
{
    // The two instances differ only in direct mode, so any difference in their answers comes from
    // that flag. Variable 2003, for example, answers 0 for the first and 1 for the second.
    BareInstance plain, direct;
    direct.m_directMode = true;
    struct Case
    {
        int variable;
        NPError answer;
        int plainValue;  // -1: nothing written
        int directValue;
    } cases[] = {
        {3, 0, -1, -1},     {17, 0, 1, 1},      {18, 0, 0, 0},      {2000, 0, 0, 0},
        {2001, 0, 1, 1},    {2003, 0, 0, 1},    {2004, 0, 0, 1},    {3000, 0, 0, 0},
        {3001, 0, 1, 1},    {3002, 0, 1, 1},    {74656, 0, 1, 1},   {2002, 1, -1, -1},
        {1, 1, -1, -1},     {99, 1, -1, -1},
    };
    for (auto& c : cases)
        for (auto [instance, expected] : {std::pair{&plain, c.plainValue}, std::pair{&direct, c.directValue}})
        {
            unsigned char value[8];
            // The fill byte is neither 0 nor 1, so it shows whether anything was written, and
            // whether a write went past the first byte.
            std::memset(value, 0xAA, sizeof value);
            EXPECT_EQ(B().getvalue(instance->GetNPP(), static_cast<NPNVariable>(c.variable), value), c.answer)
                << c.variable;
            // Success doesn't imply a written value: variable 3 answers 0 and yet leaves the
            // buffer as it was.
            if (expected < 0)
                EXPECT_EQ(value[0], 0xAA) << c.variable;
            else
            {
                EXPECT_EQ(value[0], expected) << c.variable;
                EXPECT_EQ(value[1], 0xAA) << c.variable << ": one byte only";
            }
        }
    // The CoreAnimation questions without an instance.
    NPBool b = 7;
    // The variable starts at 7, so the 0 read back must have been written by the call.
    EXPECT_EQ(B().getvalue(nullptr, NPNVsupportsCoreAnimationBool, &b), 0);
    EXPECT_EQ(b, 0);
    // This answer is a whole double, unlike the one-byte answers above.
    double scale = 0;
    EXPECT_EQ(B().getvalue(nullptr, NPNVcontentsScaleFactor, &scale), 0);
    EXPECT_EQ(scale, 1.0);

    // Each question for the window object hands out one more reference.
    NPObject* window = FlashHost::GetSingleton().GetWindowObject();
    // Counts are compared with this starting value because the window object is shared and already
    // has references of its own.
    const uint32_t before = window->referenceCount;
    NPObject* got1 = nullptr;
    NPObject* got2 = nullptr;
    EXPECT_EQ(B().getvalue(nullptr, NPNVWindowNPObject, &got1), 0);
    EXPECT_EQ(B().getvalue(nullptr, NPNVWindowNPObject, &got2), 0);
    EXPECT_EQ(got1, window);
    EXPECT_EQ(window->referenceCount, before + 2);
    // Each answer must be paired with one release, which brings the count back to where it began.
    B().releaseobject(got1);
    B().releaseobject(got2);
    EXPECT_EQ(window->referenceCount, before);
    // The window object has no members.
    EXPECT_FALSE(window->_class->hasMethod(window, B().getstringidentifier("CallFunction")));
}

TEST(BrowserTable, InstanceSettings)
{
    struct Case
    {
        int variable;
        intptr_t value;
        NPError answer;
        bool windowed, transparent, cg, ca;
    } cases[] = {
        {3, 1, 0, true, false, false, false},   {3, 0, 0, false, false, false, false},
        {4, 1, 0, false, true, false, false},   {7, 1, 0, false, false, false, false},
        {1000, 1, 0, false, false, true, false}, {1000, 2, 0, false, false, false, false},
        {1000, 3, 0, false, false, false, true}, {1000, 4, 0, false, false, false, true},
        {1000, 9, 0, false, false, false, false}, {1001, 1, 0, false, false, false, false},
        {99, 1, 1, false, false, false, false},
    };
    for (auto& c : cases)
    {
        // A new instance for each row, since a drawing-model flag set by one row would stay set in
        // the next.
        BareInstance i;
        // The value travels in the pointer argument itself and is not an address to read from: 1
        // for variable 3 makes the instance windowed, 0 does not.
        EXPECT_EQ(B().setvalue(i.GetNPP(), static_cast<NPPVariable>(c.variable), reinterpret_cast<void*>(c.value)),
                  c.answer)
            << c.variable << "/" << c.value;
        EXPECT_EQ(i.m_windowed, c.windowed) << c.variable;
        EXPECT_EQ(i.m_transparent, c.transparent) << c.variable;
        EXPECT_EQ(i.m_drawCoreGraphics, c.cg) << c.variable << "/" << c.value;
        // For variable 1000, values 3 and 4 both select this flag, while 2 and 9 are accepted with
        // answer 0 and set neither flag.
        EXPECT_EQ(i.m_drawCoreAnimation, c.ca) << c.variable << "/" << c.value;
        EXPECT_TRUE(i.m_drawQuickDraw);
    }
    // Drawing-model flags are never cleared.
    BareInstance i;
    B().setvalue(i.GetNPP(), NPPVpluginDrawingModel, reinterpret_cast<void*>(1));
    B().setvalue(i.GetNPP(), NPPVpluginDrawingModel, reinterpret_cast<void*>(3));
    EXPECT_TRUE(i.m_drawCoreGraphics);
    EXPECT_TRUE(i.m_drawCoreAnimation);
}

TEST(BrowserTable, UrlRouting)
{
    FlashHost& host = FlashHost::GetSingleton();
    std::vector<std::string> opened;
    bool launch = true;
    // Records the URL before returning launch, so a refused launch is still listed. The lambda
    // holds references to locals of this test and must be removed from the host before they go.
    host.SetBrowserOpener([&](const wxString& url) { opened.push_back(url.utf8_string()); return launch; });
    DisableProxy();
    BareInstance inst;
    inst.SetFormId(6);
    int notify = 0;
    auto requests = [&] { return host.GetHttpRequests().size(); };

    EXPECT_EQ(B().geturlnotify(inst.GetNPP(), "javascript:alert(1)", nullptr, &notify), 10);
    // A target doesn't help: the script scheme is refused before the browser is considered, as the
    // empty list below shows.
    EXPECT_EQ(B().geturlnotify(inst.GetNPP(), "javascript:x", "_blank", &notify), 10);
    EXPECT_EQ(requests(), 0u);
    EXPECT_TRUE(opened.empty());
    // Only the exact lower-case word is refused.
    EXPECT_EQ(B().geturlnotify(inst.GetNPP(), "JavaScript:x", nullptr, &notify), 0);
    // Must hold before back() is used on the next line.
    ASSERT_EQ(requests(), 1u);
    EXPECT_EQ(host.GetHttpRequests().back()->GetFormId(), 6);
    // Any target, an empty one too, goes to the browser and makes no request.
    EXPECT_EQ(B().geturlnotify(inst.GetNPP(), "http://127.0.0.1/a", "", &notify), 0);
    EXPECT_EQ(B().geturl(inst.GetNPP(), "http://127.0.0.1/b", "_blank"), 0);
    launch = false;
    // The failed launch comes back to the plug-in as 1.
    EXPECT_EQ(B().geturl(inst.GetNPP(), "http://127.0.0.1/c", "_blank"), 1);
    EXPECT_EQ(opened, (std::vector<std::string>{"http://127.0.0.1/a", "http://127.0.0.1/b", "http://127.0.0.1/c"}));
    // With neither a target nor a notification the call fails, and so does the post below; neither
    // starts a request.
    EXPECT_EQ(B().geturl(inst.GetNPP(), "http://127.0.0.1/d", nullptr), 1);
    EXPECT_EQ(B().posturl(inst.GetNPP(), "http://127.0.0.1/e", nullptr, 3, "abc", false), 1);
    // At most the JavaScript:x request is listed; the bound also holds if that one is already
    // gone.
    EXPECT_LE(requests(), 1u);
    // POST with notification: no javascript: or target test.
    EXPECT_EQ(B().posturlnotify(inst.GetNPP(), "javascript:y", "_self", 3, "abc", true, &notify), 0);
    EXPECT_EQ(host.GetHttpRequests().back()->GetFormId(), 6);
    // An empty buffer is answered with 9, a missing instance with 1.
    EXPECT_EQ(B().posturlnotify(inst.GetNPP(), "javascript:y", nullptr, 0, "", false, &notify), 9);
    EXPECT_EQ(B().posturlnotify(nullptr, "javascript:y", nullptr, 3, "abc", false, &notify), 1);
    EXPECT_EQ(opened.size(), 3u);

    // The requests for a scheme the transfer library lacks fail and finish.
    auto allDone = [&]
    {
        for (FlashHttp* r : host.GetHttpRequests())
            if (!r->IsComplete())
                return false;
        return true;
    };
    // Pumps events while waiting for the requests to complete. The limit of 5000 rounds turns a
    // stuck request into a failed check below instead of a hang.
    for (int i = 0; i < 5000 && !allDone(); ++i)
    {
        PumpEventsOnce();
        wxMilliSleep(1);
    }
    EXPECT_TRUE(allDone());
    // Finished requests may still be listed; after Shutdown none may be left.
    host.Shutdown();
    EXPECT_EQ(requests(), 0u);
    // The host outlives this test, while the opener refers to its local variables.
    host.SetBrowserOpener(nullptr);
}

TEST(BrowserTable, ObjectsAndVariants)
{
    EXPECT_EQ(B().createobject(nullptr, nullptr), nullptr);
    // A class without allocate or deallocate: the host allocates, and on the
    // last release calls invalidate and frees the block.
    NPClass bare{};
    bare.structVersion = 3;
    bare.invalidate = CountingInvalidate;
    g_invalidated = 0;
    NPObject* o = B().createobject(nullptr, &bare);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->_class, &bare);
    // A new object starts with one reference, which belongs to the caller.
    EXPECT_EQ(o->referenceCount, 1u);
    EXPECT_EQ(B().retainobject(o), o);
    EXPECT_EQ(o->referenceCount, 2u);
    B().releaseobject(o);
    // The first release only lowers the count from 2 to 1, so invalidate must not have run yet.
    EXPECT_EQ(g_invalidated, 0);
    B().releaseobject(o); // freed here; the sanitizer build checks the free
    // Reads the global counter only, because the object itself is gone by now.
    EXPECT_EQ(g_invalidated, 1);

    // An object variant releases its object; a string variant frees its text.
    NPObject* held = B().createobject(nullptr, &bare);
    // The second reference is for the variant to give up; the first keeps the object alive, so its
    // count can still be read after the variant is released.
    B().retainobject(held);
    NPVariant v;
    v.type = NPVariantType_Object;
    v.value.objectValue = held;
    B().releasevariantvalue(&v);
    EXPECT_EQ(v.type, NPVariantType_Void);
    EXPECT_EQ(held->referenceCount, 1u);
    B().releaseobject(held);
    FlashHost::StringToVariant(wxString::FromUTF8("gr\xc3\xbc\xc3\x9f"), v);
    // Two plain letters and two letters of two bytes each make 6 bytes. The terminator at index 6
    // is present but not counted.
    EXPECT_EQ(v.value.stringValue.UTF8Length, 6u);
    EXPECT_EQ(v.value.stringValue.UTF8Characters[6], '\0');
    B().releasevariantvalue(&v);
    EXPECT_EQ(v.type, NPVariantType_Void);
    EXPECT_EQ(v.value.stringValue.UTF8Characters, nullptr);

    void* block = B().memalloc(16);
    ASSERT_NE(block, nullptr);
    B().memfree(block);
    // Asked to free 100 bytes, the host reports that it freed none.
    EXPECT_EQ(B().memflush(100), 0u);
}

TEST(BrowserTable, EvaluateGoesToTheCommandCentre)
{
    CommandHarness h({ModuleRecord(g_module, Init, Shut)}, false);
    BareInstance inst;
    // Deliberately unlike the ids in the script. The echo must answer 304 from the script's form 3
    // and object 4; the instance's form 2 would give 204.
    inst.SetFormId(2);
    struct Case
    {
        std::string script;
        std::string reply;
    } cases[] = {
        {CommandHarness::Script(false, 3, 4, "[\"kro.Test.echo\"]"), "<string>" + Base64::encode("304") + "</string>"},
        {"no call here", "<string></string>"},
        {"", "<string></string>"},
    };
    for (auto& c : cases)
    {
        // Points into c.script without copying it and carries an explicit length, so the case must
        // outlive the call.
        NPString script{c.script.c_str(), static_cast<uint32_t>(c.script.size())};
        NPVariant result;
        FlashHost::NullToVariant(result);
        // Succeeds even for text that holds no call and for empty text; the plug-in then gets an
        // empty string element as the reply.
        EXPECT_TRUE(B().evaluate(inst.GetNPP(), nullptr, &script, &result));
        EXPECT_EQ(Text(result), c.reply);
        B().releasevariantvalue(&result);
    }
}

TEST(BrowserTable, PointsAndRedraws)
{
    BareInstance inst;
    double x = -1, y = -1;
    // Converting within one space returns the point unchanged; the -1 values set before show that
    // both results were written.
    EXPECT_TRUE(B().convertpoint(inst.GetNPP(), 3, 4, NPCoordinateSpaceScreen, &x, &y, NPCoordinateSpaceScreen));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    EXPECT_FALSE(B().convertpoint(inst.GetNPP(), 3, 4, NPCoordinateSpaceScreen, nullptr, nullptr,
                                  NPCoordinateSpaceScreen));
    // Values just below and just above the valid coordinate spaces, which run from 1 to 5.
    for (int space : {0, 6})
        EXPECT_FALSE(B().convertpoint(inst.GetNPP(), 3, 4, static_cast<NPCoordinateSpace>(space), &x, &y,
                                      NPCoordinateSpaceFlippedScreen))
            << space;
    // No view: no context menu.
    NPMenu menu{};
    // The answer is 1 with a menu and without one.
    EXPECT_EQ(B().popupcontextmenu(inst.GetNPP(), &menu), 1);
    EXPECT_EQ(B().popupcontextmenu(inst.GetNPP(), nullptr), 1);

    // NPRect is ordered top, left, bottom, right, so {1, 2, 30, 40} reaches RedrawRect as left 2,
    // top 1, right 40, bottom 30.
    NPRect r{1, 2, 30, 40};
    B().invalidaterect(inst.GetNPP(), &r);
    B().invalidaterect(nullptr, &r);
    // Two calls but one entry: the call without an instance is ignored.
    ASSERT_EQ(inst.rects.size(), 1u);
    EXPECT_EQ(inst.rects[0], (std::vector<int>{2, 1, 40, 30}));
}
