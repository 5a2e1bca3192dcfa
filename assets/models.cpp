// Mesh reader (stub until the reader lands): every model is empty.
#include "assets/assets.h"

void loadModel(const char*, Model* model)
{
    *model = Model{};
}
