#include "records/RecordId.h"

#include <windows.h>

#include <rpc.h>

#include <algorithm>
#include <cctype>

std::string NewRecordId()
{
    UUID id{};
    const RPC_STATUS made = UuidCreate(&id);
    if (made != RPC_S_OK && made != RPC_S_UUID_LOCAL_ONLY)
        return {};
    RPC_CSTR text = nullptr;
    if (UuidToStringA(&id, &text) != RPC_S_OK)
        return {};
    std::string lower(reinterpret_cast<const char*>(text));
    RpcStringFreeA(&text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}
