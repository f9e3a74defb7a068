/*
 * Builds the parts of the test packages from a size or packet count, a version or date and a seed
 * for the contents, and puts them together into one small full package.
 */
#include "TestPackages.h"

const char kFailedText[] =
    " D O W N L O A D  F A I L E D ! ! ! \r\n\r\n P l e a s e   r e t r y   a g a i n ,\r\n"
    " a f t e r   r e c o n n e c t   t h e   U S B   c a b l e .";
const char kCompletedText[] = "Download completed!";

pack::Image MakeImage(std::size_t size, uint32_t version, uint32_t seed)
{
    pack::Image image;
    image.bytes = pack::RandomBytes(size, seed);
    image.version = version;
    return image;
}

// The record's size is subtracted so that data and record together fill 1024 bytes a packet: 2
// packets make 2048. `packets` has to be at least 1, or the unsigned size wraps round.
pack::Sound MakeSound(int packets, uint32_t version, uint32_t seed)
{
    return {pack::RandomBytes(1024 * static_cast<std::size_t>(packets) - kSoundVersionRecordSize, seed), version};
}

pack::Database MakeDatabase(int packets, uint32_t date, uint32_t seed)
{
    pack::Database db;
    db.data = pack::RandomBytes(128 * static_cast<std::size_t>(packets), seed);
    db.keyWord = 0x1234;
    db.dateWord = date;
    return db;
}

pack::PackageSpec SmallFullPackage()
{
    pack::PackageSpec spec;
    spec.ui = MakeImage(700, 11, 1);
    spec.rd = MakeImage(600, 12, 2);
    spec.gps = MakeImage(1000, 13, 3);
    spec.sound = MakeSound(2, 14, 4);
    spec.db = MakeDatabase(4, 20200102, 5);
    return spec;
}
