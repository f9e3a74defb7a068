/*
 * Scans kDeviceModels from the front, so the first row with a code wins; ModelName and LacksGps
 * build on that lookup and its nullptr.
 */
#include "package/DeviceModels.h"

const DeviceModel* FindDeviceModel(uint8_t code)
{
    for (const DeviceModel& model : kDeviceModels)
        if (model.code == code)
            return &model;
    return nullptr;
}

std::string ModelName(uint8_t code)
{
    const DeviceModel* model = FindDeviceModel(code);
    return model ? model->name : std::string();
}

bool LacksGps(uint8_t code)
{
    const DeviceModel* model = FindDeviceModel(code);
    return model && !model->hasGps;
}
