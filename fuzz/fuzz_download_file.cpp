// The download's reading of the package on arbitrary files, as the window
// inspected it: the header read
// again, the length and trailer checks, the database lookup and trailer, and
// the loading of the RD, GPS and database images. No device answers, so each
// run ends at the first phase that searches for it; the options byte chooses
// which firmware phases the device already has (skipped), so that every
// phase's file reading is reached.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/DownloadFlow.h"
#include "package/PackageFile.h"
#include "package/PackageLayout.h"
#include "protocol/Download.h"
#include "support/DownloadOptions.h"
#include "support/FileNameBox.h"
#include "support/FixedSink.h"
#include "support/FuzzCheck.h"
#include "support/MessageView.h"
#include "support/ScratchFolder.h"
#include "ui/TesselDlg.h"
#include "ui/services/MemoryWindow.h"

namespace {

const std::vector<std::string> kOutcomes = {
    "Download completed!",
    kDownloadFailedText,
    "File incorrect!",
    "File open failed!",
    "Not correct model! Download failed.",
    "KZT3 is No GPS, can't download.",
    kNotCorrectFileText,
};

// Whether the download will find sound data. The sound phase asks the device
// for its sound version unless Recovery Mode is checked, and with no device
// that query waits out its time limits: such runs check the box instead.
bool DownloadFindsSound(const std::string& path)
{
    CPackageFile file;
    if (!file.Open(path) || file.GetLength() < kMinFirmwarePackageSize)
        return false;
    return ReadPackageHeader(file, kDownloadRules).soundSize != 0;
}

void Inspect(CTesselDlg& dlg, CMemoryWindow& wnd, const std::string& path, bool byOpen)
{
    if (byOpen) {
        wnd.fileToChoose = path;
        dlg.OnBnClickedOpen();
    } else {
        dlg.SetFilePath(path);
        dlg.ParsePackage();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const ScratchFolder scratch;
    const DownloadOptions options = DownloadOptions::Decode(data[0]);
    const std::string path = scratch.Write("package.bin", data + 1, size - 1);

    CMemoryWindow wnd;
    CTesselDlg dlg(wnd);
    FileNameBox box(dlg);
    wnd.SetCommandTarget(&box);
    int searches = 0;
    dlg.Search().SetPortListSource([&searches] {
        ++searches;
        return std::vector<std::string>{};
    });

    Inspect(dlg, wnd, path, options.inspectedByOpen);
    FUZZ_CHECK(!dlg.HoldsPackageFile(), "the inspection left the package open");
    const PackageFields& package = dlg.Package().fields;
    DeviceValues device;
    device.model = options.deviceModel;
    device.ui = options.deviceHas[0] ? package.ui : "0";
    device.rd = options.deviceHas[1] ? package.rd : "0";
    device.gps = options.deviceHas[2] ? package.gps : "0";
    FixedSink sink(options.recoveryMode || DownloadFindsSound(path));
    MessageView view;
    const DownloadResult result = RunAndShowDownload(
        dlg.Port(), dlg.Search(), MakeDownloadRequest(path, dlg.Package(), device, {}, false), sink, view);

    // A file its inspection refuses is shown again, with the inspection's
    // boxes, and nothing is sent; any other run ends with exactly one box.
    const std::vector<std::string>& messages = view.messages;
    const bool shownAgain = result.changedPackage.has_value();
    FUZZ_CHECK(shownAgain ? !messages.empty() : messages.size() == 1, "a download ends with exactly one message box");
    FUZZ_CHECK(!shownAgain || searches == 0, "a refused package was sent");
    const std::string& outcome = messages.back();
    bool known = false;
    for (const std::string& text : kOutcomes)
        known = known || outcome == text;
    FUZZ_CHECK(known, "an unknown download message");
    // Without a device every phase that runs fails in its search.
    FUZZ_CHECK(outcome != "Download completed!" || searches == 0, "a download reported complete without a device");
    FUZZ_CHECK(!dlg.Port().IsOpen(), "the port stayed open");
    return 0;
}
