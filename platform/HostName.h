#pragma once
#include <string>

// This computer's name as the network knows it (gethostname; on Windows its
// DNS host name), in UTF-8; "localhost" when the system does not say.
std::string HostName();
