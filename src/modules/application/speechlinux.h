// Speech through the espeak-ng program (found on PATH): one child per
// utterance, which reads the text from its standard input and plays it on
// the default audio output. A new utterance ends the running one first.
#pragma once

#include "modules/application/speech.h"

#include <memory>
#include <mutex>

namespace kroApplication
{
class SpeechLinux : public Speech
{
public:
    SpeechLinux(int formId, int instanceId) : Speech(formId, instanceId) {}
    ~SpeechLinux() override;

    bool Initialise() override;
    void Shutdown() override;
    bool Say(const wxString& text, bool async) override;

private:
    struct Utterance;
    std::shared_ptr<Utterance> Start(const wxString& text);
    void Wait(Utterance& utterance);
    void End(const std::shared_ptr<Utterance>& utterance);

    std::mutex m_mutex; // guards the state below and every utterance's flags
    bool m_ready = false;
    std::shared_ptr<Utterance> m_current;
};
} // namespace kroApplication
