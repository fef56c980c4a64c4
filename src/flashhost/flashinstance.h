// One plug-in instance, playing the movie of one form. All operations run on
// the main thread.
#pragma once

#include "flashhost/flashstream.h"
#include "platform/npapi/npapi.h"

#include <wx/string.h>

#include <functional>
#include <string>

// How a form wants its movie embedded (filled by form creation).
struct createParams_t
{
    bool menu = true;
    bool play = true;
    bool loop = true;
    std::string bgcolor;   // "#rrggbb", or empty
    std::string flashvars; // or empty
    int32_t wmode = 0;     // 1 opaque, 2 transparent, 4 direct
    int32_t scale = 0;     // 1 showall, 2 noborder, 4 exactfit, 8 noscale
    int32_t quality = 0;   // 1 low, 2 autolow, 4 autohigh, 8 medium, 16 high, 32 best
};

class FlashInstance
{
public:
    explicit FlashInstance(NPPluginFuncs& pluginFuncs);
    virtual ~FlashInstance() = default;

    // The native view and redraw requests; an instance without a view has none.
    virtual void* GetWindowHandle() { return nullptr; }
    virtual void RedrawRect(int left, int top, int right, int bottom);
    virtual void RedrawWindow() {}

    int GetFormId() const { return m_formId; }
    void SetFormId(int formId) { m_formId = formId; }

    // The embed parameters New hands to the plug-in, in order.
    static void BuildParams(const void* self, const createParams_t& params, std::vector<std::string>& names,
                            std::vector<std::string>& values);

    bool New(void* nativeHandle, const createParams_t& params);
    // The movie is sent whole before these return: bytes need live no longer.
    bool LoadSwfFromRam(const char* bytes, unsigned length);
    // The same from bytes that read puts into each chunk it is handed.
    bool LoadSwf(unsigned length, FlashStream::Reader read);
    bool SetWindow(NPWindow* window);
    bool SendEvent(NPCocoaEvent* event);
    int SendEvent2(NPCocoaEvent* event);
    bool GetCoreAnimationLayer(void** layer);
    bool Invoke(const char* method, NPVariant* args, int count, NPVariant* result);

    bool CallFunction(const wxString& xml, wxString& result);
    // Calls into the movie with an ExternalInterface invoke request; answers
    // the movie's reply text (empty when the call failed).
    virtual wxString CallFunction(const wxString& request);
    // The same request as UTF-8 bytes, the reply not read (events into the
    // movie). Here it goes through CallFunction above, so that stand-ins which
    // override that see it; instances with a view send the bytes as they are.
    virtual void CallFunctionUtf8(const std::string& request);
    bool GetVariable(const wxString& name, wxString& value);
    bool SetVariable(const wxString& name, const wxString& value);
    bool TGotoLabel(const wxString& target, const wxString& label);
    bool GotoFrame(int frame);
    bool LoadMovie(int level, const wxString& url);
    bool Destroy();

    NPP GetNPP() { return &m_npp; }
    // Whether a call of or into this instance is on the stack.
    bool InCall() const { return m_guards > 0; }
    bool IsStarted() const { return m_npp.pdata != nullptr; }

    bool m_windowed = false;
    bool m_transparent = false;
    bool m_drawCoreGraphics = false;
    bool m_drawQuickDraw = true;
    bool m_drawCoreAnimation = false;
    NPP_t m_npp{nullptr, nullptr};
    NPObject* m_scriptableObject = nullptr;
    NPPluginFuncs m_pluginFuncs{};
    NPWindow m_window{};
    int m_formId = -1;
    bool m_directMode = false;

protected:
    // For stand-ins in tests that never reach a plug-in.
    FlashInstance();

private:
    friend class InstanceGuard;
    int m_guards = 0;
};

// Lives on the stack around every call between the host and an instance
// that can run script or the main loop. While one lives, the instance must
// not be destroyed: whoever wants to destroy it waits (AfterCalls) and asks
// again from the main loop once a guard has gone, when the plug-in has left
// its call.
class InstanceGuard
{
public:
    explicit InstanceGuard(FlashInstance* instance);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // Runs retry from the main loop after the next guard of any instance has
    // gone; it decides again whether it may go on.
    static void AfterCalls(std::function<void()> retry);

private:
    FlashInstance* m_instance;
};
