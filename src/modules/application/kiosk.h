// Kiosk switches (keys, taskbar, desktop, login screen) exist only on
// another platform: no Kiosk object is ever made, so the commands that look
// one up find nothing.
#pragma once

namespace kroApplication
{
class Kiosk
{
public:
    void disableAltEsc() {}
    void disableAltF4() {}
    void disableAltTab() {}
    void disableAppKey() {}
    void disableCtrlAltDel() {}
    void disableCtrlEsc() {}
    void disableRMouseButton() {}
    void disableWindowsDesktop() {}
    void disableWindowsStartButton() {}
    void disableWindowsTaskbar() {}
    void disableWinKey() {}
    void enableAltEsc() {}
    void enableAltF4() {}
    void enableAltTab() {}
    void enableAppKey() {}
    void enableCtrlAltDel() {}
    void enableCtrlEsc() {}
    void enableRMouseButton() {}
    void enableWindowsDesktop() {}
    void enableWindowsStartButton() {}
    void enableWindowsTaskbar() {}
    void enableWinKey() {}
    void installLoginScreen() {}
    void uninstallLoginScreen() {}
};
} // namespace kroApplication
