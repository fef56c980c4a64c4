// Text helpers shared by the database classes.
#pragma once

#include <cstddef>
#include <string>

namespace kroDatabase
{
// The bytes as text when they are valid UTF-8, else the empty text (what the
// runtime's string type makes of them).
std::string Utf8OrEmpty(const char* bytes, size_t length);
std::string Utf8OrEmpty(const char* bytes);

// Appends the text with &, < and > written as entities, so that stored data
// cannot change an XML document's structure.
void AppendXmlEscaped(std::string& out, const std::string& text);
// The length that AppendXmlEscaped adds for the text.
size_t XmlEscapedLength(const std::string& text);
} // namespace kroDatabase
