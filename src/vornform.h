// A form: one native window holding one plug-in instance that plays the
// form's movie. It applies the form record's look, turns window happenings
// into events for the movie, routes menu clicks and decides what a close
// request does. Main thread only.
#pragma once

#include "flashhost/flashinstance.h"
#include "keptattributes.h"

#include <wx/frame.h>
#include <wx/region.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <cstdint>

class CPackage;
class CPackageForm;
class wxImage;
class wxMenuBar;

// Receives every menu selection of its form.
class MenuEventHandler : public wxEvtHandler
{
public:
    explicit MenuEventHandler(int formId);
    ~MenuEventHandler() override = default;

private:
    void OnMenu(wxCommandEvent& event);
    int m_formId;
};

class VornForm : public KeptDefaultAttributes<wxFrame>
{
public:
    static const int kFadeInTimerId = 25000;
    static const int kFadeOutTimerId = 25001;

    VornForm(const createParams_t& params, CPackage* package, CPackageForm* form, wxWindow* parent, wxWindowID id,
             const wxString& title, const wxPoint& pos, const wxSize& size, long style, const wxString& name);
    ~VornForm() override;
    // A form without a window or registration (tests).
    VornForm() = default;

    unsigned GetFormId() const { return m_formId; }
    const wxString& GetFormName() const { return m_formName; }
    FlashInstance* GetFlashInstance() const { return m_pFlash; }
    CPackageForm* GetPackageForm() const { return m_pForm; }

    void Init();
    void LoadFormSwf();
    void DoSetFocus();
    void DoKillFocus();
    void OnMenuItemSelected(int itemId);
    void DoClose();
    int GetCurrentAlpha() const { return m_currentAlpha; }

    // Handlers stop and the form leaves the registry as soon as its
    // destruction starts, so no event reaches a half-destroyed form. While
    // its plug-in instance (or that of a form this one's window takes along)
    // is inside a call, the form only hides: the call answers as it would,
    // and the form goes once it has returned. Otherwise the instances end at
    // once and the window goes at the next idle time.
    bool Destroy() override;
    bool IsBeingTornDown() const { return m_tearingDown; }

    // Deletes the temporary movie files of forms still open (at shutdown).
    static void DeleteTempMovies();

    // False while the form plays a movie below SWF 9 through the loader movie.
    bool m_isAs3Movie = true;
    // The temporary copy of such a movie.
    wxString m_swfTempPath;

    // ---- Operations the command modules call (vornformops.cpp) ----------
    // Main thread only; positions and sizes are the outer frame's.
    void show();
    void hide();
    bool get_visible();
    void set_visible(bool visible);
    int32_t get_x();
    int32_t get_y();
    void set_x(int32_t x);
    void set_y(int32_t y);
    int32_t get_width();
    int32_t get_height();
    void set_width(int32_t width);
    void set_height(int32_t height);
    // Maximum size (a, b), minimum size (c, d).
    void constraints(int32_t a, int32_t b, int32_t c, int32_t d);
    wxString get_title();
    void set_title(const wxString& title);
    wxString get_name();
    // "min", "max" or "nor".
    wxString get_windowState();
    void maximize();
    void minimize();
    void restore();
    void setFocus();
    void showFullScreen(bool on);
    void showInScreen(int32_t screen);
    void hideCaption(bool hide);
    void set_showMaxBtn(bool show);
    void set_showMinBtn(bool show);
    void set_showSysBtn(bool show);
    void SetWindowStaysOnTop(bool onTop);
    int32_t get_alpha();
    void set_alpha(int32_t alpha);
    void shake(int32_t count);
    void showStatusBar();
    void hideStatusBar();
    void setStatusBarText(const wxString& text);
    void showMask(const wxString& path);
    void addMask(int32_t x, int32_t y, const wxString& path);
    void hideMask();
    void startDrag();
    void stopDrag();
    void dndEnable();
    void dndDisable();
    void close();
    // Made (empty and hidden) on first use; shown while it holds menus.
    wxMenuBar* GetMenu();

    bool goToFrame(int32_t frame);
    void goToLabel(const wxString& label);
    wxString GetVariable(const wxString& name);
    bool SetVariable(const wxString& name, const wxString& value);
    bool LoadMovie(int32_t level, const wxString& url);
    void callFunction(const wxString& function, const wxString& arguments, const wxString& delimiters);
    wxString callFunction2(const wxString& request);

    // The invoke request callFunction sends, with the texts escaped.
    static wxString BuildCallFunctionRequest(const wxString& function, const wxString& arguments,
                                             const wxString& delimiters);
    // The region of an image's pixels that are not exactly black.
    static wxRegion MaskRegion(const wxImage& image);
    // Shapes the frame's X window (an empty region removes the shape); the
    // frame is realised first when it is not yet.
    static void ShapeWindow(wxWindow* frame, const wxRegion& region);
    // shake from a worker thread: the moves run on the main thread, the waits here.
    static void ShakeFromWorker(int formId, int32_t count);

    // The window manager's frame around this window, asked of the manager
    // before the window first shows; zero without a manager that answers.
    struct FrameSize
    {
        int left = 0, right = 0, top = 0, bottom = 0;
        wxSize Total() const { return wxSize(left + right, top + bottom); }
    };
    FrameSize AskFrameSize();
    // Sets the client size; a fixed-size frame keeps exactly that size.
    void SetFormClientSize(const wxSize& client);
    // The outer position the window manager gave the frame, or the one last
    // asked for while that move is under way.
    wxPoint FramePosition();

    // State the operations share with the window's own code.
    CPackageForm* m_pForm = nullptr;
    wxRegion m_mask;
    int32_t m_currentAlpha = 255;
    // The last move asked for, which counts until the window manager made it
    // (or the time ran out).
    wxPoint m_moveTarget;
    long long m_moveUntilMs = 0;
    // ---- end of the operations ------------------------------------------

protected:
    // A move asked for counts as the frame's position from here on, until
    // the window manager made it.
    void DoSetSize(int x, int y, int width, int height, int sizeFlags) override;
    void BeginTeardown();
    wxString SizePayload();
    void SendToForm(const wxString& name, const wxString& json);
    void SendMinimiseEvent();
    void SendRestoreEvent();

    unsigned m_formId = 0;
    wxString m_formName;
    FlashInstance* m_pFlash = nullptr;
    createParams_t m_params;
    CPackage* m_pPackage = nullptr;
    MenuEventHandler* m_pMenuHandler = nullptr;
    wxTimer m_fadeInTimer;
    wxTimer m_fadeOutTimer;
    bool m_fadingOut = false;
    bool m_wasMaximized = false;
    bool m_maximizeReported = false; // GTK reports the state before the event
    bool m_tearingDown = false;
    bool m_registered = false;
    bool m_destroyWaits = false;
    // The last size "onFormResize" told, client and outer.
    wxSize m_sentClientSize, m_sentOuterSize;

private:
    // Whether this form's instance, or that of a form whose window is a
    // child of this one, is inside a call.
    bool InCall() const;
    // NPP_Destroy for this form's instance and those of its child forms.
    void EndInstances();
    // Closed, though not yet deleted: off the screen and out of the registry,
    // with the forms whose windows go with this one.
    void Withdraw();
    void SetAlpha(int alpha);
    void OnCloseWindow(wxCloseEvent& event);
    void OnMove(wxMoveEvent& event);
    void OnSizeEvent(wxSizeEvent& event);
    void OnMaximize(wxMaximizeEvent& event);
    void OnIconize(wxIconizeEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnDropFiles(wxDropFilesEvent& event);
    void OnMouseDown(wxMouseEvent& event);
    void OnMouseUp(wxMouseEvent& event);
    void OnFadeIn(wxTimerEvent& event);
    void OnFadeOut(wxTimerEvent& event);
};
