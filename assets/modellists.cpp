// Display lists and rays (stub until they land).
#include "assets/assets.h"

Model pallo, tikkut, cuuba;
unsigned ballList, cubeList;

void loadModelsAndLists() {}
void drawRays(float, float, float, float) {}
