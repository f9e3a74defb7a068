// flashwright-pack: writes firmware packages and database-only files.
#include <iostream>

#include "pack/lib/PackCommand.h"

int main(int argc, char** argv)
{
    return pack::RunPackCommand({argv + 1, argv + argc}, std::cout, std::cerr);
}
