#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Dialog/BluetoothDialogView.h"

// A Bluetooth dialog whose widgets live in memory: caption, texts, enabled, visible and checked
// states, tooltips and the device list (top first). The console and the tests derive from it
// and supply the log, the progress bar and the waiting.
class BluetoothDialogState : public BluetoothDialogView {
public:
    void SetCaption(const std::string& caption) override { caption_ = caption; }
    void SetText(int control, const std::string& text) override { texts_[control] = text; }
    std::string GetText(int control) const override;
    void SetEnabled(int control, bool enabled) override;
    bool IsEnabled(int control) const override { return !disabled_.contains(control); }
    void SetVisible(int control, bool visible) override;
    void SetChecked(int control, bool checked) override;
    bool IsChecked(int control) const override { return checked_.contains(control); }
    void SetTooltip(int control, const std::string& text) override { tooltips_[control] = text; }
    void SetProgressError(bool error) override { progressError_ = error; }
    void ShowWindow(bool visible) override { shown_ = visible; }
    void SetWindowEnabled(bool enabled) override { windowEnabled_ = enabled; }
    void DestroyWindow() override { destroyed_ = true; }
    void ClearDeviceList() override { devices_.clear(); }
    void InsertDeviceAtTop(const std::string& name, int itemData) override;

    // --- what the widgets hold ---
    const std::string& Caption() const { return caption_; }
    bool IsVisible(int control) const { return !hidden_.contains(control); }
    std::string Tooltip(int control) const;
    bool ProgressError() const { return progressError_; }
    bool Shown() const { return shown_; }
    bool WindowEnabled() const { return windowEnabled_; }
    bool Destroyed() const { return destroyed_; }
    // The list's items from the top: name and item data.
    const std::vector<std::pair<std::string, int>>& DeviceList() const { return devices_; }

private:
    std::string caption_;
    std::map<int, std::string> texts_;
    std::map<int, std::string> tooltips_;
    std::set<int> disabled_;
    std::set<int> hidden_;
    std::set<int> checked_;
    std::vector<std::pair<std::string, int>> devices_;
    bool progressError_ = false;
    bool shown_ = false;
    bool windowEnabled_ = true;
    bool destroyed_ = false;
};
