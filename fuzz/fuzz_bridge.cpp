// The script bridge: any script text a plug-in evaluates, or a call (JSON
// after a mode byte) wrapped as a player writes it, dispatched synchronously
// and asynchronously to a few harmless commands of this target's own.
#include "base64.h"
#include "commandcentre.h"
#include "commandtable.h"
#include "eventdispatcher.h"
#include "objecttable.h"
#include "textarg.h"

#include <cstdint>
#include <wx/app.h>
#include <wx/init.h>

#include <string>

namespace
{
bool Initialise();
void Shutdown() {}
module_t g_module = {Initialise, Shutdown, nullptr, 0};

struct Thing
{
};
ObjectTable<Thing> g_mThing;

kroVariant text(const vorn4CallInfo_t*, int, kroVariant* argv) { return TextValue(TextArg(argv[0])); }
kroVariant number(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    kroVariant a = kroVariantNewArray();
    kroVariantArrayAdd(a, kroVariantNewInt(kroVariantGetInt(argv[0])));
    kroVariantArrayAdd(a, kroVariantNewDouble(kroVariantGetDouble(argv[0])));
    kroVariantArrayAdd(a, kroVariantNewBoolean(kroVariantGetBoolean(argv[0])));
    return a;
}
kroVariant echo(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    kroVariant a = kroVariantNewArray();
    for (int i = 0; i < argc; ++i)
        kroVariantArrayAdd(a, kroVariantDeStringify(kroVariantStringify(argv[i])));
    return a;
}
kroVariant event(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    EventDispatcher(info->formId, info->objectId).SendEvent(TextArg(argv[0]), kroVariantStringify(argv[1]));
    return kroVariantNewBoolean(1);
}
kroVariant lookup(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mThing, argv[0], [](Thing&) { return kroVariantNewInt(1); });
}

constexpr CommandEntry kCommands[] = {
    {"kro.Fuzz.text", text, 1, kNeutralText},
    {"kro.Fuzz.number", number, 1, kNeutralArray},
    {"kro.Fuzz.echo", echo, kAnyArgs, kNeutralArray},
    {"kro.Fuzz.event", event, 2, kNeutralFalse, kMainThread},
    {"kro.Fuzz.lookup", lookup, 1, kNeutralZero, kIdFirst},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wxInitialize();
    SetMessageBoxHandler([](const wxString&, const wxString&) {});
    CommandCentre& centre = CommandCentre::GetSingleton();
    centre.SetEventRecorder([](int, int, const wxString&, const wxString&) {});
    centre.Initialise({&g_module});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    CommandCentre& centre = CommandCentre::GetSingleton();
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The bytes as the plug-in hands them to the host's evaluate call.
    std::string script;
    if (data[0] < 0x80)
        script.assign(reinterpret_cast<const char*>(data), size);
    else
    {
        // The text a player writes for ExternalInterface.call("QelOnCommand", ...).
        const bool async = data[0] & 1;
        script = "try { __flash__toXML(QelOnCommand(" + std::string(async ? "true" : "false") + ",0," +
                 std::to_string(data[0] & 0x0e) + ",\"" + Base64::encode(rest) +
                 "\")) ; } catch (e) { \"<undefined/>\"; }";
    }
    std::string reply;
    centre.OnCommandUtf8(nullptr, script, reply);
    // Asynchronous calls: the main thread's hand-over, then the queue, here.
    if (wxAppConsole* app = wxAppConsole::GetInstance())
        app->ProcessPendingEvents();
    while (ItemsPendingInAsyncQueue())
    {
        AsyncQueueItem item = RemoveFromAsyncQueue();
        centre.DispatchCommandUtf8(true, item.formId, item.objectId, item.json, reply);
    }
    return 0;
}
