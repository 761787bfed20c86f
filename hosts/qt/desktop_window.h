#pragma once

// The desktop host: Torvelle in a Qt 6 Widgets window.
//
// Sends the program every input through WindowInput::Send, its one way in:
//  - Paint: the pump, a single-shot timer that paints, pauses kIdlePauseMs and paints again;
//    stopped while a modal box or menu is up. A turn that finds the last frame still being
//    drawn does nothing, so the window stays free for input however long a frame takes.
//  - Size: every resize, and minimize and restore (window state changes).
//  - Pointer: left-button presses and moves (with or without the button) over the canvas.
//  - PixelScale: the window's device pixel ratio, before every paint.
//  - Key: Enter and Esc (Esc leaves full screen first); SystemCommand: the About entry of the
//    context menu; Close; Click and Edit: the panel's buttons, check boxes and edit boxes.
// Adds of its own: full screen (F11), a frame-rate readout, Save Frame As (Ctrl+S), Record
// and Stop Recording (Ctrl+R) with a red marker in the canvas's corner while it runs. A
// recording is timed by the clock and saved off the interface thread: an amber marker and a
// note say so until the file is in place, then the note says where it went.
// Implements Host:
//  - ShowFrame: the frame is wrapped without a copy and drawn in one call, pixel for pixel.
//  - ControlChanged: the control's widget takes its text, check state and rectangle.
//  - ShowMessageBox, RunAboutBox: modal Qt dialogs. OpenFile: the desktop's viewer.
//  - InvalidateAll: a repaint of the window. Quit: leaves the event loop with the code.
// Does not implement:
//  - FIXME: a recording leaves out the frames that the encoder has no room for (the one before
//    shows longer, the timing stays right), so that the animation keeps its rate; the window
//    does not say how many were left out.
//  - FIXME: the window manager's own window menu cannot be extended from Qt, so the About
//    entry is in the window's context menu instead.
//  - Buttons other than the left one, the mouse wheel and keys other than Enter and Esc are
//    not passed on; the program has no use for them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "app/torvelle_app.h"
#include "hosts/common/frame_rate.h"
#include "media/recorder.h"
#include "ui/host.h"

class CanvasWidget;
class Control;
class QAction;
class QDateTime;

// The main window on the desktop: one Qt widget per control of the main template, the canvas,
// and the pump on the event loop. It maps the program onto Qt and adds no behaviour of its
// own: user actions go to the controls and window handlers, the program's changes come back
// through Host.
class DesktopWindow final : public QWidget, public Host {
    Q_OBJECT

public:
    // Runs the program's start-up with `places` (defaults, the start-up preset of the preset
    // folder) and builds the widgets. The window is not shown and the pump does not run yet.
    explicit DesktopWindow(const AppPlaces& places = {}, QWidget* parent = nullptr);
    ~DesktopWindow() override;

    // The program this window shows; tests and benchmarks reach the main window through it.
    CTorvelleApp& App() { return m_app; }
    // The widget of a control of the main template, or null.
    QWidget* ControlWidget(int id) const;
    CanvasWidget* Canvas() const { return m_canvas; }

    // The pump: a frame, then kIdlePauseMs in which input is handled, then the next frame.
    void StartPump();
    void StopPump();
    bool IsPumpRunning() const { return m_pump.isActive(); }
    // One turn of the pump: one paint of the main window.
    void PumpTick();
    // How soon the pump looks again after a turn that found the frame still being drawn.
    static constexpr int kDrawingPollMs = 2;

    // The exit code once the program asked to end.
    std::optional<int> QuitCode() const { return m_quitCode; }
    // Ends the program as closing the window does, for a request from outside the window (a
    // stop signal): a box or file dialog that is open is dismissed first, so that nothing waits
    // for an answer. Does nothing once the program is ending.
    void CloseFromOutside();

    // Full screen on and off (F11); the panel stays at the right edge.
    void ToggleFullScreen();

    // The frame-rate readout in the canvas's corner; with `print`, also one line a second on
    // standard error ("fps 91.8 frame 0.41 ms").
    void ShowFrameRate(bool shown, bool print);
    bool IsFrameRateShown() const { return m_showFrameRate; }

    // Writes the last frame as a PNG file, exactly as the script's `png` does, replacing any
    // file there atomically. On failure a message box says so and nothing is lost.
    bool SaveFrameTo(const QString& path);
    // Asks for a file (default torvelle-YYYYMMDD-HHMMSS.png in the current directory) and
    // saves the frame there (Ctrl+S).
    void SaveFrameAs();
    // The file name the save dialog offers at `now`.
    static QString DefaultFrameFileName(const QDateTime& now);

    // Starts recording the frames shown into `path` (.gif, .mp4 or .webm), at most one every
    // 2 hundredths of a second, each at the time it was shown. On failure a message box says
    // why and nothing is recorded. Works while an earlier recording is still being saved.
    bool StartRecordingTo(const QString& path);
    // Stops the recording and returns at once: the file is finished and put in place on the
    // recorder's thread while the animation goes on. Once it is in place the canvas says
    // where it went; a failure is shown in a message box that leaves the animation running
    // (a modal one when the program is ending). False when nothing was recording.
    bool StopRecording();
    bool IsRecording() const { return m_recorder->IsRecording(); }
    // Whether a stopped recording is still being saved.
    bool IsSavingRecording() const { return !m_finishing.empty(); }
    // Waits until every stopped recording is in place, with a note on the screen; the
    // program's end does this, so no recording is lost.
    void WaitForSavedRecordings();
    // The clock that times the frames recorded (the steady clock, in nanoseconds).
    void SetRecordingClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }
    // Asks for a file (default torvelle-YYYYMMDD-HHMMSS.gif in the current directory) and
    // starts recording into it ("Record...").
    void RecordAs();
    // Ctrl+R: stops a recording that runs, otherwise asks for a file to record into.
    void ToggleRecording();
    // The file name the record dialog offers at `now`.
    static QString DefaultRecordingFileName(const QDateTime& now);

    // Host
    void ShowFrame(const uint32_t* pixels, int width, int height) override;
    void ControlChanged(const Control& control) override;
    void ShowMessageBox(std::string_view caption, std::string_view text) override;
    void RunAboutBox() override;
    void OpenFile(const std::string& absolutePath) override;
    void InvalidateAll() override;
    void Quit(int exitCode) override;

    // The actions of the context menu, with their shortcuts.
    QAction* FullScreenAction() const { return m_fullScreenAction; }
    QAction* FrameRateAction() const { return m_frameRateAction; }
    QAction* SaveFrameAction() const { return m_saveFrameAction; }
    QAction* RecordAction() const { return m_recordAction; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Dismisses every box and file dialog that is open, as if each had been cancelled.
    static void DismissBoxes();
    // Stops the pump while a modal loop runs (a box, the menu); the field stands still.
    class PumpPause;

    void BuildWidgets();
    // Shrinks the window to the screen's available area where it is larger.
    void FitToScreen();
    QWidget* WidgetOf(const Control& control) const;
    // The record entry, the canvas's marker and note: as the recorders are now.
    void ShowRecordingState();
    // "Saving NAME...", of the recording stopped last; while one is being saved.
    QString SavingText() const;
    // The outcomes of the stopped recordings that are done, taken from the list.
    std::vector<Recorder::Outcome> TakeSavedRecordings();
    // Says where a saved recording went, or why it could not be saved.
    void ReportSavedRecording(const Recorder::Outcome& outcome);
    // A recording's failure, in a message box that leaves the animation running.
    void ShowRecordingNotice(const QString& text);

    CTorvelleApp m_app;
    // Parallel to the main window's controls, in template order.
    std::vector<const Control*> m_controls;
    std::vector<QWidget*> m_widgets;
    CanvasWidget* m_canvas = nullptr;
    QTimer m_pump;
    bool m_pumpWanted = false;
    int m_pumpPauses = 0;
    std::optional<int> m_quitCode;
    bool m_fittedOnShow = false;
    // Whether the window is fitted again once the window manager has put its frame on.
    bool m_fitWhenFramed = false;
    // The client size that shows the whole panel (a screen too small for it bounds it).
    QSize m_panelMinimum;

    // The last frame shown: the program's pixels, valid until the next frame.
    const uint32_t* m_framePixels = nullptr;
    int m_frameWidth = 0;
    int m_frameHeight = 0;

    QAction* m_fullScreenAction = nullptr;
    QAction* m_frameRateAction = nullptr;
    QAction* m_saveFrameAction = nullptr;
    QAction* m_recordAction = nullptr;
    // The playback buttons' shortcuts, in menu order: fast rewind, rewind, pause, forward,
    // fast forward.
    std::vector<QAction*> m_playbackActions;
    // The window never waits for the encoder: the animation keeps its rate.
    std::unique_ptr<Recorder> m_recorder;
    // Stopped recordings whose files are still being finished, oldest first.
    std::vector<std::unique_ptr<Recorder>> m_finishing;
    QTimer m_finishPoll;
    // Where the last recording went, shown for a while.
    QString m_savedNote;
    QTimer m_savedNoteTimer;
    std::function<int64_t()> m_clock = &Recorder::NowNs;
    bool m_showFrameRate = false;
    bool m_printFrameRate = false;
    FrameRateMeter m_frameRate;
};

