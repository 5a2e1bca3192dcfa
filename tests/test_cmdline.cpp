// The command-line reader every program uses (cmdline/optiontable.h): how arguments are read
// into a table's rows, the usage errors, and the help and usage line made from the rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/optiontable.h"

namespace {

struct Sample {
    bool flag = false;
    std::string size = "-";  // "-": not given; "": given without a value
    int count = 0;           // how many times --size was given
    std::string level;
    std::vector<std::string> operands;
};

const OptionRow<Sample> sampleRows[] = {
    {"--flag", "-f", OptionValue::none, nullptr, "a flag",
     nullptr, &Sample::flag},
    {"--size", nullptr, OptionValue::optional, "WxH", "an optional value\nover two lines",
     [](Sample* s, const char* value, std::string*) {
         s->size = value != nullptr ? value : "";
         s->count++;
         return true;
     }},
    {"--level", "-l", OptionValue::required, "N", "a required value",
     [](Sample* s, const char* value, std::string* error) {
         if (std::string(value) == "bad") {
             *error = "--level refuses 'bad'";
             return false;
         }
         s->level = value;
         return true;
     }},
    {"--list", nullptr, OptionValue::none, "A B …", "what follows it",
     [](Sample*, const char*, std::string*) { return true; }},
    {"--hidden", nullptr, OptionValue::none, nullptr, nullptr,
     [](Sample*, const char*, std::string*) { return true; }},
};

bool takeOperand(Sample* s, const char* text, std::string*)
{
    s->operands.push_back(text);
    return true;
}

TEST(OptionTable, ReadsEachFormOfArgument)
{
    const OptionTable<Sample> plain = optionTable(sampleRows);
    OptionTable<Sample> withOperands = plain;
    withOperands.operand = takeOperand;
    withOperands.dashDashEnds = true;
    withOperands.unknownOption = [](const std::string& name) { return "no " + name + " here"; };

    const struct {
        std::vector<const char*> args;
        bool operands;      // the table that takes operands and ends its options at "--"
        std::string error;  // empty: accepted
        bool flag = false;
        std::string size = "-";
        int count = 0;
        std::string level = "";
        std::string operandList = "";  // joined by '|'
        std::string given = "";        // the rows applied, joined by ' '
    } cases[] = {
        {{}, false, "", false, "-", 0, "", "", ""},
        {{"--flag", "-l", "3"}, false, "", true, "-", 0, "3", "", "--flag --level"},
        {{"-f", "--level=4"}, false, "", true, "-", 0, "4", "", "--flag --level"},
        // A required value is the next argument whatever it looks like; "--level=" gives "".
        {{"--level", "-f"}, false, "", false, "-", 0, "-f", "", "--level"},
        {{"--level="}, false, "", false, "-", 0, "", "", "--level"},
        // An optional value: not from an argument that looks like an option.
        {{"--size", "--flag"}, false, "", true, "", 1, "", "", "--size --flag"},
        {{"--size", "8x8"}, false, "", false, "8x8", 1, "", "", "--size"},
        {{"--size=9x9"}, false, "", false, "9x9", 1, "", "", "--size"},
        {{"--size"}, false, "", false, "", 1, "", "", "--size"},
        // Given twice: stored twice, the last one stays.
        {{"--size=1x1", "--size", "2x2"}, false, "", false, "2x2", 2, "", "", "--size --size"},
        {{"--hidden"}, false, "", false, "-", 0, "", "", "--hidden"},
        // Usage errors.
        {{"--level"}, false, "option --level needs a value (N)"},
        {{"-l"}, false, "option -l needs a value (N)"},
        {{"--flag=yes"}, false, "option --flag takes no value"},
        {{"--nothing=1"}, false, "unknown option '--nothing'"},
        {{"-fl"}, false, "unknown option '-fl'"},
        {{"-f=1"}, false, "unknown option '-f=1'"},
        {{"file"}, false, "unexpected argument 'file'"},
        {{"-"}, false, "unexpected argument '-'"},
        {{""}, false, "unexpected argument ''"},
        {{"--level", "bad"}, false, "--level refuses 'bad'"},
        {{"--"}, false, "unknown option '--'"},
        // Operands, and "--" before operands that look like options.
        {{"a", "-f", "-", "b"}, true, "", true, "-", 0, "", "a|-|b", "--flag"},
        {{"-f", "--", "-l", "--", ""}, true, "", true, "-", 0, "", "-l|--|", "--flag"},
        {{"--nothing"}, true, "no --nothing here"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"program"};
        std::string line;
        for (const char* arg : c.args) {
            argv.push_back(arg);
            line += std::string(" ") + arg;
        }
        SCOPED_TRACE("program" + line);
        Sample sample;
        std::string error;
        std::vector<const char*> given;
        const bool ok = parseOptions(c.operands ? withOperands : plain, int(argv.size()),
                                     argv.data(), 1, &sample, &error, &given);
        EXPECT_EQ(ok, c.error.empty());
        EXPECT_EQ(error, c.error);
        if (!ok)
            continue;
        EXPECT_EQ(sample.flag, c.flag);
        EXPECT_EQ(sample.size, c.size);
        EXPECT_EQ(sample.count, c.count);
        EXPECT_EQ(sample.level, c.level);
        std::string operands, names;
        for (std::size_t i = 0; i < sample.operands.size(); ++i)
            operands += (i == 0 ? "" : "|") + sample.operands[i];
        for (const char* name : given)
            names += (names.empty() ? "" : " ") + std::string(name);
        EXPECT_EQ(operands, c.operandList);
        EXPECT_EQ(names, c.given);
    }
}

TEST(OptionTable, MakesTheHelpAndTheUsageLine)
{
    const OptionTable<Sample> table = optionTable(sampleRows);
    // The short name first; continuation lines under the first; a hidden row left out; the
    // columns counted in characters.
    EXPECT_EQ(optionHelp(table),
              "  -f, --flag          a flag\n"
              "  --size [WxH]        an optional value\n"
              "                      over two lines\n"
              "  -l, --level N       a required value\n"
              "  --list A B …        what follows it\n");
    // An option longer than the column keeps two spaces before its help.
    EXPECT_EQ(optionHelp(table, {7, 14}),
              "       -f, --flag  a flag\n"
              "       --size [WxH]  an optional value\n"
              "              over two lines\n"
              "       -l, --level N  a required value\n"
              "       --list A B …  what follows it\n");
    EXPECT_EQ(optionSynopsis(table), "[--flag] [--size [WxH]] [--level N] [--list A B …]");
    EXPECT_EQ(indentedLines("one\n\ntwo", 3), "   one\n\n   two\n");
}

TEST(OptionTable, ReadsNumbersAndSizes)
{
    const struct {
        const char* text;
        bool ok;
        long value;
    } numbers[] = {
        {"0", true, 0}, {"51", true, 51}, {"-3", true, -3}, {"52", false, 0}, {"-4", false, 0},
        {"", false, 0}, {"5x", false, 0}, {"99999999999999999999", false, 0}, {"1.5", false, 0},
    };
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.text);
        long value = 0;
        EXPECT_EQ(readWholeNumber(n.text, -3, 51, &value), n.ok);
        if (n.ok) {
            EXPECT_EQ(value, n.value);
        }
    }
    const struct {
        const char* text;
        bool ok;
        long width, height;
    } sizes[] = {
        {"800x600", true, 800, 600}, {"16X9", true, 16, 9},  {"1000x1000", true, 1000, 1000},
        {"1001x1", false, 0, 0},     {"0x480", false, 0, 0}, {"800x", false, 0, 0},
        {"x600", false, 0, 0},       {"800", false, 0, 0},   {"8x6x4", false, 0, 0},
    };
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.text);
        long width = 0, height = 0;
        EXPECT_EQ(readPixelSize(s.text, 1000, &width, &height), s.ok);
        if (s.ok) {
            EXPECT_EQ(width, s.width);
            EXPECT_EQ(height, s.height);
        }
    }
}

}  // namespace
