#include "panel/main_dlg.h"

#include <filesystem>
#include <system_error>
#include <variant>

#include "field/spin_params.h"
#include "res/dialog_template.h"
#include "panel/help_page.h"
#include "res/resource.h"

// Control notifications and their handlers. The slot box's EN_CHANGE has none on purpose.
const CTorvelleDlg::MessageMapEntry CTorvelleDlg::kMessageMap[] = {
    {EN_CHANGE, IDC_ACROSS, &CTorvelleDlg::OnGridSizeChange},
    {EN_CHANGE, IDC_DOWN, &CTorvelleDlg::OnGridSizeChange},
    {EN_CHANGE, IDC_LEN, &CTorvelleDlg::OnLenChange},
    {EN_CHANGE, IDC_ROTRAD, &CTorvelleDlg::OnRotRadChange},
    {EN_CHANGE, IDC_ROTOFF, &CTorvelleDlg::OnRotOffChange},
    {EN_CHANGE, IDC_ROTFAC, &CTorvelleDlg::OnRotFacChange},
    {EN_CHANGE, IDC_REVERSE, &CTorvelleDlg::OnReverseChange},
    {EN_CHANGE, IDC_RECENTER, &CTorvelleDlg::OnRecenterChange},
    {BN_CLICKED, IDC_STORE_NEW, &CTorvelleDlg::OnStoreNew},
    {BN_CLICKED, IDC_DELETE_SLOT, &CTorvelleDlg::OnDeleteSlot},
    {BN_CLICKED, IDC_STORE_OVER, &CTorvelleDlg::OnStoreOver},
    {BN_CLICKED, IDC_PREV_SLOT, &CTorvelleDlg::OnPrevSlot},
    {BN_CLICKED, IDC_NEXT_SLOT, &CTorvelleDlg::OnNextSlot},
    {BN_CLICKED, IDC_DOT, &CTorvelleDlg::OnDot},
    {BN_CLICKED, IDC_DASH, &CTorvelleDlg::OnDash},
    {BN_CLICKED, IDC_TAIL, &CTorvelleDlg::OnTail},
    {BN_CLICKED, IDC_CROSS, &CTorvelleDlg::OnCross},
    {BN_CLICKED, IDC_FAST_FORWARD, &CTorvelleDlg::OnFastForward},
    {BN_CLICKED, IDC_PHASE, &CTorvelleDlg::OnPhase},
    {BN_CLICKED, IDC_FAST_REWIND, &CTorvelleDlg::OnFastRewind},
    {BN_CLICKED, IDC_FORWARD, &CTorvelleDlg::OnForward},
    {BN_CLICKED, IDC_REWIND, &CTorvelleDlg::OnRewind},
    {BN_CLICKED, IDC_PAUSE, &CTorvelleDlg::OnPause},
    {BN_CLICKED, IDC_MODE_DOWN, &CTorvelleDlg::OnModeDown},
    {BN_CLICKED, IDC_RESET, &CTorvelleDlg::OnReset},
    {BN_CLICKED, IDC_MODE_UP, &CTorvelleDlg::OnModeUp},
    {BN_CLICKED, IDC_HELP_BUTTON, &CTorvelleDlg::OnHelpButton},
};

namespace {

bool IsChecked(const Control* box) { return IsCheckedState(box->GetCheck()); }

}  // namespace

CTorvelleDlg::CTorvelleDlg()
    : Dialog(kMainTemplate)
{
    m_grid.Clear();
}

CTorvelleDlg::~CTorvelleDlg()
{
    m_backBuffer.Release();
    m_grid.Resize(0, 0);
}

void CTorvelleDlg::Create(Host* host)
{
    SetHost(host);
    CreateControls();
    for (const auto& control : Dialog::Controls()) {
        m_controlList.push_back(control.get());
    }
    DoDataExchange();
    // The first size arrives while the window is made, at the template's size.
    OnSize(SizeType::Restored, DialogUnitsToPixelsX(kMainTemplate.width),
           DialogUnitsToPixelsY(kMainTemplate.height));
    OnInitDialog();
}

void CTorvelleDlg::DoDataExchange()
{
    const struct {
        Control*& member;
        int id;
    } bindings[] = {
        {m_btnHelp, IDC_HELP_BUTTON},       {m_btnModeUp, IDC_MODE_UP},
        {m_btnReset, IDC_RESET},            {m_btnModeDown, IDC_MODE_DOWN},
        {m_labelRecenter, IDC_LABEL_RECENTER}, {m_labelReverse, IDC_LABEL_REVERSE},
        {m_editRecenter, IDC_RECENTER},     {m_editReverse, IDC_REVERSE},
        {m_chkPhase, IDC_PHASE},            {m_groupPresets, IDC_GROUP_PRESETS},
        {m_btnStoreOver, IDC_STORE_OVER},   {m_chkCross, IDC_CROSS},
        {m_btnRewind, IDC_REWIND},          {m_btnPause, IDC_PAUSE},
        {m_btnFastRewind, IDC_FAST_REWIND}, {m_btnFastForward, IDC_FAST_FORWARD},
        {m_btnForward, IDC_FORWARD},        {m_labelRotFac, IDC_LABEL_ROTFAC},
        {m_labelRotOff, IDC_LABEL_ROTOFF},  {m_labelRotRad, IDC_LABEL_ROTRAD},
        {m_labelLen, IDC_LABEL_LEN},        {m_labelDown, IDC_LABEL_DOWN},
        {m_labelAcross, IDC_LABEL_ACROSS},  {m_btnNextSlot, IDC_NEXT_SLOT},
        {m_btnPrevSlot, IDC_PREV_SLOT},     {m_btnDeleteSlot, IDC_DELETE_SLOT},
        {m_btnStoreNew, IDC_STORE_NEW},     {m_chkTail, IDC_TAIL},
        {m_chkDash, IDC_DASH},              {m_chkDot, IDC_DOT},
        {m_editSlot, IDC_SLOT},             {m_editRotFac, IDC_ROTFAC},
        {m_editRotOff, IDC_ROTOFF},         {m_editRotRad, IDC_ROTRAD},
        {m_editLen, IDC_LEN},               {m_editAcross, IDC_ACROSS},
        {m_editDown, IDC_DOWN},             {m_canvas, IDC_CANVAS},
    };
    for (const auto& binding : bindings) {
        binding.member = GetDlgItem(binding.id);
    }
}

bool CTorvelleDlg::OnInitDialog()
{
    m_anchors.Empty();

    // Each text runs its box's handler before the next one is set; the order builds the
    // 11 x 11 grid through an 11 x 0 one.
    m_editAcross->SetText("11");
    m_editDown->SetText("11");
    m_editLen->SetText(".7");
    m_editRotRad->SetText(".001");
    m_editRotOff->SetText("-.1");
    m_editRotFac->SetText("1.0");
    m_editReverse->SetText("0");
    m_editRecenter->SetText("0");

    m_chkDot->SetCheck(0);
    m_chkDash->SetCheck(1);
    m_chkTail->SetCheck(0);
    m_chkCross->SetCheck(0);
    m_chkPhase->SetCheck(1);
    OnDot();
    OnDash();
    OnTail();
    OnCross();

    m_editSlot->SetText("0");

    const int order[] = {IDC_ACROSS,      IDC_DOWN,         IDC_LEN,          IDC_ROTRAD,
                         IDC_ROTOFF,      IDC_ROTFAC,       IDC_REVERSE,      IDC_RECENTER,
                         IDC_DOT,         IDC_DASH,         IDC_TAIL,         IDC_CROSS,
                         IDC_PHASE,       IDC_SLOT,         IDC_CANVAS,       IDC_STORE_NEW,
                         IDC_STORE_OVER,  IDC_DELETE_SLOT,  IDC_PREV_SLOT,    IDC_NEXT_SLOT,
                         IDC_MODE_DOWN,   IDC_RESET,        IDC_MODE_UP,      IDC_HELP_BUTTON,
                         IDC_LABEL_ACROSS, IDC_LABEL_DOWN,  IDC_LABEL_LEN,    IDC_LABEL_ROTRAD,
                         IDC_LABEL_ROTOFF, IDC_LABEL_ROTFAC, IDC_GROUP_PRESETS, IDC_LABEL_REVERSE,
                         IDC_LABEL_RECENTER, IDC_FAST_REWIND, IDC_FAST_FORWARD, IDC_REWIND,
                         IDC_FORWARD,     IDC_PAUSE};
    for (int id : order) {
        AddAnchor(GetDlgItem(id), id == IDC_CANVAS ? ANCHOR_MOVE_RIGHT | ANCHOR_MOVE_BOTTOM
                                                   : ANCHOR_MOVE_LEFT | ANCHOR_MOVE_RIGHT);
    }

    m_speed = 1.0f;
    m_pausedSpeed = 0.0f;
    m_storePhase = true;

    LoadSettings("0");
    return true;
}

namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Not every compiler deduces an aggregate's arguments yet.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

// Whether an input may change what a frame being drawn ahead reads: the grid, the parameters,
// the buffer. A pointer without the button only notes where it is; Enter does nothing; the
// about box and the choice to draw ahead change nothing drawn.
bool CTorvelleDlg::ChangesWhatIsDrawn(const Input& input) const
{
    if (const auto* pointer = std::get_if<input::Pointer>(&input)) {
        return (pointer->keyFlags & MK_LBUTTON) != 0;
    }
    if (const auto* key = std::get_if<input::Key>(&input)) {
        return key->key != WindowKey::Enter;
    }
    if (const auto* scale = std::get_if<input::PixelScale>(&input)) {
        return scale->scale != m_backBuffer.PixelScale();
    }
    return !std::holds_alternative<input::Paint>(input) &&
           !std::holds_alternative<input::SystemCommand>(input) &&
           !std::holds_alternative<input::DrawAhead>(input);
}

// The one way in, and the only place that waits for a frame being drawn ahead, which reads the
// grid and the parameters: an input that may change them settles it first. A frame done within
// the host's patience is kept for the next turn to show; a slower one is stopped and dropped, so
// that input takes effect at once whatever a frame costs, and the next frame is drawn from the
// new state. The turn itself takes the finished frame as it shows it, and waits for its own step.
bool CTorvelleDlg::Send(const Input& input)
{
    if (ChangesWhatIsDrawn(input)) {
        (void)m_backBuffer.SettleDrawing(m_settlePatience);
    }
    // An input for one control; false when there is no such control.
    const auto onControl = [this](int id, auto&& act) {
        Control* target = GetDlgItem(id);
        return target != nullptr && act(*target);
    };
    const auto done = [](auto&& act) {
        return [&act](Control& target) {
            act(target);
            return true;
        };
    };
    return std::visit(
        Overloaded{
            [this](const input::Paint& paint) {
                if (paint.whileDrawing == input::WhileDrawing::Skip && m_backBuffer.IsDrawing()) {
                    return false;
                }
                OnPaint();
                return true;
            },
            [this](const input::Size& size) {
                OnSize(size.type, size.width, size.height);
                return true;
            },
            [this](const input::Pointer& pointer) {
                OnMouse(pointer.keyFlags, pointer.x, pointer.y);
                return true;
            },
            [this](const input::PixelScale& scale) {
                m_backBuffer.SetPixelScale(scale.scale);
                return true;
            },
            [this](const input::Key& key) {
                if (key.key == WindowKey::Enter) {
                    OnOK();
                } else {
                    OnCancel();
                }
                return true;
            },
            [this](const input::SystemCommand& command) {
                OnSysCommand(command.id);
                return true;
            },
            [this](const input::Close&) {
                OnCancel();
                return true;
            },
            [&](const input::Click& click) {
                return onControl(click.id, done([](Control& c) { c.Click(); }));
            },
            [&](const input::Edit& edit) {
                return onControl(edit.id, done([&edit](Control& c) { c.UserEdited(edit.text); }));
            },
            [&](const input::SelectAll& select) {
                return onControl(select.id, done([](Control& c) { c.SelectAll(); }));
            },
            [&](const input::Type& type) {
                return onControl(type.id, [&type](Control& c) { return c.Type(type.c); });
            },
            [&](const input::SetText& text) {
                return onControl(text.id, done([&text](Control& c) { c.SetText(text.text); }));
            },
            [&](const input::SetCheck& check) {
                return onControl(check.id,
                                 done([&check](Control& c) { c.SetCheck(check.state); }));
            },
            [this](const input::LoadPreset& preset) { return LoadPreset(preset.slot); },
            [this](const input::DrawAhead& ahead) {
                m_drawAhead = ahead.on;
                m_settlePatience = ahead.patience;
                m_showBesideStep = ahead.showBesideStep;
                return true;
            },
        },
        input);
}

void CTorvelleDlg::OnCommand(NotifyCode code, int id)
{
    for (const MessageMapEntry& entry : kMessageMap) {
        if (entry.code == code && entry.id == id) {
            (this->*entry.handler)();
            return;
        }
    }
}

void CTorvelleDlg::OnOK()
{
    // Enter in an edit box neither closes nor hides the window.
}

void CTorvelleDlg::OnCancel() { GetHost().Quit(0); }

void CTorvelleDlg::OnSysCommand(unsigned int id)
{
    // The low four bits of a system command are the system's own.
    constexpr unsigned int kSystemCommandMask = 0xFFF0u;
    if ((id & kSystemCommandMask) == static_cast<unsigned int>(IDM_ABOUTBOX)) {
        GetHost().RunAboutBox();
    }
}

void CTorvelleDlg::OnHelpButton()
{
    std::error_code error;
    std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) {
        cwd.clear();
    }
    if (m_helpFolders.empty()) {
        if (!cwd.empty()) {
            GetHost().OpenFile((cwd / "docs" / kHelpPageName).string());
        }
        return;
    }
    if (const std::optional<std::filesystem::path> page = FindHelpPage(cwd, m_helpFolders)) {
        GetHost().OpenFile(page->string());
    } else {
        GetHost().ShowMessageBox(Template().caption, HelpPageMissingText(m_helpFolders));
    }
}

void CTorvelleDlg::OnDot() { SpinParams.DrawDot = IsChecked(m_chkDot); }
void CTorvelleDlg::OnDash() { SpinParams.DrawDash = IsChecked(m_chkDash); }
void CTorvelleDlg::OnTail() { SpinParams.DrawTail = IsChecked(m_chkTail); }
void CTorvelleDlg::OnCross() { SpinParams.DrawCross = IsChecked(m_chkCross); }
void CTorvelleDlg::OnPhase() { m_storePhase = IsChecked(m_chkPhase); }

void CTorvelleDlg::OnMouse(int keyFlags, int x, int y)
{
    const Rect& canvas = m_canvas->GetRect();
    const int px = x - canvas.left;
    const int py = y - canvas.top;
    const int width = canvas.Width();
    const int height = canvas.Height();
    if (px > 0 && px < width && py > 0 && py < height) {
        m_mouseX = static_cast<float>(static_cast<double>(px) / width);
        m_mouseY = static_cast<float>(1.0 - static_cast<double>(py) / height);
        if (keyFlags & MK_LBUTTON) {
            SpinParams.RotCenX = m_mouseX;
            SpinParams.RotCenY = m_mouseY;
        }
    }
}

void CTorvelleDlg::OnSize(SizeType type, int clientWidth, int clientHeight)
{
    m_windowWidth = clientWidth;
    m_windowHeight = clientHeight;
    m_minimized = type == SizeType::Minimized;
    if (!HasControls()) {
        return;
    }
    const int width = m_windowWidth;
    const int height = m_windowHeight;
    if (m_lastWidth < 0) {
        m_lastWidth = width;
        m_lastHeight = height;
        return;
    }
    const int dx = width - m_lastWidth;
    const int dy = height - m_lastHeight;
    m_lastWidth = width;
    m_lastHeight = height;
    m_anchors.Apply(dx, dy);
    GetHost().InvalidateAll();
    m_backBuffer.MarkForRebuild();
}

void CTorvelleDlg::OnPaint()
{
    ++m_frames;
    if (IsIconic()) {
        // The window manager shows the icon; a minimized window does not advance the field.
        return;
    }
    RenderFrame();
}

void CTorvelleDlg::RenderFrame()
{
    // The frame of the last step, when it was drawn ahead.
    const PixelBitmap* drawn = m_backBuffer.TakeDrawn();
    const auto show = [this](const PixelBitmap* frame) {
        if (frame != nullptr) {
            GetHost().ShowFrame(frame->Pixels(), frame->Width(), frame->Height());
        }
    };
    RunFrameTimers();
    m_step.Take(m_grid, m_speed);
    const bool drawAhead = m_drawAhead && !m_backBuffer.NeedsRebuild() &&
                           m_grid.CellCount() >= BackBuffer::kAheadCells;
    if (drawAhead && m_showBesideStep && m_backBuffer.StartDraw(m_grid, SpinParams, &m_step)) {
        // The host shows the last frame while the field steps and the next frame is drawn on
        // the back buffer's thread; the frame ends once the field has stepped, so that nothing
        // after it sees the field half turned.
        show(drawn);
        m_backBuffer.WaitForFirst();
        return;
    }
    // Otherwise the last frame is shown first, with every thread free for the host's copy.
    show(drawn);
    m_step.Run();
    // A big field's frame is drawn on the back buffer's thread while the host pauses; the first
    // frame of a new buffer is drawn and shown at once, so that a window being resized never
    // shows an empty canvas.
    if (drawAhead && m_backBuffer.StartDraw(m_grid, SpinParams)) {
        return;
    }
    const bool rebuild = m_backBuffer.NeedsRebuild();
    if (rebuild) {
        // The host may still show the old pixels: it lets go of them before they are released.
        if (m_backBuffer.HasPixels()) {
            GetHost().ShowFrame(nullptr, 0, 0);
        }
        const Rect& canvas = m_canvas->GetRect();
        m_backBuffer.Rebuild(canvas.left, canvas.top, canvas.Width(), canvas.Height());
    }
    show(m_backBuffer.Draw(m_grid, SpinParams));
}
