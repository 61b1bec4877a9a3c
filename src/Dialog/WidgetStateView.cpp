/*
 * Keeps widget state in maps, sets and vectors that the setters write and the getters read back. A
 * missing entry has a meaning: a control never set has empty text, is enabled and has bitmap 0.
 * Each list is paired with an index that is either -1 or valid, which lets the selected-text
 * getters index without a further check.
 */
#include "Dialog/WidgetStateView.h"

void WidgetStateView::SetText(DlgControl control, const std::string& text)
{
    texts_[control] = text;
}

std::string WidgetStateView::GetText(DlgControl control) const
{
    const auto found = texts_.find(control);
    return found == texts_.end() ? std::string() : found->second;
}

void WidgetStateView::SetEnabled(DlgControl control, bool enabled)
{
    if (enabled) {
        disabled_.erase(control);
    } else {
        disabled_.insert(control);
    }
}

bool WidgetStateView::IsEnabled(DlgControl control) const
{
    return !disabled_.contains(control);
}

void WidgetStateView::ShowPicture(int pictureControl, int bitmap, bool visible)
{
    if (visible) {
        pictures_[pictureControl] = bitmap;
    } else {
        // Erasing the entry keeps VisiblePictures() to pictures now shown; `bitmap` is ignored
        // when hiding.
        pictures_.erase(pictureControl);
    }
}

void WidgetStateView::SetButtonBitmap(DlgControl control, int bitmap)
{
    bitmaps_[control] = bitmap;
}

int WidgetStateView::ButtonBitmap(DlgControl control) const
{
    const auto found = bitmaps_.find(control);
    return found == bitmaps_.end() ? 0 : found->second;
}

void WidgetStateView::SetFocus(DlgControl control)
{
    focus_ = control;
}

void WidgetStateView::SetChipList(const std::vector<std::string>& entries)
{
    chips_ = entries;
    // The old index could lie past the end of a shorter list, so a new list starts with nothing
    // selected.
    chipIndex_ = -1;
}

void WidgetStateView::SelectChip(int index)
{
    // With three chips, 0 to 2 are kept, while 3 or -5 clears the selection.
    chipIndex_ = index >= 0 && index < static_cast<int>(chips_.size()) ? index : -1;
}

std::string WidgetStateView::SelectedChipText() const
{
    return chipIndex_ < 0 ? std::string() : chips_[static_cast<std::size_t>(chipIndex_)];
}

void WidgetStateView::SetBluetoothList(const std::vector<std::string>& names)
{
    bluetooth_ = names;
    bluetoothIndex_ = -1;
}

void WidgetStateView::SelectBluetoothDevice(int index)
{
    bluetoothIndex_ = index >= 0 && index < static_cast<int>(bluetooth_.size()) ? index : -1;
}

std::string WidgetStateView::SelectedBluetoothDevice() const
{
    return bluetoothIndex_ < 0 ? std::string()
                               : bluetooth_[static_cast<std::size_t>(bluetoothIndex_)];
}
