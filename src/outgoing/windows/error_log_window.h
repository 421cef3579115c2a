// The error log window: the lines of "error.lst" in the outbox folder, as
// they were when the window opened, with "Empty log" to delete the file.
//
// Window thread only. The window deletes itself when closed and is a child
// window of the host while it is open.
#pragma once

#include <QWidget>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class QGroupBox;
class QListWidget;
class QPushButton;

namespace qm {

class ComposeWindowHost;

// The items the window lists for the bytes of an error log. The text is
// read as a text file is on a system with CR LF line ends: each CR LF counts
// as one line end (LF). It is then cut into pieces as a line reader with a
// 255-byte buffer cuts it: a piece ends after a line end or when it holds
// kErrorLogPieceLength characters (its line end counted); one line end at
// the end of a piece is removed. So a line longer than a piece fills
// several items, a line of exactly kErrorLogPieceLength characters is
// followed by an empty item, and a logged text that itself ended with a
// line end shows as an empty item of its own. The piece in which the text
// ends without a line end is not listed (a last line without a line end,
// or the last part of one longer than a piece).
inline constexpr std::size_t kErrorLogPieceLength = 254;
std::vector<std::string> errorLogItems(std::string_view bytes);

// errorLogItems of the file at `path`; nothing when it cannot be read.
std::vector<std::string> readErrorLogItems(const std::string &path);

class ErrorLogWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWindowId = 10244;
    static constexpr int kListId = 10246;
    static constexpr int kOkId = 10173;
    static constexpr int kEmptyLogId = 10245;

    // Builds the window over "error.lst" in the host's outbox folder, lists
    // the log, resets the error indicator (reportStatus with level -1) and
    // registers with the host. The caller shows it.
    explicit ErrorLogWindow(ComposeWindowHost &host, QWidget *parent = nullptr);
    ~ErrorLogWindow() override;

    // "Empty log": deletes the log file and empties the list. The next
    // error report creates the file again.
    void emptyLog();

    const std::string &logPath() const { return logPath_; }
    QListWidget *list() const { return list_; }
    QPushButton *okButton() const { return okButton_; }
    QPushButton *emptyLogButton() const { return emptyButton_; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void unregister();

    ComposeWindowHost &host_;
    std::string logPath_;
    QListWidget *list_ = nullptr;
    QPushButton *okButton_ = nullptr;
    QPushButton *emptyButton_ = nullptr;
    bool registered_ = false;
};

} // namespace qm
