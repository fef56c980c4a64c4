// Process-wide set-up and clean-up of the transfer library, done once.
#pragma once

namespace KRO::Curl
{
void Initialise();
void Shutdown();
bool IsInitialised();
// True once the transfer library has been loaded (by the first transfer).
bool IsLoaded();
}
