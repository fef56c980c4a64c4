// The scripting-component layer: descriptors, messages to a script and the
// interface of a scripting component. This platform has no scripting
// component, so OpenDefaultComponent answers none; a component installed
// with SetComponentFactory (tests) takes its place.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace osa
{
using OSType = uint32_t;

// A four-character code, first character in the high byte.
constexpr OSType Code(const char (&c)[5])
{
    return (static_cast<OSType>(static_cast<unsigned char>(c[0])) << 24) |
           (static_cast<OSType>(static_cast<unsigned char>(c[1])) << 16) |
           (static_cast<OSType>(static_cast<unsigned char>(c[2])) << 8) |
           static_cast<OSType>(static_cast<unsigned char>(c[3]));
}

inline constexpr OSType kTypeText = Code("TEXT");      // UTF-8 here
inline constexpr OSType kTypeNull = Code("null");
inline constexpr OSType kTypeList = Code("list");
inline constexpr OSType kTypeProcess = Code("psn ");
inline constexpr OSType kTypeWildCard = Code("****");
inline constexpr OSType kComponentType = Code("osa ");
inline constexpr OSType kScriptSubtype = Code("ascr");  // also the suite of the subroutine event
inline constexpr OSType kSubroutineEvent = Code("psbr");
inline constexpr OSType kSubroutineName = Code("snam");
inline constexpr OSType kDirectObject = Code("----");
inline constexpr OSType kErrorMessage = Code("errs");

// Statuses: 0 is success.
inline constexpr int32_t kNoErr = 0;
inline constexpr int32_t kScriptError = -1753;
inline constexpr int32_t kBadComponentInstance = static_cast<int32_t>(0x80008001);

// Compile into the script's own context (a new one for id 0).
inline constexpr int32_t kModeCompileIntoContext = 2;

// A component's handle of a script or value; 0 is none.
using ID = uint32_t;

// A typed value: bytes, or the items of a list.
struct Desc
{
    OSType type = kTypeNull;
    std::string bytes;
    std::vector<Desc> items;

    static Desc Text(const std::string& utf8) { return {kTypeText, utf8, {}}; }
};

struct AppleEvent
{
    OSType eventClass = 0;
    OSType eventId = 0;
    Desc target;
    int16_t returnId = -1;
    int32_t transactionId = 0;
    std::map<OSType, Desc> params;
};

// The current process as a message target.
Desc CurrentProcess();

class Component
{
public:
    virtual ~Component() = default;
    virtual int32_t Compile(const Desc& source, int32_t mode, ID& script) = 0;
    virtual int32_t Execute(ID script, ID& result) = 0;
    virtual int32_t ExecuteEvent(const AppleEvent& event, ID script, ID& result) = 0;
    virtual int32_t Display(ID value, OSType type, Desc& out) = 0;
    virtual int32_t ScriptError(OSType selector, OSType type, Desc& out) = 0;
    virtual int32_t GetProperty(ID script, const Desc& name, ID& value) = 0;
    virtual int32_t SetProperty(ID script, const Desc& name, ID value) = 0;
    virtual int32_t CoerceFromDesc(const Desc& desc, ID& value) = 0;
    virtual int32_t CoerceToDesc(ID value, OSType type, Desc& out) = 0;
    virtual int32_t Dispose(ID id) = 0;
};

// What calls on no component answer: kBadComponentInstance, every one.
Component& NoComponent();

// None on this platform, unless a factory is installed.
std::unique_ptr<Component> OpenDefaultComponent(OSType type, OSType subtype);

using ComponentFactory = std::function<std::unique_ptr<Component>(OSType type, OSType subtype)>;
void SetComponentFactory(ComponentFactory factory);
} // namespace osa
