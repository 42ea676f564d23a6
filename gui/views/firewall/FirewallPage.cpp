/*
 * Builds a page with three tabs over one rule model: applications, system groups and web rules.
 * Data arrives as the model's signals; a handler copies what it needs and posts work through a
 * PostQueue, and the tab's window applies it when the apply message comes. User actions go the
 * other way: they call the model and leave the list alone, and the row changes when the model
 * reports back. Posted work holds a plain pointer to its tab, so the connections are dropped and
 * the queue closed on WM_DESTROY and again in the destructor. Lists are set up before signals are
 * connected, because that work writes to them.
 */
#include "gui/views/firewall/FirewallPage.h"

#include <sstream>
#include <utility>

#include "gui/controls/VSButton.h"
#include "gui/controls/VSComboBox.h"
#include "gui/controls/VSDraw.h"
#include "gui/controls/VSMessageBox.h"
#include "gui/skin/SkinScheme.h"
#include "gui/views/firewall/AppRuleEditor.h"
#include "gui/views/firewall/IconListCtrlEx.h"
#include "gui/views/firewall/RuleEditors.h"
#include "gui/views/firewall/RuleListCtrl.h"

using KorvelAV::FwApplication;
using KorvelAV::FwRule;
using KorvelAV::WfRule;
using KorvelAV::Gui::CFirewallRuleHandler;
using KorvelAV::Gui::CFirewallSettings;
using KorvelAV::Gui::FirewallIcon;

namespace FirewallPage {

namespace {

// Used for decoded and for built-in icons alike, so rows mix both kinds at one size.
constexpr int kIconSize = 32;
constexpr UINT kBrowseTitle = 10023;

// An icon decoded from an application's icon resource; the record holding it owns the handle.
class DecodedIcon : public FirewallIcon {
public:
    explicit DecodedIcon(HICON icon) : icon_(icon) { }
    // Runs when the last shared_ptr to the icon goes. A row therefore gets a copy from MakeRowIcon
    // and not this handle, which would be dead from here on.
    ~DecodedIcon() override { ::DestroyIcon(icon_); }
    HICON Handle() const { return icon_; }

private:
    HICON icon_;
};

class IconResources : public KorvelAV::Gui::FirewallResources {
public:
    // Null for empty bytes and for bytes Windows cannot decode. MakeRowIcon takes a null icon and
    // falls back to the default application icon.
    std::shared_ptr<const FirewallIcon> DecodeIcon(const std::string& bytes) const override
    {
        if (bytes.empty())
            return nullptr;
        // The bytes must be a single icon image as stored in a resource, not a whole .ico file
        // with its directory. TRUE asks for an icon rather than a cursor, and 0x30000 is the
        // format version this call expects.
        HICON icon = ::CreateIconFromResourceEx(reinterpret_cast<const BYTE*>(bytes.data()),
            static_cast<DWORD>(bytes.size()), TRUE, 0x30000, kIconSize, kIconSize, 0);
        if (!icon)
            return nullptr;
        return std::make_shared<DecodedIcon>(icon);
    }
};

// The replaceable browser, empty until SetFileBrowser fills it. As a static inside the function it
// is built on first use, so a setter may run before other statics of the program exist. The two
// runners below work the same way.
FileBrowser& Browser()
{
    static FileBrowser browser;
    return browser;
}

AppEditorRunner& AppEditor()
{
    static AppEditorRunner runner;
    return runner;
}

WebRuleRunner& WebEditor()
{
    static WebRuleRunner runner;
    return runner;
}

// An installed browser replaces the real dialog. An empty result means that there is no path to
// use, and callers then stop quietly.
std::optional<std::string> BrowseForExecutable(CWnd* owner)
{
    if (Browser())
        return Browser()(owner);
    return BrowseForExecutableFile(owner, FirewallString(kBrowseTitle));
}

// Answers 1 after a save and 2 otherwise when the real editor runs, the same numbers as IDOK and
// IDCANCEL, so callers compare with IDOK.
INT_PTR RunAppEditor(CFirewallRuleHandler& model, CFirewallSettings* application)
{
    if (AppEditor())
        return AppEditor()(model, application);
    return OpenAppRulesEditor(model, application, nullptr);
}

// The rule is edited in place through the reference, so callers hand in a scratch copy and use it
// only after IDOK.
INT_PTR RunWebEditor(WfRule& rule, CWnd* owner)
{
    if (WebEditor())
        return WebEditor()(rule, owner);
    CDlgWebRuleItem dialog(rule, owner);
    return dialog.DoModal();
}

// Splits one resource text at semicolons into two column titles. "Name;Mode" gives both, "Name"
// gives "Name" and an empty title, and a third part is cut off. The resize is what lets callers
// read titles[0] and titles[1] without a check.
std::vector<std::string> Titles(UINT id)
{
    std::vector<std::string> titles;
    std::stringstream all(FirewallString(id));
    for (std::string title; std::getline(all, title, ';');)
        titles.push_back(title);
    titles.resize(2);
    return titles;
}

// A control missing from the template is passed over, so callers need not check for it.
void Enable(HWND dialog, UINT id, bool on)
{
    if (HWND control = ::GetDlgItem(dialog, static_cast<int>(id)))
        ::EnableWindow(control, on ? TRUE : FALSE);
}

// Null when the control has no permanent C++ object attached or has one of another class. The
// pointer is borrowed; the window's own object stays with its owner.
template <class T>
T* Control(HWND dialog, UINT id)
{
    return dynamic_cast<T*>(CWnd::FromHandlePermanent(::GetDlgItem(dialog, static_cast<int>(id))));
}

// The list of the template, or one made over its place when the skin gave another class.
template <class List>
List* TakeList(CWnd& dialog, UINT id, std::unique_ptr<List>& own)
{
    // The template's list is borrowed and own stays empty; a list made below belongs to own.
    // Callers use the returned pointer in both cases.
    if (auto* list = Control<List>(dialog.m_hWnd, id))
        return list;
    RECT r {10, 10, 400, 300};
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL;
    // The placeholder is measured before it is destroyed, and destroyed before the new list takes
    // its id, so that GetDlgItem and the notifications for this id mean one window. Without a
    // placeholder the fixed rectangle above is used.
    if (HWND place = ::GetDlgItem(dialog.m_hWnd, static_cast<int>(id))) {
        ::GetWindowRect(place, &r);
        ScreenToClientRect(dialog.m_hWnd, &r);
        ::DestroyWindow(place);
    }
    own = std::make_unique<List>();
    own->Create(style, r, &dialog, id);
    return own.get();
}

// The list's selected row (its selection mark: one row at most is selected), -1 when none.
int SelectedRow(const CListCtrl& list) { return list.GetNextItem(-1, LVNI_SELECTED); }

void RedrawRow(CListCtrl& list, int row)
{
    RECT r {};
    if (list.GetItemRect(row, &r, LVIR_BOUNDS))
        ::InvalidateRect(list.m_hWnd, &r, FALSE);
}

// Whose rows it draws: the row height is asked anew after the style change.
void OwnerDrawRows(CListCtrl& list)
{
    list.ModifyStyle(0, LVS_OWNERDRAWFIXED | LVS_SINGLESEL | LVS_SHOWSELALWAYS);
    // Giving the control back the image list it already has changes no picture; it is the step
    // that makes it measure its rows again.
    list.SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, list.SendMessage(LVM_GETIMAGELIST, LVSIL_SMALL));
}

}  // namespace

// Turns a stored mode into its place in the mode selector: mode 4 sits at index 1 and mode 2 at
// index 2. An unknown mode gives -1, on which OnAdded and OnUpdated drop the record. The order
// must match kModes below and the strings added to the selector.
int ModeToIndex(int mode)
{
    switch (mode) {
    case 1:
        return 0;
    case 4:
        return 1;
    case 2:
        return 2;
    case 3:
        return 3;
    default:
        return -1;
    }
}

// The inverse of ModeToIndex for 0 to 3: index 1 gives 4, which maps back to 1. An index outside
// that range gives mode 2.
int IndexToMode(int index)
{
    static constexpr int kModes[] = {1, 4, 2, 3};
    return index >= 0 && index < 4 ? kModes[index] : 2;
}

void InstallFirewallIcons() { KorvelAV::Gui::SetFirewallResources(std::make_shared<IconResources>()); }

// The caller receives a handle of its own, or null when nothing could be loaded. A decoded icon is
// tried first, then the built-in one it names, then the default. An icon with BuiltInId 0 goes
// straight to the default, and the second load is skipped when the default itself has just failed.
HICON MakeRowIcon(const std::shared_ptr<const FirewallIcon>& icon)
{
    if (const auto* decoded = dynamic_cast<const DecodedIcon*>(icon.get()))
        if (HICON copy = ::CopyIcon(decoded->Handle()))
            return copy;
    const int id = icon && icon->BuiltInId() != 0 ? icon->BuiltInId() : KorvelAV::Gui::kDefaultApplicationIcon;
    HICON builtIn = CSkinScheme::Instance().LoadIcon(MAKEINTRESOURCE(id), kIconSize, kIconSize, 0);
    if (!builtIn && id != KorvelAV::Gui::kDefaultApplicationIcon)
        builtIn = CSkinScheme::Instance().LoadIcon(
            MAKEINTRESOURCE(KorvelAV::Gui::kDefaultApplicationIcon), kIconSize, kIconSize, 0);
    return builtIn ? ::CopyIcon(builtIn) : nullptr;
}

void SetFileBrowser(FileBrowser browser) { Browser() = std::move(browser); }
void SetAppEditorRunner(AppEditorRunner runner) { AppEditor() = std::move(runner); }
void SetWebRuleRunner(WebRuleRunner runner) { WebEditor() = std::move(runner); }

// ---- the post queue ---------------------------------------------------------------------------

PostQueue::PostQueue() : state_(std::make_shared<State>()) { }

PostQueue::~PostQueue() { Close(); }

// Sets the window that gets the wake-up message and accepts work again, also after an earlier
// Close.
void PostQueue::Open(HWND window)
{
    std::lock_guard lock(state_->mutex);
    state_->window = window;
    state_->closed = false;
}

void PostQueue::Close()
{
    // Declared before the lock so that it is destroyed after the lock is released. The dropped
    // functions and what they captured are then freed outside the mutex, and a destructor among
    // them that came back to this queue would not block on it.
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->window = nullptr;
    dropped.swap(state_->work);
}

// The returned function shares the state instead of pointing at the queue, so it may outlive the
// queue: after Close it finds closed set and drops the work. It may be called from any thread,
// since the state is touched under the mutex.
std::function<void(std::function<void()>)> PostQueue::Poster() const
{
    return [state = state_](std::function<void()> work) {
        std::lock_guard lock(state->mutex);
        if (state->closed || !state->window)
            return;
        // Read before the push: with three items waiting, a fourth sends no message, because the
        // one sent for the first is still to come and will run them all.
        const bool first = state->work.empty();
        state->work.push_back(std::move(work));
        // One message wakes the window for everything queued until it runs.
        if (first)
            ::PostMessage(state->window, kMsgApply, 0, 0);
    };
}

// Belongs on the window's thread, in answer to kMsgApply. Work runs in the order it was queued.
void PostQueue::Apply()
{
    for (;;) {
        std::deque<std::function<void()>> batch;
        {
            // The lock covers just the swap. Work runs unlocked, so it may post more work itself
            // without a deadlock; the loop picks that up in its next round, and the message sent
            // for it later finds the queue empty and returns.
            std::lock_guard lock(state_->mutex);
            batch.swap(state_->work);
        }
        if (batch.empty())
            return;
        for (auto& work : batch)
            work();
    }
}

// Counts work not yet taken by Apply; a batch that is already running is no longer included.
std::size_t PostQueue::Pending() const
{
    std::lock_guard lock(state_->mutex);
    return state_->work.size();
}

}  // namespace FirewallPage

using namespace FirewallPage;

// ---- applications -----------------------------------------------------------------------------

struct CFirewallAppRulesDlg::AppCopy {
    FwApplication info;
    std::shared_ptr<const FirewallIcon> icon;
};

// Called inside the signal handler, so the posted work holds its own data and does not touch the
// model's object later, when it may have changed or gone.
CFirewallAppRulesDlg::AppCopy CFirewallAppRulesDlg::Copy(const CFirewallSettings& application)
{
    AppCopy copy;
    copy.info = static_cast<const FwApplication&>(application);  // with the icon's bytes, for the editor
    copy.icon = application.GetIcon();
    return copy;
}

CFirewallAppRulesDlg::CFirewallAppRulesDlg(CFirewallRuleHandler& model, CWnd* parent)
    : CVSSkinDialogT<CVSDialog>(kTemplate, parent), model_(model)
{ }

// Signals are cut first so that nothing new is queued, then the waiting work, which points at this
// object, is thrown away. Doing this again after WM_DESTROY does no harm.
CFirewallAppRulesDlg::~CFirewallAppRulesDlg()
{
    connections_.clear();
    queue_.Close();
}

BOOL CFirewallAppRulesDlg::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    list_ = TakeList(*this, kList, ownList_);
    OwnerDrawRows(*list_);
    list_->SetHeaderBold(true, false);

    selector_ = Control<CComboBox>(m_hWnd, kSelector);
    // A plain combo box, or none, fails this cast and the selector then works without pictures.
    if (auto* images = dynamic_cast<CVSImgCombo*>(selector_)) {
        if (modeImages_.Create(35032, 12, 0, RGB(255, 0, 255)))
            images->SetImageList(&modeImages_);
    }
    if (selector_) {
        selector_->ResetContent();
        // This order is the index that ModeToIndex and IndexToMode speak of; moving a string here
        // without changing both would show and send the wrong mode.
        for (UINT id : {35033u, 35032u, 35034u, 35016u})
            selector_->AddString(FirewallString(id).c_str());
        ::SetWindowPos(selector_->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        selector_->SetCurSel(0);
        list_->AttachCombo(selector_);
    }

    const std::vector<std::string> titles = Titles(35031);
    RECT client;
    list_->GetClientRect(&client);
    // With a combo 120 wide and a client area of 500, the mode column gets 130 and the name column
    // 500 - 130 - 20 = 350, which leaves 20 pixels free.
    const int comboWidth = list_->ComboSize().cx + 10;
    list_->InsertColumn(0, titles[0].c_str(), LVCFMT_CENTER, client.right - client.left - comboWidth - 20);
    list_->InsertColumn(1, titles[1].c_str(), LVCFMT_CENTER, comboWidth);
    Enable(m_hWnd, kEdit, false);
    Enable(m_hWnd, kRemove, false);

    // The queue needs the window before the first signal can arrive, as work posted without one is
    // dropped and its row would be missing.
    queue_.Open(m_hWnd);
    auto post = queue_.Poster();
    // The row's icon handle is made later, in OnAdded, and not here. Work that is dropped when the
    // queue closes thus leaves no icon handle behind.
    connections_.emplace_back(model_.applicationAdded.connect([this, post](CFirewallSettings* application) {
        if (application)
            post([this, copy = Copy(*application)]() mutable { OnAdded(std::move(copy)); });
    }));
    connections_.emplace_back(model_.applicationUpdated.connect([this, post](CFirewallSettings* application) {
        if (!application)
            return;
        // An update refreshes the texts and the mode; the row keeps its icon.
        AppCopy copy;
        // The icon and its bytes are left out of this copy, so OnUpdated has to keep those the row
        // already holds.
        copy.info.id = application->id;
        copy.info.path = application->path;
        copy.info.mode = application->mode;
        copy.info.friendlyName = application->friendlyName;
        post([this, copy = std::move(copy)]() mutable { OnUpdated(std::move(copy)); });
    }));
    connections_.emplace_back(
        model_.applicationRemoved.connect([this, post](int id) { post([this, id] { OnRemoved(id); }); }));
    connections_.emplace_back(model_.applicationsCleared.connect([this, post] { post([this] { OnCleared(); }); }));
    // Connected without the queue, since this signal comes from the tab's own list and not from
    // the model.
    connections_.emplace_back(list_->clicked.connect([this](int row, ListItem::ItemInfo*) { UpdateButtons(row); }));
    return TRUE;
}

namespace {

// Id 0 is the entry for the global rules, whose two lines come from the resources instead of the
// record. info is moved away last because the lines above still read it.
void FillRow(ListItem::ItemInfo& row, FwApplication&& info, int index)
{
    row.id = info.id;
    row.line1 = info.id == 0 ? FirewallString(KorvelAV::Gui::kGlobalRulesNameText) : info.friendlyName;
    row.line2 = info.id == 0 ? FirewallString(KorvelAV::Gui::kGlobalRulesPathText) : info.path;
    row.modeIndex = index;
    row.application = std::move(info);
}

}  // namespace

// The index is worked out before copy.info is moved into the row. A record with an unknown mode
// gets no row.
void CFirewallAppRulesDlg::OnAdded(AppCopy&& copy)
{
    const int index = ModeToIndex(copy.info.mode);
    if (index < 0)
        return;
    ListItem::ItemInfo row;
    FillRow(row, std::move(copy.info), index);
    row.icon = MakeRowIcon(copy.icon);
    list_->AddItem(row);
}

void CFirewallAppRulesDlg::OnUpdated(AppCopy&& copy)
{
    const int row = list_->RowOfId(copy.info.id);
    ListItem::ItemInfo* record = list_->GetItem(row);
    const int index = ModeToIndex(copy.info.mode);
    if (!record || index < 0)
        return;
    // FillRow replaces the whole application record, and the update carries no icon bytes. They
    // are taken out before and put back after, because OpenRules hands this record to the editor,
    // icon included.
    std::string icon = std::move(record->application.icon);
    FillRow(*record, std::move(copy.info), index);
    record->application.icon = std::move(icon);  // the icon stays
    // Repainting and the buttons wait for ApplyPosted, so fifty updates in one batch cost one
    // repaint.
    repaint_ = true;
    buttonsRow_ = row;
}

void CFirewallAppRulesDlg::ApplyPosted()
{
    // The queue is emptied first, since its work sets the two notes read below. In buttonsRow_, -2
    // means that nothing is waiting; it differs from -1, which stands for no row.
    queue_.Apply();
    if (repaint_ && list_)
        ::InvalidateRect(list_->m_hWnd, nullptr, FALSE);
    repaint_ = false;
    if (buttonsRow_ != -2)
        UpdateButtons(buttonsRow_);
    buttonsRow_ = -2;
}

void CFirewallAppRulesDlg::OnRemoved(int id)
{
    list_->DeleteItemById(id);
    // Forgets a row noted by an earlier update of the same batch, because its index may mean
    // another row after the deletion.
    buttonsRow_ = -2;
    UpdateButtons(-1);
}

void CFirewallAppRulesDlg::OnCleared()
{
    list_->DeleteAllItems();
    buttonsRow_ = -2;
}

// Rules can be edited just for a row at mode index 3, and the first row cannot be removed.
void CFirewallAppRulesDlg::UpdateButtons(int row)
{
    const ListItem::ItemInfo* record = list_ ? list_->GetItem(row) : nullptr;
    Enable(m_hWnd, kEdit, record && record->modeIndex == 3);
    Enable(m_hWnd, kRemove, record && row >= 1);
}

// force skips the check of the mode, for ModeSelected, which opens the editor before the new mode
// is stored. A missing row or another mode answers IDCANCEL, as if the user had closed the editor.
INT_PTR CFirewallAppRulesDlg::OpenRules(int row, bool force)
{
    const ListItem::ItemInfo* record = list_ ? list_->GetItem(row) : nullptr;
    if (!record || (!force && record->modeIndex != 3))
        return IDCANCEL;
    // The editor gets its own object. Posted events are still applied while it is open and may
    // change or delete the row, so record is not used after this point.
    CFirewallSettings application(record->application, false);
    return RunAppEditor(model_, &application);
}

void CFirewallAppRulesDlg::RemoveSelected()
{
    const int row = SelectedRow(*list_);
    const ListItem::ItemInfo* record = list_->GetItem(row);
    if (!record)
        return;
    model_.RemoveApplication(record->id);  // the row goes when the service's event comes
}

// The new application carries id -1 until the service gives it one. If its information cannot be
// read, the editor does not open.
void CFirewallAppRulesDlg::AddApplication()
{
    const std::optional<std::string> path = BrowseForExecutable(this);
    if (!path)
        return;
    FwApplication info;
    info.id = -1;
    info.path = *path;
    CFirewallSettings application(info, false);
    if (!model_.ReadApplicationInfo(*path, &application))
        return;
    RunAppEditor(model_, &application);  // listed when the service reports it added
}

void CFirewallAppRulesDlg::ModeSelected()
{
    if (!selector_ || !list_)
        return;
    const int index = selector_->GetCurSel();
    if (index < 0)
        return;
    // Hiding the combo answers the row it stood on, so this comes before the lookup. The global
    // rules entry, id 0, is turned away below and keeps its mode.
    const int row = static_cast<int>(list_->SendMessage(CIconListCtrlEx::kMsgHideCombo));
    const ListItem::ItemInfo* record = row >= 0 ? list_->GetItem(row) : nullptr;
    if (!record || record->id == 0)
        return;
    // Copied now because the editor below may stay open while events replace or delete the row,
    // after which record could point at freed memory.
    const int id = record->id;
    const int mode = IndexToMode(index);
    // Mode 3 relies on the application's own rules, so they are edited first and the mode is sent
    // after a save. Closing the editor without one leaves the old mode in force.
    if (mode == 3 && OpenRules(row, true) != IDOK)
        return;
    model_.SetApplicationMode(id, mode);
}

LRESULT CFirewallAppRulesDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Cases that return have dealt with the message; those that break let the skinned dialog see
    // it too, as the selector's notifications and WM_DESTROY do.
    switch (message) {
    case PostQueue::kMsgApply:
        ApplyPosted();
        return 0;
    case kMsgOpenRules:
        return OpenRules(static_cast<int>(wParam), false);
    case WM_COMMAND: {
        const UINT id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == kSelector) {
            if (code == CBN_SELCHANGE)
                ModeSelected();
            break;
        }
        if (code != BN_CLICKED)
            break;
        switch (id) {
        case kEdit:
            OpenRules(SelectedRow(*list_), false);
            return 0;
        case kRemove:
            RemoveSelected();
            return 0;
        case kAdd:
            AddApplication();
            return 0;
        case IDOK:
        case IDCANCEL:
            return 0;  // a tab of the page: Enter and Escape close nothing
        default:
            break;
        }
        break;
    }
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr && hdr->idFrom == kList && hdr->code == NM_DBLCLK) {
            OpenRules(reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem, false);
            return 0;
        }
        break;
    }
    case WM_DESTROY:
        // Done while the window still exists, so that no wake-up message goes to a destroyed
        // handle.
        connections_.clear();
        queue_.Close();
        break;
    default:
        break;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

// ---- system groups ----------------------------------------------------------------------------

CFirewallSystemRulesDlg::CFirewallSystemRulesDlg(CFirewallRuleHandler& model, CWnd* parent)
    : CVSSkinDialogT<CVSDialog>(kTemplate, parent), model_(model)
{ }

CFirewallSystemRulesDlg::~CFirewallSystemRulesDlg()
{
    connections_.clear();
    queue_.Close();
}

BOOL CFirewallSystemRulesDlg::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    list_ = TakeList(*this, kList, ownList_);
    OwnerDrawRows(*list_);
    list_->SetHeaderBold(true, false);
    list_->SetDrawCheckBoxes(true);
    // The rows point at rules held in records_; if the list freed them as well, they would be
    // freed twice.
    list_->SetOwnsRecords(false);

    selector_ = Control<CComboBox>(m_hWnd, kSelector);
    if (auto* images = dynamic_cast<CVSImgCombo*>(selector_)) {
        if (actionImages_.Create(35031, 12, 0, RGB(255, 0, 255)))
            images->SetImageList(&actionImages_);
    }
    int selectorWidth = 0;
    if (selector_) {
        selector_->ResetContent();
        selector_->AddString(FirewallString(35014).c_str());
        selector_->AddString(FirewallString(35015).c_str());
        ::SetWindowPos(selector_->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        selector_->SetCurSel(0);
        RECT r;
        selector_->GetWindowRect(&r);
        selectorWidth = r.right - r.left;
    }

    const std::vector<std::string> titles = Titles(35030);
    RECT client;
    list_->GetClientRect(&client);
    // With a selector 100 wide and a client area of 500, column 1 gets 110 and column 0 gets 500 -
    // 110 - 20 = 370. Without a selector its width counts as 0.
    list_->InsertColumn(0, titles[0].c_str(), LVCFMT_CENTER, client.right - client.left - (selectorWidth + 10) - 20);
    list_->InsertColumn(1, titles[1].c_str(), LVCFMT_CENTER, selectorWidth + 10);
    if (selector_) {
        selector_->SetWindowPos(nullptr, 0, 0, selectorWidth, 24, SWP_NOMOVE | SWP_NOZORDER);
        list_->AttachCombo(selector_, 1);
    }

    queue_.Open(m_hWnd);
    auto post = queue_.Poster();
    connections_.emplace_back(model_.sysGroupsCleared.connect([this, post] { post([this] { OnCleared(); }); }));
    connections_.emplace_back(model_.sysGroupUpdated.connect([this, post](CFirewallSettings* group) {
        // The three values are read here, in the handler, so the group pointer is not kept. Mode 1
        // means allow, and any other mode is shown as not allowed.
        if (group)
            post([this, id = group->id, on = group->IsEnabled(), allow = group->GetMode() == 1] {
                OnUpdated(id, on, allow);
            });
    }));
    connections_.emplace_back(model_.sysGroupAdded.connect([this, post](CFirewallSettings* group) {
        if (group)
            post([this, id = group->id, on = group->IsEnabled(), allow = group->GetMode() == 1] {
                OnAdded(id, on, allow);
            });
    }));
    return TRUE;
}

void CFirewallSystemRulesDlg::OnAdded(int id, bool enabled, bool allow)
{
    auto record = std::make_unique<FwRule>();
    record->id = id;
    record->allow = allow;
    record->isEnabled = enabled;
    FwRule* rule = record.get();
    // The record gets its owner before the list gets the pointer. Growth of records_ moves just
    // the unique_ptrs, so pointers held by rows stay good. If the insertion fails, the new record
    // is the last one and pop_back removes exactly that.
    records_.push_back(std::move(record));
    const int row = list_->InsertRule(rule);
    if (row < 0) {
        records_.pop_back();
        return;
    }
    list_->SetCheck(row, enabled ? TRUE : FALSE);
}

// The rule is changed in place, so the row's pointer stays valid. The search goes on after a
// match, and an unknown id changes nothing.
void CFirewallSystemRulesDlg::OnUpdated(int id, bool enabled, bool allow)
{
    for (int row = 0; row < list_->GetItemCount(); ++row) {
        FwRule* rule = list_->GetRule(row);
        if (!rule || rule->id != id)
            continue;
        rule->allow = allow;
        rule->isEnabled = enabled;
        list_->SetCheck(row, enabled ? TRUE : FALSE);
        RedrawRow(*list_, row);
    }
}

void CFirewallSystemRulesDlg::OnCleared()
{
    // Rows go before the records they point at; the other order would leave the list holding freed
    // rules for a moment.
    list_->DeleteAllItems();
    records_.clear();
}

// Expects a point in the list's client coordinates and reacts to the check box in column 0 alone.
void CFirewallSystemRulesDlg::ClickAt(POINT point)
{
    LVHITTESTINFO hit {};
    hit.pt = point;
    list_->SubItemHitTest(&hit);
    if (hit.iItem < 0 || hit.iSubItem != 0)
        return;
    const FwRule* rule = list_->GetRule(hit.iItem);
    if (!rule)
        return;
    const RECT cell = list_->CellRect(hit.iItem, 0);
    // The box is a square as wide as the cell is high. For a cell from left 0, top 40 to bottom 60
    // it spans x 0 to 20, and PtInRect leaves out the right edge, so x 19 hits and x 20 misses.
    const RECT box {cell.left, cell.top, cell.left + (cell.bottom - cell.top), cell.bottom};
    if (!::PtInRect(&box, point))
        return;
    model_.EnableSysGroup(rule->id, !rule->isEnabled);  // the box changes when the update comes
}

void CFirewallSystemRulesDlg::ActionSelected()
{
    if (!selector_)
        return;
    const int index = selector_->GetCurSel();
    if (index < 0)
        return;
    const int row = static_cast<int>(list_->SendMessage(CAppRuleListCtrl::kMsgHideCombo));
    const FwRule* rule = row >= 0 ? list_->GetRule(row) : nullptr;
    if (!rule)
        return;
    // The selector has two entries: index 0 sends mode 1, allow, and index 1 sends mode 2. The row
    // follows when sysGroupUpdated comes.
    model_.SetSysGroupMode(rule->id, index == 0 ? 1 : 2);
}

LRESULT CFirewallSystemRulesDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case PostQueue::kMsgApply:
        queue_.Apply();
        return 0;
    case CAppRuleListCtrl::kMsgClicked: {
        const DWORD pos = ::GetMessagePos();
        // The position is in screen coordinates, which are negative on a monitor left of or above
        // the main one. The cast to short keeps the sign: a low word of 65526 becomes -10.
        POINT p {static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
        ::ScreenToClient(list_->m_hWnd, &p);
        ClickAt(p);
        return 0;
    }
    case CAppRuleListCtrl::kMsgRowInserted:
    case CAppRuleListCtrl::kMsgRowDeleted:
        return 0;
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr && hdr->idFrom == kList && hdr->code == NM_DBLCLK) {
            // ptAction is already in the list's client coordinates, so it needs no conversion,
            // unlike the click above.
            ClickAt(reinterpret_cast<const NMITEMACTIVATE*>(lParam)->ptAction);
            return 0;
        }
        break;
    }
    case WM_COMMAND: {
        const UINT id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == kSelector && code == CBN_SELCHANGE) {
            ActionSelected();
            return 0;
        }
        if (id == IDOK || id == IDCANCEL)
            return 0;
        break;
    }
    case WM_DESTROY:
        connections_.clear();
        queue_.Close();
        break;
    default:
        break;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

// ---- web rules --------------------------------------------------------------------------------

CFirewallWebRulesDlg::CFirewallWebRulesDlg(CFirewallRuleHandler& model, CWnd* parent)
    : CVSSkinDialogT<CVSDialog>(kTemplate, parent), model_(model)
{ }

CFirewallWebRulesDlg::~CFirewallWebRulesDlg()
{
    connections_.clear();
    queue_.Close();
}

BOOL CFirewallWebRulesDlg::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    category1_ = FirewallString(35035);
    categoryOther_ = FirewallString(35036);
    // Without the list there is nothing to fill: the dialog opens, but no signal is connected, and
    // the methods below check list_ where they could be reached.
    list_ = Control<CVSListCtrl>(m_hWnd, kList);
    if (!list_)
        return TRUE;
    list_->SetHeaderBold(true, false);
    list_->SetExtendedStyle(list_->GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
    if (images_.Create(9001, 14, 0, RGB(255, 0, 255)))
        list_->SetImageList(&images_, LVSIL_SMALL);

    const std::vector<std::string> titles = Titles(35038);
    RECT r;
    list_->GetWindowRect(&r);
    // For a list 400 wide the columns get 400 * 0.75 - 20 = 280 and 400 * 0.25 = 100.
    const double w = r.right - r.left;
    // The first column is left-aligned, as a report list's first column always is.
    list_->InsertColumn(0, titles[0].c_str(), LVCFMT_LEFT, static_cast<int>(w * 0.75 - 20));
    list_->InsertColumn(1, titles[1].c_str(), LVCFMT_CENTER, static_cast<int>(w * 0.25));
    // The list is still empty, so this turns Edit and Remove off in spite of true, and Add on.
    UpdateButtons(true);

    queue_.Open(m_hWnd);
    auto post = queue_.Poster();
    connections_.emplace_back(model_.webRulesCleared.connect([this, post] { post([this] { OnCleared(); }); }));
    connections_.emplace_back(model_.webRuleAdded.connect([this, post](WfRule* rule) {
        if (rule)
            post([this, copy = *rule] { OnAdded(copy); });
    }));
    connections_.emplace_back(model_.webRuleUpdated.connect([this, post](WfRule* rule) {
        if (rule)
            post([this, copy = *rule] { OnUpdated(copy); });
    }));
    connections_.emplace_back(
        model_.webRuleDeleted.connect([this, post](int id) { post([this, id] { OnDeleted(id); }); }));
    return TRUE;
}

// The item data of a row is a pointer to its record in records_. An index outside the list, such
// as the -1 for no selection, gives null.
const WfRule* CFirewallWebRulesDlg::RuleOf(int row) const
{
    if (!list_ || row < 0 || row >= list_->GetItemCount())
        return nullptr;
    return reinterpret_cast<const WfRule*>(list_->GetItemData(row));
}

int CFirewallWebRulesDlg::RowOfId(int id) const
{
    for (int row = 0; list_ && row < list_->GetItemCount(); ++row)
        if (const WfRule* rule = RuleOf(row); rule && rule->id == id)
            return row;
    return -1;
}

void CFirewallWebRulesDlg::UpdateButtons(bool selected)
{
    const bool on = selected && list_ && list_->GetItemCount() > 0;
    Enable(m_hWnd, kRemove, on);
    Enable(m_hWnd, kEdit, on);
    Enable(m_hWnd, kAdd, true);
}

// Writes a rule's text, picture and category into a row, new or existing. Long domains are
// shortened for display alone; the record keeps the full text. Category 1 takes the first picture
// and text, any other category the second.
void CFirewallWebRulesDlg::ShowRow(int row, const WfRule& rule, bool insert)
{
    const std::string text = rule.domain.substr(0, kMaxDomainShown);
    LVITEM item {};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = row;
    // LVITEM wants a non-const pointer, but the list reads and copies the text during the call, so
    // the local string may end with this method.
    item.pszText = const_cast<char*>(text.c_str());
    item.iImage = rule.category == 1 ? 0 : 1;
    if (insert) {
        row = list_->InsertItem(&item);
        if (row < 0)
            return;
    } else {
        list_->SetItem(&item);
    }
    list_->SetItemText(row, 1, (rule.category == 1 ? category1_ : categoryOther_).c_str());
}

// A rule whose id is already listed is ignored. The record joins records_ first, so that the row
// can point at something that stays.
void CFirewallWebRulesDlg::OnAdded(const WfRule& rule)
{
    if (!list_ || RowOfId(rule.id) >= 0)
        return;
    records_.push_back(std::make_unique<WfRule>(rule));
    const int row = list_->GetItemCount();
    ShowRow(row, rule, true);
    // ShowRow returns nothing, so a failed insertion is seen by the count. With 3 rows before, row
    // is 3 and the count must now be 4; if it is still 3, the new record is taken back.
    if (list_->GetItemCount() == row) {
        records_.pop_back();
        return;
    }
    list_->SetItemData(row, reinterpret_cast<DWORD_PTR>(records_.back().get()));
    UpdateButtons(true);
}

void CFirewallWebRulesDlg::OnUpdated(const WfRule& rule)
{
    const int row = RowOfId(rule.id);
    if (row < 0)
        return;
    auto* kept = reinterpret_cast<WfRule*>(list_->GetItemData(row));
    // The record is overwritten in place, which keeps its address and so the row's item data
    // valid.
    kept->category = rule.category;
    kept->domain = rule.domain;
    ShowRow(row, *kept, false);
}

void CFirewallWebRulesDlg::OnDeleted(int id)
{
    const int row = RowOfId(id);
    if (row < 0)
        return;
    // Fetched before the row goes, because the item data goes with it. The record is erased after
    // the row, and when DeleteItem fails it stays, since the row still points at it.
    const WfRule* kept = RuleOf(row);
    if (!list_->DeleteItem(row))
        return;
    std::erase_if(records_, [kept](const auto& r) { return r.get() == kept; });
    UpdateButtons(false);
}

void CFirewallWebRulesDlg::OnCleared()
{
    if (list_)
        list_->DeleteAllItems();
    records_.clear();
}

// The rule starts with id -1 and as blocked. After OK it goes to the model; the list is not
// touched here, and a refusal shows a message instead.
void CFirewallWebRulesDlg::AddRule()
{
    WfRule rule;
    rule.id = -1;
    rule.category = KorvelAV::WF_CATEGORY_BLOCKED;
    if (RunWebEditor(rule, this) != IDOK)
        return;
    if (!model_.AddWebRule(rule))
        FirewallEditors::ShowMessage(this, 35039, MB_OK | MB_ICONHAND);
}

void CFirewallWebRulesDlg::RemoveSelected()
{
    const WfRule* rule = list_ ? RuleOf(SelectedRow(*list_)) : nullptr;
    // The row's own record can be passed by reference because OnDeleted, which erases it, runs as
    // posted work and not inside the signal.
    if (rule)
        model_.DeleteWebRule(*rule);
}

void CFirewallWebRulesDlg::EditRow(int row)
{
    const WfRule* rule = RuleOf(row);
    if (!rule)
        return;
    // The editor works on a copy, so Cancel leaves the row as it was, and a deletion that arrives
    // while the editor is open does not free the rule being edited.
    WfRule copy = *rule;
    if (RunWebEditor(copy, this) == IDOK)
        model_.ModifyWebRule(copy);
}

LRESULT CFirewallWebRulesDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case PostQueue::kMsgApply:
        queue_.Apply();
        return 0;
    case WM_COMMAND: {
        const UINT id = LOWORD(wParam), code = HIWORD(wParam);
        if (code != BN_CLICKED)
            break;
        switch (id) {
        case kAdd:
            AddRule();
            return 0;
        case kRemove:
            RemoveSelected();
            return 0;
        case kEdit:
            EditRow(list_ ? SelectedRow(*list_) : -1);
            return 0;
        case IDOK:
        case IDCANCEL:
            return 0;
        default:
            break;
        }
        break;
    }
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr && hdr->idFrom == kList && (hdr->code == NM_CLICK || hdr->code == NM_DBLCLK)) {
            // A click on empty space gives -1, which opens no editor and turns Edit and Remove
            // off.
            const int row = reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem;
            if (hdr->code == NM_DBLCLK)
                EditRow(row);
            UpdateButtons(row >= 0);
            return 0;
        }
        break;
    }
    case WM_DESTROY:
        connections_.clear();
        queue_.Close();
        break;
    default:
        break;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

// ---- the page ---------------------------------------------------------------------------------

CPageFirewall::CPageFirewall(CFirewallRuleHandler& model, CWnd* parent)
    : CVSSkinDialogT<CVSDialog>(kTemplate, parent), apps_(std::make_unique<CFirewallAppRulesDlg>(model)),
      system_(std::make_unique<CFirewallSystemRulesDlg>(model)), web_(std::make_unique<CFirewallWebRulesDlg>(model))
{ }

CPageFirewall::~CPageFirewall()
{
    // The tabs go in the reverse order of their creation, while the page itself still exists.
    web_.reset();
    system_.reset();
    apps_.reset();
}

// Creates the page as a modeless child and leaves it hidden, so showing it is up to the caller.
// False means that there is no window.
bool CPageFirewall::CreatePage(CWnd* parent)
{
    if (!Create(kTemplate, parent))
        return false;
    ShowWindow(SW_HIDE);
    return true;
}

BOOL CPageFirewall::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    static constexpr UINT kImages[] = {7201, 7202, 7203};
    for (int i = 0; i < 3; ++i) {
        // The tab buttons need consecutive ids from kAppsTab on, in the order applications, system
        // groups, web rules. SelectTab and Child count in the same order.
        tabs_[i] = Control<CVSIconButton>(m_hWnd, kAppsTab + static_cast<UINT>(i));
        if (tabs_[i])
            tabs_[i]->CreateImageList(kImages[i], 5, true);
    }
    if (tabs_[0])
        tabs_[0]->EnableWindow(FALSE);
    apps_->Create(CFirewallAppRulesDlg::kTemplate, this);
    apps_->ShowSkinnedWindow(SW_SHOW);
    system_->Create(CFirewallSystemRulesDlg::kTemplate, this);
    system_->ShowSkinnedWindow(SW_HIDE);
    web_->Create(CFirewallWebRulesDlg::kTemplate, this);
    web_->ShowSkinnedWindow(SW_HIDE);
    // If current_ is already 0 this returns at once, and the first tab is in place through the
    // lines above.
    SelectTab(0);
    return TRUE;
}

CWnd* CPageFirewall::TabButton(int index) const { return index >= 0 && index < 3 ? tabs_[index] : nullptr; }

CDialog* CPageFirewall::Child(int index) const
{
    switch (index) {
    case 0:
        return apps_.get();
    case 1:
        return system_.get();
    case 2:
        return web_.get();
    default:
        return nullptr;
    }
}

// Switches the buttons and the child dialogs together. An index outside 0 to 2 or the tab already
// open changes nothing. An old index that names no tab is harmless, because TabButton and Child
// give null for it.
void CPageFirewall::SelectTab(int index)
{
    if (index < 0 || index > 2 || index == current_)
        return;
    const int old = current_;
    current_ = index;
    if (CWnd* button = TabButton(old))
        button->EnableWindow(TRUE);
    // The window is checked as well, because the child objects exist from the page's constructor
    // on, before their windows are created.
    if (auto* child = dynamic_cast<CVSDialog*>(Child(old)); child && child->m_hWnd)
        child->ShowSkinnedWindow(SW_HIDE);
    if (CWnd* button = TabButton(index))
        button->EnableWindow(FALSE);
    if (auto* child = dynamic_cast<CVSDialog*>(Child(index)); child && child->m_hWnd)
        child->ShowSkinnedWindow(SW_SHOW);
}

LRESULT CPageFirewall::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case kAppsTab:
            SelectTab(0);
            return 0;
        case kSystemTab:
            SelectTab(1);
            return 0;
        case kWebTab:
            SelectTab(2);
            return 0;
        case IDOK:
        case IDCANCEL:
            return 0;
        default:
            break;
        }
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

namespace KorvelAV::Firewall {

std::unique_ptr<Shell::IMainPage> MakeFirewallPage(Gui::CFirewallRuleHandler& model)
{
    // Installed before the page exists, so icons decoded from now on are of the kind MakeRowIcon
    // recognises; others would be drawn as built-in icons.
    InstallFirewallIcons();
    return std::make_unique<CPageFirewall>(model);
}

}  // namespace KorvelAV::Firewall
