// The browser's main window. For now it is the frame with its status area;
// the panes, menus and toolbar come with the browser.
#pragma once

#include <QMainWindow>

#include <functional>
#include <optional>
#include <string>

#include "base/questions.h"
#include "base/status_display.h"
#include "store/load_request.h"

class QLabel;
class QToolButton;

namespace qm {

class MainWindow : public QMainWindow, public StatusDisplay, public Questions {
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);

    // Hands a load to the window. The window keeps the request until its
    // loader runs it.
    void startLoad(const LoadRequest &request);
    const std::optional<LoadRequest> &pendingLoad() const { return pendingLoad_; }

    // Called once when the window closes, before it goes (saving the
    // settings, closing the database).
    void setClosingHandler(std::function<void()> handler) { closing_ = std::move(handler); }

    // StatusDisplay: safe from any thread.
    void showStatusText(std::string_view text) override;
    void showErrorIndicator(int bitmapId) override;
    QString statusText() const;
    int errorIndicator() const { return errorIndicator_; }

    // Questions: message boxes owned by this window.
    void inform(std::string_view title, std::string_view text) override;
    bool confirm(std::string_view title, std::string_view text) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setErrorIndicatorNow(int bitmapId);

    QLabel *messageField_ = nullptr;
    QToolButton *errorButton_ = nullptr;
    int errorIndicator_ = 0;
    std::optional<LoadRequest> pendingLoad_;
    std::function<void()> closing_;
};

// Stored texts are bytes: shown as UTF-8 where they are valid UTF-8, else as
// ISO-8859-1, so no byte is lost on screen.
QString displayText(std::string_view bytes);

} // namespace qm
