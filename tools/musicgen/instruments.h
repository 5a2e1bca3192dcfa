// The twelve instruments of the show's music, synthesised: drums and noises as one-shot
// samples, tonal instruments as band-limited waveforms looped on whole cycles.
#pragma once

#include "tools/musicwriter/xmwriter.h"

#include <vector>

// In the order of ShowInstrument (tools/musicwriter/musiccomposition.h), instrument 1 first.
std::vector<XmInstrument> synthesiseShowInstruments();
