#include "commandtable.h"
#include "objecttable.h"

#include "commandcentre.h"
#include "textarg.h"

#include <wx/thread.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace
{
// Its address is the marker; no JSON value ever has it.
char g_neutralMarker;

std::mutex g_specsMutex;
std::map<std::string, const CommandSpec*>& Specs()
{
    static auto* specs = new std::map<std::string, const CommandSpec*>; // outlives every module
    return *specs;
}
} // namespace

kroVariant Neutral::Make() const
{
    switch (kind)
    {
    case Kind::Int:
        return kroVariantNewInt(number);
    case Kind::Bool:
        return kroVariantNewBoolean(number);
    case Kind::Text:
        return kroVariantNewString(text ? text : "");
    case Kind::EmptyArray:
        return kroVariantNewArray();
    case Kind::Double:
        return kroVariantNewDouble(number);
    case Kind::Null:
        break;
    }
    return kroVariantNewNull();
}

kroVariant NeutralResult() { return reinterpret_cast<kroVariant>(&g_neutralMarker); }

kroVariant FixedAnswer(const vorn4CallInfo_t*, int, kroVariant*) { return NeutralResult(); }

kroVariant RunCommand(const CommandSpec& spec, const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    if (spec.args != kAnyArgs && argc != spec.args)
        return spec.neutral.Make();
    kroVariant result = NeutralResult();
    const auto run = [&]
    {
        try
        {
            result = spec.handler(info, argc, argv);
        }
        catch (...)
        {
            result = NeutralResult();
        }
    };
    if (spec.flags & kMainThread)
        RunOnMainThread(run); // not run once shutdown has begun: neutral
    else
        run();
    return result == NeutralResult() ? spec.neutral.Make() : result;
}

const CommandSpec* FindCommandSpec(const char* name)
{
    std::lock_guard<std::mutex> lock(g_specsMutex);
    const auto it = Specs().find(name);
    return it == Specs().end() ? nullptr : it->second;
}

void commandtable_detail::Remember(const CommandSpec* specs, size_t count)
{
    std::lock_guard<std::mutex> lock(g_specsMutex);
    for (size_t i = 0; i < count; ++i)
        Specs()[specs[i].name] = &specs[i];
}

VornForm* CallingForm(const vorn4CallInfo_t* info) { return CommandCentre::GetSingleton().FormById(info->formId); }

VornForm* FormNamed(kroVariant name) { return CommandCentre::GetSingleton().FindForm(TextArg(name)); }

bool CallingFormIsOpen(const vorn4CallInfo_t* info) { return CallingForm(info) != nullptr; }
