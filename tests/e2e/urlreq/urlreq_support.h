// Helpers of the URL-request runs.
#pragma once

#include "e2e.h"
#include "harness.h"
#include "netservices.h"
#include "standin/standin.h"
#include "swfbuilder.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

inline std::string Pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * seed + i / 253) & 0xff);
    return s;
}

// Makes the bundle for a movie with this script and runs it with the current
// folder set to folder.
inline e2e::Result RunIn(e2e::Bundle& app, const std::string& script, const std::string& folder,
                         const std::string& cacert = "", int timeoutMs = 60000,
                         const std::vector<std::string>& watch = {})
{
    swf::Builder movie;
    movie.Version(10).Script(script).End();
    app.File("main.swf", movie.Fws());
    std::string error;
    if (!app.Make(R"({"forms": [{"name": "main", "swf": {"file": "main.swf"}}]})", &error))
    {
        e2e::Result failed;
        failed.status = -1;
        failed.output = error;
        return failed;
    }
    if (!cacert.empty())
        std::filesystem::copy_file(cacert, app.ResourcePath() + "/cacert.pem",
                                   std::filesystem::copy_options::overwrite_existing);
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    e2e::Result r = app.Run(timeoutMs, watch);
    std::filesystem::current_path(old);
    return r;
}

// The lines of the index-th stream of url, from its first write (or asfile,
// stream or urlnotify line) to its notification. The writes are folded into
// one "writes <total>" line when each follows the last and none is above
// 32,768 bytes (else the write lines stay as they are).
inline std::vector<std::string> StreamOf(const e2e::Result& r, const std::string& url, int index = 0)
{
    // Requests run one after another, so a stream's writes come just before its stream line.
    std::vector<std::string> out;
    size_t begin = 0;
    int seen = 0;
    const std::vector<std::string> transcript = WriteLines(r.transcript);
    for (size_t i = 0; i < transcript.size(); ++i)
    {
        const std::string& l = transcript[i];
        if (l.rfind("geturl ", 0) == 0 || l.rfind("posturl ", 0) == 0)
        {
            const size_t blank = l.find(' ', l.find(' ') + 1);
            if (blank != std::string::npos && l.substr(blank + 1) == url && seen++ == index)
                begin = i + 1;
            else if (begin)
                break;
            continue;
        }
        if (!begin)
            continue;
        if (l.rfind("write ", 0) == 0 || l.rfind("asfile ", 0) == 0 || l.rfind("stream ", 0) == 0 ||
            l.rfind("urlnotify ", 0) == 0)
            out.push_back(l);
        if (l == "urlnotify " + url + " 0" || l == "urlnotify " + url + " 1")
            break;
    }
    std::vector<std::string> folded;
    long next = 0;
    bool ok = true;
    for (const std::string& l : out)
    {
        long offset = 0, length = 0;
        if (std::sscanf(l.c_str(), "write %ld %ld", &offset, &length) != 2)
        {
            folded.push_back(l);
            continue;
        }
        ok = ok && offset == next && length > 0 && length <= 32768;
        next = offset + length;
        if (folded.empty() || folded.back().rfind("writes ", 0) != 0)
            folded.push_back("");
        folded.back() = "writes " + std::to_string(next);
    }
    return ok ? folded : out;
}
