// Process-wide set-up and clean-up of the transfer library, done once.
#pragma once

namespace KRO::Curl
{
void Initialise();
void Shutdown();
bool IsInitialised();
}
