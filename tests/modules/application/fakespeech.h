// A speech engine in espeak-ng's place, for the tests that put it first on
// PATH: it logs "start <pid> <arguments> |<text read>", "speaks" for 3 s
// when the text starts with "long" (else 0.2 s), then logs "end <text>", to
// the file named by KRO_FAKE_SPEECH_LOG.
#pragma once

inline constexpr char kFakeSpeechEngine[] = R"(#!/bin/sh
text=$(cat)
echo "start $$ $* |$text" >> "$KRO_FAKE_SPEECH_LOG"
case "$text" in long*) sleep 3 ;; *) sleep 0.2 ;; esac
echo "end $text" >> "$KRO_FAKE_SPEECH_LOG"
)";
