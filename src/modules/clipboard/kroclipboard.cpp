#include "modules/clipboard/kroclipboard.h"

#include "commandtable.h"
#include "platform/clipboard/clipboard.h"
#include "textarg.h"

namespace kroClipboard
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

kroVariant clear(const vorn4CallInfo_t*, int, kroVariant*)
{
    platform::clipboard::Clear();
    return NeutralResult();
}

// Only the first argument counts; without one the clipboard stays as it is.
kroVariant copyString(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    if (argc < 1)
        return NeutralResult();
    platform::clipboard::SetText(TextArg(argv[0]).utf8_string());
    return NeutralResult();
}

template <char letter> kroVariant Shortcut(const vorn4CallInfo_t*, int, kroVariant*)
{
    platform::clipboard::PostShortcut(letter);
    return NeutralResult();
}

constexpr CommandEntry kCommands[] = {
    {"kro.Clipboard.clear", clear, kAnyArgs, kNeutralText, kMainThread},
    {"kro.Clipboard.copyString", copyString, kAnyArgs, kNeutralText, kMainThread},
    {"kro.Clipboard.copy", Shortcut<'c'>, kAnyArgs, kNeutralText, kMainThread},
    {"kro.Clipboard.cut", Shortcut<'x'>, kAnyArgs, kNeutralText, kMainThread},
    {"kro.Clipboard.paste", Shortcut<'v'>, kAnyArgs, kNeutralText, kMainThread},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

void Shutdown() { ModuleReset(g_module); }
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroClipboard
