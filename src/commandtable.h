// A module's commands as data: each command once, with its handler, its
// argument count, its neutral result and where it runs. The count check, the
// neutral answer and the hop to the main thread happen here, so a handler
// only ever sees a call with the right number of arguments.
//
//   constexpr CommandEntry kCommands[] = {
//       {"kro.Encryption.create", create, 0, kNeutralMinusOne},
//       {"kro.Encryption.encryptString", encryptString, 3, kNeutralNull, kIdFirst},
//   };
//   bool Initialise() { AddCommands<kCommands>(g_module); return true; }
#pragma once

#include "command.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

// What a command answers to a call it cannot serve.
struct Neutral
{
    enum class Kind : uint8_t
    {
        Null,
        Int,
        Bool,
        Text,
        EmptyArray,
        Double,
    };
    Kind kind;
    int32_t number; // Int, Bool and Double
    const char* text; // Text

    kroVariant Make() const;
};

inline constexpr Neutral kNeutralNull{Neutral::Kind::Null, 0, nullptr};
inline constexpr Neutral kNeutralZero{Neutral::Kind::Int, 0, nullptr};
inline constexpr Neutral kNeutralMinusOne{Neutral::Kind::Int, -1, nullptr};
inline constexpr Neutral kNeutralFalse{Neutral::Kind::Bool, 0, nullptr};
inline constexpr Neutral kNeutralTrue{Neutral::Kind::Bool, 1, nullptr};
inline constexpr Neutral kNeutralText{Neutral::Kind::Text, 0, ""};
inline constexpr Neutral kNeutralArray{Neutral::Kind::EmptyArray, 0, nullptr};
inline constexpr Neutral kNeutralZeroDouble{Neutral::Kind::Double, 0, nullptr}; // 0 as a JSON double
constexpr Neutral NeutralInt(int32_t value) { return {Neutral::Kind::Int, value, nullptr}; }
constexpr Neutral NeutralText(const char* text) { return {Neutral::Kind::Text, 0, text}; }

// The count of a command whose arguments do not matter.
inline constexpr int kAnyArgs = -1;

enum CommandFlags : unsigned
{
    kNoFlags = 0,
    kMainThread = 1u << 0, // the handler runs on the main thread, waited for
    kIdFirst = 1u << 1,    // the first argument is an object id (or a form name)
};

struct CommandEntry
{
    const char* name;
    fnCommand_t handler;
    int args; // exact count, or kAnyArgs
    Neutral neutral;
    unsigned flags = kNoFlags;
};

// What a handler answers when the call names nothing it can work on: the
// command's own neutral result takes its place. Never freed or written.
kroVariant NeutralResult();

// The handler of a command that always answers one fixed value: the
// table's neutral entry is that value (with kAnyArgs when the arguments do
// not matter).
kroVariant FixedAnswer(const vorn4CallInfo_t* info, int argc, kroVariant* argv);

// The whole of a checked call: count, thread, the handler, its neutral
// result, and no exception leaving it.
kroVariant RunCommand(const CommandEntry& entry, const vorn4CallInfo_t* info, int argc, kroVariant* argv);

// Every registered command's entry, by name (for the tests that walk them all).
const CommandEntry* FindCommandEntry(const char* name);

namespace commandtable_detail
{
template <const auto& table, size_t index>
kroVariant Checked(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    return RunCommand(table[index], info, argc, argv);
}

void Remember(const CommandEntry* entries, size_t count);

template <const auto& table, size_t... index> void Add(module_t& module, std::index_sequence<index...>)
{
    (ModuleAddCommand(module, table[index].name, &Checked<table, index>, ProxyCallback), ...);
}
} // namespace commandtable_detail

// Registers the table's commands in table order.
template <const auto& table> void AddCommands(module_t& module)
{
    constexpr size_t count = std::size(table);
    commandtable_detail::Add<table>(module, std::make_index_sequence<count>{});
    commandtable_detail::Remember(table, count);
}
