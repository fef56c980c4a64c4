// A plug-in instance with a native view.
#pragma once

#include "flashhost/flashinstance.h"

// Leaves the window handle and redrawing to a concrete view, and sends UTF-8 requests to the movie
// without a detour through wxString.
class FlashView : public FlashInstance
{
public:
    explicit FlashView(NPPluginFuncs& pluginFuncs) : FlashInstance(pluginFuncs) {}

    void* GetWindowHandle() override = 0;
    void RedrawRect(int left, int top, int right, int bottom) override = 0;
    void RedrawWindow() override = 0;
    void CallFunctionUtf8(const std::string& request) override;
};
