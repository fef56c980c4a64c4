// A screen capture object: saves rectangles of the screen as JPEG or BMP
// files and tells asynchronous callers how it went.
#pragma once

#include "eventdispatcher.h"

#include <wx/string.h>

namespace kroImage
{
class ScreenCapture : public EventDispatcher
{
public:
    ScreenCapture(int formId, int objectId) : EventDispatcher(formId, objectId) {}
    ~ScreenCapture() override = default;

    // Each answers whether the file was written. Rectangles are in screen
    // pixels from the top-left corner, y downwards.
    virtual bool movieAreaToBmp(void* windowHandle, int x, int y, int width, int height, const wxString& path) = 0;
    virtual bool movieAreaToBmpAlt(void* windowHandle, int x, int y, int width, int height,
                                   const wxString& path) = 0;
    virtual bool movieToBmp(void* windowHandle, const wxString& path) = 0;
    virtual bool movieToBmpAlt(void* windowHandle, const wxString& path) = 0;
    virtual bool toBmp(int x, int y, int width, int height, const wxString& path) = 0;
    virtual bool toBmpAlt(int x, int y, int width, int height, const wxString& path) = 0;
    virtual bool toJpg(int x, int y, int width, int height, const wxString& path) = 0;

    void SendCompleteEvent() const;
    void SendIOErrorEvent() const;
};
} // namespace kroImage
