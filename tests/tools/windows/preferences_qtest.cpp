// The preferences notebook over the live settings and a profile in memory.
#include "fakes/memory_profile.h"
#include "fakes/recording_questions.h"
#include "support/temp_dir.h"
#include "tools/settings.h"
#include "tools/windows/preferences_window.h"
#include "tools/windows/printer_dialogs.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include <memory>
#include <variant>

using qm::test::MemoryProfile;
using Value = MemoryProfile::Value;

namespace {

// A profile holding every key, as the first start writes it.
MemoryProfile completeProfile()
{
    // The values pass through Settings::save() rather than being listed here, so the profile has
    // whatever keys save() writes. A test then changes single keys with put() and leaves the rest
    // intact.
    MemoryProfile profile;
    qm::Settings first;
    first.edit() = qm::firstStartValues();
    first.save(profile);
    // save() leaves its own trace in writes and flushes. Both are reset so that the profile starts
    // with nothing recorded.
    profile.writes.clear();
    profile.flushes = 0;
    return profile;
}

// The type of `value` picks the writer: a QString is stored as text, anything else as a number
// through toLongLong(). A bool would thus be stored as 0 or 1.
void put(MemoryProfile &profile, const QString &key, const QVariant &value)
{
    // The type decides, not whether the text could be read as a number: "2525" stays text, as
    // portStr needs, and "slow" can be put under a numeric key to damage it.
    if (value.typeId() == QMetaType::QString)
        profile.writeText(key.toStdString(), value.toString().toStdString());
    else
        profile.writeInt(key.toStdString(), value.toLongLong());
}

// Reads the entry straight from the profile, without Settings, so a test sees what was really
// written and not a value corrected on load. A missing key gives an invalid QVariant, which
// differs from an empty text or a 0.
QVariant stored(const MemoryProfile &profile, const QString &key)
{
    const auto it = profile.entries.find(key.toStdString());
    if (it == profile.entries.end())
        return {};
    // Numbers come back as qlonglong, the type the data rows use for their loaded and saved
    // columns, so both sides of a QCOMPARE hold the same type.
    if (const long *number = std::get_if<long>(&it->second))
        return QVariant::fromValue(static_cast<qlonglong>(*number));
    // An entry that is not a long is taken to be text; std::get would throw if it held anything
    // else.
    return QString::fromStdString(std::get<std::string>(it->second));
}

// What a control shows: a switch as a bool, a field as its text, a spin
// field or a list as its number.
QVariant shown(QWidget *control)
{
    // Check boxes, radio buttons and push buttons all derive from QAbstractButton, so one cast
    // covers every switch. A null control fails all four casts and gives the invalid QVariant at
    // the end.
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        return button->isChecked();
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        return edit->text();
    if (auto *spin = qobject_cast<QSpinBox *>(control))
        return spin->value();
    // A list is compared by index and not by its text, because the index is what the numeric rows
    // load and expect to be saved.
    if (auto *combo = qobject_cast<QComboBox *>(control))
        return combo->currentIndex();
    return {};
}

// Edits a control as the user would.
void edit(QWidget *control, const QVariant &value)
{
    // A radio button ignores `value`: a click can turn it on, but cannot turn it off while it is
    // in an exclusive group. Passing false here would still select it.
    if (auto *radio = qobject_cast<QRadioButton *>(control))
        radio->click();
    else if (auto *check = qobject_cast<QCheckBox *>(control))
        check->setChecked(value.toBool());
    else if (auto *line = qobject_cast<QLineEdit *>(control)) {
        // Typing replaces the selected text. Without the selection "mail.example" would be added
        // to the "old.example" already loaded. An empty value types no key and so leaves the field
        // as it was.
        line->selectAll();
        // Key events respect the field's maximum length and validator, which setText() would
        // partly bypass, and they emit textEdited as real typing does.
        QTest::keyClicks(line, value.toString());
    } else if (auto *spin = qobject_cast<QSpinBox *>(control))
        spin->setValue(value.toInt());
    else if (auto *combo = qobject_cast<QComboBox *>(control))
        combo->setCurrentIndex(value.toInt());
}

// The notebook over settings loaded from `profile`.
struct Notebook {
    // The settings are loaded before the window is built, since the window is handed a pointer to
    // them. The callbacks below capture `this`, so a Notebook has to stay where it was
    // constructed; the tests keep it as a local variable.
    explicit Notebook(MemoryProfile start = completeProfile()) : profile(std::move(start))
    {
        settings.load(profile);
        // Tests prepare the profile through its write methods before handing it over. Clearing the
        // record here means that later counts, such as one flush after Ok, come from the window
        // alone.
        profile.writes.clear();
        profile.flushes = 0;
        qm::PreferencesWindow::Services services;
        services.settings = &settings;
        services.profile = &profile;
        services.questions = &questions;
        // Stands in for the folder dialog: it notes the folder the dialog would open in and
        // answers with browseResult. An empty browseResult plays a cancelled dialog.
        services.chooseDirectory = [this](const QString &start) {
            browsedFrom = start;
            return browseResult;
        };
        // Answers with nextFont, where an empty optional plays a cancelled dialog. The font is not
        // used up by a call, so one assignment serves several button clicks.
        services.chooseFont = [this](const QFont &, const QString &title) {
            fontTitles << title;
            return nextFont;
        };
        services.showHelp = [this](int panel) { helpPanels << panel; };
        services.paneFontsChanged = [this] { ++paneFontChanges; };
        // The text is filed under the control's object name, so the name has to be set before the
        // window calls this. A later call for the same control replaces the text, as happens to
        // the help button when the page changes.
        services.watchFlyover = [this](QWidget *control, const QString &text) {
            flyoverTexts[control->objectName()] = text;
        };
        services.configureFlyover = [this](bool enabled, int delayMs) {
            flyoverOn = enabled;
            flyoverDelayMs = delayMs;
        };
        // Every call is appended rather than overwriting the last one, so a test can check how
        // often a colour was applied as well as which.
        services.applyFlyoverColour = [this](int index) { colours << index; };
        // Built in the constructor's body, when all fields below are already initialised. This
        // matters because the callbacks can run during construction and write to them.
        window = std::make_unique<qm::PreferencesWindow>(std::move(services));
    }

    // The search goes through all descendants, so a control is found whichever page it is on. The
    // result is null when no child has both the name and the type T; the warning then puts the
    // name into the test log.
    template <typename T = QWidget>
    T *control(const QString &name) const
    {
        T *found = window->findChild<T *>(name);
        if (found == nullptr)
            qWarning("no control %s", qPrintable(name));
        return found;
    }
    QStringList filters() const
    {
        QStringList items;
        for (int i = 0; i < control<QListWidget>("filterList")->count(); ++i)
            items << control<QListWidget>("filterList")->item(i)->text();
        return items;
    }
    QStringList messages() const
    {
        QStringList texts;
        // A box with a wrong title adds an extra entry before its text. A test that compares the
        // whole list, or its length, therefore checks the title too.
        for (const auto &box : questions.boxes()) {
            if (box.title != "Quillmere")
                texts << QStringLiteral("wrong title");
            texts << QString::fromStdString(box.text);
        }
        return texts;
    }

    MemoryProfile profile;
    qm::Settings settings;
    qm::test::RecordingQuestions questions;
    // Declared after profile, settings and questions, whose addresses it was given, so it is
    // destroyed before them.
    std::unique_ptr<qm::PreferencesWindow> window;
    QString browsedFrom;
    QString browseResult;
    // Empty until a test sets it, so by default a font dialog behaves as cancelled.
    std::optional<QFont> nextFont;
    QStringList fontTitles;
    QList<int> helpPanels;
    int paneFontChanges = 0;
    QList<int> colours;
    QMap<QString, QString> flyoverTexts;
    bool flyoverOn = false;
    // Stays -1 until configureFlyover is called, which tells "never configured" apart from a delay
    // of 0.
    int flyoverDelayMs = -1;
};

} // namespace

// Qt Test runs each private slot as a test, and calls the slot of the same name ending in _data
// first to get its rows; the test then runs once per row. Each test builds its own profile and
// Notebook, so no test depends on the order or outcome of another.
class PreferencesTest : public QObject
{
    Q_OBJECT

private slots:
    void controlsLoadShowAndSave_data();
    void controlsLoadShowAndSave();
    void damagedProfileOpensWithSafeValues_data();
    void damagedProfileOpensWithSafeValues();
    void pagesInOrder();
    void cancelRestoresTheStoredValues();
    void transportRadiosExcludeEachOther();
    void securitySuggestsItsPort();
    void toolbarLocationCodeAtOk_data();
    void toolbarLocationCodeAtOk();
    void filterEditor();
    void shortcutEditor_data();
    void shortcutEditor();
    void browseStartsFromLastFolderOpened();
    void fontsPage();
    void helpOpensThePanelOfThePage();
    void flyoverFollowsTheSettings();
};

// One row per control. A row gives the value put in the profile, what the control must then show,
// the edit made, and the value expected in the profile after Ok. The loaded and saved values
// differ, so a control that ignored the edit would fail.
void PreferencesTest::controlsLoadShowAndSave_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("loaded");
    QTest::addColumn<QVariant>("shows");
    QTest::addColumn<QVariant>("edited");
    QTest::addColumn<QVariant>("saved");
    QTest::addColumn<QString>("flyover");

    using L = qlonglong;
    // The control and the key are separate because the toolbarLoc radios share one key. The loaded
    // value is what the profile holds, as a number or text, while `shows` has the type that
    // shown() returns.
    auto row = [](const char *control, const char *key, QVariant loaded, QVariant shows, QVariant edited,
                  QVariant saved, const char *flyover) {
        // addRow() takes a printf format, so the name is passed as an argument to "%s". The
        // control name also names the row, which keeps the five toolbarLoc rows distinct.
        QTest::addRow("%s", control) << QString::fromLatin1(control) << QString::fromLatin1(key) << loaded << shows
                                     << edited << saved << QString::fromLatin1(flyover);
    };
    // A switch row loads the opposite of its first-start value; a radio row
    // loads off and is clicked on.
    auto flag = [&](const char *key, bool loaded, const char *flyover) {
        // For wrapButton with loaded false, the profile gets 0, the box must show unchecked, it is
        // then checked, and 1 must be saved.
        row(key, key, L(loaded), loaded, !loaded, L(!loaded), flyover);
    };
    // Only this key is set to 0; the others keep their first-start values. In the SMTPButton row
    // that leaves both transport radios off, and the control has to show that rather than choose
    // one itself.
    auto radio = [&](const char *key, const char *flyover) { row(key, key, L(0), false, true, L(1), flyover); };
    auto text = [&](const char *key, const char *loaded, const char *edited, const char *flyover) {
        row(key, key, QString::fromLatin1(loaded), QString::fromLatin1(loaded), QString::fromLatin1(edited),
            QString::fromLatin1(edited), flyover);
    };
    // Serves spin fields and lists alike, as a list shows and stores its index: smtpSecurity loads
    // 2, shows entry 2, and saves 1 after the edit.
    auto number = [&](const char *key, int loaded, int edited, const char *flyover) {
        row(key, key, L(loaded), loaded, edited, L(edited), flyover);
    };

    // Send
    radio("SMTPButton", "Use the SMTP protocol to send the messages");
    text("serverStr", "old.example", "mail.example", "The server where you connect to via the SMTP protocol");
    text("portStr", "2525", "587", "The port to connect with");
    flag("sendImmediately", true, "Send new mail immediately");
    flag("smtpServerBug", true, "Work around a minor SMTP server bug");
    number("smtpSecurity", 2, 1, "How the connection to the SMTP server is encrypted");
    flag("smtpUseLogin", true, "Log in to the SMTP server with a name and password");
    text("smtpUser", "ann", "ann@b.example", "The name you log in with");
    text("smtpCaFile", "/etc/a.pem", "/etc/b.pem",
         "A file of further trusted certificates (PEM), for a server with a private certificate authority");
    radio("externalProgButton", "Use an external program to send the messages");
    text("externalProg", "mailer %f", "send %f %e %s", "The external program used to send the messages");
    // Send 2
    flag("wrapButton", false, "Wrap the messages when sending");
    radio("wysiwigButton", "Make the sent message wrap the same way it appears on screen");
    radio("reflowAtSendButton", "Reflow the messages when sending");
    number("countButton", 100, 64, "Reflow limit");
    flag("saveCopyButton", true, "Save sent messages");
    text("saveCopyInEF", "/sent", "/kept", "Directory where messages are saved");
    flag("appendCopyButton", true, "Append sent messages");
    text("appendCopyInEF", "all.txt", "copies.txt", "File to append sent messages to");
    flag("sendCopyButton", true, "Send copy of messages to");
    text("sendCopyToEF", "me@a.example", "me@b.example", "E-mail address where to send copy of sent messages");
    flag("attributionLine", false, "Begin a reply with a line that says who wrote the quoted text, and when");
    // Identity
    text("fromName", "Ann", "Ann Lee", "Your name");
    text("fromEmail", "ann@a.example", "ann@b.example", "Your e-mail address");
    text("replyToName", "List", "The List", "The name people should reply to");
    text("replyToEmail", "l@a.example", "l@b.example", "The e-mail address people should reply to");
    // General
    radio("toolbarIconsOnly", "Show toolbar icons only");
    radio("toolbarIconsAndText", "Show toolbar icons and text");
    radio("toolbarTextOnly", "Show toolbar text only");
    // This control has no flyover text. The map gives an empty string for an unknown name, so the
    // row passes whether or not the window registers the control with an empty text.
    flag("smallIcons", true, "");
    flag("flyoverHelp", false, "Show flyover help");
    number("flyoverHelpDelay", 25, 50, "Delay in 1/10 secs before flyover help displays");
    number("flyoverColor", 3, 14, "Flyover help Background color");
    flag("toolbarActive", false, "Show toolbars");
    // These radios map to one code: 0 top, 1 bottom, 2 left, 3 right, 4 floating. Each row loads
    // the code of another radio, so its own starts off and the click has to change the code, here
    // from 3 to 2.
    row("toolbarLoc-Left", "toolbarLoc", L(3), false, true, L(2), "Position toolbar on left");
    row("toolbarLoc-Right", "toolbarLoc", L(2), false, true, L(3), "Position toolbar on right");
    row("toolbarLoc-Top", "toolbarLoc", L(4), false, true, L(0), "Position toolbar on top");
    row("toolbarLoc-Bottom", "toolbarLoc", L(0), false, true, L(1), "Position toolbar on bottom");
    row("toolbarLoc-Floating", "toolbarLoc", L(1), false, true, L(4), "Floating toolbar");
    flag("confirmClosePrint", false, "Confirm close when printing");
    flag("confirmCloseSend", false, "Confirm close when either sending or files queued for sending");
    flag("confirmClose", false, "Confirm close");
    number("printTabSize", 12, 6, "Tabsize when printing");
    radio("digestRB", "Digest view only at open");
    radio("threadRB", "Digest and Thread view at open");
    radio("detailRB", "Full detail view at open");
    // General/Sort
    radio("primaryDateSort", "Primary Date Sort");
    radio("primarySenderSort", "Sender Sort");
    radio("primarySubjectSort", "Subject sort");
    flag("primaryDescending", true, "Primary Sort Descending");
    radio("secondaryDateSort", "Secondary Date Sort");
    radio("secondarySenderSort", "Secondary Sender Sort");
    flag("secondaryDescending", true, "Secondary Sort Descending");
    number("expirationButton", 200, 45, "Database Expiration Limit");
    number("cacheSize", 50, 20, "Database cache size");
}

// Follows one value through the whole cycle: profile, settings, control, edit, Ok, and back to the
// profile. The flyover text is checked in both places it goes to, the tool tip and the
// watchFlyover service.
void PreferencesTest::controlsLoadShowAndSave()
{
    QFETCH(QString, control);
    QFETCH(QString, key);
    QFETCH(QVariant, loaded);
    QFETCH(QVariant, shows);
    QFETCH(QVariant, edited);
    QFETCH(QVariant, saved);
    QFETCH(QString, flyover);

    MemoryProfile profile = completeProfile();
    put(profile, key, loaded);
    Notebook notebook(std::move(profile));
    QWidget *widget = notebook.control(control);
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->toolTip(), flyover);
    QCOMPARE(notebook.flyoverTexts.value(control), flyover);
    QCOMPARE(shown(widget), shows);

    edit(widget, edited);
    QCOMPARE(stored(notebook.profile, key), loaded); // nothing is saved before "~Ok"
    notebook.window->okButton()->click();
    // Ok must flush once for the complete save, not once for each changed key.
    QCOMPARE(notebook.profile.flushes, 1);
    QCOMPARE(stored(notebook.profile, key), saved);
}

// Each row damages one key of an otherwise complete profile and names a control that shows the
// outcome. That control need not belong to the damaged key.
void PreferencesTest::damagedProfileOpensWithSafeValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value"); // invalid: the key is removed
    QTest::addColumn<QString>("control");
    QTest::addColumn<QVariant>("shows");

    using L = qlonglong;
    // Numbers outside a range go to the nearer end. For this field the ends are 40 and 255, so
    // 100000 shows as 255 and, in the next row, -7 shows as 40.
    QTest::newRow("width above range") << "countButton" << QVariant(L(100000)) << "countButton" << QVariant(255);
    QTest::newRow("width below range") << "countButton" << QVariant(L(-7)) << "countButton" << QVariant(40);
    QTest::newRow("colour above range") << "flyoverColor" << QVariant(L(99)) << "flyoverColor" << QVariant(15);
    QTest::newRow("delay negative") << "flyoverHelpDelay" << QVariant(L(-1)) << "flyoverHelpDelay" << QVariant(0);
    // The low 32 bits of this number are all zero. Narrowing it to an int before applying the
    // range would lose its size, whereas the expected 99 is the upper end.
    QTest::newRow("cache huge") << "cacheSize" << QVariant(L(1) << 40) << "cacheSize" << QVariant(99);
    QTest::newRow("tab size zero") << "printTabSize" << QVariant(L(0)) << "printTabSize" << QVariant(4);
    // An unknown code must not be taken for code 0, so the Top radio has to stay off.
    QTest::newRow("unknown location code") << "toolbarLoc" << QVariant(L(17)) << "toolbarLoc-Top" << QVariant(false);
    // A text where a number belongs reads as missing: the general fallbacks.
    QTest::newRow("delay as text") << "flyoverHelpDelay" << QVariant(QStringLiteral("slow")) << "flyoverHelpDelay"
                                   << QVariant(10);
    // A core key missing or of the wrong type: first-start values.
    QTest::newRow("server as number") << "serverStr" << QVariant(L(5)) << "portStr" << QVariant(QStringLiteral("25"));
    // The invalid QVariant makes the test remove the key. The control checked belongs to another
    // key: losing filterCount must still leave the SMTP radio on, as at a first start.
    QTest::newRow("missing filter count") << "filterCount" << QVariant() << "SMTPButton" << QVariant(true);
    // The field shows the first 32767 characters of the 200000, a length that is also the default
    // maximum of a QLineEdit.
    QTest::newRow("huge server name") << "serverStr" << QVariant(QString(200000, QLatin1Char('s'))) << "serverStr"
                                      << QVariant(QString(32767, QLatin1Char('s')));
    // One more than the largest signed 32-bit number. The font itself is checked by the sample
    // loop in the test; fromName is named because a row needs some control, and it is empty at
    // first start.
    QTest::newRow("huge font size") << "DigSumSumFontSize" << QVariant(L(1) << 31) << "fromName"
                                    << QVariant(QString());
    QTest::newRow("empty font face") << "GeneralFontFontFace" << QVariant(QString()) << "fromName"
                                     << QVariant(QString());
}

void PreferencesTest::damagedProfileOpensWithSafeValues()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, control);
    QFETCH(QVariant, shows);

    MemoryProfile profile = completeProfile();
    if (value.isValid())
        put(profile, key, value);
    else
        profile.remove(key.toStdString());
    Notebook notebook(std::move(profile));
    QCOMPARE(shown(notebook.control(control)), shows);
    // The window is really shown, so a damaged font has to get through layout and painting and not
    // just through loading.
    notebook.window->showNotebook();
    QVERIFY(QTest::qWaitForWindowExposed(notebook.window.get()));
    // Covers all eight font samples, whichever key was damaged. No sample may be larger than 144
    // points.
    for (int i = 0; i < 8; ++i)
        QVERIFY(notebook.window->fontSample(static_cast<qm::PreferencesFont>(i))->font().pointSize() <= 144);
    // A damaged profile must not stop the save: Ok still completes with one flush.
    notebook.window->okButton()->click();
    QCOMPARE(notebook.profile.flushes, 1);
}

void PreferencesTest::pagesInOrder()
{
    Notebook notebook;
    QCOMPARE(notebook.window->windowTitle(), QStringLiteral("Preferences"));
    QStringList tabs;
    for (int i = 0; i < notebook.window->pages()->count(); ++i)
        tabs << notebook.window->pages()->tabText(i);
    // The order is more than appearance: a tab's index is converted to a PreferencesPage when the
    // help test looks up the panel for a page. Moving a tab means changing that enumeration along
    // with it.
    QCOMPARE(tabs, QStringList({"Send", "Send 2", "Identity", "Filters", "Shortcuts", "Fonts", "General",
                                "General/Sort"}));
    QCOMPARE(notebook.window->okButton()->text(), QStringLiteral("&Ok"));
    QCOMPARE(notebook.window->cancelButton()->text(), QStringLiteral("&Cancel"));
    QCOMPARE(notebook.window->helpButton()->text(), QStringLiteral("&Help"));
    QCOMPARE(notebook.window->okButton()->toolTip(), QStringLiteral("Click here to save and close the notebook"));
    QCOMPARE(notebook.window->cancelButton()->toolTip(),
             QStringLiteral("Click here to cancel and throw away your changes"));
    QVERIFY(notebook.window->isModal());
    QCOMPARE(notebook.control<QRadioButton>("wysiwigButton")->text(), QStringLiteral("WYSIWYG wrapping"));
    QCOMPARE(notebook.control<QCheckBox>("attributionLine")->text(),
             QStringLiteral("Attribution line before a reply's quote"));
}

// Changes one control of several kinds, and also leaves input half entered, because Cancel has to
// undo the live settings, the list of filters and the fields that are not settings at all.
void PreferencesTest::cancelRestoresTheStoredValues()
{
    Notebook notebook;
    // A full copy, taken before any edit, so the comparison after Cancel covers every key and not
    // just those edited here.
    const auto before = notebook.profile.entries;
    QSignalSpy closed(notebook.window.get(), &qm::PreferencesWindow::closed);
    notebook.window->showNotebook();
    QVERIFY(notebook.window->isVisible());

    edit(notebook.control("serverStr"), QStringLiteral("changed.example"));
    edit(notebook.control("countButton"), 99);
    edit(notebook.control("flyoverColor"), 2);
    edit(notebook.control("toolbarLoc-Floating"), true);
    edit(notebook.control("filterField"), QStringLiteral("*.new"));
    notebook.control<QPushButton>("filterAdd")->click();
    // The name is typed but never added, so it exists in the field alone. Restoring the settings
    // would not remove it; the field has to be emptied separately.
    edit(notebook.control("shortcutName"), QStringLiteral("half"));
    QCOMPARE(notebook.settings.values().serverStr, std::string("changed.example")); // live at once

    notebook.window->cancelButton()->click();
    QVERIFY(!notebook.window->isVisible());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).toBool(), false);
    // Cancel must not write at all. Comparing the entries alone would miss a write that put back
    // the same values.
    QCOMPARE(notebook.profile.writes.size(), std::size_t(0));
    QVERIFY(notebook.profile.entries == before);
    // The profile was filled from firstStartValues(), so these are also the values that reloading
    // it has to give.
    QCOMPARE(notebook.settings.values(), qm::firstStartValues());
    QCOMPARE(shown(notebook.control("serverStr")), QVariant(QString()));
    QCOMPARE(shown(notebook.control("countButton")), QVariant(72));
    QCOMPARE(shown(notebook.control("flyoverColor")), QVariant(6));
    QCOMPARE(shown(notebook.control("toolbarLoc-Floating")), QVariant(false));
    QCOMPARE(shown(notebook.control("toolbarLoc-Top")), QVariant(true));
    QCOMPARE(notebook.filters(), QStringList({"*.msg", "*.pop", "*.txt", "*.dig", "*."}));
    QCOMPARE(shown(notebook.control("shortcutName")), QVariant(QString()));
    // No font was edited here, yet the reload on Cancel announces the pane fonts once, since the
    // panes must return to the stored ones.
    QCOMPARE(notebook.paneFontChanges, 1);

    // Escape cancels too.
    notebook.window->showNotebook();
    // The window is shown again after a cancel, so this also checks that it can be reopened. The
    // key must end in the same closed signal as the button, raising the count to 2.
    QTest::keyClick(notebook.window.get(), Qt::Key_Escape);
    QVERIFY(!notebook.window->isVisible());
    QCOMPARE(closed.count(), 2);
}

void PreferencesTest::transportRadiosExcludeEachOther()
{
    Notebook notebook;
    auto *smtp = notebook.control<QRadioButton>("SMTPButton");
    auto *external = notebook.control<QRadioButton>("externalProgButton");
    QVERIFY(smtp->isChecked() && !external->isChecked());
    external->click();
    QVERIFY(!smtp->isChecked() && external->isChecked());
    external->click(); // a second click keeps it on
    QVERIFY(!smtp->isChecked() && external->isChecked());
    smtp->click();
    QVERIFY(smtp->isChecked() && !external->isChecked());
    // Both flags are checked because each radio has a key of its own: turning one on must also
    // clear the setting of the other, or both would be saved as on.
    QVERIFY(notebook.settings.values().smtpButton && !notebook.settings.values().externalProgButton);
}

// Choosing a security in the list puts its usual port in the port field;
// loading one does not.
void PreferencesTest::securitySuggestsItsPort()
{
    MemoryProfile profile = completeProfile();
    // 2525 is none of the suggested ports. If loading security 1 triggered a suggestion, the field
    // would show 587 instead.
    put(profile, QStringLiteral("portStr"), QStringLiteral("2525"));
    put(profile, QStringLiteral("smtpSecurity"), qlonglong(1));
    Notebook notebook(std::move(profile));
    auto *security = notebook.control<QComboBox>("smtpSecurity");
    auto *port = notebook.control<QLineEdit>("portStr");
    QCOMPARE(port->text(), QStringLiteral("2525"));
    // The steps depend on each other. From entry 1, Down leads to 2 and port 465, Up back to 1 and
    // 587, and Up again to 0 and 25.
    const struct {
        Qt::Key key;
        int security;
        const char *port;
    } steps[] = {{Qt::Key_Down, 2, "465"}, {Qt::Key_Up, 1, "587"}, {Qt::Key_Up, 0, "25"}};
    for (const auto &step : steps) {
        // A key press changes the list as a user does and emits activated. edit() would call
        // setCurrentIndex(), which emits currentIndexChanged but not activated.
        QTest::keyClick(security, step.key);
        QCOMPARE(notebook.settings.values().smtpSecurity, step.security);
        QCOMPARE(port->text(), QString::fromLatin1(step.port));
        // The suggested port must reach the live settings as well as the field, otherwise Ok would
        // save the old one.
        QCOMPARE(notebook.settings.values().portStr, std::string(step.port));
    }
}

void PreferencesTest::toolbarLocationCodeAtOk_data()
{
    QTest::addColumn<qlonglong>("loaded");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("click"); // a location radio, or none
    QTest::addColumn<qlonglong>("saved");

    // Code 5 means no toolbar and belongs to no radio. With none chosen it has to survive Ok
    // unchanged, even though toolbarActive is on.
    QTest::newRow("no toolbar, still no radio") << 5LL << true << QString() << 5LL;
    QTest::newRow("no toolbar, radio chosen") << 5LL << true << "toolbarLoc-Floating" << 4LL;
    QTest::newRow("radio kept") << 3LL << true << QString() << 3LL;
    // The switch wins over the radio: Bottom alone would save 1, but with the toolbar off the code
    // saved is 5.
    QTest::newRow("toolbar switched off") << 2LL << false << "toolbarLoc-Bottom" << 5LL;
}

void PreferencesTest::toolbarLocationCodeAtOk()
{
    QFETCH(qlonglong, loaded);
    QFETCH(bool, active);
    QFETCH(QString, click);
    QFETCH(qlonglong, saved);

    MemoryProfile profile = completeProfile();
    profile.writeInt("toolbarLoc", loaded);
    Notebook notebook(std::move(profile));
    int checked = 0;
    for (const char *radio : {"Left", "Right", "Top", "Bottom", "Floating"})
        checked += notebook.control<QRadioButton>(QStringLiteral("toolbarLoc-") + radio)->isChecked();
    // For code 5 no radio may be on. For the other codes exactly one is, which also catches two
    // radios being on together.
    QCOMPARE(checked, loaded == 5 ? 0 : 1);
    // The switch is set before the radio is clicked, so in the "switched off" row the later click
    // must not bring the toolbar back.
    edit(notebook.control("toolbarActive"), active);
    if (!click.isEmpty())
        edit(notebook.control(click), true);
    notebook.window->okButton()->click();
    QCOMPARE(stored(notebook.profile, "toolbarLoc").toLongLong(), saved);
}

void PreferencesTest::filterEditor()
{
    Notebook notebook;
    auto *field = notebook.control<QLineEdit>("filterField");
    auto *add = notebook.control<QPushButton>("filterAdd");
    QCOMPARE(field->toolTip(), QStringLiteral("Enter a file filter here"));
    QCOMPARE(add->toolTip(), QStringLiteral("Click to add a file filter"));
    QCOMPARE(notebook.control("filterDelete")->toolTip(), QStringLiteral("Click to delete a selected file filter"));
    QCOMPARE(notebook.control("filterList")->toolTip(), QStringLiteral("List of file filters"));

    // "*.msg" is one of the five first-start filters. The duplicate is refused with a message, the
    // field is emptied, and the list keeps its five entries.
    QTest::keyClicks(field, QStringLiteral("*.msg"));
    add->click();
    QCOMPARE(notebook.messages(), QStringList({"This filter has already been specified."}));
    QCOMPARE(field->text(), QString());
    QCOMPARE(notebook.filters().size(), 5);

    QTest::keyClicks(field, QStringLiteral("*.MSG-and-far-too-long")); // case counts; 13 characters at most
    add->click();
    // Still the one message from the duplicate above: a text that is too long is cut while typing
    // and added without complaint.
    QCOMPARE(notebook.messages().size(), 1);
    QCOMPARE(notebook.filters().last(), QStringLiteral("*.MSG-and-far"));

    notebook.control<QListWidget>("filterList")->setCurrentRow(0);
    notebook.control<QPushButton>("filterDelete")->click();
    QCOMPARE(notebook.filters(), QStringList({"*.pop", "*.txt", "*.dig", "*.", "*.MSG-and-far"}));
    // Five filters, one added and one deleted, leave five. They are saved in list order with
    // numbers from 1, so "*.pop" moves up to filter-1 once "*.msg" is gone.
    notebook.window->okButton()->click();
    QCOMPARE(stored(notebook.profile, "filterCount").toLongLong(), 5LL);
    QCOMPARE(stored(notebook.profile, "filter-1"), QVariant(QStringLiteral("*.pop")));
    QCOMPARE(stored(notebook.profile, "filter-5"), QVariant(QStringLiteral("*.MSG-and-far")));
}

void PreferencesTest::shortcutEditor_data()
{
    // "@" stands for an existing folder; a stored shortcut has its path in
    // upper case.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message"); // empty: added
    QTest::addColumn<QString>("storedPath");

    QTest::newRow("added with a slash") << "mail" << "@/sub" << QString() << "@/sub/";
    QTest::newRow("slash kept") << "mail" << "@/sub/" << QString() << "@/sub/";
    QTest::newRow("no such folder") << "mail" << "@/none" << "You must specify a valid path for this shortcut "
                                    << QString();
    QTest::newRow("no name") << "" << "@/sub" << "You must have a name for this shortcut " << QString();
    // The stored path is in upper case and ends in a slash, while the typed one has neither. They
    // match only if the slash is added and case is ignored before comparing.
    QTest::newRow("path of another shortcut, other case")
        << "mail" << "@" << "This path is already specified in an existing shortcut." << QString();
}

void PreferencesTest::shortcutEditor()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QString, message);
    QFETCH(QString, storedPath);

    // A real folder on disk, because adding a shortcut depends on whether its path exists. It
    // lives until the end of the test.
    qm::test::TempDir folder;
    const QString root = QString::fromStdString(folder.path().string());
    QVERIFY(QDir().mkpath(root + "/sub"));
    MemoryProfile profile = completeProfile();
    profile.writeInt("shortcutCount", 1);
    profile.writeText("shortcut-1-name", "old");
    // On a file system that tells case apart this folder does not exist. The stored shortcut is
    // still expected in the list, as the count of 1 below shows.
    profile.writeText("shortcut-1-path", (root.toUpper() + "/").toStdString());
    Notebook notebook(std::move(profile));
    auto *list = notebook.control<QTreeWidget>("shortcutList");
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("Shortcut"));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("Directory Path"));
    QCOMPARE(list->topLevelItemCount(), 1);

    QTest::keyClicks(notebook.control("shortcutName"), name);
    // replace() changes `path` itself, so the comparison in the failing case below is against the
    // full path that was typed, not the one with "@".
    QTest::keyClicks(notebook.control("shortcutPath"), path.replace("@", root));
    notebook.control<QPushButton>("shortcutAdd")->click();
    if (message.isEmpty()) {
        QCOMPARE(notebook.messages(), QStringList());
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(1)->text(0), name);
        // Here too replace() works in place: the check of shortcut-1-path at the end relies on
        // `storedPath` having been expanded here.
        QCOMPARE(list->topLevelItem(1)->text(1), storedPath.replace("@", root));
        QCOMPARE(shown(notebook.control("shortcutPath")), QVariant(QString())); // fields emptied
        QCOMPARE(shown(notebook.control("shortcutName")), QVariant(QString()));
    } else {
        QCOMPARE(notebook.messages(), QStringList({message}));
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(shown(notebook.control("shortcutPath")), QVariant(path)); // kept for correction
    }

    // Item 0 is the "old" shortcut. With it deleted, an added one is left as the first and must be
    // saved under number 1; if nothing was added, the count saved is 0.
    list->setCurrentItem(list->topLevelItem(0));
    notebook.control<QPushButton>("shortcutDelete")->click();
    notebook.window->okButton()->click();
    QCOMPARE(stored(notebook.profile, "shortcutCount").toLongLong(), message.isEmpty() ? 1LL : 0LL);
    if (message.isEmpty())
        QCOMPARE(stored(notebook.profile, "shortcut-1-path"), QVariant(storedPath));
}

void PreferencesTest::browseStartsFromLastFolderOpened()
{
    MemoryProfile profile = completeProfile();
    // The start folder is kept in two keys that are joined without a separator: "/home" and
    // "/ann/mail" give "/home/ann/mail".
    profile.writeText("LastDriveOpened", "/home");
    profile.writeText("LastDirOpened", "/ann/mail");
    Notebook notebook(std::move(profile));
    auto *browse = notebook.control<QPushButton>("shortcutBrowse");
    QCOMPARE(browse->toolTip(), QStringLiteral("Click to find a path"));

    notebook.browseResult = QStringLiteral("/home/ann/lists");
    browse->click();
    QCOMPARE(notebook.browsedFrom, QStringLiteral("/home/ann/mail"));
    QCOMPARE(shown(notebook.control("shortcutPath")), QVariant(QStringLiteral("/home/ann/lists")));

    notebook.browseResult.clear(); // cancelled: the field stays
    browse->click();
    QCOMPARE(shown(notebook.control("shortcutPath")), QVariant(QStringLiteral("/home/ann/lists")));
}

void PreferencesTest::fontsPage()
{
    Notebook notebook;
    using F = qm::PreferencesFont;
    QCOMPARE(notebook.window->fontSample(F::TreePane)->text(), QStringLiteral("Helv 10"));
    QCOMPARE(notebook.window->fontSample(F::Printer)->text(), QStringLiteral("Helvetica 10"));
    QCOMPARE(notebook.window->fontButton(F::MessagePane)->toolTip(),
             QStringLiteral("Click here to set the font in the message view on the main screen"));
    QVERIFY(notebook.window->fontButton(F::Printer)->isEnabled());

    // Cancelled dialog: nothing changes.
    notebook.window->fontButton(F::TreePane)->click();
    QCOMPARE(notebook.fontTitles, QStringList({"Tree Pane Font"}));
    QCOMPARE(notebook.paneFontChanges, 0);

    QFont chosen(QStringLiteral("Courier"), 13);
    chosen.setBold(true);
    notebook.nextFont = chosen;
    notebook.window->fontButton(F::TreePane)->click();
    QCOMPARE(notebook.paneFontChanges, 1); // applied to the pane at once
    QCOMPARE(notebook.window->fontSample(F::TreePane)->text(), QStringLiteral("Courier 13"));
    QCOMPARE(notebook.window->fontSample(F::TreePane)->font().pointSize(), 13);
    // nextFont still holds Courier 13, so this button and the next one receive the same font
    // without setting it again.
    notebook.window->fontButton(F::ComposeWindow)->click();
    QCOMPARE(notebook.paneFontChanges, 1); // used by windows opened later
    notebook.window->fontButton(F::General)->click();
    QCOMPARE(notebook.window->font().pointSize(), 13); // the notebook's own font

    // The printer font has a dialog of its own; its choice is edited here.
    notebook.window->fontButton(F::Printer)->click();
    // click() has returned while the dialog is still open as a child of the window, so the test
    // can find it, change it and accept it itself. The chooseFont service is not involved.
    auto *printerFont = notebook.window->findChild<qm::PrinterFontDialog *>();
    QVERIFY(printerFont != nullptr);
    QCOMPARE(printerFont->windowTitle(), QStringLiteral("Printer Font"));
    // Starts from the dialog's current font and changes the size alone. The face depends on the
    // fonts installed, which is why the check below looks at the end of the sample text.
    QFont printerChoice = printerFont->currentFont();
    printerChoice.setPointSize(12);
    printerFont->setCurrentFont(printerChoice);
    printerFont->accept();
    QVERIFY(notebook.window->fontSample(F::Printer)->text().endsWith(QStringLiteral(" 12")));

    notebook.window->okButton()->click();
    // The tree pane's font is stored under DigSumSum and the compose window's under NewMsgWinMle.
    // DigSumDtl was not chosen and has to keep its "Helv".
    QCOMPARE(stored(notebook.profile, "DigSumSumFontFace"), QVariant(QStringLiteral("Courier")));
    QCOMPARE(stored(notebook.profile, "DigSumSumFontSize").toLongLong(), 13LL);
    QCOMPARE(stored(notebook.profile, "DigSumSumFontBold").toLongLong(), 1LL);
    QCOMPARE(stored(notebook.profile, "NewMsgWinMleFontFace"), QVariant(QStringLiteral("Courier")));
    QCOMPARE(stored(notebook.profile, "DigSumDtlFontFace"), QVariant(QStringLiteral("Helv")));
    QCOMPARE(stored(notebook.profile, "PrinterFontFontSize").toLongLong(), 12LL);
}

void PreferencesTest::helpOpensThePanelOfThePage()
{
    Notebook notebook;
    QList<int> panels;
    for (int page = 0; page < notebook.window->pages()->count(); ++page) {
        notebook.window->pages()->setCurrentIndex(page);
        notebook.window->helpButton()->click();
        // The expected panel comes from the tab index, so this holds while tabs and
        // PreferencesPage have the same order.
        panels << qm::preferencesHelpPanel(static_cast<qm::PreferencesPage>(page));
        const bool sortPage = page == static_cast<int>(qm::PreferencesPage::Sort);
        QCOMPARE(notebook.window->helpButton()->toolTip(),
                 sortPage ? QStringLiteral("Sort Window Help button") : QString());
        // The one help button serves all pages, so its flyover text has to be registered anew at a
        // page change, and not just its tool tip.
        QCOMPARE(notebook.flyoverTexts.value("help"), notebook.window->helpButton()->toolTip());
    }
    QCOMPARE(notebook.helpPanels, panels);
    // Eight pages must give eight different panels. Without this, a mapping that sent two pages to
    // one panel would pass the comparison above.
    QCOMPARE(QSet<int>(panels.begin(), panels.end()).size(), 8);
}

void PreferencesTest::flyoverFollowsTheSettings()
{
    Notebook notebook;
    QVERIFY(notebook.flyoverOn);
    // The setting counts tenths of a second and the service takes milliseconds: a setting of 10
    // gives 1000, and the 3 entered below gives 300.
    QCOMPARE(notebook.flyoverDelayMs, 1000);
    // Comparing the whole list shows that opening the notebook applied the colour exactly once.
    QCOMPARE(notebook.colours, QList<int>({6}));
    QCOMPARE(notebook.flyoverTexts.value("ok"), QStringLiteral("Click here to save and close the notebook"));

    edit(notebook.control("flyoverHelpDelay"), 3);
    edit(notebook.control("flyoverColor"), 1);
    QCOMPARE(notebook.flyoverDelayMs, 1000); // applied at "~Ok"
    notebook.window->okButton()->click();
    QCOMPARE(notebook.flyoverDelayMs, 300);
    QCOMPARE(notebook.colours.last(), 1);

    edit(notebook.control("flyoverHelp"), false);
    notebook.window->okButton()->click();
    QVERIFY(!notebook.flyoverOn);
    // Cancel reloads the profile as the last Ok left it, not as it was at the start. The flyover
    // therefore stays off, with a delay of 300 and not 1000.
    notebook.window->cancelButton()->click(); // a load applies them again
    QVERIFY(!notebook.flyoverOn);
    QCOMPARE(notebook.flyoverDelayMs, 300);
}

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(PreferencesTest)
#include "preferences_qtest.moc"
