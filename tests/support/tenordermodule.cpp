/*
 * Builds the module in memory, one pattern per order with notes on channel 0, and returns it as
 * the bytes writeXm makes. Channel 1 stays free for the effects that shape the ending.
 */
#include "tests/support/tenordermodule.h"

#include <cmath>
#include <cstdint>

#include "tools/musicwriter/xmwriter.h"

std::vector<unsigned char> tenOrderModule(Ending ending, int bpm)
{
    XmModule module;
    module.name = "ten orders";
    module.channels = 2;
    module.defaultSpeed = 1;
    module.defaultBpm = bpm;
    XmInstrument instrument;
    instrument.name = "sine";
    XmSample sample;
    sample.name = "sine";
    // One sine period in 64 samples, peaking at 8000 for i = 16. The loop covers all 64, so the
    // tone repeats without a jump.
    for (int i = 0; i < 64; ++i)
        sample.data.push_back(static_cast<std::int16_t>(8000 * std::sin(i * 2 * M_PI / 64)));
    sample.loopLength = 64;
    instrument.samples.push_back(sample);
    module.instruments.push_back(instrument);
    for (int order = 0; order < tenOrderCount; ++order) {
        const int pattern = module.addPattern(tenOrderRowsPerPattern);
        for (int row = 0; row < tenOrderRowsPerPattern; ++row) {
            XmCell& cell = module.cell(pattern, row, 0);
            // Notes run from 49 to 58, one per order, so the pitch tells which order is sounding.
            cell.note = static_cast<std::uint8_t>(49 + order);
            cell.instrument = 1;
        }
        module.orders.push_back(static_cast<std::uint8_t>(pattern));
    }
    if (ending == Ending::patternLoopAtStart) {
        // E60 on row 0 and E62 on row 3 of the first pattern.
        module.cell(0, 0, 1).effect = 0x0E;
        // Parameter 0x60 marks the loop start; 0x62 jumps back to it twice.
        module.cell(0, 0, 1).parameter = 0x60;
        module.cell(0, 3, 1).effect = 0x0E;
        module.cell(0, 3, 1).parameter = 0x62;
    } else if (ending == Ending::jumpBackToStart) {
        // B00 on the last row.
        module.cell(tenOrderCount - 1, tenOrderRowsPerPattern - 1, 1).effect = 0x0B;
        module.cell(tenOrderCount - 1, tenOrderRowsPerPattern - 1, 1).parameter = 0x00;
    }
    return writeXm(module);
}
