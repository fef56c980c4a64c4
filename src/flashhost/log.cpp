/*
 * Hands out one shared log object, built on first use, whose Print discards its text.
 */
#include "flashhost/log.h"

Log& Log::GetSingleton()
{
    static Log log;
    return log;
}

void Log::Print(const wxString&) {}
