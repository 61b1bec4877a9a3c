/*
 * Keeps the state of a dialog's widgets in maps and sets keyed by control number. The sets hold
 * the exceptions (disabled, hidden, checked), so a control that was never set reads as enabled,
 * visible and unchecked, with empty text.
 */
#include "Dialog/BluetoothDialogState.h"

std::string BluetoothDialogState::GetText(int control) const
{
    const auto it = texts_.find(control);
    return it == texts_.end() ? std::string() : it->second;
}

std::string BluetoothDialogState::Tooltip(int control) const
{
    const auto it = tooltips_.find(control);
    return it == tooltips_.end() ? std::string() : it->second;
}

void BluetoothDialogState::SetEnabled(int control, bool enabled)
{
    if (enabled) {
        disabled_.erase(control);
    } else {
        disabled_.insert(control);
    }
}

void BluetoothDialogState::SetVisible(int control, bool visible)
{
    if (visible) {
        hidden_.erase(control);
    } else {
        hidden_.insert(control);
    }
}

void BluetoothDialogState::SetChecked(int control, bool checked)
{
    if (checked) {
        checked_.insert(control);
    } else {
        checked_.erase(control);
    }
}

void BluetoothDialogState::InsertDeviceAtTop(const std::string& name, int itemData)
{
    // Later items stand above earlier ones: inserting A, then B lists B, A.
    devices_.insert(devices_.begin(), {name, itemData});
}
