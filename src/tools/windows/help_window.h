// The help window, "Quillmere Help": the program's HTML help pages, one page
// per help panel identifier (<id>.html) plus the contents page index.html, in
// a browser with back, forward, contents and a list of topics.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QUrl>

#include <memory>

class QAction;
class QListWidget;
class QTextBrowser;

namespace qm {

// Where the help pages are: $QUILLMERE_HELP when set; else the folder "help"
// beside the executable; else share/quillmere/help beside the executable's
// folder. When neither holds an index page, the first of the two.
QString helpFolder();

class HelpWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The help window on the pages in `folder`, owned by `owner` (it stays a
    // window of its own). Null when the folder or its index page is missing;
    // `error`, when given, then says what is missing. The window is a child
    // of `owner`: release it before the owner is destroyed (a member of the
    // owner is).
    static std::unique_ptr<HelpWindow> create(const QString &folder, QWidget *owner,
                                              QString *error = nullptr);

    // Shows the window at the page of help panel `id`; at the contents when
    // there is no such page. True when the panel's own page is shown.
    bool showPanel(int id);
    void showIndex();
    void showGeneral();   // the main window
    void showUsingHelp(); // how to use this window
    void showKeys();      // the keyboard

    QString folder() const { return folder_; }
    // The page shown, as a local file URL.
    QUrl currentPage() const;

private:
    HelpWindow(const QString &folder, QWidget *owner);

    void open(const QString &fileName);
    void fillTopics();
    void markTopic(const QUrl &page);

    QString folder_;
    QTextBrowser *browser_ = nullptr;
    QListWidget *topics_ = nullptr;
    QAction *back_ = nullptr;
    QAction *forward_ = nullptr;
};

} // namespace qm
