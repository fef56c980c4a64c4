// Screensaver settings: the movie gets ids, but there is nothing to set.
#pragma once

namespace kroApplication
{
class Screensaver
{
public:
    static Screensaver& GetSingleton()
    {
        static Screensaver screensaver;
        return screensaver;
    }
    void keyPressExits(bool) {}
    void mouseMoveExits(bool) {}

private:
    Screensaver() = default;
};
} // namespace kroApplication
