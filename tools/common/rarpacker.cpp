// Archive packer (stub until the packer lands).
#include "tools/common/rarpacker.h"

std::vector<unsigned char> packArchive(const std::vector<PackEntry>&, const PackOptions&)
{
    return {};
}
