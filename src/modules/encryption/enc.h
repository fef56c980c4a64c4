// Blowfish over texts (Base64) and files (length header, 8-byte blocks),
// keyed directly with the caller's key.
#pragma once

#include "eventdispatcher.h"

#include <wx/string.h>

#include <string>

class Enc : public EventDispatcher
{
public:
    Enc(int formId, int instanceId) : EventDispatcher(formId, instanceId) {}
    ~Enc() override = default;

    // Empty on any failure.
    wxString encryptString(const wxString& key, const wxString& text);
    wxString decryptString(const wxString& key, const wxString& text);
    bool encryptFile(const wxString& key, const wxString& source, const wxString& destination);
    bool decryptFile(const wxString& key, const wxString& source, const wxString& destination);

    void SendCompleteEvent();
    void SendIOErrorEvent();

    // Base64 that refuses anything but whole groups of the alphabet with "=" padding at the end.
    static bool DecodeBase64Strict(const std::string& text, std::string& bytes);
};
