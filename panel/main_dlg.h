#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "field/frame_timers.h"
#include "field/spinner_grid.h"
#include "panel/anchor_table.h"
#include "render/back_buffer.h"
#include "ui/dialog.h"
#include "ui/window_input.h"

struct SettingsSnapshot;

// The main window: the canvas at the left, the control panel at the right. Hosts drive it
// through WindowInput only and read it through StateView; its state, its handlers and its
// window messages are its own. DialogInternals is the one reach past that, for tests.
class CTorvelleDlg : private Dialog, public WindowInput {
public:
    CTorvelleDlg();
    ~CTorvelleDlg() override;

    // Window creation: the controls are made, the first size is recorded, OnInitDialog runs.
    void Create(Host* host);
    // Where the help button looks for its page after docs/ below the current directory, set
    // once at start. With none, the page below the current directory is opened unchecked: the
    // host serves it.
    void SetHelpFolders(std::vector<std::string> folders) { m_helpFolders = std::move(folders); }

    // WindowInput: the one way in (see Send in main_dlg.cpp).
    bool Send(const Input& input) override;
    const DialogTemplate& Template() const override { return Dialog::Template(); }
    const std::vector<const Control*>& ControlList() const override { return m_controlList; }
    const Control* FindControl(int id) const override { return Dialog::GetDlgItem(id); }

private:
    friend class StateView;
    friend struct DialogInternals;

    // Virtual overrides of the dialog.
    virtual void DoDataExchange();
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    // Window messages.
    void OnSysCommand(unsigned int id);
    void OnPaint();
    // The client area is now clientWidth x clientHeight; Minimized marks the window minimized,
    // any other type restores it. The controls follow by their anchors.
    void OnSize(SizeType type, int clientWidth, int clientHeight);
    void OnMouse(int keyFlags, int x, int y);

    // The window's size (its client area) and whether it is minimized.
    int WindowWidth() const { return m_windowWidth; }
    int WindowHeight() const { return m_windowHeight; }
    bool IsIconic() const { return m_minimized; }

    // Device pixels per program pixel on the host's screen (1 to BackBuffer::kMaxPixelScale).
    double CurrentPixelScale() const { return m_backBuffer.PixelScale(); }

    // The frame: one step, then the field drawn into the back buffer and shown. With drawing
    // ahead, a field of BackBuffer::kAheadCells or more is stepped and drawn on the back
    // buffer's thread instead (beside the host's showing of the frame before it, for a host
    // that asks), and shown by the next frame; the frame ends once the field has stepped, and
    // every frame is drawn and shown in turn, one paint late.
    void StepFrame();
    void RenderFrame();
    // The timers of a frame's step: the automatic reversal and recentring.
    void RunFrameTimers();
    // The last frame shown, or null before the first.
    const PixelBitmap* LastFrame() const { return m_backBuffer.Bitmap(); }

    // Settings files in the preset folder, name + ".torvelle".
    void SaveSettings(const std::string& name);
    void LoadSettings(const std::string& name);
    // Loads preset `slot` as the < and > buttons do, and shows its number in the slot box.
    // False, and nothing changes, when the slot holds no readable preset.
    bool LoadPreset(int slot);

    // Handlers of the message map.
    void OnGridSizeChange();
    void OnLenChange();
    void OnRotRadChange();
    void OnRotOffChange();
    void OnRotFacChange();
    void OnReverseChange();
    void OnRecenterChange();
    void OnStoreNew();
    void OnDeleteSlot();
    void OnStoreOver();
    void OnPrevSlot();
    void OnNextSlot();
    void OnDot();
    void OnDash();
    void OnTail();
    void OnCross();
    void OnFastForward();
    void OnPhase();
    void OnFastRewind();
    void OnForward();
    void OnRewind();
    void OnPause();
    void OnModeDown();
    void OnReset();
    void OnModeUp();
    void OnHelpButton();

    void AddAnchor(Control* control, int32_t flags) { m_anchors.AddAnchor(control, flags); }

    // Paints so far.
    int64_t FrameCount() const { return m_frames; }

    // Members, in declared order.
    SpinnerGrid m_grid;
    float m_speed = 1.0f;
    float m_pausedSpeed = 0.0f;
    AnchorTable m_anchors;
    int32_t m_lastWidth = -1;
    int32_t m_lastHeight = -1;
    float m_mouseX = 0.0f;
    float m_mouseY = 0.0f;
    bool m_storePhase = true;
    int32_t m_reversePeriod = 0;
    int32_t m_reverseCountdown = 0;
    int32_t m_recenterPeriod = 0;
    int32_t m_recenterCountdown = 0;
    // The frame's step, taken here and carried out where the frame is drawn.
    SpeedStep m_step;
    // The back buffer: its bitmap, drawing context and rebuild mark.
    BackBuffer m_backBuffer;

    Control* m_btnHelp = nullptr;
    Control* m_btnModeUp = nullptr;
    Control* m_btnReset = nullptr;
    Control* m_btnModeDown = nullptr;
    Control* m_labelRecenter = nullptr;
    Control* m_labelReverse = nullptr;
    Control* m_editRecenter = nullptr;
    Control* m_editReverse = nullptr;
    Control* m_chkPhase = nullptr;
    Control* m_groupPresets = nullptr;
    Control* m_btnStoreOver = nullptr;
    Control* m_chkCross = nullptr;
    Control* m_btnRewind = nullptr;
    Control* m_btnPause = nullptr;
    Control* m_btnFastRewind = nullptr;
    Control* m_btnFastForward = nullptr;
    Control* m_btnForward = nullptr;
    Control* m_labelRotFac = nullptr;
    Control* m_labelRotOff = nullptr;
    Control* m_labelRotRad = nullptr;
    Control* m_labelLen = nullptr;
    Control* m_labelDown = nullptr;
    Control* m_labelAcross = nullptr;
    Control* m_btnNextSlot = nullptr;
    Control* m_btnPrevSlot = nullptr;
    Control* m_btnDeleteSlot = nullptr;
    Control* m_btnStoreNew = nullptr;
    Control* m_chkTail = nullptr;
    Control* m_chkDash = nullptr;
    Control* m_chkDot = nullptr;
    Control* m_editSlot = nullptr;
    Control* m_editRotFac = nullptr;
    Control* m_editRotOff = nullptr;
    Control* m_editRotRad = nullptr;
    Control* m_editLen = nullptr;
    Control* m_editAcross = nullptr;
    Control* m_editDown = nullptr;
    Control* m_canvas = nullptr;

    // Runs the handler the message map gives a control's notification, if any.
    void OnCommand(NotifyCode code, int id) override;
    struct MessageMapEntry {
        NotifyCode code;
        int id;
        void (CTorvelleDlg::*handler)();
    };
    static const MessageMapEntry kMessageMap[];

    // Reads the length box into SpinParams.Len with its lower bound on the magnitude.
    void ReadLen();
    bool ChangesWhatIsDrawn(const Input& input) const;
    void RestartCountdowns();
    // The < and > buttons: loads the stored slot that `find` gives for the number in the slot
    // box, and shows its number there. Nothing happens when `find` gives none.
    void StepSlot(std::optional<int32_t> (*find)(int32_t shown));
    // What a store writes, read from the panel now.
    SettingsSnapshot PanelSnapshot() const;
    // Where a load puts what it reads.
    class PanelSettingsTarget;

    int m_windowWidth = 0;
    int m_windowHeight = 0;
    bool m_minimized = false;
    int64_t m_frames = 0;
    bool m_drawAhead = false;
    bool m_showBesideStep = false;  // see input::DrawAhead
    // How long an input waits for a frame being drawn ahead before it drops it.
    std::chrono::milliseconds m_settlePatience = input::DrawAhead::kDefaultPatience;
    // The controls as hosts read them, in template order.
    std::vector<const Control*> m_controlList;
    std::vector<std::string> m_helpFolders;
};
