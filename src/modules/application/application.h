// The kro.Application object: the road of window events to the movie.
#pragma once

#include "eventdispatcher.h"

namespace kroApplication
{
class Application : public EventDispatcher
{
public:
    Application(int formId, int instanceId) : EventDispatcher(formId, instanceId) {}
};
} // namespace kroApplication
