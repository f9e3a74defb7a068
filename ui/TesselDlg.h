#pragma once
#include <atomic>
#include <functional>

#include "protocol/DeviceProtocol.h"

// The main dialog's logic: the message map, start-up, the auto-connect
// watcher and the Close command. It runs without a toolkit; the screen is
// reached only through IWindowServices.
class CTesselDlg : public CDeviceProtocol, public ICommandTarget {
public:
    explicit CTesselDlg(IWindowServices& wnd);
    ~CTesselDlg() override;

    // The message map: BN_CLICKED of 1000, 1002, 1013, 1032, 1033 and
    // EN_CHANGE of 1001 go to their handlers.
    void OnCommand(int id, int notifyCode) override;

    bool OnInitDialog();
    void OnBnClickedAutoConnect();
    static unsigned AutoConnectThread(CTesselDlg* dlg);
    void OnBnClickedClose();

    // What the Close button does to end the process (tests replace it).
    std::function<void(int)> m_exitProcess;

    // A watcher runs. Set by whoever claims it with a compare-exchange from
    // false (so at most one watcher runs), cleared by the watcher as it ends.
    std::atomic<bool> m_pAutoConnectThread{false};

    // The host's serial ports for the device search; the settings file may
    // name more ports, which the search walks after these (tests replace it).
    PortListSource m_systemPorts = ListSystemSerialPorts;

private:
    // Section "Serial Ports", key "Extra Ports": port paths separated by ";"
    // that the device search walks after the host's own ports.
    void UseExtraPortsFromSettings();

    // The auto-connect watcher (AutoConnectThread.cpp).
    void WatchForDevice();
    void ShowDeviceGone();
    bool EndWatcher();
};
