// The plug-in's view on this platform: a child window over the whole client
// area of the form. It tells the plug-in its geometry, hands it a cairo
// context to draw into (or draws its layer in window mode "direct"), turns
// mouse and key input into plug-in events by the form's mouse modes, keeps
// the last right-button event for the context menu and turns dropped files
// into "onDragDrop".
#pragma once

#include "flashhost/flashview.h"

#include <wx/dnd.h>
#include <wx/window.h>

#include <vector>

class FlashViewOSX;

class CocoaFlashView : public wxWindow
{
public:
    CocoaFlashView(wxWindow* parent, const wxRect& frame);
    ~CocoaFlashView() override;

    void start(FlashInstance* instance);
    void stop();
    void doRedrawRect(float left, float top, float right, float bottom);
    NPCocoaEvent* lastEvent() { return &m_lastEvent; }
    void setDndEnabled(bool enabled) { dndEnabled = enabled; }
    bool isDndEnabled() const { return dndEnabled; }
    void setFormId(int id) { formId = id; }
    int getFormId() const { return formId; }
    void setLeftMouseMode(int mode) { leftMouseMode = mode; }
    void setRightMouseMode(int mode) { rightMouseMode = mode; }
    FlashInstance* getInstance() const { return instance; }

    // Files dropped on the view: "onDragDrop" with their paths, when enabled.
    bool performDragOperation(const std::vector<wxString>& paths);

    // The point of a mouse event in view coordinates (y grows downwards).
    static void getPluginMouseXY(const wxMouseEvent& event, double& x, double& y);

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMouseButton(wxMouseEvent& event);
    void OnMouseMotion(wxMouseEvent& event);
    void OnMouseCrossing(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnWindowActivate(wxActivateEvent& event);
    void SendMouse(int type, const wxMouseEvent& event, int button, int clicks);
    // The inherited handling: the press or release goes to the form.
    void ForwardToForm(const wxMouseEvent& event);
    bool InCoreAnimation() const;

    FlashInstance* instance = nullptr;
    bool allowLeftMouse = true;
    bool allowRightMouse = true;
    bool hasFocus = false;
    NPLayer* flashLayer = nullptr;
    int leftMouseMode = 0;
    int rightMouseMode = 0;
    NPCocoaEvent m_lastEvent{};
    bool dndEnabled = false;
    int formId = -1;
    bool sentInitialTopLevelWindowEvent = false;
    wxWindow* m_observed = nullptr; // the top-level window whose activation we follow
    int m_lastKeyDown = -1;         // for the repeat flag
    int m_clickCount = 1;           // of the last press
};

class FlashViewOSX : public FlashView
{
public:
    FlashViewOSX(NPPluginFuncs& pluginFuncs, wxWindow* parent, int leftMouseMode, int rightMouseMode);
    ~FlashViewOSX() override;

    void* GetWindowHandle() override { return m_view; }
    void RedrawRect(int left, int top, int right, int bottom) override;
    void RedrawWindow() override;

    void Start();
    void Stop();
    void EnableDnd(bool enable);
    void SetFormIdToCocoaView(int formId);
    CocoaFlashView* GetView() { return m_view; }

private:
    CocoaFlashView* m_view = nullptr;
};

// The window-system halves of the context-menu and point-conversion
// functions; view is a CocoaFlashView (or null).
NPError NS_NPAPI_ShowCocoaContextMenu(NPMenu* menu, void* view);
NPBool NS_NPAPI_ConvertPointCocoa(void* view, double x, double y, NPCoordinateSpace sourceSpace, double* destX,
                                  double* destY, NPCoordinateSpace destSpace);
