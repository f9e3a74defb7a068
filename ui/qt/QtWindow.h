#pragma once
#include <QDialog>
#include <QPointer>

#include <functional>
#include <map>
#include <string>

#include "ui/services/QueuedWindow.h"

struct ControlTemplate;

// The main window on Qt Widgets: the dialog template's controls, addressed
// by their ids, under the window services of CQueuedWindow.
//
// Thread rules (those of CQueuedWindow): the thread that creates the window is
// the interface thread. A request from another thread posts an event that
// makes Qt's event loop carry out the queued requests; PumpUntil runs Qt's
// event loop (user input left for later) until its condition holds. The
// interface thread must therefore keep handling events (its event loop or
// PumpUntil) while it waits for a worker.
class CQtWindow : public QDialog, public CQueuedWindow {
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

protected:
    void UiSetText(int id, const std::string& text) override;
    std::string UiGetText(int id) override;
    void UiEnable(int id, bool enable) override;
    void UiEnableClose(bool enable) override;
    bool UiGetCheck(int id) override;
    void UiSetCheck(int id, bool checked) override;
    void UiSetRange(uint16_t upper) override;
    void UiSetPos(int pos) override;
    void UiMessageBox(const std::string& text, bool errorIcon) override;
    bool UiChooseFile(std::string* path) override;
    void UiWakeEventLoop() override;
    void UiWaitForEvents() override;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    QWidget* NewControl(const ControlTemplate& t);
    void ApplyCloseButtonHint();
    void GiveFocus(QWidget* control);

    std::map<int, QWidget*> m_controls;
    // Used on the interface thread only.
    bool m_closeEnabled = true;
    QPointer<QWidget> m_focusToGiveBack; // the control that is to have the focus once enabled
};
