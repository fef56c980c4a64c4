// kro.RealMedia and kro.MediaPlayer: every command answers its fixed value
// with its JSON type, whatever it is given, and does nothing else.
#include "harness.h"

#include "commandtable.h"
#include "modules/mediaplayer/kromediaplayer.h"
#include "modules/realmedia/krorealmedia.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <string>
#include <vector>

namespace
{
// The text is compared character by character with the whole answer, so an empty string stands
// here with its JSON quotes, as two characters.
struct Fixed
{
    const char* name;
    json_type type;
    const char* text; // the answer's JSON text
};

constexpr json_type kInt = json_type_int, kBool = json_type_boolean, kText = json_type_string;

// In registration order.
const Fixed kRealMedia[] = {
    {"create", kInt, "-1"},         {"close", kInt, "0"},         {"fullscreen", kInt, "0"},
    {"hide", kInt, "0"},            {"mute", kInt, "0"},          {"normalSize", kInt, "0"},
    {"pause", kInt, "0"},           {"play", kInt, "0"},          {"show", kInt, "0"},
    {"stop", kInt, "0"},            {"get_duration", kInt, "0"},  {"get_height", kInt, "0"},
    {"set_height", kInt, "0"},      {"get_isInstalled", kBool, "false"}, {"get_position", kInt, "0"},
    {"set_position", kInt, "0"},    {"get_visible", kBool, "false"}, {"set_visible", kInt, "0"},
    {"get_width", kInt, "0"},       {"set_width", kInt, "0"},     {"get_x", kInt, "0"},
    {"set_x", kInt, "0"},           {"get_y", kInt, "0"},         {"set_y", kInt, "0"},
};

// The order matters, because CheckAll compares entry i with the module's command i. The types
// differ from kro.RealMedia in places: get_visible is the number 0 here and false there.
const Fixed kMediaPlayer[] = {
    {"create", kInt, "-1"},           {"close", kInt, "0"},             {"fastForward", kInt, "0"},
    {"fastReverse", kInt, "0"},       {"featureAvailable", kBool, "false"}, {"hide", kInt, "0"},
    {"mute", kInt, "0"},              {"pause", kInt, "0"},             {"play", kInt, "0"},
    {"show", kInt, "0"},              {"stop", kInt, "0"},              {"get_balance", kInt, "0"},
    {"set_balance", kInt, "0"},       {"get_canScan", kBool, "false"},  {"get_canSeek", kBool, "false"},
    {"get_currentMarker", kInt, "0"}, {"set_currentMarker", kInt, "0"}, {"get_duration", kInt, "0"},
    {"get_height", kInt, "0"},        {"set_height", kInt, "0"},        {"get_isInstalled", kBool, "false"},
    {"get_markerCount", kInt, "0"},   {"get_mediaHeight", kInt, "0"},   {"get_mediaName", kText, "\"\""},
    {"get_mediaWidth", kInt, "0"},    {"get_position", kInt, "0"},      {"set_position", kInt, "0"},
    {"get_source", kText, "\"\""},    {"set_source", kInt, "0"},        {"get_visible", kInt, "0"},
    {"set_visible", kInt, "0"},       {"get_volume", kInt, "0"},        {"set_volume", kInt, "0"},
    {"get_width", kInt, "0"},         {"set_width", kInt, "0"},         {"get_x", kInt, "0"},
    {"set_x", kInt, "0"},             {"get_y", kInt, "0"},             {"set_y", kInt, "0"},
};

// Argument lists after the name: none, one, and seven of every JSON kind.
const char* const kArguments[] = {
    "",
    ",0",
    R"(,"file.rm",null,[1,2],{"a":1},true,-2.5,2147483648)",
};

// Text that does not parse gives a null object, whose type is json_type_null and so matches no
// entry of the tables. The type has to be read before the reference is released.
json_type TypeOf(const std::string& json)
{
    json_object* value = json_tokener_parse(json.c_str());
    const json_type type = json_object_get_type(value);
    json_object_put(value);
    return type;
}

class InertMedia : public ::testing::Test
{
protected:
    CommandHarness h{{kroRealMedia::GetModule(), kroMediaPlayer::GetModule()}};

    void CheckAll(const std::string& prefix, const Fixed* table, size_t count, module_t* module)
    {
        // The count is checked first because the loop indexes the module's commands by the table's
        // length. A mismatch leaves only this function; the test goes on with the next module.
        ASSERT_EQ(module->numCommands, static_cast<int>(count)) << prefix;
        for (size_t i = 0; i < count; ++i)
        {
            const std::string name = prefix + table[i].name;
            EXPECT_EQ(module->pCommands[i].strName, name) << "registration order";
            for (const char* args : kArguments)
            {
                // The argument lists bring their own leading comma, so an empty one still gives
                // valid JSON: ["kro.RealMedia.play"] or ["kro.RealMedia.play",0].
                const std::string call = "[\"" + name + "\"" + args + "]";
                // Each call is made both ways, and the two must give the same text and type.
                for (const std::string& answer : {h.Call(call, 0, 7), h.CallAsyncHere(call, 0, 7)})
                {
                    EXPECT_EQ(answer, table[i].text) << call;
                    EXPECT_EQ(TypeOf(answer), table[i].type) << call;
                }
                // Only queued here, with no answer looked at; what these calls might send is
                // checked at the end of the test.
                h.CallAsync(call, 0, 7); // through the bridge and the asynchronous thread
            }
        }
    }
};
} // namespace

TEST_F(InertMedia, EveryCommandAnswersItsFixedValueAndTypeAndSendsNothing)
{
    // The tables hold 24 and 39 commands, so with three argument lists each, 189 calls are left in
    // the asynchronous queue for the wait below.
    CheckAll("kro.RealMedia.", kRealMedia, std::size(kRealMedia), kroRealMedia::GetModule());
    CheckAll("kro.MediaPlayer.", kMediaPlayer, std::size(kMediaPlayer), kroMediaPlayer::GetModule());
    // Let the asynchronous thread work off the queue before looking.
    h.PumpUntil([] { return false; }, 500);
    // The first event is named only if the check fails, as gtest evaluates the streamed text just
    // then; with an empty list there is no element 0 to read.
    EXPECT_TRUE(h.Events().empty()) << h.Events()[0].name;
    EXPECT_TRUE(h.Messages().empty());
}
