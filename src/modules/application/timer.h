// Timers of kro.Application.Timer are not made on this platform: no
// TimerManager ever exists, so no timer runs and no timer event is sent.
#pragma once

namespace kroApplication
{
class TimerManager
{
};
} // namespace kroApplication
