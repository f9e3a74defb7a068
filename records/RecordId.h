#pragma once
#include <string>

// A new random UUID (version 4) for a record, in its 36-character lower-case
// form ("1b4e28ba-2fa1-41d2-883f-0016d3cca427"): libuuid on Linux, the RPC
// runtime on Windows.
std::string NewRecordId();
