/*
 * Gives the abstract request class its wxWidgets class information and an event table without
 * entries.
 */
#include "flashhost/flashhttp.h"

wxIMPLEMENT_ABSTRACT_CLASS(FlashHttp, wxEvtHandler);

wxBEGIN_EVENT_TABLE(FlashHttp, wxEvtHandler)
wxEND_EVENT_TABLE()
