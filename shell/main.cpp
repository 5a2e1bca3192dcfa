// The show's entry: everything happens in showMain.
#include "shell/shell.h"

int main()
{
    return showMain();
}
