/*
 * Runs at most one transfer per object, held in m_transfer. A request stops the old transfer, puts
 * its own in the slot under the mutex and then runs it; abort and close empty the same slot and
 * wait for the transfer to end.
 */
#include "modules/http/curlhttp.h"

CurlHttp::~CurlHttp() { close(); }

void CurlHttp::Stop(bool close)
{
    std::shared_ptr<CurlThread> transfer;
    {
        // The swap hands the transfer to one caller only, so a second Stop finds null and returns.
        // The wait comes after this block, so the mutex is not held while the transfer winds down.
        std::lock_guard<std::mutex> lock(m_mutex);
        transfer.swap(m_transfer);
    }
    if (!transfer)
        return;
    if (close)
        transfer->CloseAndWait();
    else
        transfer->AbortAndWait();
}

void CurlHttp::abort() { Stop(false); }

void CurlHttp::close() { Stop(true); }

void CurlHttp::Start(CurlThread::eMODE mode, const wxString& url, const wxString& user, const wxString& password,
                     const wxString& local)
{
    abort();
    const wxString credentials = user.empty() ? wxString() : user + ":" + password;
    auto transfer = std::make_shared<CurlThread>(mode, m_formId, m_objectId, url, credentials, wxString(), local,
                                                 wxString());
    std::shared_ptr<CurlThread> previous;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        previous.swap(m_transfer); // a request from the other thread in between
        m_transfer = transfer;
    }
    if (previous)
        previous->AbortAndWait();
    transfer->Run();
}

void CurlHttp::getString(const wxString& url, const wxString& user, const wxString& password)
{
    Start(CurlThread::MODE_HTTP_TEXT, url, user, password, wxString());
}

void CurlHttp::getFile(const wxString& url, const wxString& user, const wxString& password, const wxString& local)
{
    Start(CurlThread::MODE_HTTP_FILE, url, user, password, local);
}
