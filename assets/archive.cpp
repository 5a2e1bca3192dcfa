// Archive reader (stub until the reader lands): every entry is missing.
#include "assets/assets.h"

int readArchiveEntry(unsigned char** data, std::uint32_t* size, const char*, const char*, const char*)
{
    *data = nullptr;
    *size = 0;
    return 0;
}
