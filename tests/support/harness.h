// Drives the command centre the way a movie does and records what comes back.
#pragma once

#include "commandcentre.h"
#include "module.h"

#include <wx/string.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct RecordedEvent
{
    int formId;
    int objectId;
    std::string name;
    std::string value; // JSON text
};

class CommandHarness
{
public:
    // Starts the command centre with these modules (and the asynchronous
    // thread when startThread); events and message boxes are recorded.
    explicit CommandHarness(std::vector<module_t*> modules, bool startThread = true);
    ~CommandHarness();

    // The script text a player writes for ExternalInterface.call("QelOnCommand", ...).
    static std::string Script(bool async, int formId, int objectId, const std::string& jsonArray);

    // Synchronous call; answers the decoded JSON text of the reply, or the raw
    // reply when it is not "<string>...</string>".
    std::string Call(const std::string& jsonArray, int formId = 0, int objectId = 0);
    // Dispatches as an asynchronous call would, on this thread.
    std::string CallAsyncHere(const std::string& jsonArray, int formId = 0, int objectId = 0);
    // Posts through the bridge like a movie ("true" flag) and waits for the queue.
    void CallAsync(const std::string& jsonArray, int formId = 0, int objectId = 0);
    // The raw reply of OnCommand for a script text, instance optional.
    std::string Raw(const std::string& script, void* instance = nullptr);

    // Runs pending GUI events until pred holds or the time runs out.
    bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
    // Waits for an event of that name (counting those already recorded).
    bool WaitForEvent(const std::string& name, int timeoutMs = 5000, size_t count = 1);

    std::vector<RecordedEvent> Events();
    std::vector<RecordedEvent> EventsNamed(const std::string& name);
    void ClearEvents();
    std::vector<std::string> Messages();

    static std::string DecodeReply(const std::string& reply);

private:
    std::mutex m_mutex;
    std::vector<RecordedEvent> m_events;
    std::vector<std::string> m_messages;
};

// Runs pending GUI and wx events once.
void PumpEventsOnce();

// A fresh private folder below the system's temporary folder, removed by the destructor.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A JSON string literal of text, and the text a JSON string holds (the JSON
// itself in angle brackets when it is no string).
std::string JsonQuote(const std::string& text);
std::string JsonUnquote(const std::string& json);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
