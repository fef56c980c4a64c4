// Libraries that only some commands need (curl, MariaDB, FreeImage, poppler,
// PulseAudio, GStreamer) are not linked into the program. Their functions are
// small forwarders (src/**/lazy*.cpp) that load the library the first time one
// of them is called, so starting a program neither loads, maps nor relocates
// them. Each forwarder has the signature its library's header declares, so the
// compiler checks it.
#pragma once

namespace kroLazy
{
// The address of `symbol` in the system library `soname` (its SONAME, as the
// build found it), loaded on first use and kept. Null when the library or the
// symbol is missing; each missing library or symbol is said once on stderr.
// Any thread.
void* Symbol(const char* soname, const char* symbol);

// True when `soname` has been loaded through Symbol.
bool IsLoaded(const char* soname);

template <class Function> Function* Resolve(const char* soname, const char* symbol)
{
    return reinterpret_cast<Function*>(Symbol(soname, symbol));
}
} // namespace kroLazy

// The body of a forwarder for the C function `name` of the library `soname`:
// calls the library's own function with the arguments; when it cannot be
// loaded, answers the return type's zero (null, 0, false; nothing for void).
#define KRO_LAZY_FORWARD(soname, name, ...)                                                                    \
    static auto* const real = ::kroLazy::Resolve<decltype(name)>(soname, #name);                            \
    if (!real)                                                                                                 \
        return decltype(real(__VA_ARGS__))();                                                                  \
    return real(__VA_ARGS__)
