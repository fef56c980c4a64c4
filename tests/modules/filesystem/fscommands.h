// Calls kro.FileSystem commands through the command centre on one object.
#pragma once

#include "harness.h"
#include "modules/filesystem/krofilesystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

// JSON string of a text, escaped as the runtime writes it (so "/" is "\/").
inline std::string Q(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '\\' || c == '/')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

inline bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

class FsCommands : public ::testing::Test
{
protected:
    // Events go to the creator's form and object, whatever the call says.
    static constexpr int kForm = 3;
    static constexpr int kObject = 7;

    CommandHarness h{{kroFileSystem::GetModule()}};
    TempDir dir;
    int fs = -1;

    void SetUp() override { fs = std::stoi(h.Call("[\"kro.FileSystem.create\"]", kForm, kObject)); }

    static std::string Call(const std::string& name, int id, const std::vector<std::string>& args)
    {
        std::string json = "[" + Q("kro.FileSystem." + name) + "," + std::to_string(id);
        for (const std::string& a : args)
            json += "," + a;
        return json + "]";
    }
    // Synchronous call on the object; the reply's JSON text.
    std::string Run(const std::string& name, const std::vector<std::string>& args = {})
    {
        return h.Call(Call(name, fs, args));
    }
    // The same call made asynchronously, run here; the events it sent.
    std::vector<RecordedEvent> RunAsync(const std::string& name, const std::vector<std::string>& args = {})
    {
        h.ClearEvents();
        h.CallAsyncHere(Call(name, fs, args));
        return h.Events();
    }
    std::string P(const std::string& name) const { return Q(dir.file(name)); }
};
