/*
 * Turns a command into the script text a player sends, passes it to the process-wide command
 * centre and unwraps the reply. Events and message boxes are recorded on the side under one mutex,
 * since a test may read them while another thread adds more. Waiting is done by pumping the wx and
 * GLib queues on the calling thread. The free helpers provide a temporary folder, JSON strings and
 * whole-file access.
 */
#include "harness.h"

#include <wx/app.h>

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

CommandHarness::CommandHarness(std::vector<module_t*> modules, bool startThread)
{
    // Both recorders are installed before Initialise, so whatever the modules report while
    // starting is already caught.
    CommandCentre& centre = CommandCentre::GetSingleton();
    centre.SetEventRecorder(
        [this](int formId, int objectId, const std::string& name, const std::string& value)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back({formId, objectId, name, value});
        });
    SetMessageBoxHandler(
        [this](const wxString& text, const wxString&)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_messages.push_back(text.utf8_string());
        });
    centre.Initialise(modules);
    if (startThread)
        centre.StartAsyncThread();
}

CommandHarness::~CommandHarness()
{
    CommandCentre& centre = CommandCentre::GetSingleton();
    // Shutdown comes before the recorders are removed. They capture this, and the singleton
    // outlives the harness, so leaving them installed would let a later event write to destroyed
    // members.
    centre.Shutdown();
    centre.SetEventRecorder(nullptr);
    SetMessageBoxHandler(nullptr);
}

std::string CommandHarness::Script(bool async, int formId, int objectId, const std::string& jsonArray)
{
    std::ostringstream s;
    // Base64 keeps the quotes and backslashes of the JSON out of the quoted script argument.
    // Script(false, 3, 7, "[]") contains QelOnCommand(false,3,7,"W10=").
    s << "try { __flash__toXML(QelOnCommand(" << (async ? "true" : "false") << "," << formId << ","
      << objectId << ",\"" << Base64::encode(jsonArray) << "\")) ; } catch (e) { \"<undefined/>\"; }";
    return s.str();
}

std::string CommandHarness::DecodeReply(const std::string& reply)
{
    const std::string open = "<string>", close = "</string>";
    // The tags take 8 and 9 characters, so at least 17 are needed. Without that test a reply of
    // just "<string>" would wrap the subtraction below and make compare throw.
    if (reply.size() >= open.size() + close.size() && reply.compare(0, open.size(), open) == 0 &&
        reply.compare(reply.size() - close.size(), close.size(), close) == 0)
        return Base64::decode(reply.substr(open.size(), reply.size() - open.size() - close.size()));
    return reply;
}

std::string CommandHarness::Call(const std::string& jsonArray, int formId, int objectId)
{
    return DecodeReply(Raw(Script(false, formId, objectId, jsonArray)));
}

std::string CommandHarness::CallAsyncHere(const std::string& jsonArray, int formId, int objectId)
{
    // Skips the script text and OnCommand, so the command runs on whichever thread calls this; the
    // movie fixture uses it from a worker.
    return DecodeReply(CommandCentre::GetSingleton()
                           .DispatchCommand(true, formId, objectId, wxString::FromUTF8(jsonArray))
                           .utf8_string());
}

void CommandHarness::CallAsync(const std::string& jsonArray, int formId, int objectId)
{
    // The reply is dropped and one pump pass follows. A result that arrives later has to be
    // awaited with WaitForEvent.
    Raw(Script(true, formId, objectId, jsonArray));
    PumpEventsOnce();
}

std::string CommandHarness::Raw(const std::string& script, void* instance)
{
    return CommandCentre::GetSingleton().OnCommand(instance, wxString::FromUTF8(script)).utf8_string();
}

bool CommandHarness::PumpUntil(const std::function<bool()>& pred, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true)
    {
        // Pumping and testing come before the clock, so even a timeout of 0 gives one full
        // attempt. No lock is held here, which lets pred call Events or EventsNamed.
        PumpEventsOnce();
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool CommandHarness::WaitForEvent(const std::string& name, int timeoutMs, size_t count)
{
    return PumpUntil([&] { return EventsNamed(name).size() >= count; }, timeoutMs);
}

std::vector<RecordedEvent> CommandHarness::Events()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

std::vector<RecordedEvent> CommandHarness::EventsNamed(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<RecordedEvent> out;
    for (auto& e : m_events)
        if (e.name == name)
            out.push_back(e);
    return out;
}

void CommandHarness::ClearEvents()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
}

std::vector<std::string> CommandHarness::Messages()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

void PumpEventsOnce()
{
    // The instance may be a console app (unit tests) or a GUI app: no downcast.
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (app)
        app->ProcessPendingEvents();
    // FALSE makes each iteration return at once when nothing is ready. The second wx pass picks up
    // events that the GLib handlers have just queued.
    while (g_main_context_iteration(nullptr, FALSE))
    {
    }
    if (app)
        app->ProcessPendingEvents();
}

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "kro-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's writable buffer.
    char* made = mkdtemp(tmpl.data());
    m_path = made ? made : tmpl;
}

TempDir::~TempDir()
{
    // With an error code remove_all reports failure instead of throwing, which would end the
    // program from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string JsonQuote(const std::string& text)
{
    kroVariant value = kroVariantNewString(text.c_str());
    std::string json = kroVariantStringify(value);
    kroVariantFree(value);
    return json;
}

std::string JsonUnquote(const std::string& json)
{
    kroVariant value = kroVariantDeStringify(json.c_str());
    const char* text = value && kroVariantIsString(value) ? kroVariantGetString(value) : nullptr;
    std::string out = text ? text : "<" + json + ">";
    kroVariantFree(value);
    return out;
}

std::string ReadFileBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
