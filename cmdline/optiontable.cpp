// The parts of the command-line reader that do not depend on a program's options (see
// optiontable.h): how an argument is split, the usage errors' wording, the help's layout, and
// the readers of the numbers and sizes options take.
#include "cmdline/optiontable.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

bool isOperandArgument(const char* argument)
{
    return argument[0] != '-' || argument[1] == '\0';
}

OptionArgument splitOptionArgument(const char* argument)
{
    OptionArgument split;
    split.name = argument;
    const std::size_t equals = split.name.find('=');
    if (split.name.rfind("--", 0) == 0 && equals != std::string::npos) {
        split.value = split.name.substr(equals + 1);
        split.name.resize(equals);
        split.hasValue = true;
    }
    return split;
}

std::string unknownOptionText(const std::string& name)
{
    return "unknown option '" + name + "'";
}

std::string unexpectedArgumentText(const char* argument)
{
    return std::string("unexpected argument '") + argument + "'";
}

std::string flagValueText(const std::string& name)
{
    return "option " + name + " takes no value";
}

std::string missingValueText(const std::string& name, const char* valueName)
{
    return "option " + name + " needs a value" +
           (valueName != nullptr ? std::string(" (") + valueName + ")" : std::string());
}

std::string optionHelpLines(const char* name, const char* shortName, OptionValue value,
                            const char* valueName, const char* help, OptionHelpLayout layout)
{
    std::string text(layout.indent, ' ');
    if (shortName != nullptr)
        text += std::string(shortName) + ", ";
    text += name;
    if (valueName != nullptr)
        text += value == OptionValue::optional ? std::string(" [") + valueName + "]"
                                               : std::string(" ") + valueName;
    // Padded by the characters shown, not the bytes: "…" is three bytes of UTF-8.
    const std::size_t shown = std::size_t(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
    text.append(std::max(shown + 2, layout.column) - shown, ' ');
    for (const char* c = help; *c != '\0'; ++c) {
        text += *c;
        if (*c == '\n')
            text += std::string(layout.column, ' ');
    }
    return text + "\n";
}

std::string indentedLines(const char* text, std::size_t column)
{
    std::string lines;
    bool lineStart = true;
    for (const char* c = text; *c != '\0'; ++c) {
        if (lineStart && *c != '\n')
            lines += std::string(column, ' ');
        lines += *c;
        lineStart = *c == '\n';
    }
    if (!lineStart)
        lines += '\n';
    return lines;
}

bool readWholeNumber(const char* text, long low, long high, long* value)
{
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || n < low || n > high)
        return false;
    *value = n;
    return true;
}

bool readPixelSize(const char* text, long maxSide, long* width, long* height)
{
    const char* x = std::strpbrk(text, "xX");
    if (x == nullptr)
        return false;
    const std::string widthText(text, x);
    return readWholeNumber(widthText.c_str(), 1, maxSide, width) &&
           readWholeNumber(x + 1, 1, maxSide, height);
}
