// Extension modules: shared objects carried in the package that add commands
// through five exported functions.
#pragma once

#include "module.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <memory>

class DynamicLibraryWX;

extern "C" {
// Host services handed to an extension's Initialise; the table lives only for
// that call, the functions for the whole process.
struct ExtensionHostTable
{
    wchar_t* (*StringFromUTF8)(const char* utf8); // invalid UTF-8 gives ""
    char* (*StringToUTF8)(const wchar_t* wide);
    void (*StringFree)(void* text);
};

typedef void (*extInitialise_t)(const ExtensionHostTable* host);
typedef void (*extShutdown_t)();
typedef int (*extGetNumCommands_t)();
typedef const char* (*extGetCommandName_t)(int index);
typedef const command_t* (*extGetCommand_t)(int index);
}

struct userModule_t
{
    uint8_t* data = nullptr; // owned (delete[])
    int32_t size = 0;
    DynamicLibraryWX* library = nullptr;
    wxString tempPath;
    extInitialise_t Initialise = nullptr;
    extShutdown_t Shutdown = nullptr;
    extGetNumCommands_t GetNumCommands = nullptr;
    extGetCommandName_t GetCommandName = nullptr;
    extGetCommand_t GetCommand = nullptr;
};

// An unpacked package binary that is a shared object of this platform (ELF).
bool IsExtensionImage(const uint8_t* data, size_t size);

// Takes over data (delete[]).
userModule_t* NewUserModule(uint8_t* data, int32_t size);

// Writes, loads and binds one extension; true when all five entry points were
// found. Adds nothing to any table itself.
bool LoadUserModule(userModule_t& module);
// Calls its Shutdown, unloads it, frees its bytes and deletes its file.
void UnloadUserModule(userModule_t& module);

// The host services (also for tests).
wchar_t* ExtStringFromUTF8(const char* utf8);
char* ExtStringToUTF8(const wchar_t* wide);
void ExtStringFree(void* text);
