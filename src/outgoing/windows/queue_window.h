// The queue window: the subjects of the messages queued in the outbox, as
// they were when the window opened, with Edit (a compose window over the
// queued message), Delete (after a question) and Help.
//
// Window thread only. The window deletes itself when closed and is a child
// window of the host while it is open.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace qm {

class ComposeWindow;
class ComposeWindowHost;
class MessageBoxes;
class Questions;

// One message of the outbox as the window lists it.
struct QueuedMessage {
    std::string fileName; // "NAME.spl", a plain name inside the outbox
    std::string subject;  // as typed, bytes

    bool operator==(const QueuedMessage &) const = default;
};

// The spool files of `folder` that read as spool files: regular files whose
// names end in ".spl" (any case, as the queue count has it), sorted by name
// in byte order, the order in which a send walks the queue. Files that
// cannot be read or are damaged are left out; a missing folder gives none.
std::vector<QueuedMessage> listQueuedMessages(const std::string &folder);

class QueueWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWindowId = 10240; // also its help panel
    static constexpr int kListId = 10243;
    static constexpr int kOkId = 10173;
    static constexpr int kEditId = 10242;
    static constexpr int kDeleteId = 10241;
    static constexpr int kHelpId = 10268;

    // Builds the window over the host's outbox, lists the queue once and
    // registers with the host. The caller shows it.
    explicit QueueWindow(ComposeWindowHost &host, QWidget *parent = nullptr);
    ~QueueWindow() override;

    // Who asks the Delete question: the window's own message boxes unless
    // set.
    void setQuestions(Questions *questions);

    // Edit: reads the selected message's spool file again and opens a
    // compose window over it (owned by this window's parent); the list
    // stays as it is. Nothing without a selection or when the file no
    // longer reads. Returns the compose window, or null.
    ComposeWindow *editSelected();
    // Delete: after a Yes to the question, deletes the selected message's
    // spool file (one that is already gone is no error), removes it from
    // the list and tells the host that the queue changed. Nothing without a
    // selection.
    void deleteSelected();

    // The listed spool file names, in list order.
    const std::vector<std::string> &fileNames() const { return fileNames_; }
    QListWidget *list() const { return list_; }
    QPushButton *button(int id) const;

    static constexpr const char *kTitle = "Quillmere";
    static constexpr const char *kDeleteQuestion = "Are you sure you want to delete this unsent message";

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int selectedRow() const;
    void unregister();

    ComposeWindowHost &host_;
    std::string folder_;
    MessageBoxes *ownBoxes_ = nullptr;
    Questions *questions_ = nullptr;
    QListWidget *list_ = nullptr;
    std::vector<std::string> fileNames_; // one per list item, same order
    std::vector<QPushButton *> buttons_;
    bool registered_ = false;
};

} // namespace qm
