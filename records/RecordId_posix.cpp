#include "records/RecordId.h"

#include <uuid/uuid.h>

std::string NewRecordId()
{
    uuid_t id;
    uuid_generate_random(id);
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}
