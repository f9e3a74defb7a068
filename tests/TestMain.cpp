// The test programs' main. On Linux each test program makes a lock folder of
// its own for port claims and names it in FLASHWRIGHT_LOCK_FOLDER, which the
// programs it starts inherit: tests that run side by side open
// pseudo-terminals whose numbers the system hands out again as soon as they
// are closed, and must not take each other's claims for another program's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv)
{
#ifndef _WIN32
    char folder[] = "/tmp/flashwright-locks-XXXXXX";
    const bool made = mkdtemp(folder) != nullptr;
    if (made)
        setenv("FLASHWRIGHT_LOCK_FOLDER", folder, 1);
#endif
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
#ifndef _WIN32
    std::error_code ignored;
    if (made)
        std::filesystem::remove_all(folder, ignored);
#endif
    return status;
}
