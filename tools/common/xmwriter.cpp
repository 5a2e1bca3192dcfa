// Extended Module writer (stub until the writer lands).
#include "tools/common/xmwriter.h"

int XmModule::addPattern(int rows)
{
    XmPattern pattern;
    pattern.rows = rows;
    pattern.cells.resize(std::size_t(rows) * channels);
    patterns.push_back(pattern);
    return int(patterns.size()) - 1;
}

std::vector<unsigned char> writeXm(const XmModule&)
{
    return {};
}
