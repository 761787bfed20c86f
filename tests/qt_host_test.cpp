// The desktop window with real widgets, keystrokes and clicks, on Qt's offscreen platform.

#include <QAbstractButton>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFile>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <clocale>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <sys/resource.h>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "field/shared_random.h"
#include "field/spin_params.h"
#include "decoded_media.h"
#include "hosts/qt/canvas_widget.h"
#include "hosts/qt/desktop_window.h"
#include "dialog_internals.h"
#include "panel/main_dlg.h"
#include "res/dialog_template.h"
#include "res/resource.h"

using WindowAction = std::function<void(DesktopWindow&)>;
// Test-data tables keep their cells in QVariant, so the std::function alias has to be a known meta
// type before endingTheProgram_data adds a column of it and endingTheProgram fetches it. The macro
// has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(WindowAction)

namespace {

// Receives the URLs that the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    // In the order of opening, with repeats kept, so that a test can tell two clicks from one.
    QList<QUrl> urls;

public slots:
    // QDesktopServices finds this slot by the string "Open" given to setUrlHandler. Renaming it,
    // or changing its single QUrl parameter, still compiles and only fails at run time.
    void Open(const QUrl& url) { urls.append(url); }
};

// Runs `action` once the event loop is running and returns the loop's exit code, or
// `kNoExit` when nothing ends the loop within `waitMs`.
constexpr int kNoExit = 99;
// Two single-shot timers drive one run of the event loop: the first calls the action, the second
// ends the loop with kNoExit. Both are locals, so a give-up timer that has not fired dies on
// return and cannot end a later loop. kNoExit has to differ from every code a test expects from
// the program, which is 0 here.
int ExecAfter(const std::function<void()>& action, int waitMs)
{
    QTimer start;
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, action);
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(kNoExit); });
    // A zero timeout fires once the loop is turning. The action cannot simply be called before
    // exec(), because QCoreApplication::exit() does nothing while no loop runs, and the program's
    // own exit would be lost.
    start.start(0);
    giveUp.start(waitMs);
    return QCoreApplication::exec();
}

// Runs `inside` once a modal window (a box, or the menu) is up; `inside` closes it. Should
// it not, or should nothing come up, the window is closed a little later so that the test
// fails instead of hanging.
void WhenModalUp(const std::function<void(QWidget*)>& inside)
{
    // Call this before the step that opens the window: a modal box or menu blocks its caller in an
    // event loop of its own, and this timer fires inside that loop. The callback is copied into
    // the timer, but what it captured by reference must still be alive 20 ms later, which the
    // blocked caller sees to.
    QTimer::singleShot(20, [inside] {
        // An open menu is a popup and not a modal widget, so popups are asked for first. The
        // QPointer turns null when the widget is deleted, which the late close below depends on,
        // since a box has usually gone by then.
        QPointer<QWidget> modal = QApplication::activePopupWidget();
        if (!modal) {
            modal = QApplication::activeModalWidget();
        }
        // The callback gets null when nothing came up. The callbacks here pass it through
        // qobject_cast, which gives null for null, and leave their captured results at the
        // starting values, so the comparisons in the test body fail.
        inside(modal);
        QTimer::singleShot(2000, [modal] {
            if (modal) {
                modal->close();
            }
        });
    });
}

// Black pixels of the canvas as it is on screen, inside its one-pixel border.
int BlackPixelsInside(const QImage& image)
{
    // The loops leave out the outermost row and column on each side, where the frame has its black
    // border. Of a 546 x 572 canvas they look at 544 x 570 pixels; an empty image gives 0.
    int count = 0;
    for (int y = 1; y < image.height() - 1; ++y) {
        for (int x = 1; x < image.width() - 1; ++x) {
            // The mask drops the alpha byte, so opaque black 0xFF000000 counts as black. The
            // comparison adds 1 or 0.
            count += (image.pixel(x, y) & 0xFFFFFF) == 0;
        }
    }
    return count;
}

}  // namespace

// QtTest finds the private slots by name through the meta object and runs init before and cleanup
// after each test, and again for each row of a data table. So each row gets its own window, an
// empty current directory, default spin parameters and a restarted random generator. Tests drive
// the widgets with synthetic input, then compare three views: the widget, the model's control
// behind it, and the global SpinParams or the frame's pixels.
class QtHostTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void typingIntoTheAcrossBoxGrowsTheGridKeystrokeByKeystroke();
    void typedEditsDriveTheModelExactlyOnce();
    // A slot named like a test with "_data" appended fills the table for that test; QtTest pairs
    // the two by name alone, so they have to be renamed together.
    void keystrokesThatABoxRefuses_data();
    void keystrokesThatABoxRefuses();
    void checkBoxesSwitchTheGlyphs_data();
    void checkBoxesSwitchTheGlyphs();
    void clickAndDragOnTheCanvasMoveTheCentre();
    void resizingMovesThePanelAndWidensTheCanvas();
    void endingTheProgram_data();
    void endingTheProgram();
    void tooltipsAsListed();
    void tabWalksTheTemplateOrder();
    void reversalTextShowsInTheRotFacBoxAtOnce();
    void presetLoadShowsTextsAndChecks();
    void aboutBoxFromTheContextMenuStopsTheField();
    void fullSlotsNoticeIsAPlainModalBox();
    void helpButtonOpensThePageBelowTheCurrentDirectory();
    void helpPageThatNoProgramShowsSaysSo();
    void minimizedFieldStandsStill();
    void everyTextFitsItsControl();
    void canvasStaysSharpAtAScaleFactor_data();
    void canvasStaysSharpAtAScaleFactor();
    void windowShowsTheFramePixelForPixel_data();
    void windowShowsTheFramePixelForPixel();
    void repaintOfAPartCopiesThatPart();
    void canvasKeepsAnImageForEachOfTwoBuffers();
    void windowFitsTheScreen();
    void presetRoundTripUnderTheEnvironmentLocale();
    void fullScreenWithF11AndEsc();
    void playbackKeysDoWhatTheirButtonsDo();
    void helpPageAndManualListEveryShortcut();
    void windowIconsAreTheDesignOfTheLargeOnes();
    void frameRateReadoutStaysOutOfTheFrame();
    void savedFrameIsTheScriptsPng();
    void saveFrameAsOffersATimestampedName();
    void failedSaveSaysSoAndKeepsTheOldFile();
    void dialogsOfferAFolderWhoseNameIsNotUtf8_data();
    void dialogsOfferAFolderWhoseNameIsNotUtf8();
    void recordingMarksTheCanvasButRecordsTheFrames();
    void recordEntryOffersATimestampedGifAndCtrlRStops();
    void escFinishesTheRecording();
    void closingFromOutsideDismissesABoxAndFinishesTheRecording();
    void recordingThatCannotStartSaysWhy();
    void failedRecordingSaysSoWhileTheFieldRuns();
    void stoppedRecordingIsSavedWhileTheFieldRunsAndSaysWhereItWent();
    void quittingWaitsForARecordingBeingSaved();

private:
    // A fresh process state, the window started in an empty directory and shown.
    void StartWindow();
    // The program as the window drives and reads it, and its last frame.
    WindowInput& AppWindow() const { return m_window->App().Window(); }
    // A reference to the window's live state, so each call sees the field as it is at that moment,
    // also after a tick or a resize.
    const StateView& AppState() const { return m_window->App().State(); }
    const PixelBitmap* LastFrame() const
    {
        return DialogInternals::LastFrame(*m_window->App().MainDialog());
    }
    // Looks up the widget of a control and insists on its class. A missing widget and one of
    // another class both give null from qobject_cast, and qFatal then ends the whole run: callers
    // use the result unchecked, and QVERIFY cannot be used in a function that returns a value.
    template <class W>
    W* Widget(int id) const
    {
        auto* widget = qobject_cast<W*>(m_window->ControlWidget(id));
        if (!widget) {
            qFatal("control %d has no widget of the expected kind", id);
        }
        return widget;
    }
    // Grabbing paints the widget anew, so the picture includes what the canvas adds on top, such
    // as the frame rate readout and the recording marker. Canvas()->Frame() holds the bare frame;
    // several tests compare the two.
    QImage CanvasOnScreen() const { return m_window->Canvas()->grab().toImage(); }
    // Selects the old text with Ctrl+A, so that the first character typed replaces it. Each
    // character is an edit of its own for the model: typing "73" passes through "7". An empty
    // string would leave the old text selected but unchanged.
    void ReplaceText(int id, const QString& text)
    {
        auto* edit = Widget<QLineEdit>(id);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
    }

    // Holds the preset, picture and recording files a test writes, and deletes them with itself.
    // It has to outlive the window and the time it is the current directory; cleanup keeps that
    // order.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldDir;
    std::unique_ptr<DesktopWindow> m_window;
};

// The current directory changes before the window starts, because presets and relative file names
// land there. A failed check here is recorded and QtTest then skips the test function itself. The
// old directory is remembered first, for cleanup to return to.
void QtHostTest::init()
{
    m_oldDir = QDir::currentPath();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
    StartWindow();
}

// The window goes first, while its directory still exists, then the process leaves the directory,
// and only then is the directory removed. SpinParams is a global that would otherwise carry this
// test's edits onward.
void QtHostTest::cleanup()
{
    m_window.reset();
    QDir::setCurrent(m_oldDir);
    m_dir.reset();
    SpinParams = SpinParamBlock{};
}

// Drops the old window before the globals are reset, so that it cannot touch the new values.
// Without the explicit reset the assignment would build the new window while the old one still
// lived. Restarting g_random before construction gives each window the same starting field, which
// the comparison with a stored PNG and with a reference dialog needs.
void QtHostTest::StartWindow()
{
    m_window.reset();
    SpinParams = SpinParamBlock{};
    g_random.Restart();
    m_window = std::make_unique<DesktopWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void QtHostTest::typingIntoTheAcrossBoxGrowsTheGridKeystrokeByKeystroke()
{
    auto* across = Widget<QLineEdit>(IDC_ACROSS);
    across->setFocus();
    // Selecting the text first makes the digit 2 replace it instead of being appended to it.
    QTest::keyClick(across, Qt::Key_A, Qt::ControlModifier);

    // Each key with the text and the column count it must leave behind. The model follows every
    // keystroke, intermediate values included, instead of waiting for the box to lose focus.
    const struct {
        Qt::Key key;
        const char* text;
        int across;
    } steps[] = {{Qt::Key_2, "2", 2}, {Qt::Key_5, "25", 25}, {Qt::Key_0, "250", 250},
                 {Qt::Key_Backspace, "25", 25}};
    for (const auto& step : steps) {
        QTest::keyClick(across, step.key);
        QCOMPARE(across->text(), QString::fromLatin1(step.text));
        QCOMPARE(AppWindow().FindControl(IDC_ACROSS)->GetText(), std::string(step.text));
        QCOMPARE(AppState().Across(), step.across);
        // The other box stays at its 11 rows, so the cells go 22, 275, 2750 and back to 275.
        QCOMPARE(AppState().CellCount(), int64_t{step.across} * 11);
    }
    m_window->PumpTick();
    // The number of cells has no influence on the frame's size, which is the canvas's.
    QCOMPARE(m_window->Canvas()->Frame().size(), QSize(546, 572));
}

void QtHostTest::typedEditsDriveTheModelExactlyOnce()
{
    // The same keystrokes through the model's own typing, with no window: every grid reset
    // draws from the shared random generator, so a handler that ran twice, or not at all,
    // leaves different velocities behind.
    SpinParams = SpinParamBlock{};
    // The same two resets that StartWindow makes, so that the reference dialog and the real window
    // draw from the same point of the random sequence.
    g_random.Restart();
    std::vector<std::pair<float, float>> expected;
    {
        CTorvelleDlg reference;
        // The dialog is created without a window behind it. It lives in this block only, because
        // it shares SpinParams and the generator with the window started below; the velocities are
        // copied out before it goes.
        reference.Create(nullptr);
        for (const auto& [id, text] : {std::pair{IDC_ACROSS, "73"}, std::pair{IDC_DOWN, "73"},
                                       std::pair{IDC_LEN, "2"}}) {
            // The same steps as ReplaceText: select everything, then one message for each
            // character, so that both sides pass through the same intermediate grids.
            reference.Send(input::SelectAll{id});
            for (const char* c = text; *c != '\0'; ++c) {
                reference.Send(input::Type{id, *c});
            }
        }
        const StateView state(reference);
        for (int64_t i = 0; i < state.CellCount(); ++i) {
            expected.emplace_back(state.Cell(i).velX, state.Cell(i).velY);
        }
    }

    // The reference run has used up random numbers and changed SpinParams, so the window from init
    // is replaced by one that starts over.
    StartWindow();
    ReplaceText(IDC_ACROSS, QStringLiteral("73"));
    ReplaceText(IDC_DOWN, QStringLiteral("73"));
    ReplaceText(IDC_LEN, QStringLiteral("2"));
    QCOMPARE(AppState().CellCount(), int64_t{73} * 73);
    // 73 x 73 gives 5329 cells. The sizes have to agree before the loop below uses one index for
    // both.
    QCOMPARE(static_cast<size_t>(AppState().CellCount()), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // QCOMPARE takes two floats as equal within a small relative tolerance. One grid reset too
        // many or too few moves the draws to another part of the sequence, so the velocities no
        // longer match.
        QCOMPARE(AppState().Cell(i).velX, expected[i].first);
        QCOMPARE(AppState().Cell(i).velY, expected[i].second);
    }
}

// Each row gives a box, the keys typed into it and what is left of them. The number boxes keep
// digits only, so "1 e2" adds "12"; the two free-text boxes keep what is typed, and the read-only
// slot box takes nothing.
void QtHostTest::keystrokesThatABoxRefuses_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("added");

    QTest::newRow("across: letter") << IDC_ACROSS << "4a" << "4";
    QTest::newRow("down: minus") << IDC_DOWN << "-3" << "3";
    QTest::newRow("reverse: point") << IDC_REVERSE << ".5" << "5";
    QTest::newRow("recentre: blank and e") << IDC_RECENTER << "1 e2" << "12";
    QTest::newRow("len: any text") << IDC_LEN << "e-x" << "e-x";
    QTest::newRow("rotfac: any text") << IDC_ROTFAC << "-.5" << "-.5";
    QTest::newRow("slot: read-only") << IDC_SLOT << "7a" << "";
}

void QtHostTest::keystrokesThatABoxRefuses()
{
    QFETCH(int, id);
    QFETCH(QString, typed);
    QFETCH(QString, added);

    auto* edit = Widget<QLineEdit>(id);
    const QString before = edit->text();
    edit->setFocus();
    // Puts the caret behind the text already there, so that accepted characters are appended: with
    // 11 in the box, typing 4a gives 114.
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), before + added);
    // The model keeps a text of its own, so a refused character has to be missing there as well as
    // in the widget.
    QCOMPARE(QString::fromStdString(AppWindow().FindControl(id)->GetText()), before + added);
}

// Only Dash starts checked, so the dashes are the one glyph in the first picture. That is why
// switching Dash off must empty the canvas, while each of the other boxes adds to it.
void QtHostTest::checkBoxesSwitchTheGlyphs_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("startsChecked");
    QTest::newRow("Dot") << IDC_DOT << false;
    QTest::newRow("Dash") << IDC_DASH << true;
    QTest::newRow("Tail") << IDC_TAIL << false;
    QTest::newRow("Cross") << IDC_CROSS << false;
}

void QtHostTest::checkBoxesSwitchTheGlyphs()
{
    QFETCH(int, id);
    QFETCH(bool, startsChecked);

    // A paused field draws the same frame again and again.
    QTest::mouseClick(Widget<QPushButton>(IDC_PAUSE), Qt::LeftButton);
    m_window->PumpTick();
    const QImage baseline = CanvasOnScreen();
    // Guards the comparisons below: with an empty baseline, "more black than before" and "none
    // left" would say little.
    QVERIFY(BlackPixelsInside(baseline) > 0);

    auto* box = Widget<QCheckBox>(id);
    QCOMPARE(box->isChecked(), startsChecked);
    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(box->isChecked(), !startsChecked);
    // The model holds the check as 0 or 1, so a box that started checked must now read 0.
    QCOMPARE(AppWindow().FindControl(id)->GetCheck(), startsChecked ? 0 : 1);
    m_window->PumpTick();
    const QImage switched = CanvasOnScreen();
    QVERIFY(switched != baseline);
    if (id == IDC_DASH) {
        QCOMPARE(BlackPixelsInside(switched), 0);  // nothing else is drawn
    } else {
        // The new glyph is drawn in addition to the dashes, so the count of black pixels has to
        // grow.
        QVERIFY(BlackPixelsInside(switched) > BlackPixelsInside(baseline));
    }

    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(box->isChecked(), startsChecked);
    m_window->PumpTick();
    // Switching back must give the very same picture, which shows that the detour left nothing
    // behind in the paused field.
    QCOMPARE(CanvasOnScreen(), baseline);
}

// Frames drawn ahead take turns in two buffers; the canvas keeps an image over each, where a new
// one for every frame would allocate every frame.
void QtHostTest::canvasKeepsAnImageForEachOfTwoBuffers()
{
    // Shows a white and a black buffer in turn and watches the image's cacheKey, which stays the
    // same as long as it is the same QImage data. A key that returns with its buffer proves that
    // the image was kept and not built again.
    CanvasWidget& canvas = *m_window->Canvas();
    const std::vector<uint32_t> first(size_t{546} * 572, 0xFFFFFFFFu);
    const std::vector<uint32_t> second(size_t{546} * 572, 0xFF000000u);
    canvas.ShowFrame(first.data(), 546, 572, 1.0);
    const qint64 firstKey = canvas.Frame().cacheKey();
    canvas.ShowFrame(second.data(), 546, 572, 1.0);
    const qint64 secondKey = canvas.Frame().cacheKey();
    for (int i = 0; i < 6; ++i) {
        const bool even = i % 2 == 0;
        canvas.ShowFrame(even ? first.data() : second.data(), 546, 572, 1.0);
        QCOMPARE(canvas.Frame().cacheKey(), even ? firstKey : secondKey);
        // The image's pixels lie at the buffer's own address, so the canvas wraps the buffer
        // instead of copying it. constBits is needed here, because bits() could make the image
        // detach into a copy.
        QCOMPARE(canvas.Frame().constBits(),
                 reinterpret_cast<const uchar*>(even ? first.data() : second.data()));
    }
    // Another size is a new image over the same buffer.
    canvas.ShowFrame(first.data(), 500, 572, 1.0);
    // The buffer was made for 546 columns, so reading it as 500 columns stays inside it.
    QCOMPARE(canvas.Frame().width(), 500);
    QVERIFY(canvas.Frame().cacheKey() != firstKey);
    // Released pixels leave no image behind, the kept one neither.
    canvas.ShowFrame(nullptr, 0, 0, 1.0);
    QVERIFY(canvas.Frame().isNull());
    canvas.ShowFrame(second.data(), 546, 572, 1.0);
    QVERIFY(canvas.Frame().cacheKey() != secondKey);
    // The two vectors end with this function, but the canvas lives until cleanup. It has to let go
    // of their pixels here, or a later paint would read freed memory.
    canvas.ShowFrame(nullptr, 0, 0, 1.0);
}

void QtHostTest::clickAndDragOnTheCanvasMoveTheCentre()
{
    CanvasWidget* canvas = m_window->Canvas();
    QCOMPARE(canvas->geometry(), QRect(2, 8, 546, 572));
    // The expected centre as fractions of the canvas, with y counted from the bottom: (273, 143)
    // gives 273 / 546 = 0.5 and 1 - 143 / 572 = 0.75. Pairs are compared with ==, without the
    // tolerance QCOMPARE allows single floats, so the result has to be the same float.
    const auto centreOf = [](QPoint at) {
        return std::pair(static_cast<float>(at.x() / 546.0),
                         static_cast<float>(1.0 - at.y() / 572.0));
    };
    // Reads the global parameters afresh at each call, since the canvas writes the centre there.
    const auto centre = [] { return std::pair(SpinParams.RotCenX, SpinParams.RotCenY); };

    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(273, 143));
    QCOMPARE(centre(), std::pair(0.5f, 0.75f));

    // Moving without a button, and pressing other buttons, leave the centre alone.
    QTest::mouseMove(canvas, QPoint(100, 100));
    QTest::mouseClick(canvas, Qt::MiddleButton, {}, QPoint(400, 400));
    QCOMPARE(centre(), std::pair(0.5f, 0.75f));

    // The edges and the outside of the canvas change nothing.
    for (const QPoint edge : {QPoint(0, 100), QPoint(100, 0), QPoint(546, 100), QPoint(100, 572)}) {
        // A column or row of 0 is refused like 546 and 572, which lie one past the last pixel.
        // Column 545 and row 1 are still accepted, as the drag below shows.
        QTest::mouseClick(canvas, Qt::LeftButton, {}, edge);
        QCOMPARE(centre(), std::pair(0.5f, 0.75f));
    }

    // A drag follows the pointer on every move, also after leaving and re-entering.
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(50, 60));
    QCOMPARE(centre(), centreOf(QPoint(50, 60)));
    for (const QPoint at : {QPoint(91, 286), QPoint(300, 500), QPoint(600, 500), QPoint(545, 1)}) {
        const auto before = centre();
        // Built by hand so that it says the left button is held. In a move event no button
        // changes, hence NoButton, and the held ones are in the separate mask that follows.
        QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        // (91, 286) gives 1/6 and 0.5. At (600, 500) the pointer is off the canvas and the centre
        // stays where it was; the next point, (545, 1), is followed again without a new press.
        QCOMPARE(centre(), at.x() < 546 ? centreOf(at) : before);
    }
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(545, 1));
}

void QtHostTest::resizingMovesThePanelAndWidensTheCanvas()
{
    // QRect is built from position and size, because its own right() is one less than left plus
    // width, while the model's rectangle gives its width as the distance between its edges.
    const auto modelRect = [](const Control& control) {
        const Rect& r = control.GetRect();
        return QRect(r.left, r.top, r.Width(), r.Height());
    };
    // Copies of the rectangles at the start size. The controls' own rectangles change with each
    // resize, so references would not do.
    std::vector<QRect> atStart;
    for (const auto& control : AppWindow().ControlList()) {
        atStart.push_back(modelRect(*control));
    }

    // 100 wider and 50 taller than the 608 x 582 start. The canvas takes all of the growth, 546 +
    // 100 and 572 + 50, and the other controls move 100 to the right without changing height or
    // size.
    m_window->resize(708, 632);
    QTRY_COMPARE(m_window->Canvas()->size(), QSize(646, 622));
    for (size_t i = 0; i < AppWindow().ControlList().size(); ++i) {
        const Control& control = *AppWindow().ControlList()[i];
        const QRect shown = m_window->ControlWidget(control.Id())->geometry();
        QCOMPARE(shown, modelRect(control));
        if (control.Id() == IDC_CANVAS) {
            QCOMPARE(shown, atStart[i].adjusted(0, 0, 100, 50));
        } else {
            QCOMPARE(shown, atStart[i].translated(100, 0));
        }
    }
    // The widgets follow the resize event, but the frame gets its new size only when the next tick
    // draws one.
    m_window->PumpTick();
    QCOMPARE(m_window->Canvas()->Frame().size(), QSize(646, 622));

    // The window shrinks no further than the whole panel needs, beside a canvas of 64 pixels.
    const QSize smallest = m_window->minimumSize();
    // Shrinking the canvas from 546 to 64 columns takes 482 off the width of 608, which leaves
    // 126. The height of 522 leaves the canvas 512, because it is always 10 less than the
    // window's.
    QCOMPARE(smallest, QSize(126, 522));
    m_window->resize(120, 90);
    QTRY_COMPARE(m_window->size(), smallest);
    QTRY_COMPARE(m_window->Canvas()->size(), QSize(64, 512));
    for (const Control* control : AppWindow().ControlList()) {
        QVERIFY2(m_window->rect().contains(m_window->ControlWidget(control->Id())->geometry()),
                 control->Name());
    }

    // Far smaller, as a window system may force: the canvas's computed size turns negative and
    // shows empty; frames go on without a crash.
    m_window->setMinimumSize(0, 0);
    m_window->resize(40, 40);
    QTRY_COMPARE(m_window->Canvas()->size(), QSize(0, 30));
    // The model keeps the computed width, 546 - (608 - 40) = -22, while a widget cannot be
    // narrower than 0. Code that uses the model's rectangle has to cope with a negative size.
    QVERIFY(AppWindow().FindControl(IDC_CANVAS)->GetRect().Width() < 0);
    m_window->PumpTick();
    m_window->PumpTick();

    // The last frame's pixels went with the rebuild: the canvas shows none of them.
    QVERIFY(m_window->Canvas()->Frame().isNull());

    // Back to the start size: every control is where it was. Qt paints the canvas before the
    // next pump turn, from no frame at all.
    m_window->resize(608, 582);
    QTRY_COMPARE(m_window->Canvas()->size(), QSize(546, 572));
    for (size_t i = 0; i < AppWindow().ControlList().size(); ++i) {
        QCOMPARE(m_window->ControlWidget(AppWindow().ControlList()[i]->Id())->geometry(), atStart[i]);
    }
    // Lets Qt paint the resized canvas while it has no frame yet, so that the grab below shows
    // that state.
    QCoreApplication::processEvents();
    QCOMPARE(BlackPixelsInside(CanvasOnScreen()), 0);
    m_window->PumpTick();
    QCOMPARE(m_window->Canvas()->Frame().size(), QSize(546, 572));
}

// Each row is an action on the running window and the code the event loop must end with, or
// kNoExit when the program must go on.
void QtHostTest::endingTheProgram_data()
{
    QTest::addColumn<WindowAction>("action");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("Esc") << WindowAction(
        [](DesktopWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }) << 0;
    QTest::newRow("Esc in an edit box") << WindowAction([](DesktopWindow& w) {
        // Sent to the edit box and not to the window, to show that Esc also ends the program when
        // a child widget gets the key first.
        QTest::keyClick(w.ControlWidget(IDC_ROTRAD), Qt::Key_Escape);
    }) << 0;
    QTest::newRow("closing the window")
        << WindowAction([](DesktopWindow& w) { w.close(); }) << 0;
    QTest::newRow("Enter in an edit box does nothing")
        << WindowAction([](DesktopWindow& w) {
               QTest::keyClick(w.ControlWidget(IDC_LEN), Qt::Key_Return);
               QTest::keyClick(w.ControlWidget(IDC_ACROSS), Qt::Key_Enter);
           })
        << kNoExit;
}

void QtHostTest::endingTheProgram()
{
    QFETCH(WindowAction, action);
    QFETCH(int, exitCode);

    // By default Qt ends the loop itself, with code 0, when the last window closes. That would
    // hide a window that closes without asking the program to quit. The setting belongs to the
    // application and stays in force for the tests after this one.
    QApplication::setQuitOnLastWindowClosed(false);
    m_window->StartPump();
    // 300 ms is the longest a row can take; the Enter row uses all of it, since there nothing may
    // end the loop.
    const int code = ExecAfter([&] { action(*m_window); }, 300);
    QCOMPARE(code, exitCode);
    QCOMPARE(m_window->isVisible(), exitCode == kNoExit);
    QCOMPARE(m_window->QuitCode().has_value(), exitCode != kNoExit);
    // Window, quit code and pump have to agree: after an exit the window is hidden, a code is set
    // and the pump stands, and without one it is the other way round.
    QCOMPARE(m_window->IsPumpRunning(), exitCode == kNoExit);
    if (exitCode == kNoExit) {
        // The box still shows its starting text, so Enter neither changed nor cleared it.
        QCOMPARE(Widget<QLineEdit>(IDC_LEN)->text(), QStringLiteral(".7"));
    }
}

void QtHostTest::tooltipsAsListed()
{
    const struct {
        int id;
        const char* tip;  // empty: none
    } samples[] = {
        {IDC_REWIND, "Rewind"},
        {IDC_FORWARD, "Forward"},
        {IDC_DELETE_SLOT, "Destory current slot"},
        {IDC_HELP_BUTTON, "Heeellllppppp"},
        {IDC_CROSS, "Is it an X or a Plus ?!"},
        {IDC_MODE_DOWN, ""},
        {IDC_RESET, ""},
        {IDC_MODE_UP, ""},
        {IDC_LABEL_ROTRAD, ""},
        {IDC_GROUP_PRESETS, ""},
        {IDC_CANVAS, ""},
    };
    for (const auto& sample : samples) {
        QWidget* widget = m_window->ControlWidget(sample.id);
        // A tip from the sample before can stay up for a moment after hideText. Waiting until it
        // is gone keeps it from being taken for this sample's tip.
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        const QPoint inside = widget->rect().center();
        // Sending the help event directly spares the hover delay and goes to the widget that is
        // being tested.
        QHelpEvent hover(QEvent::ToolTip, inside, widget->mapToGlobal(inside));
        QApplication::sendEvent(widget, &hover);
        const QString expected = QString::fromUtf8(sample.tip);
        QCOMPARE(QToolTip::isVisible(), !expected.isEmpty());
        if (!expected.isEmpty()) {
            QCOMPARE(QToolTip::text(), expected);
        }
    }
    QToolTip::hideText();

    // Exactly the 25 listed controls have one.
    int withTip = 0;
    for (const auto& control : AppWindow().ControlList()) {
        withTip += !m_window->ControlWidget(control->Id())->toolTip().isEmpty();
    }
    QCOMPARE(withTip, 25);
    // The count and the table together leave no room: each listed control has its exact text, and
    // with 25 tips in total no other control has one.
    for (const ToolTipEntry& entry : kToolTips) {
        QCOMPARE(m_window->ControlWidget(entry.id)->toolTip(), QString::fromUtf8(entry.text));
    }
    QVERIFY(m_window->toolTip().isEmpty());
}

void QtHostTest::tabWalksTheTemplateOrder()
{
    // QApplication reports a focus widget only for an active window, so without this the walk
    // would have nothing to start from.
    QApplication::setActiveWindow(m_window.get());
    QTRY_COMPARE(QApplication::focusWidget(), m_window->ControlWidget(IDC_PREV_SLOT));
    std::vector<QWidget*> stops;
    for (const auto& control : AppWindow().ControlList()) {
        const ControlKind kind = control->Kind();
        // Labels, group boxes and the canvas frame take no keyboard focus, so they are left out of
        // the expected stops. The rest are expected in the order of the control list.
        if (kind != ControlKind::Label && kind != ControlKind::RightLabel &&
            kind != ControlKind::Group && kind != ControlKind::Frame) {
            stops.push_back(m_window->ControlWidget(control->Id()));
        }
    }
    QCOMPARE(stops.size(), size_t{28});
    for (size_t i = 1; i <= stops.size(); ++i) {
        // The key goes to whichever widget has the focus now, as on a real keyboard. After press i
        // the focus must be on stop i; press 28 gives 28 % 28 = 0, back to the first stop.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), stops[i % stops.size()]);
    }
}

void QtHostTest::reversalTextShowsInTheRotFacBoxAtOnce()
{
    ReplaceText(IDC_REVERSE, QStringLiteral("2"));
    auto* rotFac = Widget<QLineEdit>(IDC_ROTFAC);
    QCOMPARE(rotFac->text(), QStringLiteral("1.0"));
    bool reversed = false;
    // The reversal has to come within four ticks; the limit makes a missing one fail instead of
    // looping for ever.
    for (int i = 0; i < 4 && !reversed; ++i) {
        m_window->PumpTick();
        // No event is processed between the frame and this check.
        QCOMPARE(rotFac->text(), QString::fromStdString(AppWindow().FindControl(IDC_ROTFAC)->GetText()));
        reversed = rotFac->text().startsWith(QLatin1Char('-'));
    }
    QVERIFY(reversed);
    // The sign flips and the size stays, and the text written back has six decimals, where the box
    // showed "1.0" before.
    QCOMPARE(SpinParams.RotFac, -1.0f);
    // The box shows the start of the text, sign first, as a fresh box would; the user's own
    // typing keeps the caret behind what was typed.
    QCOMPARE(rotFac->text(), QStringLiteral("-1.000000"));
    QCOMPARE(rotFac->cursorPosition(), 0);
    // Long enough to show where the caret stays when a user types, in contrast to the text the
    // program has just set, which puts the caret at 0.
    ReplaceText(IDC_ROTFAC, QStringLiteral("-2.000000000000000000000"));
    QCOMPARE(rotFac->cursorPosition(), rotFac->text().size());
}

void QtHostTest::presetLoadShowsTextsAndChecks()
{
    // Slot 1 gets Tail on with a length of 1.5 and slot 2 gets Tail off with .3. Both settings
    // differ, so going back to slot 1 must visibly bring back a text and a check.
    QTest::mouseClick(Widget<QCheckBox>(IDC_TAIL), Qt::LeftButton);
    ReplaceText(IDC_LEN, QStringLiteral("1.5"));
    QTest::mouseClick(Widget<QPushButton>(IDC_STORE_NEW), Qt::LeftButton);  // slot 1
    QCOMPARE(Widget<QLineEdit>(IDC_SLOT)->text(), QStringLiteral("1"));

    QTest::mouseClick(Widget<QCheckBox>(IDC_TAIL), Qt::LeftButton);
    ReplaceText(IDC_LEN, QStringLiteral(".3"));
    QTest::mouseClick(Widget<QPushButton>(IDC_STORE_NEW), Qt::LeftButton);  // slot 2
    QCOMPARE(Widget<QLineEdit>(IDC_SLOT)->text(), QStringLiteral("2"));
    QVERIFY(!Widget<QCheckBox>(IDC_TAIL)->isChecked());

    QTest::mouseClick(Widget<QPushButton>(IDC_PREV_SLOT), Qt::LeftButton);
    QCOMPARE(Widget<QLineEdit>(IDC_SLOT)->text(), QStringLiteral("1"));
    QCOMPARE(Widget<QLineEdit>(IDC_LEN)->text(), QStringLiteral("1.5"));
    QVERIFY(Widget<QCheckBox>(IDC_TAIL)->isChecked());
    // The glyph is drawn from this parameter, so the load has to set it as well as the box.
    QVERIFY(SpinParams.DrawTail);
}

// Opening the menu blocks until the menu and then the box are closed, so the test does its work in
// two nested callbacks and copies what it sees into locals. The comparisons follow after the event
// returns, when menu and box are gone. A QVERIFY inside a callback records a failure but leaves
// only that callback.
void QtHostTest::aboutBoxFromTheContextMenuStopsTheField()
{
    m_window->StartPump();
    QTRY_VERIFY(AppState().Frames() > 3);

    QString menuText;
    QStringList entries;
    QString caption;
    QStringList texts;
    bool pumpStopped = false;
    int64_t framesWhileOpen = -1;
    WhenModalUp([&](QWidget* popup) {
        auto* menu = qobject_cast<QMenu*>(popup);
        if (!menu || menu->actions().isEmpty()) {
            return;
        }
        menuText = menu->actions().front()->text();
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                // Written as "text|shortcut", with nothing behind the bar for an entry without a
                // key, so that one string list checks wording, order and keys together.
                entries.append(action->text() + QLatin1Char('|') +
                               action->shortcut().toString(QKeySequence::PortableText));
            }
        }
        // Armed before the click that opens the box, because that click returns only after the box
        // has closed.
        WhenModalUp([&](QWidget* modal) {
            auto* box = qobject_cast<QDialog*>(modal);
            if (!box) {
                return;
            }
            caption = box->windowTitle();
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                texts.append(label->text());
                // Every line of the credits fits its block.
                const QFontMetrics metrics(label->font());
                const QStringList lines = label->text().split(QLatin1Char('\n'));
                for (const QString& line : lines) {
                    QVERIFY(metrics.horizontalAdvance(line) <= label->width());
                }
                // n lines need n - 1 line spacings and the height of one line; a single line needs
                // just its height.
                QVERIFY(metrics.lineSpacing() * (lines.size() - 1) + metrics.height() <=
                        label->height());
            }
            pumpStopped = !m_window->IsPumpRunning();
            const int64_t before = AppState().Frames();
            // qWait keeps processing events, so a pump still running would add frames during these
            // 100 ms.
            QTest::qWait(100);
            framesWhileOpen = AppState().Frames() - before;
            const auto buttons = box->findChildren<QPushButton*>();
            if (buttons.size() == 1 && buttons.front()->text() == QStringLiteral("OK")) {
                QTest::mouseClick(buttons.front(), Qt::LeftButton);
            } else {
                // With other buttons than a single OK the box is still closed, and the test goes
                // on.
                box->reject();
            }
        });
        QAction* about = menu->actions().front();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(about).center());
    });
    QWidget* canvas = m_window->Canvas();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(100, 100),
                                 canvas->mapToGlobal(QPoint(100, 100)));
    QApplication::sendEvent(canvas, &rightClick);

    QCOMPARE(menuText, QStringLiteral("&About Torvelle !"));
    QCOMPARE(entries, QStringList({QStringLiteral("&About Torvelle !|"),
                                   QStringLiteral("Full Screen|F11"),
                                   QStringLiteral("Frame Rate|"),
                                   QStringLiteral("Save Frame As...|Ctrl+S"),
                                   QStringLiteral("Record...|Ctrl+R"),
                                   QStringLiteral("Fast Rewind|Ctrl+Shift+B"),
                                   QStringLiteral("Rewind|Ctrl+B"),
                                   QStringLiteral("Pause|Ctrl+P"),
                                   QStringLiteral("Forward|Ctrl+F"),
                                   QStringLiteral("Fast Forward|Ctrl+Shift+F")}));
    QCOMPARE(caption, QStringLiteral("Torvelle"));
    // The template's two texts, and the version.
    QCOMPARE(texts.size(), 3);
    QCOMPARE(texts[2], QStringLiteral("version " TORVELLE_VERSION));
    QVERIFY(texts[0].contains(QStringLiteral("a bunch of sticks spinning in circles")));
    QVERIFY(pumpStopped);
    QCOMPARE(framesWhileOpen, int64_t{0});
    // Closed: the field goes on.
    QVERIFY(m_window->IsPumpRunning());
    const int64_t after = AppState().Frames();
    // The frame count grows again, so the pump not only says that it runs but draws.
    QTRY_VERIFY(AppState().Frames() > after + 2);
}

void QtHostTest::fullSlotsNoticeIsAPlainModalBox()
{
    // Empty files are enough to take the slots, from 0.torvelle to 999.torvelle. They have to be
    // there before the button looks for a free slot.
    for (int slot = 0; slot < 1000; ++slot) {
        QFile file(QStringLiteral("%1.torvelle").arg(slot));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_window->StartPump();
    QString caption;
    QString text;
    // Starts as an icon the box must not have, so that NoIcon further down can only have come from
    // the box.
    QMessageBox::Icon icon = QMessageBox::Critical;
    int buttonCount = 0;
    bool pumpStopped = false;
    WhenModalUp([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            return;
        }
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttonCount = static_cast<int>(box->buttons().size());
        pumpStopped = !m_window->IsPumpRunning();
        // Return presses the default button, which closes the box and lets the blocked click below
        // come back.
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::mouseClick(Widget<QPushButton>(IDC_STORE_NEW), Qt::LeftButton);
    QCOMPARE(caption, QStringLiteral("No More Room to Store Settings"));
    QCOMPARE(text, QStringLiteral("No Really, i checked 1,000 files!"));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttonCount, 1);
    QVERIFY(pumpStopped);
    QVERIFY(m_window->IsPumpRunning());
}

void QtHostTest::helpButtonOpensThePageBelowTheCurrentDirectory()
{
    QVERIFY(QDir::current().mkpath(QStringLiteral("docs")));
    QFile page(QStringLiteral("docs/torvelle.html"));
    // The file stays empty: the test looks at the address handed to the desktop, not at the page.
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.close();
    UrlCatcher catcher;
    // Qt now hands file addresses to the catcher instead of starting a program.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    auto* help = Widget<QPushButton>(IDC_HELP_BUTTON);
    QTest::mouseClick(help, Qt::LeftButton);
    QTest::mouseClick(help, Qt::LeftButton);
    // Taken off before the comparison, which returns early on failure, and before the catcher goes
    // out of scope; otherwise Qt would keep a handler that no longer exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    const QUrl url = QUrl::fromLocalFile(QDir::current().absoluteFilePath(
        QStringLiteral("docs/torvelle.html")));
    QCOMPARE(catcher.urls, QList<QUrl>({url, url}));
}

// Without a program to show the page (no xdg-open: the package only recommends xdg-utils), the
// help button says so instead of doing nothing.
void QtHostTest::helpPageThatNoProgramShowsSaysSo()
{
    QVERIFY(QDir::current().mkpath(QStringLiteral("docs")));
    QFile page(QStringLiteral("docs/torvelle.html"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.close();
    const QByteArray path = qgetenv("PATH");
    // The temporary directory holds only the docs folder, so no xdg-open or browser is found on
    // the search path.
    qputenv("PATH", QDir::currentPath().toLocal8Bit());
    QString text;
    WhenModalUp([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            text = box->text();
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    QTest::mouseClick(Widget<QPushButton>(IDC_HELP_BUTTON), Qt::LeftButton);
    // Restored before the comparison, which returns from the function when it fails and would
    // leave the tests after it without a search path.
    qputenv("PATH", path);
    QCOMPARE(text, QStringLiteral("The help page %1 could not be opened: the desktop has no "
                                  "program to show it (Torvelle asks xdg-open, of the xdg-utils "
                                  "package). Open it in a web browser instead.")
                       .arg(QDir::current().absoluteFilePath(
                           QStringLiteral("docs/torvelle.html"))));
}

void QtHostTest::minimizedFieldStandsStill()
{
    const auto firstVelocity = [this] {
        return std::pair(AppState().Cell(0).velX, AppState().Cell(0).velY);
    };
    auto before = firstVelocity();
    m_window->PumpTick();
    // Shows first that a tick does change the velocity; otherwise the standstill checked below
    // would prove nothing.
    QVERIFY(firstVelocity() != before);

    m_window->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(AppState().IsMinimized());
    before = firstVelocity();
    // A deep copy, because the canvas's image lies over a frame buffer. A shared image would
    // change along with the buffer, and the comparison would always hold.
    const QImage shown = m_window->Canvas()->Frame().copy();
    for (int i = 0; i < 5; ++i) {
        m_window->PumpTick();
    }
    QCOMPARE(firstVelocity(), before);
    QCOMPARE(m_window->Canvas()->Frame(), shown);

    m_window->setWindowState(Qt::WindowNoState);
    QTRY_VERIFY(!AppState().IsMinimized());
    m_window->PumpTick();
    QVERIFY(firstVelocity() != before);
}

void QtHostTest::everyTextFitsItsControl()
{
    for (const auto& control : AppWindow().ControlList()) {
        QWidget* widget = m_window->ControlWidget(control->Id());
        const QFontMetrics metrics(widget->font());
        const QStringList lines = QString::fromStdString(control->GetText()).split(QLatin1Char('\n'));
        // The width the text may use: the whole widget for a label, less for the kinds of control
        // that draw something beside or around their text.
        int room = widget->width();
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            QStyleOptionButton option;
            option.initFrom(box);
            // The style says where the contents lie beside the check mark, so the room fits the
            // style and font in use.
            room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            room -= 2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        } else if (qobject_cast<QGroupBox*>(widget)) {
            room -= 8;  // the frame's corner and the title's margin
        } else if (!qobject_cast<QLabel*>(widget)) {
            continue;  // edit texts scroll; the canvas has none
        }
        for (const QString& line : lines) {
            QVERIFY2(metrics.horizontalAdvance(line) <= room,
                     qPrintable(QStringLiteral("%1: \"%2\" needs %3 pixels, has %4")
                                    .arg(QString::fromLatin1(control->Name()), line)
                                    .arg(metrics.horizontalAdvance(line))
                                    .arg(room)));
        }
        // One line needs the height of its ink, more lines their full spacing.
        const int textHeight = lines.size() == 1
                                   ? metrics.tightBoundingRect(lines.front()).height()
                                   : metrics.lineSpacing() * (lines.size() - 1) +
                                         metrics.ascent() + metrics.descent();
        // For three lines the height is two line spacings plus ascent and descent. A single line
        // is measured by its ink, so its box may be lower than the font's full line.
        QVERIFY2(textHeight <= widget->height(), control->Name());
    }
}

void QtHostTest::canvasStaysSharpAtAScaleFactor_data()
{
    // An invalid size, as QSize() makes it, means that the window keeps its start size.
    QTest::addColumn<QSize>("windowSize");
    // At a fractional factor the canvas's edges fall between device pixels in different ways
    // at different sizes.
    QTest::newRow("start-up") << QSize();
    QTest::newRow("one wider and taller") << QSize(609, 583);
    QTest::newRow("two wider and taller") << QSize(610, 584);
    QTest::newRow("larger") << QSize(901, 703);
}

void QtHostTest::canvasStaysSharpAtAScaleFactor()
{
    QFETCH(QSize, windowSize);
    // At a factor of 1 device pixels and window units are the same and there is nothing to show,
    // so the test is skipped unless it is run under a larger scale factor.
    const qreal ratio = m_window->devicePixelRatioF();
    if (ratio <= 1.0) {
        QSKIP("needs QT_SCALE_FACTOR above 1");
    }
    if (windowSize.isValid()) {
        m_window->resize(windowSize);
        QTRY_COMPARE(m_window->size(), windowSize);
    }
    m_window->PumpTick();
    m_window->PumpTick();
    // The window's image in device pixels, as the screen gets it. The canvas covers the device
    // pixels between its edges, each on the device pixel edge nearest to it.
    const QImage window = m_window->grab().toImage();
    QCOMPARE(window.size(), (QSizeF(m_window->size()) * ratio).toSize());
    const QRect canvas = m_window->Canvas()->geometry();
    // Edges are rounded, not sizes. At 1.5 a canvas from 2 to 549 covers device pixels 3 to 824
    // (823.5 rounded up), so 821 columns, although its width of 547 times 1.5 is 820.5. The second
    // corner of a QRect is inclusive, hence the - 1 below.
    const auto edge = [ratio](int at) { return qRound(at * ratio); };
    const QRect onScreen(QPoint(edge(canvas.left()), edge(canvas.top())),
                         QPoint(edge(canvas.left() + canvas.width()) - 1,
                                edge(canvas.top() + canvas.height()) - 1));
    // The frame fills it pixel for pixel: no row or column cut off, none left to show what was
    // there before, nothing smoothed.
    const PixelBitmap* frame = LastFrame();
    QVERIFY(frame != nullptr);
    QCOMPARE(QSize(frame->Width(), frame->Height()), onScreen.size());
    int64_t differ = 0;
    for (int y = 0; y < frame->Height(); ++y) {
        for (int x = 0; x < frame->Width(); ++x) {
            // Rows follow each other without padding, so a pixel is at y * width + x. The cast
            // makes the multiplication a size_t one.
            const uint32_t drawn = frame->Pixels()[static_cast<size_t>(y) * frame->Width() + x];
            differ += (window.pixel(onScreen.left() + x, onScreen.top() + y) & 0xFFFFFF) !=
                      (drawn & 0xFFFFFF);
        }
    }
    QCOMPARE(differ, int64_t{0});
    // The frame is drawn in device pixels: its border is one device pixel wide, and just
    // outside it lies the window's ground.
    const QImage shown = window.copy(onScreen);
    const int midX = shown.width() / 2;
    const int midY = shown.height() / 2;
    QCOMPARE(shown.pixel(0, midY) & 0xFFFFFF, 0u);
    QCOMPARE(shown.pixel(1, midY) & 0xFFFFFF, 0xFFFFFFu);
    QCOMPARE(shown.pixel(midX, 1) & 0xFFFFFF, 0xFFFFFFu);
    QCOMPARE(shown.pixel(shown.width() - 1, midY) & 0xFFFFFF, 0u);
    QCOMPARE(shown.pixel(midX, shown.height() - 1) & 0xFFFFFF, 0u);
    // The window's background colour without its alpha byte, for comparison with the masked
    // pixels.
    const QRgb ground = m_window->palette().window().color().rgb() & 0xFFFFFF;
    const struct {
        int x;
        int y;
    } outside[] = {{onScreen.left() - 1, onScreen.top() + midY},
                   {onScreen.right() + 1, onScreen.top() + midY},
                   {onScreen.left() + midX, onScreen.top() - 1},
                   {onScreen.left() + midX, onScreen.bottom() + 1}};
    // One point beside the middle of each side. A canvas painted one device pixel too far in any
    // direction would cover one of them.
    for (const auto& at : outside) {
        QCOMPARE(window.pixel(at.x, at.y) & 0xFFFFFF, ground);
    }
}

void QtHostTest::windowShowsTheFramePixelForPixel_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<QString>("cells");
    QTest::newRow("start-up") << QSize() << QString();
    // A canvas of more than a million pixels, whose copy is shared with the helper threads.
    QTest::newRow("big") << QSize(1700, 1000) << QString();
    // A field whose frames are drawn during the pump's pause and shown at the next paint.
    QTest::newRow("drawn ahead") << QSize(1700, 1000) << QStringLiteral("500");
}

void QtHostTest::windowShowsTheFramePixelForPixel()
{
    QFETCH(QSize, windowSize);
    QFETCH(QString, cells);
    if (windowSize.isValid()) {
        m_window->resize(windowSize);
        QTRY_COMPARE(m_window->size(), windowSize);
    }
    if (!cells.isEmpty()) {
        // The box passes through 5 and 50 on its way to 500; with both boxes set the field has
        // 250,000 cells.
        ReplaceText(IDC_ACROSS, cells);
        ReplaceText(IDC_DOWN, cells);
    }
    m_window->PumpTick();
    m_window->PumpTick();
    m_window->PumpTick();
    const QImage& frame = m_window->Canvas()->Frame();
    // The frame shown is the last the window finished, never one being drawn.
    QCOMPARE(frame.constBits(), reinterpret_cast<const uchar*>(LastFrame()->Pixels()));
    QCOMPARE(frame.deviceIndependentSize().toSize(), m_window->Canvas()->size());
    if (windowSize.isValid()) {
        // Makes sure the case is as big as it claims: at 1700 x 1000 the canvas is 1638 x 990, or
        // 1,621,620 pixels, against 1,048,576.
        QVERIFY(int64_t{frame.width()} * frame.height() >= int64_t{1} << 20);
    }
    // What the window's image holds where the canvas is, which is what the screen gets, and
    // the canvas painted on its own.
    const QPoint at = m_window->Canvas()->mapTo(m_window.get(), QPoint(0, 0));
    const QImage inWindow = m_window->screen()
                                ->grabWindow(m_window->winId(), at.x(), at.y(), frame.width(),
                                             frame.height())
                                .toImage();
    // Compared in both ways of painting, once from the window's contents and once with the canvas
    // painted alone, since the two can go through different painting code.
    for (const QImage& shown : {inWindow, CanvasOnScreen()}) {
        QCOMPARE(shown.size(), frame.size());
        int64_t differ = 0;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                differ += (shown.pixel(x, y) & 0xFFFFFF) != (frame.pixel(x, y) & 0xFFFFFF);
            }
        }
        QCOMPARE(differ, int64_t{0});
    }
}

void QtHostTest::repaintOfAPartCopiesThatPart()
{
    // A frame of the canvas's size whose pixels tell their places; the canvas wraps it.
    CanvasWidget& canvas = *m_window->Canvas();
    const int width = canvas.width();
    const int height = canvas.height();
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // The low 24 bits of i times an odd number repeat only after 2^24 steps. The canvas has
        // about 312,000 pixels at the start size, so each has a colour of its own and a copy
        // shifted by a row or a column shows up.
        pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    }
    canvas.ShowFrame(pixels.data(), width, height, 1.0);
    // New pixels, of which only a part is painted again.
    const std::vector<uint32_t> before = pixels;
    for (uint32_t& pixel : pixels) {
        // Flips the top bit of each colour channel, so that each pixel differs from its old value.
        // The canvas wraps this buffer and needs no new ShowFrame to see the change.
        pixel ^= 0x808080;
    }
    const QRect part(37, 21, 101, 57);
    // repaint() paints at once, where update() would queue the paint and could merge it with
    // others into a larger region.
    canvas.repaint(part);
    const QPoint at = canvas.mapTo(m_window.get(), QPoint(0, 0));
    const QImage shown =
        m_window->screen()->grabWindow(m_window->winId(), at.x(), at.y(), width, height).toImage();
    QCOMPARE(shown.size(), QSize(width, height));
    int64_t wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            // Outside the part the window must still hold the old pixels. A repaint that copied
            // the whole frame would bring the new ones there and be counted as wrong.
            const uint32_t expected = part.contains(x, y) ? pixels[i] : before[i];
            wrong += (shown.pixel(x, y) & 0xFFFFFF) != expected;
        }
    }
    QCOMPARE(wrong, int64_t{0});
    // The canvas lets go of the pixels before the vector is destroyed at the end of the function.
    canvas.ShowFrame(nullptr, 0, 0, 1.0);
}

void QtHostTest::windowFitsTheScreen()
{
    // The start size where it fits; otherwise the screen's free area, frame included, with
    // the panel at the right edge and the canvas shortened as after any resize.
    const QRect available = m_window->screen()->availableGeometry();
    QVERIFY2(available.contains(m_window->frameGeometry()),
             qPrintable(QStringLiteral("window %1 x %2 on a free area of %3 x %4")
                            .arg(m_window->frameGeometry().width())
                            .arg(m_window->frameGeometry().height())
                            .arg(available.width())
                            .arg(available.height())));
    const int width = m_window->width();
    const int height = m_window->height();
    QVERIFY(width <= 608 && height <= 582);
    // Leaves 12 columns and 18 rows for the window's frame; on a smaller screen the exact start
    // size is not demanded.
    if (available.height() >= 600 && available.width() >= 620) {
        QCOMPARE(QSize(width, height), QSize(608, 582));
    }
    // What the window lacks is taken from the canvas: at a width of 500 it is 108 short, so the
    // canvas is 546 - 108 = 438 wide.
    QTRY_COMPARE(m_window->Canvas()->size(), QSize(546 - (608 - width), 572 - (582 - height)));
    // The help button keeps its distance from the right edge.
    const QRect help = m_window->ControlWidget(IDC_HELP_BUTTON)->geometry();
    for (int i = 0; i < kMainTemplate.controlCount; ++i) {
        const ControlTemplate& t = kMainTemplate.controls[i];
        if (t.id == IDC_HELP_BUTTON) {
            const Rect atStart = DialogUnitsToPixels(t.x, t.y, t.width, t.height);
            // The template gives the button's place at the start size in dialog units. Its gap to
            // the right edge there, 608 less the converted right side, has to be the gap in the
            // window as it is now.
            QCOMPARE(width - (help.x() + help.width()), 608 - atStart.right);
        }
    }
    m_window->PumpTick();
    QCOMPARE(m_window->Canvas()->Frame().deviceIndependentSize().toSize(), m_window->Canvas()->size());
}

void QtHostTest::presetRoundTripUnderTheEnvironmentLocale()
{
    // Run once under a decimal-comma locale (see CMakeLists.txt): Qt has set the process
    // locale from the environment, and files and boxes must not notice.
    const bool decimalComma = std::localeconv()->decimal_point[0] == ',';
    if (qEnvironmentVariable("LC_ALL").startsWith(QStringLiteral("de_DE")) && !decimalComma) {
        QSKIP("the de_DE.UTF-8 locale is not generated on this machine");
    }
    ReplaceText(IDC_LEN, QStringLiteral("0.35"));
    ReplaceText(IDC_ROTFAC, QStringLiteral("-1.5"));
    QTest::mouseClick(m_window->Canvas(), Qt::LeftButton, {}, QPoint(136, 429));  // 1/4, 1/4
    // Column 136 of 546 gives 0.2490842, which the file writes as 0.249084, and row 429 of 572
    // gives 1 - 0.75 = 0.25.
    const float centreX = SpinParams.RotCenX;
    const float centreY = SpinParams.RotCenY;
    m_window->PumpTick();
    std::vector<std::pair<float, float>> stored;
    // The start grid of 11 x 11 cells. The values are taken after the tick and just before the
    // store, so they are the ones that go into the file.
    for (int i = 0; i < 121; ++i) {
        stored.emplace_back(AppState().Cell(i).velX, AppState().Cell(i).velY);
    }
    QTest::mouseClick(Widget<QPushButton>(IDC_STORE_NEW), Qt::LeftButton);  // slot 1

    QFile file(QStringLiteral("1.torvelle"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("                 Len       0.35\n"));
    QVERIFY(text.contains("              RotFac       -1.5\n"));
    QVERIFY(text.contains("             RotCenX   0.249084\n"));
    // No comma anywhere in the file, neither as a decimal sign nor between groups of digits.
    QVERIFY(!text.contains(','));

    // Both texts change before slot 2 is stored, so the old values can only come back by being
    // read from the file of slot 1.
    ReplaceText(IDC_LEN, QStringLiteral("2"));
    ReplaceText(IDC_ROTFAC, QStringLiteral("3"));
    QTest::mouseClick(Widget<QPushButton>(IDC_STORE_NEW), Qt::LeftButton);  // slot 2
    QTest::mouseClick(Widget<QPushButton>(IDC_PREV_SLOT), Qt::LeftButton);  // back to slot 1
    QCOMPARE(Widget<QLineEdit>(IDC_SLOT)->text(), QStringLiteral("1"));
    QCOMPARE(Widget<QLineEdit>(IDC_LEN)->text(), QStringLiteral("0.35"));
    QCOMPARE(SpinParams.Len, 0.35f);
    QCOMPARE(SpinParams.RotFac, -1.5f);
    QCOMPARE(SpinParams.RotCenX, 0.249084f);
    // The file keeps six digits of the centre, so it comes back within a millionth and not
    // exactly.
    QVERIFY(std::fabs(SpinParams.RotCenX - centreX) < 1e-6f);
    QVERIFY(std::fabs(SpinParams.RotCenY - centreY) < 1e-6f);
    // The velocities come back as written, two decimals each.
    for (int i = 0; i < 121; ++i) {
        // The same rounding as in the file: a velocity of 0.237 is stored as 0.24 and is loaded as
        // that.
        QCOMPARE(AppState().Cell(i).velX, std::round(stored[i].first * 100.0f) / 100.0f);
    }
}

void QtHostTest::fullScreenWithF11AndEsc()
{
    m_window->activateWindow();
    // Shortcuts belong to the active window, so the keys below would have no effect before it is
    // active.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    const QSize normal = m_window->size();
    // F11 works with the focus in an edit box, as anywhere in the window.
    QTest::keyClick(Widget<QLineEdit>(IDC_LEN), Qt::Key_F11);
    QTRY_VERIFY(m_window->isFullScreen());
    const QSize screen = m_window->screen()->geometry().size();
    QTRY_COMPARE(m_window->size(), screen);
    // The panel keeps to the right edge and the canvas fills the rest.
    QTRY_COMPARE(m_window->Canvas()->size(),
                 QSize(546 + screen.width() - 608, 572 + screen.height() - 582));
    const QRect help = m_window->ControlWidget(IDC_HELP_BUTTON)->geometry();
    // Both sides are the help button's distance from the right edge. The model's rectangle is the
    // one in full screen, so the growth in width is taken off it to get the place it has in the
    // normal window.
    QCOMPARE(screen.width() - (help.x() + help.width()),
             normal.width() - (AppWindow().FindControl(IDC_HELP_BUTTON)->GetRect().right -
                               (screen.width() - normal.width())));

    // Esc leaves full screen; in a window it ends the program.
    QTest::keyClick(Widget<QLineEdit>(IDC_LEN), Qt::Key_Escape);
    QTRY_VERIFY(!m_window->isFullScreen());
    // The same key that ends the program in a window has been used up by leaving full screen.
    QVERIFY(!m_window->QuitCode().has_value());
    QTRY_COMPARE(m_window->size(), normal);
    QTRY_COMPARE(m_window->Canvas()->size(), QSize(546, 572));

    // A maximized window leaves full screen maximized, by F11 as by Esc.
    m_window->showMaximized();
    QTRY_VERIFY(m_window->isMaximized());
    const QSize maximized = m_window->size();
    // Once with each key. Leaving must lead back to the maximized state and its size, not to the
    // normal window.
    for (const Qt::Key leave : {Qt::Key_F11, Qt::Key_Escape}) {
        QTest::keyClick(Widget<QLineEdit>(IDC_LEN), Qt::Key_F11);
        QTRY_VERIFY(m_window->isFullScreen());
        QTest::keyClick(Widget<QLineEdit>(IDC_LEN), leave);
        QTRY_VERIFY(!m_window->isFullScreen());
        QVERIFY(m_window->isMaximized());
        QTRY_COMPARE(m_window->size(), maximized);
    }
    m_window->showNormal();
    QTRY_COMPARE(m_window->size(), normal);

    // In the normal window Esc ends the program again. It is pressed inside a running loop, so
    // that the exit code can be caught.
    const int exitCode = ExecAfter(
        [this] { QTest::keyClick(Widget<QLineEdit>(IDC_LEN), Qt::Key_Escape); }, 2000);
    QCOMPARE(exitCode, 0);
    QCOMPARE(m_window->QuitCode(), std::optional<int>(0));
}

void QtHostTest::playbackKeysDoWhatTheirButtonsDo()
{
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    const struct {
        QKeyCombination key;
        int button;
    } keys[] = {
        {Qt::CTRL | Qt::SHIFT | Qt::Key_B, IDC_FAST_REWIND}, {Qt::CTRL | Qt::Key_B, IDC_REWIND},
        {Qt::CTRL | Qt::Key_P, IDC_PAUSE},           {Qt::CTRL | Qt::Key_F, IDC_FORWARD},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_F, IDC_FAST_FORWARD},
    };
    // From a speed that every button changes, with the focus in an edit box: the key gives the
    // speeds a click gives, and the box's text stays as it was.
    const auto speeds = [this] {
        return std::pair(m_window->App().State().Speed(), m_window->App().State().PausedSpeed());
    };
    // Brings the field to the same speed whatever it was before, which the comparison with
    // `before` checks after the click. The click and the key so start from equal ground.
    const auto fastForwardTwice = [this] {
        for (int button : {IDC_FORWARD, IDC_FAST_FORWARD, IDC_FAST_FORWARD}) {
            QTest::mouseClick(Widget<QPushButton>(button), Qt::LeftButton);
        }
    };
    for (const auto& k : keys) {
        fastForwardTwice();
        const auto before = speeds();
        QTest::mouseClick(Widget<QPushButton>(k.button), Qt::LeftButton);
        const auto clicked = speeds();
        QVERIFY(clicked != before);
        fastForwardTwice();
        QCOMPARE(speeds(), before);
        // A known text in the focused box, so that a shortcut reaching the box as an editing key,
        // or as a letter, would show.
        ReplaceText(IDC_ROTFAC, QStringLiteral("7"));

        QTest::keyClick(Widget<QLineEdit>(IDC_ROTFAC), k.key.key(), k.key.keyboardModifiers());
        QCOMPARE(speeds(), clicked);
        QCOMPARE(Widget<QLineEdit>(IDC_ROTFAC)->text(), QStringLiteral("7"));
        QVERIFY(!m_window->QuitCode().has_value());
    }
}

void QtHostTest::helpPageAndManualListEveryShortcut()
{
    const auto read = [](const char* path) {
        // An unreadable file gives an empty string, which the check below reports, instead of a
        // list of shortcuts that seem to be missing.
        QFile file(QStringLiteral(TORVELLE_SOURCE_DIR "/") + QLatin1String(path));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const QString page = read("docs/torvelle.html");
    // The manual's source puts backslashes before some characters. Without them the keys read as
    // they do in the program.
    const QString manual = read("res/torvelle.1").remove(QLatin1Char('\\'));
    QVERIFY(!page.isEmpty() && !manual.isEmpty());
    int shortcuts = 0;
    for (const QAction* action : m_window->actions()) {
        const QString key = action->shortcut().toString(QKeySequence::PortableText);
        QVERIFY2(page.contains(action->text()), qPrintable(action->text()));
        // Entries without a key need only be named on the help page; the ones with a key must have
        // it on the page and in the manual.
        if (!key.isEmpty()) {
            ++shortcuts;
            QVERIFY2(page.contains(QStringLiteral("<kbd>") + key + QStringLiteral("</kbd>")),
                     qPrintable(key));
            QVERIFY2(manual.contains(key), qPrintable(key));
        }
    }
    // F11, Ctrl+S, Ctrl+R and the five playback keys.
    QCOMPARE(shortcuts, 8);
}

void QtHostTest::windowIconsAreTheDesignOfTheLargeOnes()
{
    // The title bar's small icons against the 64 pixel one scaled down: the same picture differs
    // by about 60 (of 1020) per pixel through the smoothing and the 16 colours, another design
    // (a plain diamond on the same blue) by some 300.
    const QImage large(QStringLiteral(TORVELLE_SOURCE_DIR "/res/icons/torvelle_64.png"));
    QVERIFY(!large.isNull());
    // Each small icon is compared with a reduction of the large one to its own size, in the same
    // pixel format, so that the channels can be subtracted one by one.
    for (int size : {16, 32}) {
        const QImage small = QImage(QStringLiteral(":/icons/torvelle_%1.xpm").arg(size))
                                 .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(small.size(), QSize(size, size));
        QCOMPARE(m_window->windowIcon().pixmap(size).size(), QSize(size, size));
        const QImage reference =
            large.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32);
        double difference = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QRgb a = small.pixel(x, y);
                const QRgb b = reference.pixel(x, y);
                // Transparent pixels count by their alpha alone.
                difference += std::abs(qAlpha(a) - qAlpha(b));
                // The colour of a fully transparent pixel is never seen and may be anything. With
                // both pixels visible the sum can reach 4 x 255 = 1020.
                if (qAlpha(a) > 0 && qAlpha(b) > 0) {
                    difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                                  std::abs(qBlue(a) - qBlue(b));
                }
            }
        }
        // Divided by the number of pixels, so that one limit serves both sizes. 120 lies between
        // the 60 of the same picture and the 300 of another one.
        const double perPixel = difference / (size * size);
        QVERIFY2(perPixel < 120, qPrintable(QString::number(perPixel)));
    }
}

void QtHostTest::frameRateReadoutStaysOutOfTheFrame()
{
    m_window->FrameRateAction()->trigger();
    QVERIFY(m_window->IsFrameRateShown());
    m_window->StartPump();
    // After a second the readout holds the figures.
    const QRegularExpression figures(QStringLiteral("^fps \\d+\\.\\d frame \\d+\\.\\d\\d ms$"));
    QTRY_VERIFY_WITH_TIMEOUT(figures.match(m_window->Canvas()->Readout()).hasMatch(), 5000);
    // With the pump stopped the grab and the frame show the same moment, so a difference between
    // them is the readout.
    m_window->StopPump();

    // On screen the corner shows the readout; the frame itself has none of it.
    const QImage shown = CanvasOnScreen();
    const QImage& frame = m_window->Canvas()->Frame();
    int differ = 0;
    for (int y = 0; y < 20; ++y) {
        // The corner of 60 x 20 pixels at the top left. More than 20 of its 1200 pixels have to
        // differ for the text to count as shown.
        for (int x = 0; x < 60; ++x) {
            differ += (shown.pixel(x, y) & 0xFFFFFF) != (frame.pixel(x, y) & 0xFFFFFF);
        }
    }
    QVERIFY(differ > 20);
    QVERIFY(m_window->SaveFrameTo(QStringLiteral("with-readout.png")));
    // Both in a format without alpha, so that only the colours are compared. The saved picture has
    // to equal the frame without the readout.
    QCOMPARE(QImage(QStringLiteral("with-readout.png")).convertToFormat(QImage::Format_RGB32),
             frame.convertToFormat(QImage::Format_RGB32));

    m_window->FrameRateAction()->trigger();
    QVERIFY(!m_window->IsFrameRateShown());
    QCOMPARE(m_window->Canvas()->Readout(), QString());
}

void QtHostTest::savedFrameIsTheScriptsPng()
{
    // The first frame of the start-up field, byte for byte the PNG the script writes for it.
    m_window->PumpTick();
    // Exactly one tick before this: the stored picture is the first frame. It can match byte for
    // byte because StartWindow restarts the random generator, and any change to the drawing or the
    // PNG encoding shows up here.
    QVERIFY(m_window->SaveFrameTo(QStringLiteral("first.png")));
    QFile saved(QStringLiteral("first.png"));
    QFile script(QStringLiteral(TORVELLE_GOLDEN_DIR "/startup_frame_1.png"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(script.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), script.readAll());
}

void QtHostTest::saveFrameAsOffersATimestampedName()
{
    // A fixed moment with one-digit hour, minute and second, to show that they are padded to two
    // digits.
    QCOMPARE(DesktopWindow::DefaultFrameFileName(
                 QDateTime(QDate(2026, 12, 16), QTime(3, 4, 5))),
             QStringLiteral("torvelle-20261216-030405.png"));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window->PumpTick();
    QString offered;
    QFont offeredFont;
    bool pumpStopped = false;
    WhenModalUp([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            return;
        }
        offered = dialog->selectedFiles().value(0);
        offeredFont = dialog->font();
        // Read while the dialog is open; the pump has to stand now and run again after the dialog
        // has gone.
        pumpStopped = !m_window->IsPumpRunning();
        dialog->reject();
    });
    m_window->StartPump();
    // Returns only after the callback has closed the dialog, so the captured values can be checked
    // right away.
    QTest::keyClick(Widget<QLineEdit>(IDC_LEN), Qt::Key_S, Qt::ControlModifier);
    QVERIFY2(QRegularExpression(QStringLiteral("/torvelle-\\d{8}-\\d{6}\\.png$")).match(offered).hasMatch(),
             qPrintable(offered));
    QCOMPARE(QFileInfo(offered).absolutePath(), QDir::current().absolutePath());
    // The dialog speaks in the panel's font.
    QCOMPARE(offeredFont, m_window->font());
    QVERIFY(pumpStopped);
    QVERIFY(m_window->IsPumpRunning());
    // Cancelled: nothing is written.
    QVERIFY(QDir::current().entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A name typed without an ending gets the picture's.
    WhenModalUp([](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            // As the user types it into the name box.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // The name box is found by the object name that Qt's own file dialog gives it. If
            // there is none, nothing is typed and the file list at the end does not match.
            if (name != nullptr) {
                name->setText(QStringLiteral("shot"));
            }
            // QFileDialog's own accept, which is where the ending is added.
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(Widget<QLineEdit>(IDC_LEN), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(QDir::current().entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("shot.png")});
}

void QtHostTest::failedSaveSaysSoAndKeepsTheOldFile()
{
    m_window->PumpTick();
    // A directory of the chosen name cannot be replaced by a picture. The name looks like
    // markup, which the box shows as it is.
    const QString name = QStringLiteral("<b>taken.png");
    QVERIFY(QDir::current().mkdir(name));
    QString notice;
    // Starts as AutoText, in which Qt would take the tag in the name for markup, so PlainText must
    // have come from the box.
    Qt::TextFormat format = Qt::AutoText;
    WhenModalUp([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            notice = box->text();
            format = box->textFormat();
            box->accept();
        }
    });
    // Blocks until the callback has answered the notice, and reports the failure to its caller as
    // well.
    QVERIFY(!m_window->SaveFrameTo(name));
    QVERIFY2(notice.contains(QStringLiteral("<b>taken.png: a folder has that name")),
             qPrintable(notice));
    QCOMPARE(format, Qt::PlainText);
    QVERIFY(QFileInfo(name).isDir());
    // Hidden files are listed too, so a temporary file left by the failed save would be found. The
    // folder itself is not a file and does not count.
    QVERIFY(QDir::current().entryList(QDir::Files | QDir::Hidden).isEmpty());
    QVERIFY(m_window->IsPumpRunning() || !m_window->QuitCode());
}

void QtHostTest::dialogsOfferAFolderWhoseNameIsNotUtf8_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("ending");
    QTest::newRow("Save Frame As") << int(Qt::Key_S) << QStringLiteral(".png");
    QTest::newRow("Record") << int(Qt::Key_R) << QStringLiteral(".gif");
}

void QtHostTest::dialogsOfferAFolderWhoseNameIsNotUtf8()
{
    QFETCH(int, key);
    QFETCH(QString, ending);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window->PumpTick();
    // A dialog cancelled here first: the folder a dialog shows when it cannot show the one it
    // was given is the last one shown, so a file that misses the current folder lands here.
    WhenModalUp([](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            dialog->reject();
        }
    });
    // This returns once the dialog has been cancelled in the temporary directory, which is now the
    // last folder a dialog has shown.
    QTest::keyClick(Widget<QLineEdit>(IDC_LEN), Qt::Key(key), Qt::ControlModifier);
    // A Latin-1 name, as old archives have them: no QString names this folder.
    const std::string folder = QFile::encodeName(m_dir->path()).toStdString() + "/caf\xe9";
    // The folder is made and entered with the system's own calls on raw bytes, because the single
    // byte 0xE9 is not valid UTF-8 and would not survive a QString.
    QCOMPARE(::mkdir(folder.c_str(), 0700), 0);
    QCOMPARE(::chdir(folder.c_str()), 0);
    WhenModalUp([](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            // accept() is protected in QFileDialog and public in QDialog. Through the base class
            // the virtual call still runs the file dialog's own version.
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(Widget<QLineEdit>(IDC_LEN), Qt::Key(key), Qt::ControlModifier);
    // Accepting the Record dialog starts a recording, while the Save dialog has written its
    // picture already. A recording needs a frame and has to be saved completely before the folder
    // is listed.
    if (m_window->IsRecording()) {
        m_window->PumpTick();
        QVERIFY(m_window->StopRecording());
        QTRY_VERIFY(!m_window->IsSavingRecording());
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // The names are kept as the system's bytes, without a conversion that could fail.
        names.push_back(entry.path().filename().native());
    }
    // Leaves the folder so that it can be removed. The removal comes before the checks on the
    // names, because a failed check returns at once and would leave the folder behind.
    QCOMPARE(::chdir(QFile::encodeName(m_dir->path()).constData()), 0);
    // QTemporaryDir cannot name what is inside.
    for (const std::string& name : names) {
        QCOMPARE(::unlink((folder + "/" + name).c_str()), 0);
    }
    QCOMPARE(::rmdir(folder.c_str()), 0);
    // Exactly one file: the picture or recording itself, and no temporary file beside it.
    QCOMPARE(names.size(), size_t{1});
    QVERIFY2(names.front().starts_with("torvelle-") &&
                 names.front().ends_with(ending.toStdString()),
             names.front().c_str());
    // Nothing has landed in the folder above, where a dialog that could not show the given one
    // would have put it.
    QVERIFY(QDir::current().entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Red pixels in `image` (the recording marker's colour).
int RedPixels(const QImage& image)
{
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Limits instead of one exact colour, so that pixels blended at the marker's edge
            // count too: (200, 50, 50) is red, white and grey are not.
            red += qRed(p) > 150 && qGreen(p) < 100 && qBlue(p) < 100;
        }
    }
    return red;
}

void QtHostTest::recordingMarksTheCanvasButRecordsTheFrames()
{
    // A clock of the test's own: a paint every 11 ms, about the pump's rate.
    int64_t nowNs = 0;
    // The recorder asks this clock for the time, so the times in the file depend on the steps
    // below and not on the speed of the machine.
    m_window->SetRecordingClock([&nowNs] { return nowNs; });
    QVERIFY(m_window->StartRecordingTo(QStringLiteral("clip.gif")));
    QVERIFY(m_window->IsRecording());
    QCOMPARE(m_window->Canvas()->RecordingMarker(), CanvasWidget::Marker::Recording);
    QCOMPARE(m_window->RecordAction()->text(), QStringLiteral("Stop Recording"));
    // Paints at 0, 11, 22 and 33 ms: one frame in each 20 ms, each at its time rounded to
    // 20 ms (the paint at 22 ms falls into the slot of the one at 11).
    for (int i = 0; i < 4; ++i) {
        m_window->PumpTick();
        // 11 ms in nanoseconds. After the fourth turn the clock stands at 44 ms, which is when the
        // recording is stopped.
        nowNs += 11'000'000;
    }
    const QImage shown = CanvasOnScreen();
    // The marker sits in the top right corner of 20 x 20 pixels, on screen only; the frame that is
    // recorded has no red in it.
    QVERIFY(RedPixels(shown.copy(shown.width() - 20, 0, 20, 20)) > 20);
    const QImage frame = m_window->Canvas()->Frame().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(RedPixels(frame), 0);
    // Nothing is under the name before the recording ends.
    QVERIFY(!QFileInfo::exists(QStringLiteral("clip.gif")));

    QVERIFY(m_window->StopRecording());
    QCOMPARE(m_window->RecordAction()->text(), QStringLiteral("Record..."));
    // The stop leaves the file to be finished in the background, and it can be decoded only after
    // that.
    QTRY_VERIFY(!m_window->IsSavingRecording());
    QVERIFY(!m_window->Canvas()->IsRecordingMarkerShown());
    const DecodedMedia media = DecodeMedia("clip.gif");
    QCOMPARE(QString::fromStdString(media.error), QString());
    // 11 ms rounds to 20 and so does 22, which is dropped as its slot is taken; 33 ms rounds to
    // 40. That leaves three frames of four paints.
    QCOMPARE(media.timesMs, (std::vector<int64_t>{0, 20, 40}));
    // The last frame shows until the stop at 44 ms, rounded to 40, and for 20 ms at least.
    QCOMPARE(media.endMs, int64_t{60});
    // The last frame recorded is the one on the canvas, pixel for pixel.
    std::vector<uint32_t> pixels;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            // The canvas image may have any alpha, while the decoded pixels are opaque, so the
            // alpha byte is set before the two are compared.
            pixels.push_back(frame.pixel(x, y) | 0xFF000000u);
        }
    }
    QVERIFY(media.frames.back() == pixels);
}

void QtHostTest::recordEntryOffersATimestampedGifAndCtrlRStops()
{
    QCOMPARE(DesktopWindow::DefaultRecordingFileName(
                 QDateTime(QDate(2026, 12, 16), QTime(3, 4, 5))),
             QStringLiteral("torvelle-20261216-030405.gif"));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QString offered;
    QFont offeredFont;
    WhenModalUp([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            offered = dialog->selectedFiles().value(0);
            offeredFont = dialog->font();
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    m_window->StartPump();
    // Blocks until the dialog has been accepted under the name it offered; the recording is
    // running when this returns.
    QTest::keyClick(Widget<QLineEdit>(IDC_LEN), Qt::Key_R, Qt::ControlModifier);
    QVERIFY2(QRegularExpression(QStringLiteral("/torvelle-\\d{8}-\\d{6}\\.gif$"))
                 .match(offered)
                 .hasMatch(),
             qPrintable(offered));
    QCOMPARE(QFileInfo(offered).absolutePath(), QDir::current().absolutePath());
    QCOMPARE(offeredFont, m_window->font());
    QVERIFY(m_window->IsRecording());
    QVERIFY(m_window->IsPumpRunning());
    // Lets the pump draw frames in real time, so that the file is not empty.
    QTest::qWait(200);
    // The dialog has taken the activation away, and Ctrl+R would not reach a window that is not
    // active.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(Widget<QLineEdit>(IDC_LEN), Qt::Key_R, Qt::ControlModifier);
    QVERIFY(!m_window->IsRecording());
    QTRY_VERIFY(!m_window->IsSavingRecording());
    const DecodedMedia media = DecodeMedia(offered.toStdString(), false);
    QCOMPARE(QString::fromStdString(media.error), QString());
    QCOMPARE(QString::fromStdString(media.codec), QStringLiteral("gif"));
    QVERIFY(!media.timesMs.empty());
}

void QtHostTest::escFinishesTheRecording()
{
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(m_window->StartRecordingTo(QStringLiteral("cut.mp4")));
    m_window->StartPump();
    const int code = ExecAfter([&] {
        // The timer is started from inside the running loop, so the 300 ms are time in which
        // frames are recorded. Esc would otherwise come before the pump has drawn much.
        QTimer::singleShot(300, [&] { QTest::keyClick(m_window.get(), Qt::Key_Escape); });
    }, 3000);
    QCOMPARE(code, 0);
    QVERIFY(!m_window->IsRecording());
    // Read without waiting for the save: when the loop has ended, the file must already be
    // complete.
    const DecodedMedia media = DecodeMedia("cut.mp4", false);
    QCOMPARE(QString::fromStdString(media.error), QString());
    QCOMPARE(QString::fromStdString(media.codec), QStringLiteral("h264"));
    QCOMPARE(media.width, 546);
    QCOMPARE(media.height, 572);
    QVERIFY(!media.timesMs.empty());
    // It ran for the 300 ms before Esc, and a little longer while the pump started.
    QVERIFY2(media.durationMs >= 250 && media.durationMs < 2000,
             qPrintable(QString::number(media.durationMs)));
}

// A stop signal closes the window this way: a box that is open waits for no answer, and the
// recording under way is finished.
void QtHostTest::closingFromOutsideDismissesABoxAndFinishesTheRecording()
{
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(m_window->StartRecordingTo(QStringLiteral("outside.gif")));
    m_window->StartPump();
    bool boxReturned = false;
    const int code = ExecAfter([&] {
        // The order in time is the reverse of the order here: the box opens after 100 ms and
        // blocks its caller, and at 300 ms the closing arrives inside the box's own event loop.
        QTimer::singleShot(300, [&] { m_window->CloseFromOutside(); });
        QTimer::singleShot(100, [&] {
            m_window->ShowMessageBox("A box", "that nobody answers");
            // Reached only if ShowMessageBox returns, so it shows that the box was really
            // dismissed and its loop left, not merely hidden.
            boxReturned = true;
        });
    }, 3000);
    QCOMPARE(code, 0);
    QVERIFY(boxReturned);
    QVERIFY(!m_window->isVisible());
    QVERIFY(!m_window->IsRecording());
    const DecodedMedia media = DecodeMedia("outside.gif", false);
    QCOMPARE(QString::fromStdString(media.error), QString());
    QVERIFY(!media.timesMs.empty());
    // Nothing more once the program is ending.
    m_window->CloseFromOutside();
    // The second call neither fails nor changes the code that was set by the first.
    QCOMPARE(m_window->QuitCode(), std::optional<int>(0));
}

void QtHostTest::recordingThatCannotStartSaysWhy()
{
    QStringList notices;
    // A callback serves one box, so this is called before each attempt. An attempt without a
    // notice adds nothing to the list and the count of two fails.
    const auto answer = [&] {
        WhenModalUp([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                notices.append(box->text());
                box->accept();
            }
        });
    };
    answer();
    // A picture's ending names no recording format, so this is refused for its name; the next
    // attempt has a good name in a folder that does not exist.
    QVERIFY(!m_window->StartRecordingTo(QStringLiteral("clip.png")));
    answer();
    QVERIFY(!m_window->StartRecordingTo(QStringLiteral("no/such/folder/clip.gif")));
    QCOMPARE(notices.size(), 2);
    QVERIFY2(notices[0].contains(QStringLiteral(".gif, .mp4 or .webm")), qPrintable(notices[0]));
    QVERIFY2(notices[1].contains(QStringLiteral("No such file or directory")),
             qPrintable(notices[1]));
    QVERIFY(!m_window->IsRecording());
    QVERIFY(!m_window->Canvas()->IsRecordingMarkerShown());
    QVERIFY(QDir::current().entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void QtHostTest::failedRecordingSaysSoWhileTheFieldRuns()
{
    QVERIFY(m_window->StartRecordingTo(QStringLiteral("full.gif")));
    {
        // The disk fills up after 12 KiB, within the first frames. Writing past the cap fails
        // with EFBIG, the signal that would end the process is ignored.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit limit = old;
        // Only the soft limit is lowered, to 12,288 bytes. The hard limit stays, so that the
        // process may raise it again afterwards. The limit holds for each file the process writes,
        // so it is lifted as soon as the recording has failed.
        limit.rlim_cur = 12 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        m_window->StartPump();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->IsRecording(), 10000);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    QMessageBox* notice = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The notice is looked for among the top-level windows, since it does not block a caller
        // as the other boxes do. Boxes that exist but are not shown are passed over.
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
            notice = box;
        }
    }
    QVERIFY(notice != nullptr);
    QVERIFY2(notice->text().contains(QStringLiteral("full.gif")), qPrintable(notice->text()));
    QVERIFY(!m_window->Canvas()->IsRecordingMarkerShown());
    // The field runs on while the notice is up.
    QVERIFY(m_window->IsPumpRunning());
    const int64_t before = AppState().Frames();
    QTRY_VERIFY(AppState().Frames() > before + 3);
    notice->close();
    // The recording that was cut short leaves neither its file nor a hidden temporary one.
    QVERIFY(QDir::current().entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void QtHostTest::stoppedRecordingIsSavedWhileTheFieldRunsAndSaysWhereItWent()
{
    QVERIFY(m_window->StartRecordingTo(QStringLiteral("first.webm")));
    m_window->StartPump();
    QTRY_VERIFY(AppState().Frames() > 10);
    QVERIFY(m_window->StopRecording());
    // The second stop finds no recording under way and says so; the one being saved does not
    // count.
    QVERIFY(!m_window->StopRecording());
    // The stop returns at once: the file is saved while the field runs on.
    QVERIFY(m_window->IsSavingRecording());
    QCOMPARE(m_window->Canvas()->RecordingMarker(), CanvasWidget::Marker::Saving);
    QCOMPARE(m_window->Canvas()->Note(), QStringLiteral("Saving first.webm..."));
    // Another recording can start meanwhile.
    QVERIFY(m_window->StartRecordingTo(QStringLiteral("second.gif")));
    QCOMPARE(m_window->Canvas()->RecordingMarker(), CanvasWidget::Marker::Recording);
    // Waits for the first file alone, while the second recording goes on. The note must then name
    // the first file with its full path.
    QTRY_VERIFY(!m_window->IsSavingRecording());
    const QString saved = QDir::toNativeSeparators(QDir::current().absoluteFilePath(
        QStringLiteral("first.webm")));
    QCOMPARE(m_window->Canvas()->Note(), QStringLiteral("Saved %1").arg(saved));
    const int64_t before = AppState().Frames();
    QTRY_VERIFY(AppState().Frames() > before + 3);
    QVERIFY(m_window->StopRecording());
    QTRY_VERIFY(!m_window->IsSavingRecording());
    QVERIFY(!m_window->Canvas()->IsRecordingMarkerShown());
    for (const char* name : {"first.webm", "second.gif"}) {
        const DecodedMedia media = DecodeMedia(name, false);
        // Both files have to be whole, which shows that saving one and recording the other did not
        // disturb each other.
        QVERIFY2(media.error.empty() && !media.timesMs.empty(), name);
    }
}

void QtHostTest::quittingWaitsForARecordingBeingSaved()
{
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(m_window->StartRecordingTo(QStringLiteral("last.mp4")));
    m_window->StartPump();
    QTRY_VERIFY(AppState().Frames() > 10);
    QVERIFY(m_window->StopRecording());
    // Makes sure that the save is still going when Esc comes; otherwise the test would not meet
    // the case it is about.
    QVERIFY(m_window->IsSavingRecording());
    // Esc while the file is being saved: the program ends only once it is in place.
    const int code = ExecAfter([&] { QTest::keyClick(m_window.get(), Qt::Key_Escape); }, 5000);
    QCOMPARE(code, 0);
    QVERIFY(!m_window->IsSavingRecording());
    // Decoded as soon as the loop has ended, without another wait, so the exit must have come
    // after the file was finished.
    const DecodedMedia media = DecodeMedia("last.mp4", false);
    QCOMPARE(QString::fromStdString(media.error), QString());
    QVERIFY(!media.timesMs.empty());
}

// Creates the QApplication, which widgets need, and runs the slots of the class. The generated moc
// file is included below it because the classes with Q_OBJECT are defined in this source file and
// not in a header.
QTEST_MAIN(QtHostTest)
#include "qt_host_test.moc"
