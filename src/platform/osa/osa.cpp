/*
 * Hands out scripting components through a replaceable factory. The factory sits in one
 * mutex-guarded slot that OpenDefaultComponent reads on each call. While the slot is empty the
 * caller gets a null pointer, not the object from NoComponent.
 */
#include "platform/osa/osa.h"

#include <mutex>

namespace osa
{
namespace
{
// Holds no state and leaves output arguments untouched, so a caller must check the status before
// reading one.
class Absent final : public Component
{
public:
    int32_t Compile(const Desc&, int32_t, ID&) override { return kBadComponentInstance; }
    int32_t Execute(ID, ID&) override { return kBadComponentInstance; }
    int32_t ExecuteEvent(const AppleEvent&, ID, ID&) override { return kBadComponentInstance; }
    int32_t Display(ID, OSType, Desc&) override { return kBadComponentInstance; }
    int32_t ScriptError(OSType, OSType, Desc&) override { return kBadComponentInstance; }
    int32_t GetProperty(ID, const Desc&, ID&) override { return kBadComponentInstance; }
    int32_t SetProperty(ID, const Desc&, ID) override { return kBadComponentInstance; }
    int32_t CoerceFromDesc(const Desc&, ID&) override { return kBadComponentInstance; }
    int32_t CoerceToDesc(ID, OSType, Desc&) override { return kBadComponentInstance; }
    int32_t Dispose(ID) override { return kBadComponentInstance; }
};

std::mutex g_factoryMutex;
ComponentFactory g_factory;
} // namespace

Desc CurrentProcess()
{
    // The serial number {0, kCurrentProcess}: two 32-bit halves.
    const uint32_t psn[2] = {0, 2};
    Desc desc;
    desc.type = kTypeProcess;
    // The explicit length keeps the zero bytes: eight in all, in host byte order.
    desc.bytes.assign(reinterpret_cast<const char*>(psn), sizeof psn);
    return desc;
}

Component& NoComponent()
{
    static Absent absent;
    return absent;
}

std::unique_ptr<Component> OpenDefaultComponent(OSType type, OSType subtype)
{
    // The factory runs with this lock held, so it must not call OpenDefaultComponent or
    // SetComponentFactory itself; the mutex is not recursive.
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    return g_factory ? g_factory(type, subtype) : nullptr;
}

void SetComponentFactory(ComponentFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_factory = std::move(factory);
}
} // namespace osa
