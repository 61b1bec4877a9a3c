#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Dialog/MainWindowView.h"

// A view whose widgets live in memory: texts, enabled states, pictures, the chip list, the
// radios and the Bluetooth list. Front ends without real widgets (the console) and tests derive
// from it and supply the output, dialogs and waiting.
class WidgetStateView : public MainWindowView {
public:
    void SetText(DlgControl control, const std::string& text) override;
    std::string GetText(DlgControl control) const override;
    void SetEnabled(DlgControl control, bool enabled) override;
    bool IsEnabled(DlgControl control) const override;
    void ShowPicture(int pictureControl, int bitmap, bool visible) override;
    void SetButtonBitmap(DlgControl control, int bitmap) override;
    void SetFocus(DlgControl control) override;

    void SetChipList(const std::vector<std::string>& entries) override;
    void SelectChip(int index) override;
    int SelectedChipIndex() const override { return chipIndex_; }
    std::string SelectedChipText() const override;

    void SetInterfaceRadio(int interfaceMode) override { radio_ = interfaceMode; }
    int InterfaceRadio() const override { return radio_; }
    void SetBluetoothList(const std::vector<std::string>& names) override;
    void SelectBluetoothDevice(int index) override;
    std::string SelectedBluetoothDevice() const override;

    // --- what the widgets hold ---
    // Bitmap of each visible picture, by picture control.
    const std::map<int, int>& VisiblePictures() const { return pictures_; }
    int ButtonBitmap(DlgControl control) const;
    const std::vector<std::string>& ChipList() const { return chips_; }
    const std::vector<std::string>& BluetoothList() const { return bluetooth_; }
    DlgControl Focus() const { return focus_; }

private:
    std::map<DlgControl, std::string> texts_;
    std::set<DlgControl> disabled_;
    std::map<int, int> pictures_;
    std::map<DlgControl, int> bitmaps_;
    DlgControl focus_ = DlgControl::Send;
    std::vector<std::string> chips_;
    int chipIndex_ = -1;
    int radio_ = 0;
    std::vector<std::string> bluetooth_;
    int bluetoothIndex_ = -1;
};
