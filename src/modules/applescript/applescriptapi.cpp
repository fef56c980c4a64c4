/*
 * Keeps one script with its component, ids and status texts, and turns texts into the descriptors
 * that the component takes. The order is setScript, then compileScript, then runScript, runEvent
 * or the property calls, since these pass on the script id that setScript resets. Each public
 * method but GetSingleton holds the one mutex for its whole length, so a slow run makes the
 * getters on another thread wait.
 */
#include "modules/applescript/applescriptapi.h"

#include <string>

namespace
{
// Descriptor texts are limited to 255 bytes; a cut never splits a character.
osa::Desc ShortText(const wxString& text)
{
    std::string bytes = text.utf8_string();
    if (bytes.size() > 255)
    {
        // Steps back while the first byte to be dropped is a UTF-8 continuation byte. With a
        // two-byte character at indexes 254 and 255, end goes from 255 to 254 and the whole
        // character is dropped.
        size_t end = 255;
        while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
            --end;
        bytes.resize(end);
    }
    return osa::Desc::Text(bytes);
}

// The whole text a descriptor holds; false when it holds none.
bool TextOf(const osa::Desc& desc, wxString& text)
{
    if (desc.type != osa::kTypeText)
        return false;
    text = wxString::FromUTF8(desc.bytes.data(), desc.bytes.size());
    // FromUTF8 gives an empty string for malformed bytes, so empty text counts as valid when there
    // were no bytes to convert.
    return !text.empty() || desc.bytes.empty();
}

wxString StatusText(int32_t status) { return wxString::Format("%d", status); }
} // namespace

int32_t CreateMessageEvent(const wxString& handlerName, const std::vector<wxString>& arguments,
                           osa::AppleEvent& event)
{
    event = {};
    event.eventClass = osa::kScriptSubtype;
    event.eventId = osa::kSubroutineEvent;
    event.target = osa::CurrentProcess();
    event.returnId = -1;
    event.transactionId = 0;
    osa::Desc list;
    list.type = osa::kTypeList;
    for (const wxString& argument : arguments)
        list.items.push_back(osa::Desc::Text(argument.utf8_string()));
    // The arguments travel as one list under the direct object, in call order; the list is present
    // even when there are none.
    event.params[osa::kDirectObject] = std::move(list);
    event.params[osa::kSubroutineName] = osa::Desc::Text(handlerName.utf8_string());
    return osa::kNoErr;
}

CAppleScriptAPI& CAppleScriptAPI::GetSingleton()
{
    static CAppleScriptAPI* api = new CAppleScriptAPI; // lives until the program ends
    return *api;
}

// NoComponent stands in for a missing component, so callers use the returned reference without a
// null test.
osa::Component& CAppleScriptAPI::Component() { return m_component ? *m_component : osa::NoComponent(); }

void CAppleScriptAPI::setScript(const wxString& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    wxString source = text;
    // A backslash followed by the letter r becomes a real carriage return in the compiled source,
    // while m_script keeps the text as it was passed.
    source.Replace("\\r", "\r");
    if (m_component)
    {
        // Ids belong to the component that issued them, so they are disposed before it is reset.
        if (m_scriptId)
            m_component->Dispose(m_scriptId);
        if (m_resultId)
            m_component->Dispose(m_resultId);
        m_component.reset();
    }
    m_source = {};
    m_scriptId = 0;
    m_resultId = 0;
    m_component = osa::OpenDefaultComponent(osa::kComponentType, osa::kScriptSubtype);
    if (!m_component)
    {
        // The source stays empty here. getLastError and getLastCompileError read other fields,
        // which change at the next run or compile.
        m_status = -50;
        return;
    }
    m_source = osa::Desc::Text(source.utf8_string());
    m_script = text;
}

bool CAppleScriptAPI::compileScript()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int32_t status = Component().Compile(m_source, osa::kModeCompileIntoContext, m_scriptId);
    m_compileStatus = StatusText(status);
    if (status == osa::kNoErr)
        return true;
    // The message is fetched as the component expects, and not kept.
    Component().ScriptError(osa::kErrorMessage, osa::kTypeText, m_scratch);
    return false;
}

bool CAppleScriptAPI::runScript()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    osa::ID result = 0;
    m_status = Component().Execute(m_scriptId, result);
    m_resultId = result;
    m_runStatus = StatusText(m_status);
    m_scratch = {};
    // Only this run's own result is ever reported: any run that does not
    // give one as text leaves the result empty, never the one before.
    wxString text;
    // A script error leaves its message in m_scratch, while getResult answers empty text.
    if (m_status == osa::kScriptError)
        Component().ScriptError(osa::kErrorMessage, osa::kTypeText, m_scratch);
    else if (m_status == osa::kNoErr && m_resultId != 0 &&
             Component().Display(m_resultId, osa::kTypeText, m_scratch) == osa::kNoErr)
        TextOf(m_scratch, text);
    m_result = text;
    return m_status == osa::kNoErr;
}

bool CAppleScriptAPI::runEvent(const wxString& handlerName, const std::vector<wxString>& arguments)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    osa::AppleEvent event;
    // m_runStatus and m_result are left alone, so getLastError and getResult go on describing the
    // last runScript.
    m_status = CreateMessageEvent(handlerName, arguments, event);
    if (m_status == osa::kNoErr)
    {
        osa::ID result = 0;
        m_status = Component().ExecuteEvent(event, m_scriptId, result);
        m_resultId = result;
    }
    return m_status == osa::kNoErr;
}

wxString CAppleScriptAPI::getProperty(const wxString& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const osa::Desc property = ShortText(name);
    if (m_scriptId == 0)
        return wxString();
    osa::ID value = 0;
    if (Component().GetProperty(m_scriptId, property, value) != osa::kNoErr)
        return wxString();
    osa::Desc desc;
    // The wildcard accepts a value of any type; TextOf then turns away whatever did not come as
    // text.
    const int32_t status = Component().CoerceToDesc(value, osa::kTypeWildCard, desc);
    // Disposed before the status is looked at, so that a failed conversion releases the value too.
    Component().Dispose(value);
    wxString text;
    if (status != osa::kNoErr || !TextOf(desc, text))
        return wxString();
    return text;
}

void CAppleScriptAPI::setProperty(const wxString& name, const wxString& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const osa::Desc property = ShortText(name);
    osa::ID valueId = 0;
    // The value is cut to 255 bytes like the name, unlike script sources and event arguments.
    if (Component().CoerceFromDesc(ShortText(value), valueId) != osa::kNoErr)
        return;
    Component().SetProperty(m_scriptId, property, valueId);
    Component().Dispose(valueId);
}

wxString CAppleScriptAPI::getResult() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_result;
}

wxString CAppleScriptAPI::getLastError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_runStatus;
}

wxString CAppleScriptAPI::getLastCompileError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_compileStatus;
}
