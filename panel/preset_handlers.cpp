#include <array>
#include <string>
#include <string_view>

#include "field/number_text.h"
#include "field/spin_params.h"
#include "panel/main_dlg.h"
#include "presets/preset_slots.h"
#include "presets/settings_reader.h"
#include "presets/settings_writer.h"

namespace {

constexpr std::string_view kStoreFailedCaption = "Could Not Store Settings";
constexpr std::string_view kLoadFailedCaption = "Could Not Load Settings";

// Tells that a preset's file could not be written, read or removed, and why: the panel alone
// would look as if it had been.
void ShowPresetFileProblem(Host& host, std::string_view caption, std::string_view name,
                           std::string_view failed, std::string_view why)
{
    host.ShowMessageBox(caption, "'" + SettingsFileName(name) + "' " + std::string(failed) +
                                     ": " + std::string(why.empty() ? "error" : why) + ".");
}

}  // namespace

// A load puts its values back into the panel, whose change handlers then apply them.
class CTorvelleDlg::PanelSettingsTarget final : public SettingsTarget {
public:
    explicit PanelSettingsTarget(CTorvelleDlg& dlg) : m_dlg(dlg) {}
    ~PanelSettingsTarget() { m_dlg.m_grid.SetDeferral(Deferral::Off); }

    // Every line runs its box's handler, but the grid only records its resets and scalings
    // until something reads the cells: a preset that resizes or rescales a large grid many
    // times then costs one pass, with the same outcome.
    void BeginLoad() override
    {
        m_dlg.m_grid.SetDeferral(Deferral::On);
        m_filled = 0;
        SpinParams.ResetMode = 0;
        SpinParams.RotCenX = kDefaultCentre;
        SpinParams.RotCenY = kDefaultCentre;
        m_dlg.m_editReverse->SetText("0");
        m_dlg.m_editRecenter->SetText("0");
    }

    void SetResetMode(int32_t mode) override { SpinParams.ResetMode = mode; }

    void SetBoxText(SettingsKey key, std::string_view text) override
    {
        if (Control* box = Box(key)) {
            box->SetText(text);
        }
    }

    void SetCheck(SettingsKey key, int state) override
    {
        if (Control* box = CheckBox(key)) {
            box->SetCheck(state);
        }
    }

    void SetRotCenX(float x) override { SpinParams.RotCenX = x; }
    void SetRotCenY(float y) override { SpinParams.RotCenY = y; }

    // The reader fills the next cell while fewer cells have been filled in this load than the
    // grid has; the grid is told which one, so that no recorded work is lost on it.
    SpinnerGrid& Grid() override
    {
        SpinnerGrid& grid = m_dlg.m_grid;
        grid.PrepareCellWrite(m_filled);
        if (m_filled < grid.CellCount()) {
            ++m_filled;
        }
        return grid;
    }

    void EndLoad() override
    {
        m_dlg.m_grid.SetDeferral(Deferral::Off);
        m_dlg.OnDot();
        m_dlg.OnDash();
        m_dlg.OnTail();
        m_dlg.OnCross();
    }

private:
    Control* Box(SettingsKey key) const
    {
        switch (key) {
        case SettingsKey::W: return m_dlg.m_editAcross;
        case SettingsKey::H: return m_dlg.m_editDown;
        case SettingsKey::Len: return m_dlg.m_editLen;
        case SettingsKey::RotRad: return m_dlg.m_editRotRad;
        case SettingsKey::RotOff: return m_dlg.m_editRotOff;
        case SettingsKey::RotFac: return m_dlg.m_editRotFac;
        case SettingsKey::Reverse: return m_dlg.m_editReverse;
        case SettingsKey::Recenter: return m_dlg.m_editRecenter;
        default: return nullptr;
        }
    }

    Control* CheckBox(SettingsKey key) const
    {
        switch (key) {
        case SettingsKey::DrawDot: return m_dlg.m_chkDot;
        case SettingsKey::DrawDash: return m_dlg.m_chkDash;
        case SettingsKey::DrawTail: return m_dlg.m_chkTail;
        case SettingsKey::DrawCross: return m_dlg.m_chkCross;
        default: return nullptr;
        }
    }

    CTorvelleDlg& m_dlg;
    int64_t m_filled = 0;  // cells filled from "Vel" lines, as the reader counts them
};

// Its texts are the boxes' own: store it before any box changes.
SettingsSnapshot CTorvelleDlg::PanelSnapshot() const
{
    const std::array<const Control*, 8> boxes = {m_editAcross,  m_editDown,     m_editLen,
                                                 m_editRotRad,  m_editRotOff,   m_editRotFac,
                                                 m_editReverse, m_editRecenter};
    // As their change handlers read them (field_handlers.cpp), so that a stored text loads back
    // as the value the box has.
    constexpr std::array<BoxReading, 8> readings = {
        BoxReading::Integer, BoxReading::Integer, BoxReading::Decimal, BoxReading::Decimal,
        BoxReading::Decimal, BoxReading::Decimal, BoxReading::Integer, BoxReading::Integer};
    const std::array<const Control*, 4> checks = {m_chkDot, m_chkDash, m_chkTail, m_chkCross};
    SettingsSnapshot snapshot;
    snapshot.resetMode = SpinParams.ResetMode;
    for (size_t i = 0; i < boxes.size(); ++i) {
        snapshot.boxTexts[i] = boxes[i]->GetText();
    }
    snapshot.boxReadings = readings;
    for (size_t i = 0; i < checks.size(); ++i) {
        snapshot.checks[i] = checks[i]->GetCheck() & kCheckStateMask;
    }
    snapshot.rotCenX = SpinParams.RotCenX;
    snapshot.rotCenY = SpinParams.RotCenY;
    snapshot.storePhase = m_storePhase;
    snapshot.grid = &m_grid;
    return snapshot;
}

void CTorvelleDlg::SaveSettings(const std::string& name)
{
    // A preset that cannot be written leaves the old file, if any, whole.
    std::string why;
    if (!SaveSettingsFile(name, PanelSnapshot(), &why)) {
        ShowPresetFileProblem(GetHost(), kStoreFailedCaption, name, "could not be stored", why);
    }
}

void CTorvelleDlg::LoadSettings(const std::string& name)
{
    LoadProblem problem;
    {
        PanelSettingsTarget target(*this);
        (void)LoadSettingsFile(name, target, &problem);
    }
    // A missing file is no fault; one that is there but cannot be read, or only in part, is.
    if (problem.partway) {
        ShowPresetFileProblem(GetHost(), kLoadFailedCaption, name, "could not be read to its end",
                              problem.reason + "; the lines before the fault were loaded");
    } else if (!problem.reason.empty()) {
        ShowPresetFileProblem(GetHost(), kLoadFailedCaption, name, "could not be read",
                              problem.reason);
    }
}

void CTorvelleDlg::OnStoreNew()
{
    const NewSlotStore store = StoreInNewSlot(PanelSnapshot());
    if (!store.slot) {
        GetHost().ShowMessageBox("No More Room to Store Settings",
                                 "No Really, i checked 1,000 files!");
        return;
    }
    // A slot whose file could not be written is still shown, so that "sto ovr" can try it
    // again once there is room.
    m_editSlot->SetText(SlotName(*store.slot));
    if (!store.stored) {
        ShowPresetFileProblem(GetHost(), kStoreFailedCaption, SlotName(*store.slot),
                              "could not be stored", store.why);
    }
}

void CTorvelleDlg::OnStoreOver()
{
    // A number outside the slots stores nothing.
    if (const std::optional<std::string> name = PresetNameFromText(m_editSlot->GetText())) {
        SaveSettings(*name);
    }
}

void CTorvelleDlg::OnPrevSlot() { StepSlot(&FindPrevSlot); }

void CTorvelleDlg::OnNextSlot() { StepSlot(&FindNextSlot); }

void CTorvelleDlg::StepSlot(std::optional<int32_t> (*find)(int32_t shown))
{
    if (const std::optional<int32_t> slot = find(ReadInteger(m_editSlot->GetText()))) {
        const std::string name = SlotName(*slot);
        LoadSettings(name);
        m_editSlot->SetText(name);
    }
}

void CTorvelleDlg::OnDeleteSlot()
{
    const std::optional<std::string> name = PresetNameFromText(m_editSlot->GetText());
    // Slot 0 is the start-up preset and is never deleted from the panel.
    if (name == SlotName(0)) {
        m_editSlot->SetText(kRefusedSlotText);
        return;
    }
    std::string why;
    if (name && !DeleteSettingsFile(*name, &why) && !why.empty()) {
        ShowPresetFileProblem(GetHost(), "Could Not Delete Settings", *name,
                              "could not be deleted", why);
    }
}

bool CTorvelleDlg::LoadPreset(int slot)
{
    if (slot < kFirstSlot || slot > kLastSlot || !SlotStored(slot)) {
        return false;
    }
    const std::string name = SlotName(slot);
    LoadSettings(name);
    m_editSlot->SetText(name);
    return true;
}
