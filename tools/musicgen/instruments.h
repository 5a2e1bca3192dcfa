// The twelve instruments of the show's music, synthesised: drums and noises as one-shot
// samples, tonal instruments as band-limited waveforms looped on whole cycles.
#pragma once

#include "tools/common/xmwriter.h"

#include <vector>

// In the order of ShowInstrument (tools/common/musiccomposition.h), instrument 1 first.
std::vector<XmInstrument> synthesiseShowInstruments();
