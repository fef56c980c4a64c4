// Calls of the system module (and its inert neighbours) through the command
// centre, as a movie makes them.
#pragma once

#include "harness.h"

#include "sdk.h"

#include "modules/comport/krocomport.h"
#include "modules/dll/krodll.h"
#include "modules/dx9/krodx9.h"
#include "modules/system/krosystem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Sets environment variables for one test and puts the old values back.
class EnvGuard
{
public:
    void Set(const char* name, const std::string& value)
    {
        Keep(name);
        setenv(name, value.c_str(), 1);
    }
    void Unset(const char* name)
    {
        Keep(name);
        unsetenv(name);
    }
    ~EnvGuard()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            it->second ? setenv(it->first.c_str(), it->second->c_str(), 1)
                       : unsetenv(it->first.c_str());
    }

private:
    void Keep(const char* name)
    {
        const char* old = std::getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

class SystemCalls : public ::testing::Test
{
protected:
    void SetUp() override { Start(); }
    void TearDown() override { m_harness.reset(); }

    // (Re)starts the modules and makes one object of each kind.
    void Start()
    {
        m_harness.reset();
        m_harness = std::make_unique<CommandHarness>(
            std::vector<module_t*>{kroSystem::GetModule(), kroComPort::GetModule(),
                                   kroDll::GetModule(), kroDX9::GetModule()},
            false);
        m_sys = Call("[\"kro.System.create\"]");
        m_paths = Call("[\"kro.System.Paths.create\"]");
    }

    std::string Call(const std::string& json) { return m_harness->Call(json); }
    // kro.System.<name> on the object, with more arguments as JSON text ("" for none).
    std::string Sys(const std::string& name, const std::string& more = "")
    {
        return Call("[\"kro.System." + name + "\"," + m_sys + (more.empty() ? "" : "," + more) +
                    "]");
    }
    std::string Paths(const std::string& getter)
    {
        return Call("[\"kro.System.Paths." + getter + "\"," + m_paths + "]");
    }

    std::unique_ptr<CommandHarness> m_harness;
    std::string m_sys, m_paths; // the objects' ids
};

// The standard output of a shell command line, without its last line feed.
inline std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The text a reply carries; the reply itself in brackets when it is no text.
inline std::string TextOf(const std::string& reply)
{
    kroVariant value = kroVariantDeStringify(reply.c_str());
    const bool text = value && kroVariantIsString(value);
    const std::string out = text ? kroVariantGetString(value) : "<" + reply + ">";
    kroVariantFree(value);
    return out;
}

// A reply that is an array of integers, or of such arrays; empty when it is neither.
inline std::vector<std::vector<int>> IntRows(const std::string& reply)
{
    std::vector<std::vector<int>> rows;
    kroVariant value = kroVariantDeStringify(reply.c_str());
    if (value && kroVariantIsArray(value))
    {
        std::vector<int> flat;
        for (int i = 0; i < kroVariantArrayLength(value); ++i)
        {
            kroVariant item = kroVariantArrayGetElement(value, i);
            if (kroVariantIsArray(item))
            {
                std::vector<int> row;
                for (int j = 0; j < kroVariantArrayLength(item); ++j)
                    row.push_back(kroVariantGetInt(kroVariantArrayGetElement(item, j)));
                rows.push_back(row);
            }
            else
                flat.push_back(kroVariantGetInt(item));
        }
        if (!flat.empty())
            rows.push_back(flat);
    }
    kroVariantFree(value);
    return rows;
}

// A JSON string literal of text.
inline std::string Json(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            continue;
        }
        out += static_cast<char>(c);
    }
    return out + "\"";
}
