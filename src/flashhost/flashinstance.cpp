/*
 * Drives one plug-in instance through the NPAPI function table it was given. New builds the embed
 * parameters, creates the instance and fetches its scriptable object; LoadSwf then streams the
 * movie in, SetWindow and the event calls carry geometry and input, and Destroy ends it. Script
 * calls meet in Invoke, which looks the method up on the scriptable object and consumes the
 * arguments. A non-null pdata marks a live instance. Guards count the calls in progress, and when
 * an instance's last guard goes, retries that were put off are posted to the main loop.
 */
#include "flashhost/flashinstance.h"

#include "flashhost/flashhost.h"
#include "flashhost/flashstream.h"
#include "flashhost/flashview.h"

#include <wx/app.h>

#include <cstring>
#include <utility>
#include <vector>

namespace
{
const char kMimeType[] = "application/x-shockwave-flash";

// Null, for 0 as for an unlisted code, makes BuildParams leave the parameter out, so that the
// plug-in's own default holds.
const char* WmodeName(int32_t code)
{
    switch (code)
    {
    case 1: return "opaque";
    case 2: return "transparent";
    case 4: return "direct";
    default: return nullptr;
    }
}

const char* ScaleName(int32_t code)
{
    switch (code)
    {
    case 1: return "showall";
    case 2: return "noborder";
    case 4: return "exactfit";
    case 8: return "noscale";
    default: return nullptr;
    }
}

// The codes are single choices although they are powers of two: 3 is not "low" plus "autolow" but
// matches no case and gives null.
const char* QualityName(int32_t code)
{
    switch (code)
    {
    case 1: return "low";
    case 2: return "autolow";
    case 4: return "autohigh";
    case 8: return "medium";
    case 16: return "high";
    case 32: return "best";
    default: return nullptr;
    }
}

// Anything but a string gives empty text, so a caller cannot tell a null result from an empty
// string. The length comes from the variant; no terminator is needed.
wxString VariantText(const NPVariant& v)
{
    if (v.type != NPVariantType_String || !v.value.stringValue.UTF8Characters)
        return wxString();
    return wxString::FromUTF8(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length);
}
} // namespace

// ---------------------------------------------------------------- guard

namespace
{
// Main thread only, like every call of an instance.
std::vector<std::function<void()>> g_waiting;
// True while a RetryWaiting call is queued, so that further guards that end meanwhile do not queue
// a second one.
bool g_retryPosted = false;

void RetryWaiting()
{
    // Cleared before the retries run: a guard that ends inside one of them may then post the next
    // round.
    g_retryPosted = false;
    std::vector<std::function<void()>> waiting;
    // A retry may call AfterCalls again. The swap sends such an entry to the next round and keeps
    // this loop's vector from growing under it.
    waiting.swap(g_waiting);
    for (auto& retry : waiting)
        retry();
}
} // namespace

// A null instance is allowed; the guard then counts nothing and posts nothing.
InstanceGuard::InstanceGuard(FlashInstance* instance) : m_instance(instance)
{
    if (m_instance)
        ++m_instance->m_guards;
}

InstanceGuard::~InstanceGuard()
{
    // The count drops inside this condition. With two nested guards the inner one takes it from 2
    // to 1 and returns; only the outer one reaches 0 and goes on. The instance must outlive its
    // guards, as its count is touched here.
    if (!m_instance || --m_instance->m_guards > 0 || g_waiting.empty() || g_retryPosted)
        return;
    // Not here: the plug-in is still inside the call that ends now.
    g_retryPosted = true;
    // Without an application object there is no main loop to post to. The flag is taken back and
    // the list kept, so a later guard can try again.
    if (wxTheApp)
        wxTheApp->CallAfter([] { RetryWaiting(); });
    else
        g_retryPosted = false;
}

// Only stores the retry. Nothing is posted until a guard brings its instance's count to 0, so this
// is meant for callers that found a call in progress.
void InstanceGuard::AfterCalls(std::function<void()> retry) { g_waiting.push_back(std::move(retry)); }

// ---------------------------------------------------------------- instance

FlashInstance::FlashInstance(NPPluginFuncs& pluginFuncs) : m_pluginFuncs(pluginFuncs)
{
    m_npp.ndata = this;
}

// Leaves the function table zeroed, so New, SetWindow and the event calls stop at their checks for
// a missing function.
FlashInstance::FlashInstance() { m_npp.ndata = this; }

void FlashInstance::RedrawRect(int, int, int, int) {}

// Appends to both lists in step: names[i] belongs to values[i]. The lists are not cleared first.
void FlashInstance::BuildParams(const void* self, const createParams_t& params, std::vector<std::string>& names,
                                std::vector<std::string>& values)
{
    auto add = [&](const char* name, const std::string& value)
    {
        names.push_back(name);
        values.push_back(value);
    };
    // The low 32 bits of the address in hex: 0x7f12a0b0c0d0 gives "a0b0c0d0".
    add("name", wxString::Format("%.8x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(self))).utf8_string());
    add("allowScriptAccess", "always");
    add("type", kMimeType);
    add("allowFullScreen", "true");
    add("width", "100%");
    add("height", "100%");
    add("menu", params.menu ? "true" : "false");
    add("play", params.play ? "true" : "false");
    add("loop", params.loop ? "true" : "false");
    if (!params.bgcolor.empty())
        add("bgcolor", params.bgcolor);
    if (!params.flashvars.empty())
        add("flashvars", params.flashvars);
    if (const char* w = WmodeName(params.wmode))
        add("wmode", w);
    if (const char* s = ScaleName(params.scale))
        add("scale", s);
    if (const char* q = QualityName(params.quality))
        add("quality", q);
}

// False does not mean that nothing was created: newp may have succeeded and only the scriptable
// object be missing. Destroy is then still needed, and it checks pdata itself.
bool FlashInstance::New(void*, const createParams_t& params)
{
    std::vector<std::string> names, values;
    BuildParams(this, params, names, values);
    // Set before NPP_New: the plug-in asks its drawing questions during it.
    if (params.wmode == 4)
        m_directMode = true;
    if (!m_pluginFuncs.newp)
        return false;
    // NPAPI wants arrays of writable char pointers. These point into the strings of names and
    // values, which must stay unchanged until newp returns.
    std::vector<char*> argn, argv;
    for (size_t i = 0; i < names.size(); ++i)
    {
        argn.push_back(names[i].data());
        argv.push_back(values[i].data());
    }
    std::string mime = kMimeType;
    NPError rc = m_pluginFuncs.newp(mime.data(), &m_npp, NP_EMBED, static_cast<int16_t>(names.size()), argn.data(),
                                    argv.data(), nullptr);
    if (rc != NPERR_NO_ERROR)
        return false;
    if (!m_pluginFuncs.getvalue)
        return false;
    return m_pluginFuncs.getvalue(&m_npp, NPPVpluginScriptableNPObject, &m_scriptableObject) == NPERR_NO_ERROR;
}

bool FlashInstance::LoadSwfFromRam(const char* bytes, unsigned length)
{
    return LoadSwf(length, [bytes](int32_t offset, int32_t count, uint8_t* to) {
        std::memcpy(to, bytes + offset, static_cast<size_t>(count));
    });
}

bool FlashInstance::LoadSwf(unsigned length, FlashStream::Reader read)
{
    // Held for the whole stream: the movie can start to run, and call back into the host, while
    // its data is still arriving.
    InstanceGuard guard(this);
    FlashStream stream(m_npp, m_pluginFuncs);
    if (!stream.OpenFromReader("swf.swf", kMimeType, static_cast<int32_t>(length), std::move(read), nullptr))
        return false;
    RedrawWindow();
    return true;
}

bool FlashInstance::SetWindow(NPWindow* window)
{
    // The plug-in gets the address of this member, not the caller's, because callers build their
    // NPWindow on the stack. The copy is kept even when the call below is not made.
    m_window = *window;
    if (!m_pluginFuncs.setwindow || !m_npp.pdata)
        return false;
    InstanceGuard guard(this);
    return m_pluginFuncs.setwindow(&m_npp, &m_window) == NPERR_NO_ERROR;
}

// True means that the plug-in answered 0, not that it answered nonzero.
bool FlashInstance::SendEvent(NPCocoaEvent* event)
{
    if (!m_pluginFuncs.event || !m_npp.pdata)
        return false;
    InstanceGuard guard(this);
    return m_pluginFuncs.event(&m_npp, event) == 0;
}

// Gives the plug-in's raw answer. The -1 for an instance that is not live is nonzero too, so a
// caller that tests for 0 must reckon with it.
int FlashInstance::SendEvent2(NPCocoaEvent* event)
{
    if (!m_pluginFuncs.event || !m_npp.pdata)
        return -1;
    InstanceGuard guard(this);
    return m_pluginFuncs.event(&m_npp, event);
}

// When the first check fails, *layer is left as it was; callers preset it to null.
bool FlashInstance::GetCoreAnimationLayer(void** layer)
{
    if (!m_pluginFuncs.getvalue || !m_npp.pdata)
        return false;
    return m_pluginFuncs.getvalue(&m_npp, NPPVpluginCoreAnimationLayer, layer) == NPERR_NO_ERROR;
}

// Takes over the contents of args: they are released on each path out, failed lookups included,
// and the caller must not release them again. The result is the caller's to release after a true
// return.
bool FlashInstance::Invoke(const char* method, NPVariant* args, int count, NPVariant* result)
{
    NPNetscapeFuncs& browser = FlashHost::GetSingleton().GetBrowserFuncs();
    auto releaseArgs = [&]
    {
        for (int i = 0; i < count; ++i)
            browser.releasevariantvalue(&args[i]);
    };
    NPClass* cls = m_scriptableObject ? m_scriptableObject->_class : nullptr;
    if (!cls || !cls->hasMethod || !cls->invoke)
    {
        releaseArgs();
        return false;
    }
    NPIdentifier id = browser.getstringidentifier(method);
    if (!cls->hasMethod(m_scriptableObject, id))
    {
        releaseArgs();
        return false;
    }
    InstanceGuard guard(this);
    bool ok = cls->invoke(m_scriptableObject, id, args, static_cast<uint32_t>(count), result);
    releaseArgs();
    return ok;
}

bool FlashInstance::CallFunction(const wxString& xml, wxString& result)
{
    NPVariant out, arg;
    // Starts as null so that VariantText and the release see a defined value even if the method
    // writes no result.
    FlashHost::NullToVariant(out);
    FlashHost::StringToVariant(xml, arg);
    if (!Invoke("CallFunction", &arg, 1, &out))
        return false;
    // The text is copied out before the variant that holds it is released.
    result = VariantText(out);
    FlashHost::GetSingleton().GetBrowserFuncs().releasevariantvalue(&out);
    return true;
}

wxString FlashInstance::CallFunction(const wxString& request)
{
    wxString result;
    CallFunction(request, result);
    return result;
}

// The conversion does not check its input: request must already be valid UTF-8.
void FlashInstance::CallFunctionUtf8(const std::string& request) { CallFunction(wxString::FromUTF8Unchecked(request)); }

void FlashView::CallFunctionUtf8(const std::string& request)
{
    NPVariant out, arg;
    FlashHost::NullToVariant(out);
    FlashHost::Utf8ToVariant(request, arg);
    if (Invoke("CallFunction", &arg, 1, &out))
        FlashHost::GetSingleton().GetBrowserFuncs().releasevariantvalue(&out);
}

// On failure value keeps what it held before.
bool FlashInstance::GetVariable(const wxString& name, wxString& value)
{
    NPVariant out, arg;
    FlashHost::NullToVariant(out);
    FlashHost::StringToVariant(name, arg);
    if (!Invoke("GetVariable", &arg, 1, &out))
        return false;
    value = VariantText(out);
    FlashHost::GetSingleton().GetBrowserFuncs().releasevariantvalue(&out);
    return true;
}

namespace
{
// Calls a method whose result is not read.
bool InvokeAndDrop(FlashInstance& instance, const char* method, NPVariant* args, int count)
{
    NPVariant out;
    FlashHost::NullToVariant(out);
    if (!instance.Invoke(method, args, count, &out))
        return false;
    FlashHost::GetSingleton().GetBrowserFuncs().releasevariantvalue(&out);
    return true;
}
} // namespace

bool FlashInstance::SetVariable(const wxString& name, const wxString& value)
{
    NPVariant args[2];
    FlashHost::StringToVariant(name, args[0]);
    FlashHost::StringToVariant(value, args[1]);
    return InvokeAndDrop(*this, "SetVariable", args, 2);
}

bool FlashInstance::TGotoLabel(const wxString& target, const wxString& label)
{
    NPVariant args[2];
    FlashHost::StringToVariant(target, args[0]);
    FlashHost::StringToVariant(label, args[1]);
    return InvokeAndDrop(*this, "TGotoLabel", args, 2);
}

bool FlashInstance::GotoFrame(int frame)
{
    NPVariant arg;
    FlashHost::IntToVariant(frame, arg);
    return InvokeAndDrop(*this, "GotoFrame", &arg, 1);
}

bool FlashInstance::LoadMovie(int level, const wxString& url)
{
    NPVariant args[2];
    FlashHost::IntToVariant(level, args[0]);
    FlashHost::StringToVariant(url, args[1]);
    return InvokeAndDrop(*this, "LoadMovie", args, 2);
}

// Calling it again, or before New, does nothing and returns true. The destructor does not call it,
// so the owner must do so first, and outside any call of the instance.
bool FlashInstance::Destroy()
{
    if (!m_npp.pdata || !m_pluginFuncs.destroy)
        return true;
    // The plug-in would come back from its call into a destroyed instance.
    wxASSERT_MSG(!InCall(), "plug-in instance destroyed inside one of its calls");
    NPSavedData* saved = nullptr;
    NPError rc = m_pluginFuncs.destroy(&m_npp, &saved);
    // From here IsStarted is false, and SetWindow and the event calls refuse to reach the plug-in.
    m_npp.pdata = nullptr;
    // The reference NPP_GetValue handed us; the object is useless now.
    if (m_scriptableObject)
    {
        FlashHost::GetSingleton().GetBrowserFuncs().releaseobject(m_scriptableObject);
        m_scriptableObject = nullptr;
    }
    return rc == NPERR_NO_ERROR;
}
