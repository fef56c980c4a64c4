/*
 * Runs module commands under one set of rules: the argument count is checked first, the handler
 * then runs on the calling or the main thread, and a marker result or an exception turns into the
 * entry's own neutral value. Remember fills a mutex-guarded map with pointers into the modules'
 * tables, which FindCommandEntry reads back by name, so those tables must stay in place after
 * registration.
 */
#include "commandtable.h"
#include "objecttable.h"

#include "commandcentre.h"
#include "textarg.h"

#include <wx/thread.h>

#include <cxxabi.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace
{
// Its address is the marker; no JSON value ever has it.
char g_neutralMarker;

std::mutex g_specsMutex;
std::map<std::string, const CommandEntry*>& Entries()
{
    static auto* entries = new std::map<std::string, const CommandEntry*>; // outlives every module
    return *entries;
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

kroVariant RunCommand(const CommandEntry& entry, const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    // An entry declared with 3 arguments and called with 2 answers its neutral value here, before
    // its handler or the main thread is involved.
    if (entry.args != kAnyArgs && argc != entry.args)
        return entry.neutral.Make();
    // Starting from the marker lets a run that RunOnMainThread gave up on end in the neutral value
    // as well.
    kroVariant result = NeutralResult();
    const auto run = [&]
    {
        try
        {
            result = entry.handler(info, argc, argv);
        }
        catch (abi::__forced_unwind&)
        {
            throw; // a thread being cancelled or exiting must unwind to its end
        }
        catch (...)
        {
            result = NeutralResult();
        }
    };
    if (entry.flags & kMainThread)
        RunOnMainThread(run); // not run once shutdown has begun: neutral
    else
        run();
    // Compared by address only: the marker is no real value, so it is swapped here before the
    // result goes out.
    return result == NeutralResult() ? entry.neutral.Make() : result;
}

const CommandEntry* FindCommandEntry(const char* name)
{
    std::lock_guard<std::mutex> lock(g_specsMutex);
    const auto it = Entries().find(name);
    return it == Entries().end() ? nullptr : it->second;
}

void commandtable_detail::Remember(const CommandEntry* entries, size_t count)
{
    std::lock_guard<std::mutex> lock(g_specsMutex);
    // A name entered again takes the later entry.
    for (size_t i = 0; i < count; ++i)
        Entries()[entries[i].name] = &entries[i];
}

VornForm* CallingForm(const vorn4CallInfo_t* info) { return CommandCentre::GetSingleton().FormById(info->formId); }

VornForm* FormNamed(kroVariant name) { return CommandCentre::GetSingleton().FindForm(TextArg(name)); }

bool CallingFormIsOpen(const vorn4CallInfo_t* info) { return CallingForm(info) != nullptr; }
