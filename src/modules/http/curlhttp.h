// One kro.HTTP object: at most one background GET at a time.
#pragma once

#include "eventdispatcher.h"
#include "modules/ftp/curlthread.h"

#include <memory>
#include <mutex>

class CurlHttp : public EventDispatcher
{
public:
    CurlHttp(int formId, int objectId) : EventDispatcher(formId, objectId) {}
    ~CurlHttp() override;

    void abort();
    void close();
    void getString(const wxString& url, const wxString& user, const wxString& password);
    void getFile(const wxString& url, const wxString& user, const wxString& password, const wxString& local);

private:
    void Start(CurlThread::eMODE mode, const wxString& url, const wxString& user, const wxString& password,
               const wxString& local);
    void Stop(bool close);

    std::mutex m_mutex; // commands may come from both threads
    std::shared_ptr<CurlThread> m_transfer;
};
