// The schedule editor's records and arithmetic: a schedule record turned into its next run and
// into a line of text for the user. `CVSSkinScheduler` computes in the editor form and
// `CVSSched2` in the runner form, used right after a task has run and by the update schedules.
// Without a window either one is a calculator: put a record in, SaveSchedule, take it back with
// its next run filled in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gui/scheduler/ScheduleData.h"
#include "gui/skin/SkinDialog.h"

// Skin strings of the schedule texts: weekday names from Monday (10247) to Saturday (10252) and
// Sunday (10253); the text pattern of kind bit i is 10258 + i.
constexpr UINT kSchedWeekdayMonday = 10247;
constexpr UINT kSchedWeekdaySunday = 10253;
constexpr UINT kSchedPatternBase = 10258;
// Sent to the parent after ApplySchedule and after RefreshControls (true) when the window exists.
constexpr UINT kSchedChangedMessage = WM_USER + 20;

class CVSComboBox;
class CVSEdit;
class CVSLabel;
class CVSUpDownCtrl;
class CVSDateTimePickerCtrl;

class CVSSkinScheduler : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplateId = 9102;
    // The controls of template 9102.
    static constexpr int kKindComboId = 10005;
    static constexpr int kWeekdayComboId = 10006;
    static constexpr int kCountEditId = 10007;
    static constexpr int kCountSpinId = 10008;
    static constexpr int kDatePickerId = 10009;
    static constexpr int kTimePickerId = 10010;
    static constexpr int kFirstCaptionId = 10011;
    static constexpr int kSecondCaptionId = 10012;
    static constexpr int kFixedCaptionId = 10013;
    static constexpr int kAnchorCaptionId = 10014;

    explicit CVSSkinScheduler(CWnd* parent = nullptr);
    ~CVSSkinScheduler() override;

    // get: copies the published record out. Otherwise the record becomes both the published and
    // the working record, its kind the kind shown, and the window shows it.
    void ExchangeSchedule(SCHEDULE_DATA* record, BOOL get);

    // Makes the kind shown one that is offered (the first offered one otherwise), the working
    // kind the kind shown, and brings that kind's count into the editor's range; with a window
    // it shows the record and, with notify, tells the parent.
    virtual void RefreshControls(bool notify);
    // Reads the window into the working record (when there is one), computes the next run and
    // publishes the working record.
    virtual void SaveSchedule();
    // Shows the working record (when there is a window), computes the next run, publishes it
    // and tells the parent.
    virtual void ApplySchedule();
    // Working := published with the present local time as its time of day; ApplySchedule.
    virtual void SetDefaultTime();
    // Fills the working record's next run (editor form).
    virtual void CalcNextRun();

    void SetNone();
    // Daily every `days` days at `time` (null: the present local time).
    void SetDaily(DWORD days, const SYSTEMTIME* time);
    // Offers the kinds without the bits of `mask`; RefreshControls (true).
    void RemoveKinds(DWORD mask);
    // The layout the schedule page gives the editor; set before the window is created.
    void SetCompactLayout() { compact_ = true; }
    bool CompactLayout() const { return compact_; }
    // A once-schedule whose run has passed becomes SCHED_NONE, so that run is not repeated.
    void AdvanceOneTime();

    DWORD GetKind() const { return working_.dwKind; }
    DWORD GetMinutesCount() const { return working_.dwMinutes; }
    DWORD OfferedKinds() const { return offered_; }
    DWORD ShownKind() const { return shown_; }
    const SCHEDULE_DATA& WorkingRecord() const { return working_; }
    // (next run - present local time) in whole seconds, truncated toward zero; a next run that is
    // no valid date counts as the first moment of 1601.
    std::int64_t SecondsUntilNextRun() const;
    // The schedule in words from the skin's patterns; `out` is left as it was when the kind's
    // pattern cannot be loaded.
    void Describe(std::string& out) const;

    // Looks the controls up, fills the weekday box (a missing weekday string ends the set-up
    // there, answering FALSE) and shows the working record.
    BOOL OnInitDialog() override;

protected:
    enum class Form { Editor, Runner };
    void ComputeNextRun(Form form);
    bool HasWindow() const { return m_hWnd != nullptr && ::IsWindow(m_hWnd); }
    // The exchange runs the other way round: saving (TRUE) shows the working record in the
    // controls, loading (FALSE) reads the controls into it.
    void DoDataExchange(CDataExchange* dx) override;
    // The window side: reading the controls into the working record, and showing it in them.
    virtual void ReadControls();
    virtual void ShowControls();
    void NotifyParent();
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The controls by id, looked up when the dialog initialises (null: none in the template).
    void LookUpControls();
    // Keeps the places the compact layout starts from, fills the weekday box (FALSE when a
    // weekday name is missing) and shows the working record.
    BOOL InitEditor();
    void PlaceCompact();

    CVSComboBox* kindCombo_ = nullptr;
    CVSComboBox* weekdayCombo_ = nullptr;
    CVSEdit* countEdit_ = nullptr;
    CVSUpDownCtrl* countSpin_ = nullptr;
    CVSDateTimePickerCtrl* datePicker_ = nullptr;
    CVSDateTimePickerCtrl* timePicker_ = nullptr;
    CVSLabel* firstCaption_ = nullptr;
    CVSLabel* secondCaption_ = nullptr;
    CWnd* fixedCaption_ = nullptr;
    CWnd* anchorCaption_ = nullptr;
    // The template's places of the controls the compact layout moves, in this window's client
    // coordinates.
    RECT firstPlace_ {}, secondPlace_ {}, countPlace_ {}, spinPlace_ {};
    bool compact_ = false;
    bool busy_ = false;

    SCHEDULE_DATA published_;
    SCHEDULE_DATA working_;
    DWORD offered_ = 255;
    DWORD shown_ = SCHED_NONE;
};

// The same editor on the plain dialog base: no skinned controls from the template, but its own
// kit controls with the template's ids at fixed places, made when it initialises.
class CVSScheduler : public CVSSkinScheduler {
public:
    explicit CVSScheduler(CWnd* parent = nullptr);
    ~CVSScheduler() override;
    BOOL OnInitDialog() override;

private:
    struct Controls;
    std::unique_ptr<Controls> own_;
};

// Registers "CVSSkinScheduler" and "CVSScheduler" with the control class registry, so that the
// editors are made by class name (without a parent). Once per process.
void RegisterScheduleEditorClasses();

class CVSSched2 : public CVSSkinScheduler {
public:
    explicit CVSSched2(CWnd* parent = nullptr) : CVSSkinScheduler(parent) { }
    // The runner form: on the weekday itself a moment equal to the time of day counts as passed,
    // and an hourly run is at least a whole second after the present moment.
    void CalcNextRun() override;
};

// The next run of `record` from the local moment `now`, by the rules of the two forms; false
// (and `next` untouched) when the kind has no rule here or the computation cannot go on: a time
// of day or a weekday that is no real one, or a date past 30827. Counts outside the editor's
// ranges compute as the editor shows them (0 as 1, above the maximum as the maximum).
bool ComputeScheduleNextRun(const SCHEDULE_DATA& record, const SYSTEMTIME& now, bool runnerForm, SYSTEMTIME& next);

// A printf-style pattern filled with integer and text arguments without trusting the pattern:
// each conversion takes the next argument in its own form when the conversion does not suit it,
// %n and a missing argument write nothing, and widths are bounded.
struct PatternArg {
    bool isText = false;
    long long number = 0;
    std::string text;
};
std::string FormatPatternSafely(const std::string& pattern, const std::vector<PatternArg>& args);
