// Text helpers shared by the database classes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kroDatabase
{
// Whether the bytes are text the runtime's string type accepts (strict UTF-8).
bool IsUtf8(const char* bytes, size_t length);

// The bytes as text when they are valid UTF-8, else the empty text (what the
// runtime's string type makes of them).
std::string Utf8OrEmpty(const char* bytes, size_t length);
std::string Utf8OrEmpty(const char* bytes);

// Appends the text with &, < and > written as entities, so that stored data
// cannot change an XML document's structure.
void AppendXmlEscaped(std::string& out, std::string_view text);
// The length that AppendXmlEscaped adds for the text.
size_t XmlEscapedLength(std::string_view text);
// The text XML-escaped and then escaped for a JSON string, in one pass, and
// the length that adds.
void AppendXmlJsonEscaped(std::string& out, std::string_view text);
size_t XmlJsonEscapedLength(std::string_view text);
} // namespace kroDatabase
