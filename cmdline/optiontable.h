// One reader for every program's command line. A program declares its options as a table, one
// row per option (its names, its value, its lines of help, the function that stores it), and the
// same rows make its --help, from which the manual pages are made. Every program reads its
// arguments the one way:
//   --name VALUE, --name=VALUE (names beginning with "--"), -n VALUE;
//   a flag takes no value (--flag=x is refused);
//   a required value is the next argument, whatever it begins with;
//   an optional value is taken from the next argument only when that does not begin with '-';
//   an option given twice is stored twice (the last one wins, unless its row says otherwise);
//   an operand (an argument not beginning with '-', "" or "-") goes to the table's operand
//   function, or is refused;
//   "--" ends the options where the table says so: every argument after it is an operand.
// A usage error is one sentence in *error; the programs print it and exit with 2.
// Nothing here knows a program: no window, no sound, no files.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

enum class OptionValue {
    none,      // a flag
    required,  // --name VALUE or --name=VALUE
    optional,  // --name, --name=VALUE, or --name VALUE where VALUE does not begin with '-'
};

template <typename Options>
struct OptionRow {
    const char* name;       // "--window", "-f"
    const char* shortName;  // another name for it ("-h" beside "--help"), or nullptr
    OptionValue value;
    // The value in the help and the messages ("WxH"); nullptr for a flag, unless the help shows
    // the operands that follow it ("--join A B …").
    const char* valueName;
    // Lines of help, '\n' between them; nullptr: left out of the help (an option for programs).
    const char* help;
    // Stores the option; `value` is nullptr when none was given. False, with *error set, when
    // the value is refused. nullptr for a flag that only sets `flag`.
    bool (*apply)(Options* options, const char* value, std::string* error);
    // Where a flag goes: set to true when it is given (rows without `apply`).
    bool Options::*flag = nullptr;
};

template <typename Options>
struct OptionTable {
    const OptionRow<Options>* rows;
    std::size_t count;
    // Takes one operand; nullptr: an operand is refused ("unexpected argument 'X'").
    bool (*operand)(Options* options, const char* text, std::string* error) = nullptr;
    bool dashDashEnds = false;  // "--" ends the options
    // The message for an argument that names no option; nullptr: "unknown option 'X'".
    std::string (*unknownOption)(const std::string& name) = nullptr;
};

template <typename Options, std::size_t count>
constexpr OptionTable<Options> optionTable(const OptionRow<Options> (&rows)[count])
{
    return OptionTable<Options>{rows, count};
}

// --- The parts that do not depend on the program's options (cmdline/optiontable.cpp) -----------

// An argument that is no option: "", "-", or anything not beginning with '-'.
bool isOperandArgument(const char* argument);
// "--name=value" as its name and value; any other argument is all name.
struct OptionArgument {
    std::string name;
    bool hasValue = false;
    std::string value;
};
OptionArgument splitOptionArgument(const char* argument);
std::string unknownOptionText(const std::string& name);
std::string unexpectedArgumentText(const char* argument);
std::string flagValueText(const std::string& name);
std::string missingValueText(const std::string& name, const char* valueName);

// How a table's help is laid out: each option `indent` spaces in, its help from `column` on (on
// the same line when the option leaves two spaces before it), its further lines under the first.
struct OptionHelpLayout {
    std::size_t indent = 2;
    std::size_t column = 22;
};
// One option's lines of help, as optionHelp lays them out.
std::string optionHelpLines(const char* name, const char* shortName, OptionValue value,
                            const char* valueName, const char* help, OptionHelpLayout layout);
// `text`'s lines, each `column` spaces in.
std::string indentedLines(const char* text, std::size_t column);

// A whole number from `low` to `high` and nothing after it (strtol's form: leading blanks and a
// sign allowed).
bool readWholeNumber(const char* text, long low, long high, long* value);
// WIDTHxHEIGHT (or WIDTHXHEIGHT), each side a whole number from 1 to maxSide.
bool readPixelSize(const char* text, long maxSide, long* width, long* height);

// --- Reading and describing a table ---------------------------------------------------------------

template <typename Options>
const OptionRow<Options>* findOptionRow(const OptionTable<Options>& table, const std::string& name)
{
    for (std::size_t i = 0; i < table.count; ++i) {
        const OptionRow<Options>& row = table.rows[i];
        if (name == row.name || (row.shortName != nullptr && name == row.shortName))
            return &row;
    }
    return nullptr;
}

// Reads argv[first …] into *options through the table's rows. False, with *error set, at the
// first usage error. `given`, when not nullptr, gets the name of each row applied, in order.
template <typename Options>
bool parseOptions(const OptionTable<Options>& table, int argc, const char* const* argv, int first,
                  Options* options, std::string* error, std::vector<const char*>* given = nullptr)
{
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i) {
        const char* argument = argv[i];
        if (optionsEnded || isOperandArgument(argument)) {
            if (table.operand == nullptr) {
                *error = unexpectedArgumentText(argument);
                return false;
            }
            if (!table.operand(options, argument, error))
                return false;
            continue;
        }
        if (table.dashDashEnds && std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        const OptionArgument split = splitOptionArgument(argument);
        const OptionRow<Options>* row = findOptionRow(table, split.name);
        if (row == nullptr) {
            *error = table.unknownOption != nullptr ? table.unknownOption(split.name)
                                                    : unknownOptionText(split.name);
            return false;
        }
        const char* value = split.hasValue ? split.value.c_str() : nullptr;
        if (row->value == OptionValue::none && split.hasValue) {
            *error = flagValueText(split.name);
            return false;
        }
        if (row->value != OptionValue::none && value == nullptr) {
            const bool nextIsValue =
                i + 1 < argc && !(row->value == OptionValue::optional && argv[i + 1][0] == '-');
            if (nextIsValue) {
                value = argv[++i];
            } else if (row->value == OptionValue::required) {
                *error = missingValueText(split.name, row->valueName);
                return false;
            }
        }
        if (row->apply == nullptr)
            options->*(row->flag) = true;
        else if (!row->apply(options, value, error))
            return false;
        if (given != nullptr)
            given->push_back(row->name);
    }
    return true;
}

// The table's options, one after the other, as --help lists them.
template <typename Options>
std::string optionHelp(const OptionTable<Options>& table, OptionHelpLayout layout = {})
{
    std::string text;
    for (std::size_t i = 0; i < table.count; ++i) {
        const OptionRow<Options>& row = table.rows[i];
        if (row.help != nullptr)
            text += optionHelpLines(row.name, row.shortName, row.value, row.valueName, row.help,
                                    layout);
    }
    return text;
}

// The table's options as a usage line shows them: "[-f] [-C DIR] [-o OUT]".
template <typename Options>
std::string optionSynopsis(const OptionTable<Options>& table)
{
    std::string text;
    for (std::size_t i = 0; i < table.count; ++i) {
        const OptionRow<Options>& row = table.rows[i];
        if (row.help == nullptr)
            continue;
        text += (text.empty() ? "[" : " [") + std::string(row.name);
        if (row.valueName != nullptr)
            text += row.value == OptionValue::optional ? std::string(" [") + row.valueName + "]"
                                                       : std::string(" ") + row.valueName;
        text += "]";
    }
    return text;
}
