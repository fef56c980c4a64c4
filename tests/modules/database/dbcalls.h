// Builds kro.Database calls and reads their replies.
#pragma once

#include "harness.h"

#include <json-c/json.h>

#include <string>
#include <vector>

// JSON text of a string.
inline std::string Q(const std::string& text)
{
    json_object* s = json_object_new_string_len(text.data(), static_cast<int>(text.size()));
    std::string out = json_object_to_json_string_ext(s, JSON_C_TO_STRING_PLAIN);
    json_object_put(s);
    return out;
}

// The call array: the command name, then each argument's JSON text.
inline std::string Cmd(const std::string& name, const std::vector<std::string>& args = {})
{
    std::string out = "[" + Q(name);
    for (const auto& a : args)
        out += "," + a;
    return out + "]";
}

// The whole text of a JSON string, bytes after a NUL included (another value as its JSON text).
inline std::string Whole(json_object* v)
{
    if (!json_object_is_type(v, json_type_string))
        return v ? json_object_get_string(v) : "null";
    return std::string(json_object_get_string(v), static_cast<size_t>(json_object_get_string_len(v)));
}

// The string a reply holds ("" when it is not a string).
inline std::string Str(const std::string& reply)
{
    json_object* v = json_tokener_parse(reply.c_str());
    std::string out = v && json_object_is_type(v, json_type_string) ? Whole(v) : "";
    json_object_put(v);
    return out;
}

// The rows of a getData reply.
inline std::vector<std::vector<std::string>> Rows(const std::string& reply)
{
    std::vector<std::vector<std::string>> out;
    json_object* v = json_tokener_parse(reply.c_str());
    if (v && json_object_is_type(v, json_type_array))
        for (size_t r = 0; r < json_object_array_length(v); ++r)
        {
            json_object* row = json_object_array_get_idx(v, r);
            std::vector<std::string> cells;
            for (size_t c = 0; row && c < json_object_array_length(row); ++c)
                cells.push_back(Whole(json_object_array_get_idx(row, c)));
            out.push_back(cells);
        }
    json_object_put(v);
    return out;
}
