// A page of about that many bytes of UTF-8 text, for reading back big pages:
// 1-, 2-, 3- and 4-byte characters, a numbered line at a time.
#pragma once

#include <cstddef>
#include <string>

inline std::string BigPage(const std::string& title, size_t bytes)
{
    std::string page = "<html><head><title>" + title + "</title></head><body>\n";
    for (int line = 0; page.size() < bytes; ++line)
        page += "<p>" + std::to_string(line) +
                " caf\xc3\xa9 \xd0\xb6\xd0\xb8\xd0\xb7\xd0\xbd\xd1\x8c \xe6\x97\xa5\xe6\x9c\xac"
                "\xe8\xaa\x9e \xe2\x82\xac \xf0\x9f\x98\x80\xf0\x9d\x84\x9e</p>\n";
    return page + "</body></html>";
}
