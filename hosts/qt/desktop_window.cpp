#include "hosts/qt/desktop_window.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <system_error>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QSignalBlocker>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMoveEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QScreen>
#include <QUrl>

#include "hosts/qt/about_box.h"
#include "hosts/qt/canvas_widget.h"
#include "hosts/qt/panel_widgets.h"
#include "media/png_file.h"
#include "res/dialog_template.h"
#include "res/resource.h"

namespace {

// Drops Qt's notices while the desktop is asked to open a file: a desktop without a viewer
// makes Qt warn on standard error, and a failed open is not to be reported.
QtMessageHandler g_outerHandler = nullptr;
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if ((type == QtCriticalMsg || type == QtFatalMsg) && g_outerHandler) {
        g_outerHandler(type, context, text);
    }
}

// How often the window looks whether a stopped recording is in place, and how long it then
// says where it went.
constexpr int kSavePollMs = 50;
constexpr int kSavedNoteMs = 6000;

std::unique_ptr<Recorder> MakeRecorder()
{
    // The window never waits for the encoder, and its recordings follow the clock.
    return std::make_unique<Recorder>(WhenBehind::Skip, FrameTimes::Clock);
}

// The current directory as the file dialogs are to name it. A folder whose name is not UTF-8
// has no QString that leads back to it: a dialog given its lossy name opens in the last folder
// it showed, and the file offered for the current one goes there. The process's own link to its
// directory still leads to it.
QString CurrentFolderForDialogs()
{
    const QString current = QDir::currentPath();
    std::error_code failure;
    const std::filesystem::path real = std::filesystem::current_path(failure);
    const char* const ownLink = "/proc/self/cwd";
    if (!failure && QFile::encodeName(current).toStdString() != real.native() &&
        QFileInfo(QString::fromLatin1(ownLink)).isDir()) {
        return QString::fromLatin1(ownLink);
    }
    return current;
}

QString NativePath(const std::string& path)
{
    return QDir::toNativeSeparators(QFileInfo(QFile::decodeName(path.c_str())).absoluteFilePath());
}

// The smallest client area that shows the whole panel beside a canvas of kMinCanvasWidth
// pixels, read from the controls at the template's size: the panel follows the right edge, the
// canvas stretches, nothing follows the bottom.
QSize MinimumClientSize(const WindowInput& window)
{
    constexpr int kMinCanvasWidth = 64;
    const DialogTemplate& tmpl = window.Template();
    const Rect& canvas = window.FindControl(IDC_CANVAS)->GetRect();
    int bottom = 0;
    for (const Control* control : window.ControlList()) {
        if (control->Id() != IDC_CANVAS) {
            bottom = std::max(bottom, control->GetRect().bottom);
        }
    }
    // At the template's size the canvas and the panel are laid out as designed; the canvas's
    // margins then hold at any size.
    const int panelAndMargins = DialogUnitsToPixelsX(tmpl.width) - canvas.Width();
    return {panelAndMargins + kMinCanvasWidth, bottom + canvas.left};
}

QIcon WindowIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/torvelle_32.xpm"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/icons/torvelle_16.xpm"), QSize(16, 16));
    return icon;
}

}  // namespace

class DesktopWindow::PumpPause {
public:
    explicit PumpPause(DesktopWindow& window) : m_window(window)
    {
        ++m_window.m_pumpPauses;
        m_window.m_pump.stop();
    }
    ~PumpPause()
    {
        if (--m_window.m_pumpPauses == 0 && m_window.m_pumpWanted) {
            m_window.m_pump.start(CTorvelleApp::kIdlePauseMs);
        }
    }
    PumpPause(const PumpPause&) = delete;
    PumpPause& operator=(const PumpPause&) = delete;

private:
    DesktopWindow& m_window;
};

DesktopWindow::DesktopWindow(const AppPlaces& places, QWidget* parent)
    : QWidget(parent), m_recorder(MakeRecorder())
{
    m_finishPoll.setInterval(kSavePollMs);
    connect(&m_finishPoll, &QTimer::timeout, this, [this] {
        for (const Recorder::Outcome& outcome : TakeSavedRecordings()) {
            ReportSavedRecording(outcome);
        }
    });
    m_savedNoteTimer.setSingleShot(true);
    connect(&m_savedNoteTimer, &QTimer::timeout, this, [this] {
        m_savedNote.clear();
        ShowRecordingState();
    });
    m_pump.setSingleShot(true);
    m_pump.setTimerType(Qt::PreciseTimer);
    connect(&m_pump, &QTimer::timeout, this, &DesktopWindow::PumpTick);

    // The start-up runs before any widget exists; the widgets are made from its result.
    m_app.InitInstance(this, places);
    // The pump's pause handles input, so a big field's frame can be drawn during it.
    m_app.Window().Send(input::DrawAhead{true});
    BuildWidgets();

    // The window's own commands; their shortcuts work wherever the focus is in the window.
    m_fullScreenAction = new QAction(tr("Full Screen"), this);
    m_fullScreenAction->setShortcut(QKeySequence(Qt::Key_F11));
    connect(m_fullScreenAction, &QAction::triggered, this, &DesktopWindow::ToggleFullScreen);
    m_frameRateAction = new QAction(tr("Frame Rate"), this);
    m_frameRateAction->setCheckable(true);
    connect(m_frameRateAction, &QAction::toggled, this,
            [this](bool shown) { ShowFrameRate(shown, m_printFrameRate); });
    m_saveFrameAction = new QAction(tr("Save Frame As..."), this);
    m_saveFrameAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(m_saveFrameAction, &QAction::triggered, this, &DesktopWindow::SaveFrameAs);
    m_recordAction = new QAction(this);
    m_recordAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(m_recordAction, &QAction::triggered, this, &DesktopWindow::ToggleRecording);
    ShowRecordingState();
    for (QAction* action :
         {m_fullScreenAction, m_frameRateAction, m_saveFrameAction, m_recordAction}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    // The playback buttons' keys: none of them is Enter or Esc, and none is a key that an edit
    // box or a focused button uses, so typing and the panel's own keys stay as they are.
    const struct {
        int id;
        const char* text;
        QKeyCombination key;
    } kPlayback[] = {
        {IDC_FAST_REWIND, "Fast Rewind", Qt::CTRL | Qt::SHIFT | Qt::Key_B},
        {IDC_REWIND, "Rewind", Qt::CTRL | Qt::Key_B},
        {IDC_PAUSE, "Pause", Qt::CTRL | Qt::Key_P},
        {IDC_FORWARD, "Forward", Qt::CTRL | Qt::Key_F},
        {IDC_FAST_FORWARD, "Fast Forward", Qt::CTRL | Qt::SHIFT | Qt::Key_F},
    };
    for (const auto& playback : kPlayback) {
        auto* action = new QAction(tr(playback.text), this);
        action->setShortcut(QKeySequence(playback.key));
        action->setShortcutContext(Qt::WindowShortcut);
        const int id = playback.id;
        connect(action, &QAction::triggered, this,
                [this, id] { m_app.Window().Send(input::Click{id}); });
        addAction(action);
        m_playbackActions.push_back(action);
    }

    setWindowTitle(ToQString(m_app.Window().Template().caption));
    setWindowIcon(WindowIcon());
    // The model has no window frame: its window size is this widget's client size.
    resize(m_app.State().WindowWidth(), m_app.State().WindowHeight());
    m_panelMinimum = MinimumClientSize(m_app.Window());
    setMinimumSize(m_panelMinimum);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().topLeft());
    }
    FitToScreen();
}

void DesktopWindow::FitToScreen()
{
    // At a large scale factor the start size can exceed a small screen; the window then opens
    // as large as the screen's free area allows, frame included once it is known, and the
    // anchors lay out the smaller window as after any resize.
    const QScreen* screen = this->screen();
    if (screen == nullptr) {
        return;
    }
    const QRect available = screen->availableGeometry();
    const QSize frame = frameGeometry().size() - size();
    const QSize room = (available.size() - frame).expandedTo(QSize(1, 1));
    // On a screen too small for the whole panel, fitting the screen comes first.
    setMinimumSize(m_panelMinimum.boundedTo(room));
    if (width() > room.width() || height() > room.height()) {
        resize(size().boundedTo(room));
    }
    if (!available.contains(frameGeometry())) {
        move(available.topLeft());
    }
}

void DesktopWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_fittedOnShow) {
        // The frame's size is known once the window is shown.
        m_fittedOnShow = true;
        FitToScreen();
        // A window manager puts its frame on after the window is shown; until then the frame
        // counts as nothing, so the window is fitted again once the frame is there.
        m_fitWhenFramed = frameGeometry().size() == size() && !isFullScreen();
    }
}

void DesktopWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_fitWhenFramed && frameGeometry().size() != size()) {
        m_fitWhenFramed = false;
        FitToScreen();
    }
}

DesktopWindow::~DesktopWindow()
{
    m_pumpWanted = false;
    m_pump.stop();
}

void DesktopWindow::BuildWidgets()
{
    setFont(PanelFont());
    WindowInput& window = m_app.Window();
    for (const Control* control : window.ControlList()) {
        QWidget* widget = nullptr;
        if (control->Kind() == ControlKind::Frame) {
            m_canvas = new CanvasWidget(window, this);
            m_canvas->setObjectName(QString::fromLatin1(control->Name()));
            SyncPanelWidget(*control, m_canvas);
            widget = m_canvas;
        } else {
            widget = MakePanelWidget(*control, this);
        }
        // Earlier controls lie above later ones, so the group box stays beneath the
        // controls it frames. The tab order is the order of creation.
        widget->lower();
        // The user's actions go in through the program's one way in.
        const int id = control->Id();
        if (auto* edit = qobject_cast<PanelEdit*>(widget)) {
            connect(edit, &QLineEdit::textEdited, this, [&window, id](const QString& text) {
                window.Send(input::Edit{id, text.toStdString()});
            });
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            connect(button, &QAbstractButton::clicked, this,
                    [&window, id] { window.Send(input::Click{id}); });
        }
        m_controls.push_back(control);
        m_widgets.push_back(widget);
    }
    for (const ToolTipEntry& tip : kToolTips) {
        if (QWidget* widget = ControlWidget(tip.id)) {
            widget->setToolTip(QString::fromUtf8(tip.text));
        }
    }
    // The first tab stop in template order starts with the focus.
    for (QWidget* widget : m_widgets) {
        if (widget->focusPolicy() & Qt::TabFocus) {
            widget->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

QWidget* DesktopWindow::ControlWidget(int id) const
{
    for (size_t i = 0; i < m_controls.size(); ++i) {
        if (m_controls[i]->Id() == id) {
            return m_widgets[i];
        }
    }
    return nullptr;
}

QWidget* DesktopWindow::WidgetOf(const Control& control) const
{
    for (size_t i = 0; i < m_controls.size(); ++i) {
        if (m_controls[i] == &control) {
            return m_widgets[i];
        }
    }
    return nullptr;
}

void DesktopWindow::StartPump()
{
    m_pumpWanted = true;
    if (m_pumpPauses == 0 && !m_quitCode) {
        m_pump.start(0);
    }
}

void DesktopWindow::StopPump()
{
    m_pumpWanted = false;
    m_pump.stop();
}

void DesktopWindow::PumpTick()
{
    // A turn that finds the last frame still being drawn paints nothing and is not counted.
    const auto start = std::chrono::steady_clock::now();
    // The buffer follows the screen's scale factor, so lines stay one device pixel wide.
    m_app.Window().Send(input::PixelScale{devicePixelRatioF()});
    // A frame that takes long is not waited for: the window stays free for input, and the
    // pump comes back after its pause.
    const bool painted = m_app.Window().Send(input::Paint{input::WhileDrawing::Skip});
    if (m_showFrameRate && painted) {
        const auto end = std::chrono::steady_clock::now();
        const auto Ns = [](std::chrono::steady_clock::duration d) {
            return static_cast<int64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
        };
        if (m_frameRate.AddFrame(Ns(end.time_since_epoch()), Ns(end - start))) {
            const std::string line = m_frameRate.Line();
            m_canvas->SetReadout(QString::fromStdString(line));
            if (m_printFrameRate) {
                std::cerr << line << std::endl;
            }
        }
    }
    // The pause follows a painted frame; a turn that found the frame still being drawn looks
    // again soon, so that a finished frame waits for the pump by a millisecond or two rather
    // than up to the whole pause.
    if (m_pumpWanted && m_pumpPauses == 0 && !m_quitCode) {
        m_pump.start(painted ? CTorvelleApp::kIdlePauseMs : kDrawingPollMs);
    }
}

void DesktopWindow::ShowFrame(const uint32_t* pixels, int width, int height)
{
    m_framePixels = pixels;
    m_frameWidth = width;
    m_frameHeight = height;
    m_canvas->ShowFrame(pixels, width, height, m_app.State().PixelScale());
    std::string error;
    if (!m_recorder->AddFrameAt(m_clock(), pixels, width, height, error)) {
        // The recording has ended; the animation goes on.
        ShowRecordingState();
        const QString text =
            tr("Recording to %1 stopped: %2.\nAny file of that name is unchanged.")
                .arg(NativePath(m_recorder->Path()), QString::fromStdString(error));
        ShowRecordingNotice(text);
    }
}

void DesktopWindow::ControlChanged(const Control& control)
{
    // During the start-up the widgets do not exist yet; they are made from the result.
    if (QWidget* widget = WidgetOf(control)) {
        SyncPanelWidget(control, widget);
    }
}

void DesktopWindow::ShowMessageBox(std::string_view caption, std::string_view text)
{
    const PumpPause pause(*this);
    QMessageBox box(QMessageBox::NoIcon, ToQString(caption), ToQString(text), QMessageBox::Ok,
                    this);
    // A file name in the text is shown as it is, never taken for markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void DesktopWindow::RunAboutBox()
{
    const PumpPause pause(*this);
    RunAboutBoxModal(this);
}

void DesktopWindow::OpenFile(const std::string& absolutePath)
{
    // The desktop's viewer runs on its own. Qt's own warning when there is none is held back:
    // the box below says it in the user's terms.
    g_outerHandler = qInstallMessageHandler(QuietHandler);
    const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(absolutePath)));
    qInstallMessageHandler(g_outerHandler);
    if (!opened) {
        ShowMessageBox("Torvelle",
                       tr("The help page %1 could not be opened: the desktop has no program "
                          "to show it (Torvelle asks xdg-open, of the xdg-utils package). Open "
                          "it in a web browser instead.")
                           .arg(QDir::toNativeSeparators(ToQString(absolutePath)))
                           .toStdString());
    }
}

void DesktopWindow::InvalidateAll() { update(); }

void DesktopWindow::Quit(int exitCode)
{
    m_quitCode = exitCode;
    m_pumpWanted = false;
    m_pump.stop();
    // Esc and closing the window end a recording with a complete file, and wait for every
    // file still being saved.
    StopRecording();
    WaitForSavedRecordings();
    hide();
    QCoreApplication::exit(exitCode);
}

void DesktopWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const Qt::WindowStates state = windowState();
    const SizeType type = state & Qt::WindowMinimized   ? SizeType::Minimized
                          : state & Qt::WindowMaximized ? SizeType::Maximized
                                                        : SizeType::Restored;
    m_app.Window().Send(input::Size{type, width(), height()});
}

void DesktopWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        m_app.Window().Send(input::Size{windowState() & Qt::WindowMinimized
                                            ? SizeType::Minimized
                                            : SizeType::Restored,
                                        width(), height()});
    }
}

void DesktopWindow::DismissBoxes()
{
    // Each box's own loop returns once it is dismissed.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
            dialog->reject();
        }
    }
}

void DesktopWindow::CloseFromOutside()
{
    if (m_quitCode) {
        return;
    }
    DismissBoxes();
    // The window closes once the boxes' loops have returned.
    QTimer::singleShot(0, this, &QWidget::close);
}

void DesktopWindow::closeEvent(QCloseEvent* event)
{
    if (!m_quitCode) {
        m_app.Window().Send(input::Close{});
    }
    event->accept();
}

void DesktopWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Esc leaves full screen first; in a window it ends the program.
        if (isFullScreen()) {
            ToggleFullScreen();
        } else {
            m_app.Window().Send(input::Key{WindowKey::Escape});
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_app.Window().Send(input::Key{WindowKey::Enter});
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void DesktopWindow::contextMenuEvent(QContextMenuEvent* event)
{
    const PumpPause pause(*this);
    QMenu menu(this);
    QAction* about = menu.addAction(QString::fromUtf8(kAboutMenuText));
    menu.addSeparator();
    m_fullScreenAction->setCheckable(true);
    m_fullScreenAction->setChecked(isFullScreen());
    menu.addAction(m_fullScreenAction);
    menu.addAction(m_frameRateAction);
    menu.addAction(m_saveFrameAction);
    menu.addAction(m_recordAction);
    menu.addSeparator();
    for (QAction* action : m_playbackActions) {
        menu.addAction(action);
    }
    if (menu.exec(event->globalPos()) == about) {
        m_app.Window().Send(input::SystemCommand{IDM_ABOUTBOX});
    }
}

void DesktopWindow::ToggleFullScreen()
{
    // Only the full-screen state changes: a maximized window leaves full screen maximized, as
    // it was (showFullScreen and showNormal would drop the maximized state).
    setWindowState(windowState() ^ Qt::WindowFullScreen);
    show();
}

void DesktopWindow::ShowFrameRate(bool shown, bool print)
{
    m_showFrameRate = shown;
    m_printFrameRate = print;
    m_frameRate = FrameRateMeter();
    {
        const QSignalBlocker blocker(m_frameRateAction);
        m_frameRateAction->setChecked(shown);
    }
    m_canvas->SetReadout(shown ? QStringLiteral("fps ...") : QString());
}

QString DesktopWindow::DefaultFrameFileName(const QDateTime& now)
{
    return QStringLiteral("torvelle-%1.png").arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

bool DesktopWindow::SaveFrameTo(const QString& path)
{
    QString problem;
    std::string error;
    if (m_framePixels == nullptr) {
        problem = tr("There is no frame to save: the canvas has no area.");
    } else if (!WritePngFile(QFile::encodeName(path).toStdString(), m_framePixels, m_frameWidth,
                             m_frameHeight, error)) {
        problem = tr("The frame could not be written to %1: %2.\nAny file of that name is "
                     "unchanged.")
                      .arg(QDir::toNativeSeparators(path), QString::fromStdString(error));
    }
    if (problem.isEmpty()) {
        return true;
    }
    ShowMessageBox(tr("Save Frame As").toStdString(), problem.toStdString());
    return false;
}

void DesktopWindow::SaveFrameAs()
{
    // The frame on screen now is the one saved, whatever the pump does meanwhile.
    const PumpPause pause(*this);
    const QString suggested = QDir(CurrentFolderForDialogs())
                                  .filePath(DefaultFrameFileName(QDateTime::currentDateTime()));
    QFileDialog dialog(this, tr("Save Frame As"), suggested, tr("PNG images (*.png)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an ending is saved as a .png, as Record does for its formats.
    dialog.setDefaultSuffix(QStringLiteral("png"));
    // A dialog is a window of its own, which takes no font from its parent unless told.
    dialog.setFont(font());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        SaveFrameTo(dialog.selectedFiles().front());
    }
}

QString DesktopWindow::DefaultRecordingFileName(const QDateTime& now)
{
    return QStringLiteral("torvelle-%1.gif").arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

void DesktopWindow::ShowRecordingState()
{
    const bool recording = m_recorder->IsRecording();
    m_recordAction->setText(recording ? tr("Stop Recording") : tr("Record..."));
    if (m_canvas == nullptr) {
        return;
    }
    m_canvas->SetRecordingMarker(recording             ? CanvasWidget::Marker::Recording
                                 : m_finishing.empty() ? CanvasWidget::Marker::None
                                                       : CanvasWidget::Marker::Saving);
    if (!m_finishing.empty()) {
        m_canvas->SetNote(SavingText());
    } else {
        m_canvas->SetNote(m_savedNote);
    }
}

QString DesktopWindow::SavingText() const
{
    const QString name =
        QFileInfo(QFile::decodeName(m_finishing.back()->Path().c_str())).fileName();
    return tr("Saving %1...").arg(name);
}

std::vector<Recorder::Outcome> DesktopWindow::TakeSavedRecordings()
{
    std::vector<Recorder::Outcome> saved;
    for (auto it = m_finishing.begin(); it != m_finishing.end();) {
        if (std::optional<Recorder::Outcome> outcome = (*it)->TakeOutcome()) {
            saved.push_back(std::move(*outcome));
            it = m_finishing.erase(it);
        } else {
            ++it;
        }
    }
    if (m_finishing.empty()) {
        m_finishPoll.stop();
    }
    return saved;
}

void DesktopWindow::ReportSavedRecording(const Recorder::Outcome& outcome)
{
    const QString path = NativePath(outcome.path);
    if (outcome.done) {
        m_savedNote = tr("Saved %1").arg(path);
        m_savedNoteTimer.start(kSavedNoteMs);
        ShowRecordingState();
        return;
    }
    ShowRecordingState();
    const QString text =
        tr("The recording %1 could not be finished: %2.\nAny file of that name is unchanged.")
            .arg(path, QString::fromStdString(outcome.error));
    if (m_quitCode) {
        // The program is ending: the notice must be read before the window goes.
        ShowMessageBox(tr("Record").toStdString(), text.toStdString());
    } else {
        ShowRecordingNotice(text);
    }
}

void DesktopWindow::WaitForSavedRecordings()
{
    if (m_finishing.empty()) {
        return;
    }
    m_finishPoll.stop();
    std::vector<Recorder::Outcome> saved = TakeSavedRecordings();
    if (!m_finishing.empty()) {
        QProgressDialog note(QString(), QString(), 0, 0, this);
        auto* label = new QLabel(&note);
        label->setTextFormat(Qt::PlainText);
        label->setText(SavingText());
        note.setLabel(label);
        note.setWindowTitle(tr("Record"));
        note.setWindowModality(Qt::ApplicationModal);
        note.setMinimumDuration(0);
        note.show();
        QEventLoop loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            for (Recorder::Outcome& outcome : TakeSavedRecordings()) {
                saved.push_back(std::move(outcome));
            }
            if (m_finishing.empty()) {
                loop.quit();
            }
        });
        poll.start(kSavePollMs);
        loop.exec();
    }
    for (const Recorder::Outcome& outcome : saved) {
        ReportSavedRecording(outcome);
    }
}

bool DesktopWindow::StartRecordingTo(const QString& path)
{
    std::string error;
    const bool started =
        m_recorder->Start(QFile::encodeName(path).toStdString(), Recorder::kDefaultEvery, error);
    ShowRecordingState();
    if (!started) {
        ShowMessageBox(tr("Record").toStdString(),
                       tr("Recording to %1 could not start: %2.")
                           .arg(QDir::toNativeSeparators(path), QString::fromStdString(error))
                           .toStdString());
    }
    return started;
}

bool DesktopWindow::StopRecording()
{
    if (!m_recorder->IsRecording()) {
        return false;
    }
    m_recorder->BeginStopAt(m_clock());
    m_finishing.push_back(std::exchange(m_recorder, MakeRecorder()));
    m_finishPoll.start();
    ShowRecordingState();
    return true;
}

void DesktopWindow::ShowRecordingNotice(const QString& text)
{
    // Not modal: the pump keeps running while the notice is up.
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Record"), text, QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void DesktopWindow::RecordAs()
{
    const PumpPause pause(*this);
    QFileDialog dialog(this, tr("Record"),
                       QDir(CurrentFolderForDialogs())
                           .filePath(DefaultRecordingFileName(QDateTime::currentDateTime())),
                       tr("GIF animations (*.gif);;MP4 videos (*.mp4);;WebM videos (*.webm)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFont(font());
    // A name typed without an extension takes the one of the chosen type.
    dialog.setDefaultSuffix(QStringLiteral("gif"));
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        const qsizetype star = filter.indexOf(QStringLiteral("*."));
        dialog.setDefaultSuffix(filter.mid(star + 2, filter.indexOf(u')', star) - star - 2));
    });
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        StartRecordingTo(dialog.selectedFiles().constFirst());
    }
}

void DesktopWindow::ToggleRecording()
{
    if (m_recorder->IsRecording()) {
        StopRecording();
    } else {
        RecordAs();
    }
}
