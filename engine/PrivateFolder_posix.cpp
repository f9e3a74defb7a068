/*
 * Creates the folder through mkdtemp, which sets its mode to 0700.
 */
#include "engine/PrivateFolder.h"

#include <stdlib.h>

std::string MakePrivateFolder()
{
    char dir[] = "/tmp/flashwright-cli-XXXXXX";
    return ::mkdtemp(dir) ? dir : "";
}
