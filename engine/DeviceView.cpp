/*
 * Turns a version query's result into the texts on show and into the values kept for a download.
 * DeviceTextChanges builds an ordered list that ShowDeviceVersions applies to a group one by one,
 * while DeviceValues keeps unpadded version texts in which "0" means missing.
 */
#include "engine/DeviceView.h"

#include "package/DeviceModels.h"
#include "package/PackageLayout.h"

namespace {

std::string VersionText(const std::optional<VersionWord>& word)
{
    // A device that reports version 0 gives the same text as one that reports none, so both count
    // as missing.
    return word ? std::to_string(word->version) : "0";
}

// "___." for a version the device did not give, else the padded number.
std::string ShownVersion(const std::string& text, const char* suffix)
{
    return text == "0" ? std::string("___") + suffix : PadVersionText(text) + suffix;
}

} // namespace

std::vector<DeviceTextChange> DeviceTextChanges(const DeviceVersions& result)
{
    std::vector<DeviceTextChange> changes;
    const std::string ui = VersionText(result.ui);
    changes.push_back({DeviceText::Ui, ShownVersion(ui, ".")});
    // Order matters: a later change to the same text wins, so a known model code replaces this
    // placeholder.
    if (ui == "0")
        changes.push_back({DeviceText::Model, "___"});
    if (result.modelCode) {
        const std::string name = ModelName(*result.modelCode);
        changes.push_back({DeviceText::Model, name.empty() ? "??" : name});
        if (LacksGps(*result.modelCode))
            changes.push_back({DeviceText::Gps, "000"});
    }
    changes.push_back({DeviceText::Rd, ShownVersion(VersionText(result.rd), ".")});
    if (!result.gpsQueried) {
        changes.push_back({DeviceText::Gps, "000"});
        changes.push_back({DeviceText::Db, ",000"});
    } else {
        changes.push_back({DeviceText::Gps, ShownVersion(VersionText(result.gps), "")});
        changes.push_back({DeviceText::Db, result.dateText ? FormatDateText(*result.dateText) : ",---"});
    }
    return changes;
}

const char* ConnectionStatusText(bool connected)
{
    return connected ? "Connected!" : "Disconnected!";
}

void ShowDeviceVersions(DeviceGroup& group, const DeviceVersions& result)
{
    for (const DeviceTextChange& change : DeviceTextChanges(result)) {
        // The enum value is the index, so the pointers must stay in the order of DeviceText: Model
        // is 0, Db is 4.
        std::string* texts[] = {&group.model, &group.ui, &group.rd, &group.gps, &group.db};
        *texts[static_cast<int>(change.text)] = change.value;
    }
    group.status = ConnectionStatusText(result.connected);
}

void DeviceValues::Keep(const DeviceVersions& result)
{
    model = result.Model();
    ui = VersionText(result.ui);
    rd = VersionText(result.rd);
    if (result.gpsQueried)
        gps = VersionText(result.gps);
}

void DeviceValues::ForgetUiWhenIncomplete()
{
    // A gps text still empty because GPS was never queried is not "0", so it does not count as
    // missing here.
    if (rd == "0" || (gps == "0" && !LacksGps(model)))
        ui = std::string("0"); // not = "0": GCC 12 warns falsely (-Wrestrict)
}
