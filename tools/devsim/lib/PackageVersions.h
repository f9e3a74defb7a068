#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace devsim {

// The firmware versions a package file carries in the trailers of its UI, RD
// and GPS sections; 0 for a part the package lacks. The host never sends the
// trailers, so the device reads them from the file itself.
struct PackageVersions {
    uint16_t ui = 0;
    uint16_t rd = 0;
    uint16_t gps = 0;
};

// Reads them from the file at path; nullopt, with the reason, when the file
// cannot be read, a declared section has no trailer where the header puts it,
// or no firmware part is declared.
std::optional<PackageVersions> ReadPackageVersions(const std::string& path, std::string* reason);

} // namespace devsim
