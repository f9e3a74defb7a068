/*
 * Orders port names by walking two of them in step, with TakeNumber lifting a whole digit run out
 * of each when both have one at the same point.
 */
#include "serial/PortList.h"

#include <string_view>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The digit run at *pos without its leading zeros; moves *pos past the run.
std::string_view TakeNumber(const std::string& s, size_t* pos)
{
    size_t end = *pos;
    while (end < s.size() && IsDigit(s[end]))
        ++end;
    size_t first = *pos;
    // Stops before the last digit, so that "000" gives "0" and not an empty run.
    while (first + 1 < end && s[first] == '0')
        ++first;
    *pos = end;
    return std::string_view(s).substr(first, end - first);
}

} // namespace

bool NaturalLess(const std::string& a, const std::string& b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            const std::string_view numA = TakeNumber(a, &i);
            const std::string_view numB = TakeNumber(b, &j);
            // Without leading zeros the longer run is the larger number, so 2 comes before 10 and
            // no run is too long to compare.
            if (numA.size() != numB.size())
                return numA.size() < numB.size();
            if (numA != numB)
                return numA < numB;
        } else if (a[i] != b[j]) {
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        } else {
            ++i;
            ++j;
        }
    }
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b; // "ttyS01" and "ttyS1" still get a fixed order
}
