/*
 * Exposes the process's one script to movies as commands. Each command turns its arguments into
 * texts, calls the shared CAppleScriptAPI and wraps the answer in a variant. Initialise fills the
 * module record from kCommands and Shutdown empties it, while the script itself outlives both.
 */
#include "modules/applescript/kroapplescript.h"

#include "commandtable.h"
#include "modules/applescript/applescriptapi.h"
#include "textarg.h"

#include <vector>

namespace kroAppleScript
{
namespace
{
// Declared early because g_module needs both addresses, while their bodies need g_module and
// kCommands.
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

// One script for the process: the id the movie passes is not used.
CAppleScriptAPI& Script() { return CAppleScriptAPI::GetSingleton(); }

kroVariant compileScript(const vorn4CallInfo_t*, int, kroVariant*)
{
    // A false answer can be followed by getCompilationError, which gives the status number as
    // text.
    return kroVariantNewBoolean(Script().compileScript());
}

kroVariant getCompilationError(const vorn4CallInfo_t*, int, kroVariant*)
{
    return TextValue(Script().getLastCompileError());
}

kroVariant getLastError(const vorn4CallInfo_t*, int, kroVariant*) { return TextValue(Script().getLastError()); }

kroVariant getProperty(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return TextValue(Script().getProperty(TextArg(argv[1])));
}

kroVariant getResult(const vorn4CallInfo_t*, int, kroVariant*) { return TextValue(Script().getResult()); }

kroVariant run(const vorn4CallInfo_t*, int, kroVariant*) { return kroVariantNewBoolean(Script().runScript()); }

// The arguments are the array's elements as texts; anything but an array is no arguments.
kroVariant runEvent(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    std::vector<wxString> arguments;
    // argv[0] is the script id, argv[1] the handler's name and argv[2] the array.
    if (kroVariantIsArray(argv[2]))
    {
        const int count = kroVariantArrayLength(argv[2]);
        for (int i = 0; i < count; ++i)
            arguments.push_back(TextArg(kroVariantArrayGetElement(argv[2], i)));
    }
    return kroVariantNewBoolean(Script().runEvent(TextArg(argv[1]), arguments));
}

kroVariant setProperty(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    Script().setProperty(TextArg(argv[1]), TextArg(argv[2]));
    // The answer is 0 whether or not the property was set, as the API method reports nothing back.
    return kroVariantNewInt(0);
}

kroVariant setScript(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    Script().setScript(TextArg(argv[1]));
    return kroVariantNewInt(0);
}

// The count includes the unused id in argv[0]: setProperty has 3 because it reads argv[1] and
// argv[2]. A command that reads a further argument needs its count raised too.
constexpr CommandEntry kCommands[] = {
    {"kro.AppleScript.create", FixedAnswer, kAnyArgs, kNeutralMinusOne},
    {"kro.AppleScript.compileScript", compileScript, 1, kNeutralFalse},
    {"kro.AppleScript.getCompilationError", getCompilationError, 1, kNeutralText},
    {"kro.AppleScript.getLastError", getLastError, 1, kNeutralText},
    {"kro.AppleScript.getProperty", getProperty, 2, kNeutralText},
    {"kro.AppleScript.getResult", getResult, 1, kNeutralText},
    {"kro.AppleScript.run", run, 1, kNeutralFalse},
    {"kro.AppleScript.runEvent", runEvent, 3, kNeutralFalse},
    {"kro.AppleScript.setProperty", setProperty, 3, kNeutralZero},
    {"kro.AppleScript.setScript", setScript, 2, kNeutralZero},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

// The script belongs to the process and stays.
void Shutdown() { ModuleReset(g_module); }
} // namespace

// After a Shutdown the record is all zero, and ModuleRecord puts both functions back so that
// Initialise can add the commands again.
module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroAppleScript
