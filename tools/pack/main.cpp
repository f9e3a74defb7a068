// flashwright-pack: writes firmware packages and database-only files.
#include <iostream>

#include "pack/lib/PackCommand.h"
#include "program/ConsoleProgram.h"

int main(int argc, char** argv)
{
    const ConsoleProgram program(argc, argv);
    return pack::RunPackCommand(program.Arguments(), std::cout, std::cerr);
}
