#include "testseams.h"

#if KRO_TEST_SEAMS

#include "app.h"
#include "commandcentre.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

namespace
{
struct Seams
{
    std::mutex mutex;
    std::string log;
    std::deque<std::string> answers;

    void Write(const char* kind, const wxString& caption, const wxString& message)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (FILE* f = std::fopen(log.c_str(), "a"))
        {
            wxString text = message;
            text.Replace("\n", " ");
            std::fprintf(f, "%s %s|%s\n", kind, static_cast<const char*>(caption.utf8_str()),
                         static_cast<const char*>(text.utf8_str()));
            std::fclose(f);
        }
    }
    std::string Next()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (answers.empty())
            return std::string();
        std::string a = answers.front();
        answers.pop_front();
        return a;
    }
};
} // namespace

void InstallTestSeams()
{
    const char* log = std::getenv("KRO_TEST_DIALOG_LOG");
    if (!log || !*log)
        return;
    auto seams = std::make_shared<Seams>();
    seams->log = log;
    if (const char* answers = std::getenv("KRO_TEST_ANSWERS"))
    {
        std::ifstream in(answers);
        for (std::string line; std::getline(in, line);)
            seams->answers.push_back(line);
    }
    AppDialogs d;
    d.password = [seams](const wxString& message, const wxString& caption) -> std::optional<wxString>
    {
        seams->Write("password", caption, message);
        const std::string a = seams->Next();
        if (a.rfind("text ", 0) == 0)
            return wxString::FromUTF8(a.substr(5));
        return std::nullopt;
    };
    d.yesNo = [seams](const wxString& message, const wxString& caption)
    {
        seams->Write("question", caption, message);
        return seams->Next() != "no";
    };
    d.warning = [seams](const wxString& message, const wxString& caption)
    { seams->Write("warning", caption, message); };
    App::GetSingleton().SetDialogs(std::move(d));
    SetMessageBoxHandler([seams](const wxString& text, const wxString& caption)
                         { seams->Write("message", caption, text); });
}
#else
// A build without the seams reads no variable and changes nothing.
void InstallTestSeams() {}
#endif
