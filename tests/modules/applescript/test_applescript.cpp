// kro.AppleScript: the answers of this platform, which has no scripting
// component, and the module's own bookkeeping over a small scripted one.
#include "harness.h"

#include "modules/applescript/kroapplescript.h"
#include "platform/osa/osa.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Turns a C++ string into a JSON string literal, so that sources with quotes, backslashes or
// control characters can be put into the command text built by Call.
const auto J = JsonQuote;

// The inner quotes belong to the value: the module answers a status as a JSON string, and these
// tests compare the raw answer text.
const std::string kNoComponent = "\"-2147450879\"";

// What the scripted component saw, kept past its end.
struct Seen
{
    std::vector<std::string> sources;
    std::vector<int32_t> modes;
    std::vector<osa::AppleEvent> events;
    std::vector<osa::OSType> errorRequests;
    std::vector<std::string> propertyNames;
    std::vector<osa::ID> disposed;
    // Components opened less components closed gives the number still alive. Counting has to
    // happen out here because a destroyed component can no longer be asked.
    int opened = 0;
    int closed = 0;
    osa::OSType type = 0, subtype = 0;
};

// Runs "scripts" by their text: "return <text>" gives that text, "error"
// fails as a script error, "fail" with another status, "nothing" gives no
// value, "raw <bytes>" a display that is not UTF-8, "syntax" does not compile.
class ScriptedComponent : public osa::Component
{
public:
    // Holds a reference only, so the Seen must outlive the component; even the destructor writes
    // to it.
    explicit ScriptedComponent(Seen& seen) : m_seen(seen) { ++m_seen.opened; }
    ~ScriptedComponent() override { ++m_seen.closed; }

    int32_t Compile(const osa::Desc& source, int32_t mode, osa::ID& script) override
    {
        // Recorded before the checks, so a source that is then refused still shows up in sources
        // and modes.
        m_seen.sources.push_back(source.bytes);
        m_seen.modes.push_back(mode);
        if (source.type != osa::kTypeText || source.bytes.rfind("syntax", 0) == 0)
            return -2740;
        m_source = source.bytes;
        // Every compiled script gets id 1, while values count up from 100, so a script id can
        // never be taken for a value id.
        script = 1;
        return 0;
    }
    int32_t Execute(osa::ID script, osa::ID& result) override
    {
        if (script != 1)
            return -1750;
        if (m_source == "error")
            return osa::kScriptError;
        if (m_source == "fail")
            return -1708;
        // Success with result left untouched: the caller sees only the id it put there itself,
        // which is how a run without a value is played.
        if (m_source == "nothing")
            return 0;
        // Keeps what follows the first space: "return 3" gives "3". Without a space, find gives
        // npos, and npos + 1 wraps to 0, so the whole source is kept.
        result = Keep(m_source.substr(m_source.find(' ') + 1));
        return 0;
    }
    int32_t ExecuteEvent(const osa::AppleEvent& event, osa::ID script, osa::ID& result) override
    {
        // The event is copied before the script id is checked, so refused events are recorded too.
        m_seen.events.push_back(event);
        if (script != 1)
            return -1750;
        // A fixed text that no script here returns, so it would stand out if runEvent replaced the
        // result of the last run.
        result = Keep("from handler");
        return 0;
    }
    int32_t Display(osa::ID value, osa::OSType type, osa::Desc& out) override
    {
        // The count check comes first because m_values[value] would otherwise add an empty entry
        // for an unknown id.
        if (!m_values.count(value) || type != osa::kTypeText)
            return -1700;
        out = osa::Desc::Text(m_values[value]);
        // The bytes 0xff and 0xfe cannot occur in UTF-8. The switch is on the compiled source, so
        // every value displayed under such a script comes out this way.
        if (m_source.rfind("raw ", 0) == 0)
            out.bytes = "\xff\xfe";
        return 0;
    }
    int32_t ScriptError(osa::OSType selector, osa::OSType type, osa::Desc& out) override
    {
        m_seen.errorRequests.push_back(selector);
        out = osa::Desc::Text("the message");
        return type == osa::kTypeText ? 0 : -1700;
    }
    int32_t GetProperty(osa::ID script, const osa::Desc& name, osa::ID& value) override
    {
        m_seen.propertyNames.push_back(name.bytes);
        if (script != 1 || !m_properties.count(name.bytes))
            return -1753;
        // Each read keeps a new value under its own id, so disposing of that value leaves the
        // property itself in place.
        value = Keep(m_properties[name.bytes]);
        return 0;
    }
    int32_t SetProperty(osa::ID script, const osa::Desc& name, osa::ID value) override
    {
        m_seen.propertyNames.push_back(name.bytes);
        if (script != 1)
            return -1750;
        // Stores the text and not the id, so the property survives when the value it was set from
        // is disposed of.
        m_properties[name.bytes] = m_values[value];
        return 0;
    }
    int32_t CoerceFromDesc(const osa::Desc& desc, osa::ID& value) override
    {
        value = Keep(desc.bytes);
        return 0;
    }
    int32_t CoerceToDesc(osa::ID value, osa::OSType type, osa::Desc& out) override
    {
        if (!m_values.count(value) || type != osa::kTypeWildCard)
            return -1700;
        out = osa::Desc::Text(m_values[value]);
        return 0;
    }
    int32_t Dispose(osa::ID id) override
    {
        // Every id is noted, including script id 1, which is not in m_values; erasing an absent
        // key does nothing.
        m_seen.disposed.push_back(id);
        m_values.erase(id);
        return 0;
    }

private:
    // Stores a text as a new value and returns its id. Ids are not reused within one component,
    // but a new component starts again at 100.
    osa::ID Keep(const std::string& text)
    {
        m_values[m_next] = text;
        return m_next++;
    }

    Seen& m_seen;
    // Set only by a successful Compile; Execute and Display pick their behaviour from it.
    std::string m_source;
    std::map<osa::ID, std::string> m_values;
    std::map<std::string, std::string> m_properties;
    osa::ID m_next = 100;
};

class AppleScript : public ::testing::Test
{
protected:
    // The scripted component is the default one while a test wants it.
    void UseComponent()
    {
        // Only registers the factory; a component is made when the module asks for one. The lambda
        // captures this, so it must be unregistered before the fixture is destroyed, which
        // TearDown does.
        osa::SetComponentFactory(
            [this](osa::OSType type, osa::OSType subtype)
            {
                m_seen.type = type;
                m_seen.subtype = subtype;
                return std::make_unique<ScriptedComponent>(m_seen);
            });
    }
    void TearDown() override
    {
        // Must come before the setScript below: with the factory still in place, that call would
        // open another scripted component instead of leaving none.
        osa::SetComponentFactory(nullptr);
        Call("setScript", J("")); // back to no component, before m_seen goes
    }

    // Builds the JSON command array with 0 as the id. The rest is pasted in as it stands, so it
    // must already be JSON: Call("setScript", J("x")) sends ["kro.AppleScript.setScript",0,"x"].
    std::string Call(const std::string& command, const std::string& rest = "")
    {
        return m_harness.Call("[\"kro.AppleScript." + command + "\",0" + (rest.empty() ? "" : "," + rest) + "]");
    }
    // Compiles and runs a script, answering what run said.
    std::string Run(const std::string& source)
    {
        Call("setScript", J(source));
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and so cannot be
        // used in a function that returns a string.
        EXPECT_EQ(Call("compileScript"), "true") << source;
        return Call("run");
    }

    Seen m_seen;
    CommandHarness m_harness{{kroAppleScript::GetModule()}, false};
};

// First in this program: the state before any script.
TEST_F(AppleScript, WithoutAComponentEveryStepFailsWithItsStatus)
{
    // Empty text means that no step has run yet; after a successful step the answer is "0"
    // instead. This holds only while no earlier test has used the module.
    EXPECT_EQ(Call("getCompilationError"), "\"\"");
    EXPECT_EQ(Call("getLastError"), "\"\"");
    for (const char* create : {"[\"kro.AppleScript.create\"]", "[\"kro.AppleScript.create\",1,\"x\"]"})
        EXPECT_EQ(m_harness.Call(create), "-1");
    // The setScript at the end of the first round is what makes the second one start with a script
    // set.
    for (int round = 0; round < 2; ++round) // before any script, then after one
    {
        SCOPED_TRACE(round);
        EXPECT_EQ(Call("compileScript"), "false");
        EXPECT_EQ(Call("getCompilationError"), kNoComponent);
        EXPECT_EQ(Call("run"), "false");
        EXPECT_EQ(Call("getLastError"), kNoComponent);
        EXPECT_EQ(Call("getResult"), "\"\"");
        EXPECT_EQ(Call("runEvent", "\"h\",[\"a\",\"b\"]"), "false");
        EXPECT_EQ(Call("getProperty", "\"x\""), "\"\"");
        // setProperty answers 0 even here, so its answer says nothing about success.
        EXPECT_EQ(Call("setProperty", "\"x\",\"1\""), "0");
        EXPECT_EQ(Call("setScript", J("return 3")), "0");
    }
}

TEST_F(AppleScript, TheIdIsNeverLookedUp)
{
    for (const char* id : {"0", "424242", "-1", "null", "\"x\"", "[]", "{}"})
    {
        EXPECT_EQ(m_harness.Call(std::string("[\"kro.AppleScript.run\",") + id + "]"), "false") << id;
        EXPECT_EQ(m_harness.Call(std::string("[\"kro.AppleScript.getLastError\",") + id + "]"), kNoComponent) << id;
        EXPECT_EQ(m_harness.Call(std::string("[\"kro.AppleScript.setScript\",") + id + ",\"x\"]"), "0") << id;
    }
}

TEST_F(AppleScript, SourceReachesTheComponentWithBackslashRAsCarriageReturn)
{
    UseComponent();
    Call("setScript", J("line1\\rline2\\\\n\r"));
    // Checked before compileScript is called: setScript alone already opens the component.
    EXPECT_EQ(m_seen.type, osa::Code("osa "));
    EXPECT_EQ(m_seen.subtype, osa::Code("ascr"));
    EXPECT_EQ(Call("compileScript"), "true");
    ASSERT_EQ(m_seen.sources.size(), 1u);
    // Only the backslash followed by r became a carriage return. The two backslashes before n stay
    // as they were, and so does the real carriage return at the end.
    EXPECT_EQ(m_seen.sources[0], "line1\rline2\\\\n\r");
    EXPECT_EQ(m_seen.modes[0], osa::kModeCompileIntoContext);
    EXPECT_EQ(Call("getCompilationError"), "\"0\"");

    Call("setScript", J("syntax error"));
    EXPECT_EQ(Call("compileScript"), "false");
    EXPECT_EQ(Call("getCompilationError"), "\"-2740\"");
    // The message is asked for, and not kept anywhere the movie reads.
    ASSERT_EQ(m_seen.errorRequests.size(), 1u);
    EXPECT_EQ(m_seen.errorRequests[0], osa::Code("errs"));
}

TEST_F(AppleScript, RunResultsAndStatuses)
{
    UseComponent();
    const std::string longText = [] {
        std::string t;
        // Each round adds 5 bytes, a three-byte and a two-byte character, for 7500 bytes in all.
        for (int i = 0; i < 1500; ++i)
            t += "\xe6\x97\xa5\xc3\xa9"; // not in the old 8-bit range, and far past 2096 bytes
        return t;
    }();
    struct Case
    {
        std::string source, run, lastError, result;
    } cases[] = {
        {"return 3", "true", "\"0\"", "\"3\""},
        {"error", "false", "\"-1753\"", "\"\""},
        {"return caf\xc3\xa9", "true", "\"0\"", "\"caf\xc3\xa9\""},
        {"return " + longText, "true", "\"0\"", "\"" + longText + "\""},
        // A run that gives no text of its own never reports the one before it.
        {"fail", "false", "\"-1708\"", "\"\""},
        {"nothing", "true", "\"0\"", "\"\""},
        {"raw bytes", "true", "\"0\"", "\"\""},
    };
    for (const Case& c : cases)
    {
        // Leaves "before" as the last result, so a case expected to give empty text fails if the
        // old one is still reported.
        ASSERT_EQ(Run("return before"), "true");
        ASSERT_EQ(Call("getResult"), "\"before\"");
        Call("setScript", J(c.source));
        ASSERT_EQ(Call("compileScript"), "true");
        // Only the first 20 bytes go into the failure message, to keep the 7500-byte source out of
        // it.
        EXPECT_EQ(Call("run"), c.run) << c.source.substr(0, 20);
        EXPECT_EQ(Call("getLastError"), c.lastError) << c.source.substr(0, 20);
        EXPECT_EQ(Call("getResult"), c.result) << c.source.substr(0, 20);
    }
}

TEST_F(AppleScript, RunEventCallsTheHandlerWithTextArguments)
{
    UseComponent();
    ASSERT_EQ(Run("return 3"), "true");
    struct Case
    {
        std::string arguments;
        // The text expected for each argument, in order. Null becomes an empty text and keeps its
        // place, an object its spaced JSON form, and 2.5 gets six decimals.
        std::vector<std::string> texts;
    } cases[] = {
        {"[\"a\",\"b\"]", {"a", "b"}},
        {"[1,true,null,{\"k\":2},\"\xc3\xa9\",2.5]", {"1", "true", "", "{ \"k\": 2 }", "\xc3\xa9", "2.500000"}},
        {"[]", {}},
        // Anything but an array is no arguments.
        {"\"a,b\"", {}},
        {"5", {}},
        {"null", {}},
        {"{\"0\":\"a\"}", {}},
    };
    for (const Case& c : cases)
    {
        // Leaves this case's event as the only one, so that events[0] below is the right one.
        m_seen.events.clear();
        EXPECT_EQ(Call("runEvent", "\"h\"," + c.arguments), "true") << c.arguments;
        ASSERT_EQ(m_seen.events.size(), 1u);
        const osa::AppleEvent& e = m_seen.events[0];
        EXPECT_EQ(e.eventClass, osa::Code("ascr"));
        EXPECT_EQ(e.eventId, osa::Code("psbr"));
        EXPECT_EQ(e.target.type, osa::Code("psn "));
        // The length is given because the literal begins with a zero byte and would otherwise be
        // read as empty. The second 32-bit number is 2, low byte first.
        EXPECT_EQ(e.target.bytes, std::string("\0\0\0\0\2\0\0\0", 8)); // {0, current process}
        EXPECT_EQ(e.returnId, -1);
        ASSERT_EQ(e.params.count(osa::Code("snam")), 1u);
        EXPECT_EQ(e.params.at(osa::Code("snam")).type, osa::kTypeText);
        EXPECT_EQ(e.params.at(osa::Code("snam")).bytes, "h");
        ASSERT_EQ(e.params.count(osa::Code("----")), 1u);
        const osa::Desc& list = e.params.at(osa::Code("----"));
        EXPECT_EQ(list.type, osa::Code("list"));
        ASSERT_EQ(list.items.size(), c.texts.size()) << c.arguments;
        for (size_t i = 0; i < c.texts.size(); ++i)
        {
            EXPECT_EQ(list.items[i].type, osa::kTypeText);
            EXPECT_EQ(list.items[i].bytes, c.texts[i]) << c.arguments << " #" << i;
        }
    }
    // The last run's texts stay as they were.
    EXPECT_EQ(Call("getResult"), "\"3\"");
    EXPECT_EQ(Call("getLastError"), "\"0\"");

    // Not compiled: the component refuses, and runEvent says so.
    Call("setScript", J("return 4"));
    // Setting a script dropped the compiled one, so the id handed over is not 1 and ExecuteEvent
    // returns -1750.
    EXPECT_EQ(Call("runEvent", "\"h\",[]"), "false");
}

TEST_F(AppleScript, PropertiesOfTheCompiledScript)
{
    UseComponent();
    Call("setScript", J("return 1"));
    // Nothing compiled: no property is asked for.
    EXPECT_EQ(Call("getProperty", "\"p\""), "\"\"");
    EXPECT_TRUE(m_seen.propertyNames.empty());
    ASSERT_EQ(Call("compileScript"), "true");
    EXPECT_EQ(Call("setProperty", "\"p\",\"v\xc3\xa9\""), "0");
    // Reading the value back is the real check, as setProperty also answers 0 when nothing was
    // set.
    EXPECT_EQ(Call("getProperty", "\"p\""), "\"v\xc3\xa9\"");
    EXPECT_EQ(Call("getProperty", "\"missing\""), "\"\"");
    // Names of more than 255 bytes are cut there, never inside a character.
    const std::string name = std::string(254, 'n') + "\xc3\xa9" + "tail";
    m_seen.propertyNames.clear();
    Call("setProperty", J(name) + ",\"x\"");
    EXPECT_EQ(Call("getProperty", J(name)), "\"x\"");
    ASSERT_EQ(m_seen.propertyNames.size(), 2u);
    // The two-byte character fills bytes 255 and 256, so a cut at 255 would split it; the name
    // ends before it, at 254. Reading with the same long name finds the property because it is cut
    // alike.
    EXPECT_EQ(m_seen.propertyNames[0], std::string(254, 'n'));
    // Any value may come as the name or the value.
    EXPECT_EQ(Call("setProperty", "5,[1]"), "0");
    // The name 5 was turned into the text "5" both times, and the array was stored as its spaced
    // JSON text.
    EXPECT_EQ(Call("getProperty", "5"), "\"[ 1 ]\"");
}

TEST_F(AppleScript, ANewScriptDropsTheOldOneAndItsComponent)
{
    UseComponent();
    ASSERT_EQ(Run("return 3"), "true");
    // A copy, because the run above may already have disposed of ids; only those added after this
    // point belong to the new script.
    const std::vector<osa::ID> before = m_seen.disposed;
    Call("setScript", J("return 4"));
    EXPECT_EQ(m_seen.opened, 2);
    EXPECT_EQ(m_seen.closed, 1);
    // The compiled script (1) and the result went with it.
    ASSERT_EQ(m_seen.disposed.size(), before.size() + 2);
    // The script is disposed of before the result.
    EXPECT_EQ(m_seen.disposed[before.size()], 1u);

    // No component any more: the next steps fail with its status.
    osa::SetComponentFactory(nullptr);
    Call("setScript", J("return 5"));
    // Clearing the factory does not touch the component already open; it was the setScript after
    // it that closed the second one.
    EXPECT_EQ(m_seen.closed, 2);
    EXPECT_EQ(Call("compileScript"), "false");
    EXPECT_EQ(Call("getCompilationError"), kNoComponent);
    EXPECT_EQ(Call("run"), "false");
    EXPECT_EQ(Call("getResult"), "\"\"");
}
} // namespace
