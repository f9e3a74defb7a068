#pragma once
#include <QDialog>

#include <functional>
#include <map>
#include <string>

#include "ui/services/InterfaceQueue.h"
#include "ui/services/WindowServices.h"

struct ControlTemplate;

// The main window on Qt Widgets: the dialog template's controls, addressed
// by their ids, and the window services the dialog logic drives them with.
//
// Thread rules: the thread that creates the window is the interface thread.
// A service called from another thread is handed to the interface thread
// through the interface queue, whose requests the event loop carries out, and
// the caller waits until it has been carried out (a progress position
// excepted); the interface thread must therefore keep handling events (its
// event loop, PumpEvents or PumpUntil) while it waits for a worker.
class CQtWindow : public QDialog, public IWindowServices {
    Q_OBJECT
public:
    CQtWindow();
    ~CQtWindow() override;

    // Runs the window modally: onInitDialog first, before the window shows
    // (true gives the focus to the first tab stop), then the modal loop until
    // the window's own close command ends it.
    int DoModal(const std::function<bool()>& onInitDialog);

    // The control with this id (objectName is the id as text), or null.
    QWidget* Control(int id) const;
    bool IsCloseCommandEnabled() const { return m_closeEnabled; }

    void SetCommandTarget(ICommandTarget* target) override;
    void SetDlgItemText(int id, const std::string& text) override;
    std::string GetDlgItemText(int id) override;
    void EnableWindow(int id, bool enable) override;
    void EnableCloseCommand(bool enable) override;
    bool GetCheck(int id) override;
    void SetCheck(int id, bool checked) override;
    void SetProgressRange(uint16_t upper) override;
    void SetProgressPos(int pos) override;
    void SetProgressPositions(const std::vector<int>& positions) override;
    void MessageBox(const std::string& text, bool errorIcon) override;
    bool ChooseFileToOpen(std::string* path) override;
    void SendCommand(int id) override;
    void RunOnUiThread(const std::function<void()>& fn) override;
    bool IsUiThread() const override;
    void PumpEvents() override;
    void PumpUntil(const std::function<bool()>& done) override;
    void Wake() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    QWidget* NewControl(const ControlTemplate& t);
    void Dispatch(int id, int notifyCode);
    void ApplyCloseButtonHint();

    CInterfaceQueue m_queue;
    std::map<int, QWidget*> m_controls;
    ICommandTarget* m_target = nullptr; // used on the interface thread only
    bool m_closeEnabled = true;         // used on the interface thread only
};
