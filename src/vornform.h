// A form: one native window holding one plug-in instance.
#pragma once

#include <wx/frame.h>
#include <wx/region.h>
#include <wx/string.h>

#include <cstdint>

class CPackageForm;
class FlashInstance;
class wxImage;
class wxMenuBar;

class VornForm : public wxFrame
{
public:
    VornForm() = default;
    ~VornForm() override = default;

    unsigned GetFormId() const { return m_formId; }
    const wxString& GetFormName() const { return m_formName; }
    FlashInstance* GetFlashInstance() const { return m_pFlash; }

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
    // shake from a worker thread: the moves run on the main thread, the waits here.
    static void ShakeFromWorker(int formId, int32_t count);

    // State the operations share with the window's own code.
    CPackageForm* m_pForm = nullptr;
    wxRegion m_mask;
    int32_t m_currentAlpha = 255;
    // ---- end of the operations ------------------------------------------

protected:
    unsigned m_formId = 0;
    wxString m_formName;
    FlashInstance* m_pFlash = nullptr;
};
