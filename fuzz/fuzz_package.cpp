// The package inspection on arbitrary files: the parse of the file-name box
// (ParsePackage) and the Open command, the latter with its nested parse.
#include <cstdint>
#include <string>

#include "package/PackageLayout.h"
#include "settings/PrivateProfile.h"
#include "support/FileNameBox.h"
#include "support/FuzzCheck.h"
#include "support/ScratchFolder.h"
#include "ui/TesselDlg.h"
#include "ui/services/MemoryWindow.h"

namespace {

// A version text as stored: "1" to "1023", no leading zero.
bool IsStoredVersion(const std::string& text)
{
    if (text.empty() || text.size() > 4 || text[0] == '0')
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    const int value = std::stoi(text);
    return value >= 1 && value <= 1023;
}

void CheckVersionFields(const CTesselDlg& dlg)
{
    for (const std::string* field : {&dlg.Package().fields.ui, &dlg.Package().fields.rd, &dlg.Package().fields.gps})
        FUZZ_CHECK(field->empty() || IsStoredVersion(*field), "a package version outside 1-1023");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ScratchFolder scratch;
    const std::string path = scratch.Write("package.bin", data, size);
    const std::string ini = scratch.Path("settings.ini");
    scratch.Remove("settings.ini");

    CMemoryWindow wnd;
    CTesselDlg dlg(wnd);
    FileNameBox box(dlg);
    wnd.SetCommandTarget(&box);
    dlg.SetSettingsPath(ini);

    dlg.SetFilePath(path);
    dlg.ParsePackage();
    FUZZ_CHECK(!dlg.HoldsPackageFile(), "ParsePackage left the package open");
    CheckVersionFields(dlg);

    wnd.fileToChoose = path;
    dlg.OnBnClickedOpen();
    FUZZ_CHECK(!dlg.HoldsPackageFile(), "the Open command left the package open");
    FUZZ_CHECK(dlg.FilePath() == path, "the Open command did not take the chosen path");
    CheckVersionFields(dlg);

    // The Open command remembers exactly the files it accepts; a rejected
    // file ends with the dashes in the UI version text.
    const bool accepted = wnd.Text(IDC_PKG_UI_VER) != "___.";
    const std::string remembered = GetPrivateProfileString("latest_file", "FILE_PATH", "", 260, ini);
    FUZZ_CHECK(accepted == (remembered == path), "an accepted file not remembered, or a rejected one remembered");
    return 0;
}
