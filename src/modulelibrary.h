// Parts of modules that need large libraries (WebKit, FFmpeg) live in shared
// objects of their own, loaded the first time a movie uses them, so that
// starting a program does not load and map those libraries.
#pragma once

// The address of `symbol` in the shared object `file` (a bare file name),
// loaded from the program's own folder, else from the build tree it was made
// in; null when neither holds it. Any thread; the object stays loaded.
void* ModuleLibrarySymbol(const char* file, const char* symbol);

template <class Function> Function* ModuleLibraryFunction(const char* file, const char* symbol)
{
    return reinterpret_cast<Function*>(ModuleLibrarySymbol(file, symbol));
}
