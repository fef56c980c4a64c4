// An extension module as a package carries it, built by the tests.
#include "usermodule.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
const ExtensionHostTable* g_keep = nullptr;
wchar_t* (*g_fromUtf8)(const char*) = nullptr;
char* (*g_toUtf8)(const wchar_t*) = nullptr;
void (*g_free)(void*) = nullptr;
// Holds the latest reply of Echo or HostText. Both return a pointer into it, so a reply must be
// read before the next call overwrites it.
std::string g_reply;

// Appends, so several modules and calls can share one file and their order shows. Without
// KRO_EXT_MARK it does nothing.
void Mark(const char* what)
{
    if (const char* file = std::getenv("KRO_EXT_MARK"))
        if (FILE* f = std::fopen(file, "a"))
        {
            std::fprintf(f, "%s %s\n", KRO_EXT_NAME, what);
            std::fclose(f);
        }
}

kroVariant Handler(const vorn4CallInfo_t*, int, kroVariant*) { return nullptr; }

const char* Echo(fnCommand_t, const vorn4CallInfo_t* info, int argc, kroVariant*)
{
    g_reply = "{\"ext\":\"" KRO_EXT_NAME "\",\"argc\":" + std::to_string(argc) +
              ",\"form\":" + std::to_string(info->formId) + "}";
    return g_reply.c_str();
}

// Round trip through the host's text services.
const char* HostText(fnCommand_t, const vorn4CallInfo_t*, int, kroVariant*)
{
    // Five letters, a space and one character beyond U+FFFF: wcslen gives 7 where wchar_t has 32
    // bits. The service pointers are null until Initialise has run.
    wchar_t* wide = g_fromUtf8("h\xc3\xa9llo \xf0\x9f\x98\x80");
    char* back = g_toUtf8(wide);
    g_reply = "\"" + std::string(back) + "|" + std::to_string(wcslen(wide)) + "\"";
    // The host made both strings, so they go back through its own free function.
    g_free(wide);
    g_free(back);
    return g_reply.c_str();
}

// Entries line up by index with g_names, yet the first carries another name there, which shows
// which of the two names the host uses.
[[maybe_unused]] command_t g_commands[] = {
    {"ignored.name", Handler, Echo},
    {"kro.Ext.hostText", Handler, HostText},
    {"kro.Test.builtin", Handler, Echo},
};
const char* g_names[] = {"kro.Ext.echo", "kro.Ext.hostText", "kro.Test.builtin", "kro.Ext.none"};
} // namespace

extern "C" {
__attribute__((visibility("default"))) void Initialise(const ExtensionHostTable* host)
{
    g_keep = host;
    g_fromUtf8 = host->StringFromUTF8;
    g_toUtf8 = host->StringToUTF8;
    g_free = host->StringFree;
    Mark("initialise");
}
__attribute__((visibility("default"))) void Shutdown() { Mark("shutdown"); }
// Counts g_names, which has one entry more than g_commands.
__attribute__((visibility("default"))) int GetNumCommands() { return 4; }
__attribute__((visibility("default"))) const char* GetCommandName(int i) { return g_names[i]; }
#ifndef KRO_EXT_NO_GETCOMMAND
// Index 3 has a name but no record.
__attribute__((visibility("default"))) const command_t* GetCommand(int i) { return i < 3 ? &g_commands[i] : nullptr; }
#endif
}
